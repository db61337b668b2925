// Opens the Forms window over 1 000 forms ("--forms N": N forms) of 10 pages and 20 data sets each
// (in a fresh data folder, every page with the picture of a rendered page)
// on the Qt backend offscreen, expands every branch, selects a page and
// changes a form ("--rounds N": then expands and contracts all N - 1 times
// more). Each step is timed from the command until the window has
// finished it, and until Qt has shown it.
#include <QApplication>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "make_form.h"
#include "window_timing.h"
#include "velmora/app/program.h"
#include "velmora/apppdf/import.h"
#include "velmora/data/dictionary.h"
#include "velmora/files/files.h"
#include "velmora/library/treewindows.h"
#include "velmora/runtime/runtime.h"
#include "velmora/runtime/system.h"
#include "velmora/runtime/threads.h"
#include "velmora/ui/headless.h"
#include "velmora/ui/keys.h"
#include "velmora/ui/qt_backend.h"
#include "velmora/ui/window.h"

namespace {

using bench::Clock;
using bench::Mirror;
using bench::Ms;
using bench::UntilIdle;
using data::FileId;

// Not const, since main may set it from "--forms" before the library is written and the final row
// checks read it.
int kForms = 1000;  // "--forms N" sets another count
constexpr int kPages = 10;
constexpr int kSets = 20;

// The forms, each page with `picture`, written in batches.
void MakeLibrary(const std::vector<uint8_t>& picture) {
  data::Dictionary& d = data::ThisThread();
  cl::FileManager* forms = d.Access(FileId::Forms);
  cl::FileManager* pages = d.Access(FileId::FormPages);
  cl::FileManager* sets = d.Access(FileId::FilledForm);
  db::FileDecl& pageFile = d.File(FileId::FormPages);
  // The memo slot of the page image is looked up once and reused for every page written.
  const int image = pageFile.MemoIndex("FOR1:PAGEIMAGE");
  // Each batch of 100 forms streams the three files and flushes them at its end; with 250 forms
  // the batches start at 0, 100 and 200, the last covering 200 to 249.
  for (int batch = 0; batch < kForms; batch += 100) {
    for (db::FileDecl* f : {&d.File(FileId::Forms), &pageFile, &d.File(FileId::FilledForm)}) db::Stream(*f);
    for (int i = batch; i < std::min(batch + 100, kForms); ++i) {
      d.File(FileId::Forms).ClearRecord();
      char name[32];
      std::snprintf(name, sizeof name, "Form %04d", i + 1);
      d.FOR.FORMNAME = name;
      d.FOR.TOTALPAGES = kPages;
      forms->TryInsert();
      // The form ID is read only after TryInsert, so each page and data set below carries the ID
      // the inserted record holds.
      const rt::Long form = d.FOR.ID;
      for (int p = 1; p <= kPages; ++p) {
        // Clearing first means no field of the previous page carries over into the next record.
        pageFile.ClearRecord();
        d.FOR1.FORMID = form;
        d.FOR1.PAGENO = static_cast<rt::Short>(p);
        d.FOR1.PAGEWIDTH = 612;
        d.FOR1.PAGEHEIGHT = 792;
        db::BlobWrite(pageFile, image, 0, picture);
        pages->TryInsert();
      }
      for (int s = 1; s <= kSets; ++s) {
        d.File(FileId::FilledForm).ClearRecord();
        d.FIL.FORMID = form;
        char set[32];
        std::snprintf(set, sizeof set, "Data set %02d", s);
        d.FIL.FILLEDFORMNAME = set;
        sets->TryInsert();
      }
    }
    for (db::FileDecl* f : {&d.File(FileId::Forms), &pageFile, &d.File(FileId::FilledForm)}) db::Flush(*f);
  }
}

void Report(const char* what, double model, double shown) {
  std::printf("%s: window done after %.1f ms, shown after %.1f ms (target under 200 ms)\n", what, model, shown);
}

}  // namespace

