// The dialogs, through the installed backend, and the backend registry.
#include <atomic>
#include <filesystem>
#include <map>
#include <mutex>

#include "unlocked.h"
#include "velmora/runtime/paths.h"
#include "velmora/runtime/threads.h"
#include "velmora/runtime/text.h"
#include "velmora/ui/backend.h"
#include "velmora/ui/headless.h"

namespace ui {
namespace {

// The installed backend, or null to fall back to the headless one in CurrentBackend. It is atomic
// so SetBackend and the readers need no lock.
std::atomic<Backend*> g_backend{nullptr};

// Guards ResourceFolders. FindResource holds it for its whole folder search, so AddResourceFolder
// waits until a search ends.
std::mutex& ResourceLock() {
  static std::mutex mu;
  return mu;
}
// Folders are searched in the order they were added, and the first match wins.
std::vector<std::string>& ResourceFolders() {
  static std::vector<std::string> folders;
  return folders;
}

// A file in `folder` whose name matches `name` in any case; "" when none.
std::string FindInFolder(const std::filesystem::path& folder, const std::string& name) {
  // Errors go to ec, so a missing or unreadable folder yields "" instead of throwing.
  std::error_code ec;
  std::filesystem::path direct = folder / name;
  // The name in its given case is tried first. The case-insensitive scan below runs only when that
  // is not a regular file.
  if (std::filesystem::is_regular_file(direct, ec)) return direct.string();
  for (const auto& entry : std::filesystem::directory_iterator(folder, ec))
    if (entry.is_regular_file(ec) && rt::EqualNoCase(entry.path().filename().string(), name))
      return entry.path().string();
  return {};
}

// Guards Questions, and is taken by both Asking and QuestionsOf.
std::mutex& QuestionsLock() {
  static std::mutex mu;
  return mu;
}
// by thread: message boxes asked, and how many show now
std::map<int, std::pair<long, int>>& Questions() {
  // Keyed by rt::ThreadNumber(). The first count is every box asked on that thread, and the second
  // is how many show now.
  static std::map<int, std::pair<long, int>> questions;
  return questions;
}

// Counts a message box of the calling thread while it shows.
class Asking {
 public:
  // Construction raises both counts. The destructor lowers only the showing count, so the first
  // keeps the total.
  Asking() : thread_(rt::ThreadNumber()) {
    std::lock_guard l(QuestionsLock());
    auto& q = Questions()[thread_];
    ++q.first;
    ++q.second;
  }
  ~Asking() {
    std::lock_guard l(QuestionsLock());
    --Questions()[thread_].second;
  }
  // A copy would run the destructor twice for one increment and unbalance the showing count.
  Asking(const Asking&) = delete;
  Asking& operator=(const Asking&) = delete;

