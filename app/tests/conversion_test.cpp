// The program's own data files change: files an earlier release wrote are
// converted when the program opens them, with every record, every stored
// PDF and page picture, working keys and nothing left behind; and a
// conversion killed at any moment loses no record.
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>
#include <thread>

#include "fixture.h"
#include "previous_files.h"
#include "velmora/app/program.h"
#include "velmora/data/dictionary.h"
#include "velmora/files/files.h"
#include "velmora/runtime/cmdline.h"
#include "velmora/runtime/errors.h"
#include "velmora/runtime/paths.h"
#include "velmora/runtime/system.h"
#include "velmora/upgrade/registration.h"
#include "velmora/upgrade/upgrade_file.h"

namespace {

namespace fs = std::filesystem;
using data::FileId;

// A TEST_P runs with the engine's traces ("/debugrv", which takes every
// field through the per-field copy) and without them, as users run the
// program; a TEST_F with them.
class ProgramFiles : public cltest::TempFolder, public ::testing::WithParamInterface<bool> {
 protected:
  void SetUp() override {
    TempFolder::SetUp();
    setenv("XDG_CONFIG_HOME", (dir_ / "config").c_str(), 1);
    const bool traced =
        ::testing::UnitTest::GetInstance()->current_test_info()->value_param() == nullptr || GetParam();
    std::vector<std::string> args{rt::WindowsPath((dir_ / "velmora").string())};
    if (traced) args.push_back("/debugrv");
    rt::SetCommandLine(std::move(args));
    upg::ResetRegistration();
    upg::RVQ().clear();
    rt::SetStopHandler([this](std::string_view text) {
      stops_.emplace_back(text);
      return false;
    });
  }
  void TearDown() override {
    db::SetOpenHook({});
    rt::SetStopHandler(nullptr);
    upg::ResetRegistration();
    unsetenv("XDG_CONFIG_HOME");
    TempFolder::TearDown();
  }
  // The program's start: its files' managers and its registration.
  void Start() {
    upg::InstallOpenHook();
    data::CreateFileManagers();
    data::StartRelationManagers();
    app::RegisterDataFiles(app::UpgradeEngine());
  }
  // Nothing of a conversion is left in the folder or in data\.
  std::vector<std::string> Leftovers() const {
    std::vector<std::string> out;
    for (const fs::path& d : {fs::path("."), fs::path("data")})
      for (const auto& e : fs::directory_iterator(d)) {
        std::string n = e.path().filename().string();
        if (n.rfind("dstmp", 0) == 0 || n.ends_with(".rv3") || n.find(".cnv") != std::string::npos)
          out.push_back(n);
      }
    return out;
  }
  std::vector<std::string> stops_;
};

// The value a field of the current declaration holds for what the earlier
// release wrote: the same text through the current field's type.
std::string Expected(const db::FileDecl& current, const std::string& label, const std::string& value) {
  auto scratch = current.Clone();
  previous::SetField(*scratch, label, value);
  return previous::FieldText(*scratch, label);
}

TEST_P(ProgramFiles, AnEarlierReleasesFilesConvertWhenTheProgramOpensThem) {
  previous::WritePdf("member.pdf");
  const previous::Content written = previous::WriteFiles("member.pdf");
  ASSERT_EQ(written.at(FileId::FormPages).size(), 2u) << "the PDF was rendered";
  ASSERT_GT(written.at(FileId::FormPages)[0].memos.at("PAGEIMAGE").size(), 100u);
  Start();
  data::Dictionary& d = data::ThisThread();
  // The alias file first, so FILLEDFO.TPS converts through the alias pairs.
  for (FileId id : {FileId::AliasFilledForm, FileId::Forms, FileId::FormPages, FileId::PageControls,
                    FileId::FieldValues, FileId::FilledForm, FileId::PDFDetails, FileId::FilledData}) {
    db::FileDecl& f = d.File(id);
    SCOPED_TRACE(f.Label());
    ASSERT_EQ(d.Access(id)->Open(), 0);
    const FileId source = id == FileId::AliasFilledForm ? FileId::FilledForm : id;
    auto it = written.find(source);
    if (it == written.end()) {  // missing: nothing converted, created empty
      EXPECT_EQ(db::Records(f), 0u);
      d.Access(id)->Close();
      continue;
    }
    const std::vector<previous::Record>& records = it->second;
    ASSERT_EQ(db::Records(f), records.size());
    db::Set(f);
    for (size_t r = 0; r < records.size(); ++r) {
      db::Next(f);
      ASSERT_EQ(rt::ErrorCode(), 0) << rt::ErrorText();
      for (const auto& [name, value] : records[r].fields) {
        std::string label = f.Prefix() + ":" + name;
        if (f.FieldIndex(label) < 0) continue;  // a field since removed
        EXPECT_EQ(previous::FieldText(f, label), Expected(f, label, value)) << label << " of record " << r + 1;
      }
      for (const db::FieldInfo& fi : f.Fields()) {  // fields added since: primed
        std::string name = fi.label.substr(fi.label.find(':') + 1);
        if (fi.type != db::Type::Group && records[r].fields.count(name) == 0) {
          std::string text = previous::FieldText(f, fi.label);
          EXPECT_TRUE(text == "0" || text.empty()) << fi.label << " = " << text;
        }
      }
      for (const auto& [name, bytes] : records[r].memos) {
        const std::vector<uint8_t>& got = f.Memos()[static_cast<size_t>(f.MemoIndex(f.Prefix() + ":" + name))].data;
        EXPECT_TRUE(got == bytes) << name << " of record " << r + 1 << ": " << got.size() << " bytes, not "
                                  << bytes.size();
      }
    }
    // Every key, the added ones too, holds every record.
    for (size_t k = 1; k <= f.Keys().size(); ++k) {
      uint32_t n = 0;
      db::Set(f, static_cast<int>(k));
      for (db::Next(f); rt::ErrorCode() == 0; db::Next(f)) ++n;
      EXPECT_EQ(n, records.size()) << f.Keys()[k - 1].label;
    }
    d.Access(id)->Close();
  }
  // The stored PDF found by its key.
  db::FileDecl& forms = d.File(FileId::Forms);
  d.Access(FileId::Forms)->Open();
  d.FOR.ID = 1;
  db::Get(forms, 1);
  EXPECT_EQ(rt::ErrorCode(), 0);
  EXPECT_TRUE(forms.Memos()[0].data == written.at(FileId::Forms)[0].memos.at("PDFDATA"));
  d.Access(FileId::Forms)->Close();

  std::vector<std::string> rows;
  for (const upg::ConversionRow& r : upg::RVQ())
    rows.push_back(r.prefix + " " + std::to_string(r.fromVersion) + ">" + std::to_string(r.toVersion));
  EXPECT_EQ(rows, (std::vector<std::string>{"ALI 0>1", "FOR 4>5", "FOR1 0>1", "PAG 4>5", "FIE 0>1"}));
  EXPECT_TRUE(Leftovers().empty()) << Leftovers()[0];
  EXPECT_TRUE(stops_.empty()) << stops_[0];
  data::StopDictionary();
}

}  // namespace