int main(int argc, char** argv) {
  namespace fs = std::filesystem;
  bool headless = false;
  int rounds = 1;  // "--rounds N": expand all and contract all N times
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--headless") headless = true;
    // A non-numeric count reads as 0 from atoi and is raised to 1.
    if (arg == "--forms" && i + 1 < argc) kForms = std::max(1, std::atoi(argv[++i]));
    if (arg == "--rounds" && i + 1 < argc) rounds = std::max(1, std::atoi(argv[++i]));
  }
  // An existing QT_QPA_PLATFORM is kept, since overwrite is 0.
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  // VELMORA_BENCH_DATA names a folder whose library is kept for later runs
  const char* keep = std::getenv("VELMORA_BENCH_DATA");
  const fs::path dir = keep ? fs::path(keep) : fs::temp_directory_path() / ("velmora-library-" + std::to_string(getpid()));
  // When an earlier library is reused, neither the PDF nor the library is made, and the
  // written-time and picture-size figures stay 0.
  const bool reuse = keep && fs::exists(dir / "data" / "forms.tps");
  fs::create_directories(dir / "data");
  const fs::path old = fs::current_path();
  // The data folder is reached by relative path, so the working directory moves into the bench
  // folder and is restored before exit.
  fs::current_path(dir);
  setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
  const std::string pdf = (dir / "form.pdf").string();
  if (!reuse) MakeBenchForm(pdf, BenchFields::Text);

  rt::SetThreadHooks(&app::ThreadStartHook, &app::ProgramExitHook);
  if (!rt::StartRuntime(argc, argv)) return 1;
  app::StartWindowLayer();
  data::GlobalErrors().Setup();
  app::INIMgr().Setup("Quintrel.INI");
  app::StartDictionary();
  // Every question is answered with its default, so no dialog waits for input.
  rt::SetMessageHandler([](std::string_view, std::string_view, std::string_view, int, int def) { return def; });
  data::Dictionary& d = data::ThisThread();
  double made = 0;
  size_t pictureBytes = 0;
  d.Relate(FileId::Forms)->Open();
  if (!reuse) {
    // one rendered page's picture for every page of the library
    if (apppdf::CreateFormFromPdf(pdf) != 1) return 1;
    std::vector<uint8_t> picture;
    {
      db::FileDecl& f = d.File(FileId::FormPages);
      const int image = f.MemoIndex("FOR1:PAGEIMAGE");
      // The whole image blob of the page record held after the import is copied as the picture for
      // all generated pages.
      picture = db::BlobRead(f, image, 0, db::BlobSize(f, image));
    }
    // The imported form is deleted so that the opening row count is checked against only the
    // generated forms.
    d.Relate(FileId::Forms)->TryDelete();
    pictureBytes = picture.size();
    const auto makeStart = Clock::now();
    MakeLibrary(picture);
    made = Ms(makeStart, Clock::now());
  }
  d.Relate(FileId::Forms)->Close();

  // "--headless": the window model alone, without Qt (the window's own share)
  std::unique_ptr<QApplication> application;
  std::unique_ptr<ui::QtBackend> backend;
  if (!headless) {
    application = std::make_unique<QApplication>(argc, argv);
    backend = std::make_unique<ui::QtBackend>();
    ui::SetBackend(backend.get());
  }
  bench::Headless() = headless;
  // the form record window of the change: a new name, written
  library::Calls().updateForms = [](bool) {
    data::Dictionary& t = data::ThisThread();
    char name[96];
    std::snprintf(name, sizeof name, "%s (changed)", t.FOR.FORMNAME.Clip().c_str());
    t.FOR.FORMNAME = name;
    cl::ThreadRequest() = 0;
    cl::ThreadResponse() = t.Relate(FileId::Forms)->TryUpdate() == cl::kBenign ? 1 : 2;
  };

  const auto openStart = Clock::now();
  rt::Start([](std::vector<std::string>) { library::ShowAll(); }, 25000);
  std::shared_ptr<ui::Window> w;
  // Scans the open windows for one titled "Forms"; the last match wins.
  auto found = [&] {
    for (auto& open : ui::OpenWindows())
      if (open->Get(0, ui::Prop::Text) == "Forms") w = open;
    return w != nullptr;
  };
  if (headless)
    ui::WaitUntil(found, std::chrono::seconds(60));
  else
    ui::ProcessEventsUntil(found, 60000);
  if (!w) return 1;
  // The window's own finish and Qt's display are timed separately from the same start.
  const double opened = UntilIdle(openStart, w);
  const double openShown = Mirror(openStart);
  const long rowsAtOpen = w->GetLong(library::kRelTree, ui::Prop::Items);

  auto step = [&](const char* what, const std::function<void()>& command) {
    const auto start = Clock::now();
    command();
    const double model = UntilIdle(start, w);
    Report(what, model, Mirror(start));
  };
  std::printf("library: %d forms of %d pages and %d data sets each, written in %.0f ms; page picture %zu bytes\n",
              kForms, kPages, kSets, made, pictureBytes);
  Report("opening the Forms window", opened, openShown);
  std::printf("rows at opening: %ld (the root and the forms: no page read)\n", rowsAtOpen);
  step("expand all", [&] { w->InputAccept(library::kExpand); });
  const long rowsExpanded = w->GetLong(library::kRelTree, ui::Prop::Items);
  // The root is row 1 and each form takes 11 rows when expanded; form index kForms / 2 sits at 2 +
  // 11 * 500 = 5502 for 1000 forms, and its page 4 four rows below.
  const long form = 2 + (kPages + 1) * (kForms / 2);  // the 501st form
  const long page = form + 4;                          // its page 4
  step("selecting a page (picture shown)", [&] { w->InputSelectRow(library::kRelTree, page, ui::key::MouseLeft); });
  const bool pictureShown = w->IsShown(library::kImage) && !w->Image(library::kImage).empty();
  // The form row is selected, without timing, so that the change acts on a form rather than a
  // page.
  w->InputSelectRow(library::kRelTree, form, ui::key::MouseLeft);
  UntilIdle(Clock::now(), w);
  step("rebuild after changing a form", [&] { w->InputAccept(library::kChange); });
  // Column 1 of the row selected after the rebuild must show the new name.
  const bool reselected = w->CellText(library::kRelTree, w->GetLong(library::kRelTree, ui::Prop::Selected), 1)
                              .find("(changed)") != std::string::npos;
  step("contract all", [&] { w->InputAccept(library::kContract); });
  for (int round = 2; round <= rounds; ++round) {
    step("expand all", [&] { w->InputAccept(library::kExpand); });
    step("contract all", [&] { w->InputAccept(library::kContract); });
  }
  std::printf("rows after expand all: %ld; picture shown: %s; changed form selected after the rebuild: %s\n",
              rowsExpanded, pictureShown ? "yes" : "no", reselected ? "yes" : "no");

  // Only the root and the forms are rows at opening, and data sets never become rows: 1000 forms
  // give 1001 rows, then 1 + 1000 * 11 = 11001 when expanded.
  const bool ok = rowsAtOpen == kForms + 1 && rowsExpanded == 1 + kForms * (kPages + 1) && pictureShown && reselected;
  w->InputClose();
  if (!headless) ui::ProcessEventsUntil([] { return ui::OpenWindows().empty(); }, 10000);
  rt::WaitForThreads();
  // The backend is detached before its unique_ptr destroys it.
  ui::SetBackend(nullptr);
  fs::current_path(old);
  // A kept folder is left in place for later runs.
  if (!keep) fs::remove_all(dir);
  return ok ? 0 : 1;
}