 private:
  // The thread whose entry the destructor lowers.
  int thread_;
};

}  // namespace

// A thread with no entry gives a default ThreadQuestions. Otherwise it gives the total asked and
// whether any box shows now (second > 0).
ThreadQuestions QuestionsOf(int thread) {
  std::lock_guard l(QuestionsLock());
  auto it = Questions().find(thread);
  if (it == Questions().end()) return {};
  return {it->second.first, it->second.second > 0};
}

// With no backend installed, Headless() serves, so callers always get a backend.
Backend& CurrentBackend() {
  Backend* b = g_backend.load();
  return b ? *b : Headless();
}

// Passing nullptr goes back to the headless backend. The pointer is only stored, so the caller
// keeps the backend alive while it is installed.
void SetBackend(Backend* backend) { g_backend.store(backend); }

int ScreenDpiX() { return CurrentBackend().DpiX(); }
int ScreenDpiY() { return CurrentBackend().DpiY(); }

void AddResourceFolder(const std::string& folder) {
  std::lock_guard l(ResourceLock());
  ResourceFolders().push_back(folder);
}

// A leading '~' is dropped first, and a name that is empty or only "~" gives "". A host path
// naming an existing file is returned as is. Otherwise its file name is looked for in each
// resource folder, ignoring case.
std::string FindResource(const std::string& name) {
  std::string n = name;
  if (!n.empty() && n.front() == '~') n.erase(0, 1);
  if (n.empty()) return {};
  // The name may be a Windows path ("C:\\icons\\edit.ico"): the picture is
  // looked for by its file name in the resource folders.
  const std::string host = rt::HostPath(n);
  std::error_code ec;
  if (std::filesystem::is_regular_file(host, ec)) return host;
  std::lock_guard l(ResourceLock());
  std::string base = std::filesystem::path(host).filename().string();
  for (const std::string& folder : ResourceFolders()) {
    std::string found = FindInFolder(folder, base);
    if (!found.empty()) return found;
  }
  return {};
}

// Splits on '|' and '\n' alike and keeps empty pieces: "a||b" gives {"a", "", "b"}, "" gives {""},
// and a trailing separator adds a final empty line.
std::vector<std::string> MessageLines(std::string_view text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (true) {
    size_t bar = text.find_first_of("|\n", start);
    lines.emplace_back(text.substr(start, bar == std::string_view::npos ? std::string_view::npos : bar - start));
    if (bar == std::string_view::npos) break;
    start = bar + 1;
  }
  return lines;
}

// Pieces are taken in pairs, each trimmed, so "PDF Files|*.pdf|All|*.*" gives two masks. An odd
// last piece is dropped.
std::vector<FileMask> ParseFileMasks(std::string_view text) {
  std::vector<std::string> parts = MessageLines(text);
  std::vector<FileMask> masks;
  for (size_t i = 0; i + 1 < parts.size(); i += 2) masks.push_back({rt::Trim(parts[i]), rt::Trim(parts[i + 1])});
  return masks;
}

// Where a name's folder ends: names come in the system's Windows form
// ("\\tmp\\a.pdf") or in host form ("/tmp/a.pdf"); npos when there is none.
static size_t FolderEnd(const std::string& name) { return name.find_last_of("\\/"); }

// Several names become the first name's folder followed by each bare name: {"\\tmp\\a.pdf",
// "\\tmp\\b.pdf"} gives "\\tmp|a.pdf|b.pdf". One name is returned whole, and none gives "". If the
// first name has no folder, the text starts with "|".
std::string FileDialogText(const std::vector<std::string>& names) {
  if (names.empty()) return {};
  if (names.size() == 1) return names.front();
  const std::string& first = names.front();
  size_t end = FolderEnd(first);
  std::string text;
  if (end != std::string::npos) {
    // a root folder keeps its separator ("\\", "C:\\")
    bool root = end == 0 || (end == 2 && first[1] == ':');
    text = first.substr(0, root ? end + 1 : end);
  }
  for (const std::string& n : names) {
    size_t at = FolderEnd(n);
    text += "|" + (at == std::string::npos ? n : n.substr(at + 1));
  }
  return text;
}

// Each dialog waits for its answer without the runtime lock.
int Message(const MessageRequest& request) {
  // A copy, so that zero buttons can become button::Ok without touching the caller's request.
  MessageRequest r = request;
  if (r.buttons == 0) r.buttons = button::Ok;
  // Asking is built before the runtime lock is released and destroyed after it is taken back.
  // Other threads therefore see this box as showing for the whole wait.
  Asking asking;
  detail::Unlocked unlocked;
  return CurrentBackend().Message(r);
}

void InstallMessageHandler() {
  // Routes the runtime's message calls through Message, so they are counted and wait without the
  // runtime lock.
  rt::SetMessageHandler([](std::string_view text, std::string_view caption, std::string_view icon, int buttons,
                           int defaultButton) { return Message(text, caption, icon, buttons, defaultButton); });
}

int Message(std::string_view text, std::string_view caption, std::string_view icon, int buttons, int defaultButton) {
  return Message(MessageRequest{std::string(text), std::string(caption), std::string(icon), buttons, defaultButton});
}

std::vector<std::string> FileDialog(const FileRequest& request) {
  std::error_code ec;
  // Read before the dialog so it can be restored after it when keepFolder is set. If reading
  // fails, here stays empty and nothing is restored.
  std::filesystem::path here = std::filesystem::current_path(ec);
  std::vector<std::string> names;
  {
    detail::Unlocked unlocked;
    names = CurrentBackend().FileDialog(request);
  }
  if (request.keepFolder && !here.empty()) std::filesystem::current_path(here, ec);
  return names;
}

// Like every dialog here, it waits for the backend with the runtime lock released.
std::optional<long> ColorDialog(std::string_view title, long initial) {
  detail::Unlocked unlocked;
  return CurrentBackend().ColorDialog(std::string(title), initial);
}

std::optional<Font> FontDialog(std::string_view title, const Font& initial) {
  detail::Unlocked unlocked;
  return CurrentBackend().FontDialog(std::string(title), initial);
}

namespace {

std::mutex& PrinterLock() {
  static std::mutex mu;
  return mu;
}
// The printer chosen in the print set-up ("": none chosen yet).
std::string& SetUpPrinter() {
  static std::string printer;
  return printer;
}

constexpr const char* kNoPrinter = "No printer is set up on this computer.";

// Without any printer: the set-up says so; printing offers a PDF file.
std::optional<PrinterChoice> WithoutPrinter(Backend& b, const PrinterRequest& r) {
  if (r.setupOnly) {
    b.Message(MessageRequest{std::string(kNoPrinter) + "|Forms can still be printed: Print then offers to write "
                                                       "them to a PDF file.",
                             "Print Setup", std::string(icon::Information), button::Ok, 0});
    return std::nullopt;
  }
  const int answer = b.Message(MessageRequest{std::string(kNoPrinter) + "|Do you want to print to a PDF file instead?",
                                              r.title.empty() ? "Print" : r.title, std::string(icon::Question),
                                              button::Yes | button::No, button::Yes});
  if (answer != button::Yes) return std::nullopt;
  FileRequest file;
  file.title = "Print to File";
  file.masks = {{"PDF Files", "*.pdf"}};
  file.save = true;
  const std::vector<std::string> names = b.FileDialog(file);
  if (names.empty()) return std::nullopt;
  PrinterChoice choice;
  choice.file = names.front();
  // a name without an extension gets the PDF one
  if (choice.file.find('.', choice.file.find_last_of("\\/") + 1) == std::string::npos) choice.file += ".pdf";
  return choice;
}

}  // namespace

std::optional<PrinterChoice> PrinterDialog(const PrinterRequest& request) {
  PrinterRequest r = request;
  // The request is copied so defaults can be filled in: a set-up gets its own title, and a request
  // without a printer gets the last set-up choice.
  if (r.setupOnly && r.title.empty()) r.title = "Print Setup";
  if (r.printer.empty()) {
    std::lock_guard l(PrinterLock());
    r.printer = SetUpPrinter();
  }
  std::optional<PrinterChoice> choice;
  {
    detail::Unlocked unlocked;
    Backend& b = CurrentBackend();
    // The printer list is checked inside the unlocked block, and the no-printer path replaces the
    // backend's dialog entirely.
    choice = b.Printers().empty() ? WithoutPrinter(b, r) : b.PrinterDialog(r);
  }
  // Only a set-up whose choice names a printer updates the stored one. Print choices and PDF-file
  // choices leave it alone.
  if (choice && r.setupOnly && !choice->printer.empty()) {
    std::lock_guard l(PrinterLock());
    SetUpPrinter() = choice->printer;
  }
  return choice;
}

int Popup(std::string_view text, int x, int y) {
  PopupRequest request{ParsePopup(text), x, y};
  int chosen;
  {
    detail::Unlocked unlocked;
    chosen = CurrentBackend().Popup(request);
  }
  for (const PopupItem& item : request.items)
    if (item.number == chosen && chosen != 0) return item.greyed ? 0 : chosen;
  return 0;
}

}  // namespace ui