// ---- the kill test

// The page picture of page record `n`: its size and bytes follow from n.
std::vector<uint8_t> Picture(int n) {
  std::vector<uint8_t> b(static_cast<size_t>(16 + (n * 7919) % 500));
  uint32_t x = static_cast<uint32_t>(n) * 2654435761u;
  for (uint8_t& c : b) {
    x = x * 1103515245u + 12345u;
    c = static_cast<uint8_t>(x >> 24);
  }
  return b;
}

int EnvOr(const char* name, int def) {
  const char* v = std::getenv(name);
  return v && *v ? std::atoi(v) : def;
}

// Runs `body` in a forked process; its exit code (128 + signal when killed).
template <typename F>
pid_t Fork(F body) {
  pid_t pid = ::fork();
  if (pid == 0) {
    int code = body();
    ::_exit(code);
  }
  return pid;
}
int Wait(pid_t pid) {
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// The records of FormPages found through the program's own open, with
// their pictures; the number missing or damaged.
int LostPages(int records) {
  upg::ResetRegistration();
  app::RegisterDataFiles(app::UpgradeEngine());
  data::Dictionary& d = data::ThisThread();
  if (d.Access(FileId::FormPages)->Open() != 0) return records;
  db::FileDecl& f = d.File(FileId::FormPages);
  std::vector<bool> seen(static_cast<size_t>(records) + 1);
  db::Set(f);
  for (db::Next(f); rt::ErrorCode() == 0; db::Next(f)) {
    int n = d.FOR1.FORMID;
    if (n >= 1 && n <= records && d.FOR1.PAGENO == n % 7 && f.Memos()[0].data == Picture(n))
      seen[static_cast<size_t>(n)] = true;
  }
  d.Access(FileId::FormPages)->Close();
  return static_cast<int>(std::count(seen.begin() + 1, seen.end(), false));
}

INSTANTIATE_TEST_SUITE_P(Copy, ProgramFiles, ::testing::Bool(), [](const ::testing::TestParamInfo<bool>& info) {
  return std::string(info.param ? "WithTraces" : "AsUsersRunIt");
});

// A child converts FormPages (written by the earlier release, with a
// picture per record) and is killed with SIGKILL at a random moment; the
// next open through the program's path finds every record with its
// picture, converted or not. Trials run four at a time, each in its own
// folder. VELMORA_KILL_TRIALS and VELMORA_KILL_RECORDS change the numbers
// (bench/upgrade/kill runs more).
TEST_F(ProgramFiles, KilledConversionsLoseNoRecord) {
#ifdef __SANITIZE_ADDRESS__
  // The sanitised debug build is several times slower and pays about two
  // seconds for each start of a conversion process: fewer
  // records keep its trials as many and its time as short.
  const int records = EnvOr("VELMORA_KILL_RECORDS", 2000);
#else
  const int records = EnvOr("VELMORA_KILL_RECORDS", 50000);
#endif
  const int trials = EnvOr("VELMORA_KILL_TRIALS", 50);
  const int parallel = 4;
  // No trace: the record copy traces every record under /debugrv.
  rt::SetCommandLine({rt::WindowsPath((dir_ / "velmora").string())});
  // The template: the earlier release's FormPages with `records` pages.
  previous::WriteFiles("missing.pdf");
  {
    auto pages = previous::Declarations()[1].decl->Clone();
    db::Create(*pages);
    db::Open(*pages);
    db::Stream(*pages);
    for (int n = 1; n <= records; ++n) {
      pages->ClearRecord();
      previous::SetField(*pages, "FOR1:FORMID", std::to_string(n));
      previous::SetField(*pages, "FOR1:PAGENO", std::to_string(n % 7));
      previous::SetField(*pages, "FOR1:PAGEWIDTH", "612");
      pages->Memos()[0].data = Picture(n);
      pages->Memos()[2].data = {'p', static_cast<uint8_t>('0' + n % 10)};
      db::Add(*pages);
      ASSERT_EQ(rt::ErrorCode(), 0) << rt::ErrorText();
    }
    db::Close(*pages);
  }
  fs::copy_file("data/formpage.tps", "template.tps");
  upg::InstallOpenHook();
  data::CreateFileManagers();
  data::StartRelationManagers();
  const fs::path root = fs::current_path();
  auto prepare = [&](const fs::path& folder) {
    fs::remove_all(folder);
    fs::create_directories(folder / "data");
    fs::copy_file(root / "template.tps", folder / "data" / "formpage.tps");
  };
  auto convert = [&](const fs::path& folder) {
    return Fork([&] {
      fs::current_path(folder);
      upg::ResetRegistration();
      app::RegisterDataFiles(app::UpgradeEngine());
      return data::ThisThread().Access(FileId::FormPages)->Open();
    });
  };
  // How long a whole conversion takes, to kill within it: the fastest of
  // three, so a slow moment of a busy machine does not stretch the delays
  // past the end of most conversions.
  auto whole = std::chrono::microseconds::max();
  for (int i = 0; i < 3; ++i) {
    prepare(root / "t0");
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(Wait(convert(root / "t0")), 0);
    const auto took = std::chrono::steady_clock::now() - start;
    whole = std::min(whole, std::chrono::duration_cast<std::chrono::microseconds>(took));
  }
  std::mt19937 random(static_cast<unsigned>(EnvOr("VELMORA_KILL_SEED", 20261210)));
  int lost = 0, done = 0, killedBeforeTheEnd = 0;
  while (done < trials) {
    std::vector<std::pair<pid_t, fs::path>> runners;
    for (int p = 0; p < parallel && done + p < trials; ++p) {
      fs::path folder = root / ("t" + std::to_string(p + 1));
      prepare(folder);
      auto delay = std::chrono::microseconds(random() % static_cast<uint64_t>(whole.count() * 11 / 10 + 1));
      runners.emplace_back(Fork([&, folder, delay] {
        pid_t child = convert(folder);
        std::this_thread::sleep_for(delay);
        ::kill(child, SIGKILL);
        bool killed = Wait(child) == 128 + SIGKILL;
        fs::current_path(folder);
        int missing = LostPages(records);
        return std::min(missing, 100) * 2 + (killed ? 1 : 0);
      }), folder);
    }
    for (auto& [pid, folder] : runners) {
      int code = Wait(pid);
      EXPECT_LT(code, 128) << "trial runner ended by a signal";
      lost += code / 2;
      killedBeforeTheEnd += code % 2;
      ++done;
    }
  }
  std::printf("kill test: %d trials (%d killed mid-conversion) of %d records, whole conversion %.2f s, "
              "records lost %d\n",
              trials, killedBeforeTheEnd, records, static_cast<double>(whole.count()) / 1e6, lost);
  EXPECT_EQ(lost, 0);
  EXPECT_GT(killedBeforeTheEnd, trials / 2);
  data::StopDictionary();
}
