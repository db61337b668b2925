/*
 * Tests how FileManager and RelationManager behave on ISAM data files made in a temporary folder:
 * opening and creating, reporting errors, numbering keys automatically, adding concurrently from
 * threads and processes, and cascading through relations. Managed<Rec> ties a packed record struct
 * to a file declaration. It wires a Records manager with that declaration's keys and an optional
 * auto-numbered key component, and registers it with FileUseTracker. Messages reported through the
 * fixture's ErrorReporter are checked in shown_. ClasslibRelations builds a Parent -> Kid -> Sub
 * chain that cascades on update and delete, and fills it before each test.
 */
#include <sys/wait.h>

#include <cstring>
#include <fstream>
#include <set>
#include <chrono>
#include <thread>
#include <utility>

#include "fixture.h"
#include "velmora/classlib/filemanager.h"
#include "velmora/classlib/relations.h"
#include "velmora/files/files.h"
#include "velmora/runtime/errors.h"
#include "velmora/runtime/text.h"

namespace {

using namespace cl;

#pragma pack(push, 1)
// BindRecord points the declaration at this struct, so its bytes must match the declared fields
// exactly: a 4-byte LONG followed by the 20-byte CSTRING. Packing to 1 rules out any padding
// between them.
struct Parent {
  int32_t id;
  rt::CString<20> name;
};
struct Kid {
  int32_t parId;
  int16_t no;
  rt::CString<20> text;
};
// Packing matters most here: without it, x would usually sit at offset 8 after the 2-byte no. The
// declaration expects it at offset 6.
struct Sub {
  int32_t parId;
  int16_t no;
  int32_t x;
};
#pragma pack(pop)

// Every key is case-insensitive and optional. Each declaration adds kKeyPrimary or kKeyDup to
// these flags.
constexpr uint32_t kOpt = db::kKeyNoCase | db::kKeyOpt;

// The label and prefix are parameters so that an alias can declare the same physical file under
// its own names ("AliasParent", "ALP"). Name_Key has no kKeyDup, so two names that differ only in
// case collide.
std::unique_ptr<db::FileDecl> ParentDecl(std::string label = "Parent",
                                         std::string prefix = "PAR") {
  auto f = db::DeclBuilder(std::move(label), std::move(prefix))
               .Driver("ISAM")
               .Name(".\\data\\parent.tps")
               .Field(db::Type::Long, "ID")
               .Field(db::Type::CString, "NAME", 20)
               .Key("ID_Key", {1}, kOpt | db::kKeyPrimary)
               .Key("Name_Key", {2}, kOpt)
               .Build();
  return f;
}
// Par_Key covers PARID and NO and allows duplicates. Auto-numbering its second component counts NO
// within each PARID.
std::unique_ptr<db::FileDecl> KidDecl() {
  return db::DeclBuilder("Kid", "KID")
      .Driver("ISAM")
      .Name(".\\data\\kid.tps")
      .Field(db::Type::Long, "PARID")
      .Field(db::Type::Short, "NO")
      .Field(db::Type::CString, "TEXT", 20)
      .Key("Par_Key", {1, 2}, kOpt | db::kKeyDup)
      .Build();
}
// The three-field key allows duplicates. No test numbers this file automatically.
std::unique_ptr<db::FileDecl> SubDecl() {
  return db::DeclBuilder("Sub", "SUB")
      .Driver("ISAM")
      .Name(".\\data\\sub.tps")
      .Field(db::Type::Long, "PARID")
      .Field(db::Type::Short, "NO")
      .Field(db::Type::Long, "X")
      .Key("Kid_Key", {1, 2, 3}, kOpt | db::kKeyDup)
      .Build();
}

// A file manager whose delete can be made to fail like a driver error.
class Records : public FileManager {
 public:
  // -1 never fails. A positive value counts down once per delete. At 0 the manager sets driver
  // error 5 and returns kFatal, and the count stays at 0, so every later delete fails too.
  int failDeleteAfter = -1;  // deletes allowed before the failure
  int BeforeDelete() override {
    if (failDeleteAfter == 0) {
      rt::SetFileError(rt::kDriverError, 5, "disk I/O error");
      return kFatal;
    }
    if (failDeleteAfter > 0) --failDeleteAfter;
    return kBenign;
  }
};

// One file with its buffer and manager.
template <class Rec>
struct Managed {
  // The order matters: the record is bound before ClearRecord so that clearing blanks rec, and the
  // file is set before Setup. Keys are then added with 1-based numbers. Only the key numbered
  // autoKey gets autoComp as its auto-numbered component. For example, (1, 2) on Kid numbers
  // component 2, NO, of key 1. Tracking lets the manager open its file on demand.
  Managed(std::unique_ptr<db::FileDecl> d, ErrorReporter* errors, int autoKey = 0,
          int autoComp = 0)
      : decl(std::move(d)) {
    decl->BindRecord(reinterpret_cast<uint8_t*>(&rec));
    decl->ClearRecord();
    fm.SetFile(decl.get());
    fm.SetLabel(decl->Label());
    fm.SetErrors(errors);
    fm.SetCreate(true);
    fm.Setup();
    for (size_t k = 0; k < decl->Keys().size(); ++k)
      fm.AddKey(static_cast<int>(k) + 1, decl->Keys()[k].label,
                static_cast<int>(k) + 1 == autoKey ? autoComp : 0);
    FileUseTracker::Track(&fm);
  }
  ~Managed() { fm.Teardown(); }
  // rec is declared first, so it exists before decl is built and bound to its address.
  Rec rec{};
  std::unique_ptr<db::FileDecl> decl;
  Records fm;
};

class ClasslibFiles : public cltest::TempFolder {
 protected:
  // The ErrorReporter is set up after the temporary folder. Managers given &errors report through
  // it; those given nullptr show nothing.
  void SetUp() override {
    TempFolder::SetUp();
    errors.Setup();
  }
  ErrorReporter errors;
};

// Each Open adds a use and each Close drops one. The file really closes only when the second Close
// brings the count to zero.
TEST_F(ClasslibFiles, OpenCreatesMissingFileAndCountsUses) {
  Managed<Parent> p(ParentDecl(), &errors);
  EXPECT_EQ(p.fm.Open(), kBenign);
  EXPECT_TRUE(std::filesystem::exists("data/parent.tps"));
  EXPECT_EQ(p.fm.Open(), kBenign);
  EXPECT_EQ(p.fm.UseCount(), 2);
  p.fm.Close();
  EXPECT_TRUE(p.fm.IsOpen());
  p.fm.Close();
  EXPECT_FALSE(p.fm.IsOpen());
  EXPECT_TRUE(shown_.empty());
}

// A file found missing that another user or process creates before this
// manager does is kept, with what was written to it meanwhile.
TEST_F(ClasslibFiles, CreateOnMissingKeepsAFileMadeMeanwhile) {
  Managed<Parent> other(ParentDecl(), &errors);
  ASSERT_EQ(other.fm.Open(), kBenign);
  other.rec.id = 1;
  other.rec.name = "theirs";
  ASSERT_EQ(other.fm.Insert(), kBenign);
  other.fm.Close();
  // This manager's open found no file just before the other one made it.
  bool first = true;
  // The hook makes only the first open fail with "file not found" and sends later opens to the
  // real driver. Finding one record afterwards shows the manager opened the existing file instead
  // of creating a new, empty one over it.
  db::SetOpenHook([&](db::FileDecl& f, uint32_t mode) {
    if (std::exchange(first, false)) return rt::SetError(rt::kFileNotFound);
    db::Open(f, mode);
  });
  Managed<Parent> p(ParentDecl(), &errors);
  EXPECT_EQ(p.fm.Open(), kBenign);
  db::SetOpenHook({});
  EXPECT_EQ(db::Records(*p.decl), 1u);
  EXPECT_TRUE(shown_.empty());
}

TEST_F(ClasslibFiles, MissingFileWithoutCreateIsReported) {
  Managed<Parent> p(ParentDecl(), &errors);
  p.fm.SetCreate(false);
  EXPECT_EQ(p.fm.Open(), kFatal);
  EXPECT_EQ(rt::ErrorCode(), rt::kFileNotFound);
  EXPECT_FALSE(std::filesystem::exists("data/parent.tps"));
  ASSERT_EQ(shown_.size(), 1u);
  // The message has this shape: label, full path in the temporary folder, error text, then the
  // code in parentheses.
  EXPECT_EQ(shown_[0].text, "Unable to open Parent (" + (dir_ / "data/parent.tps").string() +
                                "): file not found (2)");
  EXPECT_EQ(shown_[0].caption, "Error");
}

// Reads the whole file in binary mode, so the test can check it was left byte for byte as written.
std::string Bytes(const char* path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST_F(ClasslibFiles, ForeignOrTruncatedFileIsReportedAndLeftAlone) {
  {  // a real file, to truncate below
    Managed<Parent> p(ParentDecl(), &errors);
    ASSERT_EQ(p.fm.Open(), kBenign);
    p.rec.name = "x";
    ASSERT_EQ(p.fm.Insert(), kBenign);
    p.fm.Close();
  }
  std::string db = Bytes("data/parent.tps");
  // One file is not a data file at all; the other is the first half of a real one.
  const std::string cases[] = {"this is a text file, not a data file\n",
                               db.substr(0, db.size() / 2)};
  for (const std::string& content : cases) {
    // The side files are removed so that only the bytes written below make up the file.
    std::filesystem::remove("data/parent.tps-wal");
    std::filesystem::remove("data/parent.tps-shm");
    { std::ofstream("data/parent.tps", std::ios::binary | std::ios::trunc) << content; }
    shown_.clear();
    Managed<Parent> p(ParentDecl(), &errors);
    EXPECT_EQ(p.fm.Open(), kFatal);
    EXPECT_EQ(rt::ErrorCode(), rt::kInvalidDataFile);
    ASSERT_EQ(shown_.size(), 1u);
    EXPECT_EQ(shown_[0].text.rfind("Unable to open Parent (" + (dir_ / "data/parent.tps").string() + "): ", 0), 0u)
        << shown_[0].text;
    EXPECT_NE(shown_[0].text.find("(36)"), std::string::npos) << shown_[0].text;
    EXPECT_EQ(Bytes("data/parent.tps"), content);
  }
}

// Taking the next number reads only the highest record's key: its memos
// (a form's whole PDF) are not loaded over the buffer's own, which stay
// as the caller left them.
TEST_F(ClasslibFiles, NumberingKeepsTheBufferMemosAndLoadsNoneOfTheLastRecord) {
  // The declaration is built inline to add a binary memo. Passing (1, 1) auto-numbers ID.
  Managed<Parent> p(db::DeclBuilder("Noted", "NOT")
                        .Driver("ISAM")
                        .Name(".\\data\\noted.tps")
                        .Field(db::Type::Long, "ID")
                        .Field(db::Type::CString, "NAME", 20)
                        .Memo("NOTE", db::kMemoBinary, 0)
                        .Key("ID_Key", {1}, kOpt | db::kKeyPrimary)
                        .Key("Name_Key", {2}, kOpt)
                        .Build(),
                    &errors, 1, 1);
  ASSERT_EQ(p.fm.Open(), kBenign);
  const std::vector<uint8_t> big(100000, 7), mine{1, 2, 3};
  ASSERT_EQ(p.fm.PrimeRecord(), kBenign);
  p.rec.name = "big";
  // Record 1 gets a 100000-byte memo. The buffer is then cut back and given {1, 2, 3} before the
  // next prime, which must number 2 without loading record 1's memo.
  db::BlobWrite(*p.decl, 0, 0, big);
  ASSERT_EQ(p.fm.Insert(), kBenign);
  db::BlobSetSize(*p.decl, 0, 0);
  db::BlobWrite(*p.decl, 0, 0, mine);
  ASSERT_EQ(p.fm.PrimeRecord(), kBenign);
  EXPECT_EQ(p.rec.id, 2);
  // The 200000 limit is larger than either memo, so a memo loaded by the prime would show up in
  // full.
  EXPECT_EQ(db::BlobRead(*p.decl, 0, 0, 200000), mine);
  p.rec.name = "small";
  ASSERT_EQ(p.fm.Insert(), kBenign);
  // Fetching each record back shows that both memos were stored as written.
  for (const auto& [id, memo] : {std::pair{1, big}, std::pair{2, mine}}) {
    p.rec.id = id;
    ASSERT_EQ(p.fm.TryFetch(1), kBenign);
    EXPECT_EQ(db::BlobRead(*p.decl, 0, 0, 200000), memo) << id;
  }
}

// Parents are numbered 1, 2, 3 by priming, and the caller's 10 is kept. Each kid's NO is one above
// the highest NO under the same PARID. Tracing the cases: parent 1 gets 1 and 2, parent 2 gets 1,
// parent 1 gets 3, and parent 2 gets 2.
TEST_F(ClasslibFiles, AutoNumbersWithinEarlierComponents) {
  Managed<Parent> p(ParentDecl(), &errors, 1, 1);
  Managed<Kid> k(KidDecl(), &errors, 1, 2);
  ASSERT_EQ(p.fm.Open(), kBenign);
  ASSERT_EQ(k.fm.Open(), kBenign);
  for (int i = 1; i <= 3; ++i) {
    p.fm.PrimeRecord();
    EXPECT_EQ(p.rec.id, i);  // shown before the add
    p.rec.name = "p" + std::to_string(i);
    ASSERT_EQ(p.fm.Insert(), kBenign);
    EXPECT_EQ(p.rec.id, i);
  }
  // A number set by the caller is kept.
  p.fm.PrimeRecord();
  p.rec.id = 10;
  p.rec.name = "ten";
  ASSERT_EQ(p.fm.Insert(), kBenign);
  EXPECT_EQ(p.rec.id, 10);

  struct Case {
    int parId;
    int expected;
  } cases[] = {{1, 1}, {1, 2}, {2, 1}, {1, 3}, {2, 2}};
  for (const Case& c : cases) {
    k.fm.PrimeRecord();
    k.rec.parId = c.parId;  // set after priming: numbered at the add
    ASSERT_EQ(k.fm.Insert(), kBenign);
    EXPECT_EQ(k.rec.no, c.expected) << "parent " << c.parId;
  }
}

// Adds `count` kids of parent 7 on its own file instance; the numbers taken.
std::vector<int> AddKids(int count) {
  std::vector<int> numbers;
  Managed<Kid> k(KidDecl(), nullptr, 1, 2);
  if (k.fm.Open() != kBenign) return numbers;
  for (int i = 0; i < count; ++i) {
    k.decl->ClearRecord();
    k.rec.parId = 7;
    if (k.fm.TryInsert() == kBenign) numbers.push_back(k.rec.no);
  }
  return numbers;
}

// This block creates the data file once before the rounds.
TEST_F(ClasslibFiles, ConcurrentAddsNeverShareANumber) {
  constexpr int kEach = 40;
  { Managed<Kid> k(KidDecl(), &errors, 1, 2); ASSERT_EQ(k.fm.Open(), kBenign); }
  for (bool processes : {false, true}) {
    SCOPED_TRACE(processes ? "two processes" : "two threads");
    // Each round starts from an empty kid file, so its numbers begin again at 1.
    std::filesystem::remove("data/kid.tps");
    { Managed<Kid> k(KidDecl(), &errors, 1, 2); ASSERT_EQ(k.fm.Open(), kBenign); }
    std::vector<int> mine;
    if (processes) {
      pid_t pid = fork();
      // The child exits with 0 only when all of its adds succeeded. _exit skips the child's
      // destructors and exit handlers.
      if (pid == 0) _exit(AddKids(kEach).size() == kEach ? 0 : 1);
      mine = AddKids(kEach);
      int status = 0;
      waitpid(pid, &status, 0);
      ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    } else {
      std::vector<int> other;
      std::thread t([&] { other = AddKids(kEach); });
      mine = AddKids(kEach);
      t.join();
      ASSERT_EQ(other.size(), static_cast<size_t>(kEach));
    }
    ASSERT_EQ(mine.size(), static_cast<size_t>(kEach));
    // Every stored number once: 1 .. 2 * kEach.
    Managed<Kid> k(KidDecl(), &errors, 1, 2);
    ASSERT_EQ(k.fm.Open(), kBenign);
    std::multiset<int> stored;
    // Key 1 is walked in order until TryNext stops returning kBenign. A multiset would keep any
    // repeated number, so it shows up against the expected 1 .. 80.
    k.fm.SetKey(1);
    while (k.fm.TryNext() == kBenign) stored.insert(k.rec.no);
    std::multiset<int> expected;
    for (int i = 1; i <= 2 * kEach; ++i) expected.insert(i);
    EXPECT_EQ(stored, expected);
  }
}

// Another process that takes the file's write lock again and again is
// waited for as long as it goes on committing: a numbered add never fails
// beside a writer that makes progress. A holder that makes no progress for
// the lock wait (a setting; 1 s here) makes the add fail with 5.
TEST_F(ClasslibFiles, AddsWaitForWritersThatMakeProgress) {
  { Managed<Kid> k(KidDecl(), &errors, 1, 2); ASSERT_EQ(k.fm.Open(), kBenign); }
  // The holder process adds kids of parent 9 between Logout and Commit, holding each transaction
  // for 200 ms or 2500 ms. It writes to the pipe after its first add, so the test's add starts
  // while the lock is held. The test adds under parent 7, so the holder's rows leave its number at
  // 1.
  for (bool progress : {true, false}) {
    SCOPED_TRACE(progress ? "a writer that commits" : "a holder that stops");
    // In the stalled round, 2500 ms per hold is longer than the 1 s wait, so the add gives up
    // after about 1 s. The wait is reset to 30 after the loop.
    db::SetLockWait(progress ? 30 : 1);
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    pid_t holder = fork();
    if (holder == 0) {
      auto f = KidDecl();
      db::Open(*f);
      bool signalled = false;
      const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(2500);
      for (int i = 0; std::chrono::steady_clock::now() < until; ++i) {
        db::Logout(5, {f.get()});
        f->ClearRecord();
        std::memcpy(f->Record(), "\x09\x00\x00\x00", 4);  // parent 9
        int16_t no = static_cast<int16_t>(i + 1);
        std::memcpy(f->Record() + 4, &no, 2);
        db::Add(*f);
        if (!signalled && write(ready[1], "h", 1) == 1) signalled = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(progress ? 200 : 2500));
        db::Commit();
      }
      db::Close(*f);
      _exit(0);
    }
    char c = 0;
    ASSERT_EQ(read(ready[0], &c, 1), 1);
    close(ready[0]);
    close(ready[1]);
    Managed<Kid> k(KidDecl(), nullptr, 1, 2);
    ASSERT_EQ(k.fm.Open(), kBenign);
    k.rec.parId = 7;
    const auto start = std::chrono::steady_clock::now();
    const int result = k.fm.TryInsert();
    const double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (progress) {
      EXPECT_EQ(result, kBenign) << rt::ErrorCode() << " " << rt::FileErrorText() << " after " << waited << " s";
      EXPECT_EQ(k.rec.no, 1);
    } else {
      EXPECT_EQ(result, kFatal);
      EXPECT_EQ(rt::ErrorCode(), rt::kAccessDenied);
      // The window allows for the 1 s lock wait and stays below the holder's 2.5 s run.
      EXPECT_GE(waited, 0.9);
      EXPECT_LT(waited, 2.4);
    }
    k.fm.Close();
    int status = 0;
    waitpid(holder, &status, 0);
  }
  db::SetLockWait(30);
}

// Each thread primes a parent, stores its children under the number shown,
// then adds the parent: the number is the one the parent is stored under,
// and no other thread gets it meanwhile.
TEST_F(ClasslibFiles, PrimedNumberIsReservedAndKept) {
  { Managed<Parent> p(ParentDecl(), &errors, 1, 1); ASSERT_EQ(p.fm.Open(), kBenign); }
  { Managed<Kid> k(KidDecl(), &errors); ASSERT_EQ(k.fm.Open(), kBenign); }
  constexpr int kEach = 15;
  // Each iteration primes a parent, stores kid 1 under the number shown, pauses so the other
  // thread can interleave, then adds the parent. Any failure, or a parent stored under a number
  // other than the one shown, returns early, so the size checks fail.
  auto run = [](const std::string& tag, std::vector<int>& ids) {
    Managed<Parent> p(ParentDecl(), nullptr, 1, 1);
    Managed<Kid> k(KidDecl(), nullptr);
    if (p.fm.Open() != kBenign || k.fm.Open() != kBenign) return;
    for (int i = 0; i < kEach; ++i) {
      if (p.fm.PrimeRecord() != kBenign) return;
      const int shown = p.rec.id;
      k.decl->ClearRecord();
      k.rec.parId = shown;
      k.rec.no = 1;
      k.rec.text = tag;
      if (k.fm.TryInsert() != kBenign) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      p.rec.name = tag + std::to_string(i);
      if (p.fm.TryInsert() != kBenign || p.rec.id != shown) return;
      ids.push_back(shown);
    }
  };
  std::vector<int> a, b;
  std::thread t([&] { run("a", a); });
  run("b", b);
  t.join();
  ASSERT_EQ(a.size(), static_cast<size_t>(kEach));
  ASSERT_EQ(b.size(), static_cast<size_t>(kEach));

  // Every stored parent must be unique. Its kid 1 must carry the same tag as the first letter of
  // the parent's name, which proves no other thread stored under that number.
  Managed<Parent> p(ParentDecl(), &errors, 1, 1);
  Managed<Kid> k(KidDecl(), &errors);
  ASSERT_EQ(p.fm.Open(), kBenign);
  ASSERT_EQ(k.fm.Open(), kBenign);
  std::set<int> seen;
  p.fm.SetKey(1);
  while (p.fm.TryNext() == kBenign) {
    EXPECT_TRUE(seen.insert(p.rec.id).second) << p.rec.id;
    int32_t id = p.rec.id;
    std::string owner(p.rec.name.View().substr(0, 1));
    k.decl->ClearRecord();
    k.rec.parId = id;
    k.rec.no = 1;
    ASSERT_EQ(k.fm.TryFetch(1), kBenign) << id;
    EXPECT_EQ(std::string(k.rec.text.View()), owner) << "children of " << id;
  }
  EXPECT_EQ(seen.size(), static_cast<size_t>(2 * kEach));

  // A prime that is never added leaves a gap.
  p.fm.PrimeRecord();
  const int cancelled = p.rec.id;
  p.fm.PrimeRecord();
  EXPECT_EQ(p.rec.id, cancelled + 1);
}

// Reaching the end of the file returns kNotify without a message. A missing record returns kNotify
// from both fetches, but only Fetch shows a message, and its caption differs from open errors.
TEST_F(ClasslibFiles, ReadsTellEndOfFileAndMissingRecords) {
  Managed<Parent> p(ParentDecl(), &errors, 1, 1);
  ASSERT_EQ(p.fm.Open(), kBenign);
  p.rec.name = "only";
  ASSERT_EQ(p.fm.Insert(), kBenign);
  ASSERT_EQ(p.fm.SetKey(1), kBenign);
  EXPECT_EQ(p.fm.Next(), kBenign);
  EXPECT_EQ(p.rec.name, "only");
  EXPECT_EQ(p.fm.Next(), kNotify);
  EXPECT_TRUE(shown_.empty());

  p.rec.id = 99;
  EXPECT_EQ(p.fm.TryFetch(1), kNotify);
  EXPECT_TRUE(shown_.empty());
  EXPECT_EQ(p.fm.Fetch(1), kNotify);
  ASSERT_EQ(shown_.size(), 1u);
  EXPECT_EQ(shown_[0].caption, "Velmora");
  p.rec.id = 1;
  EXPECT_EQ(p.fm.Fetch(1), kBenign);
}

// Name_Key is case-insensitive, so "SAME" collides with "same". TryInsert refuses silently, Insert
// reports the key as prefix:label, and the file keeps its one record.
TEST_F(ClasslibFiles, DuplicateKeyNamesTheKey) {
  Managed<Parent> p(ParentDecl(), &errors, 1, 1);
  ASSERT_EQ(p.fm.Open(), kBenign);
  p.rec.name = "same";
  ASSERT_EQ(p.fm.Insert(), kBenign);
  p.fm.PrimeRecord();
  p.rec.name = "SAME";  // the key is case-insensitive
  EXPECT_EQ(p.fm.TryInsert(), kNotify);
  EXPECT_TRUE(shown_.empty());
  EXPECT_EQ(p.fm.Insert(), kNotify);
  ASSERT_EQ(shown_.size(), 1u);
  EXPECT_EQ(shown_[0].text,
            "Adding this Parent record creates a duplicate entry for the key: PAR:Name_Key");
  EXPECT_EQ(db::Records(*p.decl), 1u);
}

// b fetched the record before a changed it, so b's update is refused with kNotify and a message.
TEST_F(ClasslibFiles, ChangeByAnotherStationIsRefused) {
  Managed<Parent> a(ParentDecl(), &errors, 1, 1), b(ParentDecl(), &errors, 1, 1);
  ASSERT_EQ(a.fm.Open(), kBenign);
  ASSERT_EQ(b.fm.Open(), kBenign);
  a.rec.name = "first";
  ASSERT_EQ(a.fm.Insert(), kBenign);
  b.rec.id = 1;
  ASSERT_EQ(b.fm.Fetch(1), kBenign);
  a.rec.name = "changed by a";
  ASSERT_EQ(a.fm.Update(), kBenign);
  b.rec.name = "changed by b";
  EXPECT_EQ(b.fm.Update(), kNotify);
  ASSERT_EQ(shown_.size(), 1u);
  EXPECT_NE(shown_[0].text.find("changed by another station"), std::string::npos);
}

// The tracked manager opens its file on demand when inserting and is listed among open files until
// Teardown. Once untracked, the manager fails the insert with kFileNotOpen and one message.
TEST_F(ClasslibFiles, TrackedFileOpensOnDemandUntrackedDoesNot) {
  Managed<Parent> p(ParentDecl(), &errors, 1, 1);
  p.rec.name = "lazy";
  EXPECT_EQ(p.fm.Insert(), kBenign);  // opened on demand
  EXPECT_TRUE(p.fm.IsOpen());
  EXPECT_EQ(FileUseTracker::OpenFiles(), std::vector<FileManager*>{&p.fm});
  p.fm.Teardown();
  EXPECT_FALSE(p.fm.IsOpen());

  Managed<Parent> q(ParentDecl(), &errors, 1, 1);
  FileUseTracker::Untrack(&q.fm);
  EXPECT_EQ(q.fm.Insert(), kFatal);
  EXPECT_EQ(rt::ErrorCode(), rt::kFileNotOpen);
  ASSERT_EQ(shown_.size(), 1u);
}

// ---- relations: Parent -> Kid -> Sub, cascading

class Rel : public RelationManager {
 public:
  // Lets each fixture instance supply its own relations. AddRelations calls it when the relation
  // manager asks.
  std::function<void(Rel*)> declare;
  void AddRelations() override {
    if (declare) declare(this);
  }
};

class ClasslibRelations : public ClasslibFiles {
 protected:
  // The managers exist before their relation managers are set up. Parent links ID to Kid's PARID,
  // and Kid links PARID and NO to Sub's, with Cascade on both update and delete. Opening rPar
  // opens the related files. The data is then seeded: parents 1 and 2 are auto-numbered, kids 1
  // and 2 under each, and two subs per kid.
  void SetUp() override {
    ClasslibFiles::SetUp();
    par = std::make_unique<Managed<Parent>>(ParentDecl(), &errors, 1, 1);
    kid = std::make_unique<Managed<Kid>>(KidDecl(), &errors, 1, 2);
    sub = std::make_unique<Managed<Sub>>(SubDecl(), &errors);
    rPar.Setup(&par->fm, true);
    rKid.Setup(&kid->fm, true);
    rSub.Setup(&sub->fm, true);
    rPar.declare = [this](Rel* r) {
      r->AddRelation(&rKid, RIMode::Cascade, RIMode::Cascade, 1, {{"PAR:ID", "KID:PARID"}});
    };
    rKid.declare = [this](Rel* r) {
      r->AddParent(&rPar);
      r->AddRelation(&rSub, RIMode::Cascade, RIMode::Cascade, 1,
                     {{"KID:PARID", "SUB:PARID"}, {"KID:NO", "SUB:NO"}});
    };
    rSub.declare = [this](Rel* r) { r->AddParent(&rKid); };
    ASSERT_EQ(rPar.Open(), kBenign);
    // Two parents, each with two kids, each kid with two subs.
    for (int p = 1; p <= 2; ++p) {
      par->decl->ClearRecord();
      par->rec.name = "p" + std::to_string(p);
      ASSERT_EQ(par->fm.Insert(), kBenign);
      for (int k = 1; k <= 2; ++k) {
        kid->decl->ClearRecord();
        kid->rec.parId = p;
        ASSERT_EQ(kid->fm.Insert(), kBenign);
        for (int s = 1; s <= 2; ++s) {
          // The aggregate fills parId, no and x in order, so each kid's number is copied in by
          // hand.
          sub->rec = {p, static_cast<int16_t>(k), s};
          ASSERT_EQ(sub->fm.Insert(), kBenign);
        }
      }
    }
  }
  // Relations are torn down before the managers they point at are destroyed, and the managers go
  // in reverse order of creation.
  void TearDown() override {
    rPar.Teardown();
    rKid.Teardown();
    rSub.Teardown();
    sub.reset();
    kid.reset();
    par.reset();
    ClasslibFiles::TearDown();
  }
  void FetchParent(int id) {
    par->rec.id = id;
    ASSERT_EQ(par->fm.Fetch(1), kBenign);
  }
  // Records of `file` whose first field (a LONG) is `first`.
  template <class M>
  int CountWith(M& m, int32_t first) {
    int n = 0;
    m.fm.SetKey(1);
    while (m.fm.TryNext() == kBenign) {
      int32_t v;
      std::memcpy(&v, m.decl->Record(), 4);
      n += v == first;
    }
    return n;
  }
  std::unique_ptr<Managed<Parent>> par;
  std::unique_ptr<Managed<Kid>> kid;
  std::unique_ptr<Managed<Sub>> sub;
  Rel rPar, rKid, rSub;
};

TEST_F(ClasslibRelations, OpenTakesRelatedFilesAndCloseOnlyItsOwn) {
  EXPECT_TRUE(kid->fm.IsOpen());
  EXPECT_TRUE(sub->fm.IsOpen());
  ASSERT_EQ(rPar.Close(), kBenign);
  EXPECT_FALSE(par->fm.IsOpen());
  EXPECT_FALSE(sub->fm.IsOpen());

  // Opened apart from the relation, sub keeps a use of its own. rKid.Close below therefore leaves
  // sub open while it closes parent and kid.
  ASSERT_EQ(sub->fm.Open(), kBenign);  // opened by someone else
  ASSERT_EQ(rKid.Open(), kBenign);
  EXPECT_TRUE(par->fm.IsOpen());
  rKid.Close();
  EXPECT_FALSE(par->fm.IsOpen());
  EXPECT_FALSE(kid->fm.IsOpen());
  EXPECT_TRUE(sub->fm.IsOpen());
  sub->fm.Close();
  ASSERT_EQ(rPar.Open(), kBenign);  // for TearDown's symmetry
}

// Parent 1 takes its 2 kids and their 4 subs with it; parent 2's 2 kids and 4 subs stay.
TEST_F(ClasslibRelations, DeleteCascadesThroughGrandchildren) {
  FetchParent(1);
  ASSERT_EQ(rPar.Delete(), kBenign);
  EXPECT_EQ(CountWith(*par, 1), 0);
  EXPECT_EQ(CountWith(*kid, 1), 0);
  EXPECT_EQ(CountWith(*sub, 1), 0);
  EXPECT_EQ(CountWith(*kid, 2), 2);
  EXPECT_EQ(CountWith(*sub, 2), 4);
}

// Changing ID from 2 to 20 is carried into Kid's PARID and on into Sub's PARID. Parent 1's 4 subs
// are left alone.
TEST_F(ClasslibRelations, UpdateCarriesNewLinkValuesDown) {
  FetchParent(2);
  par->rec.id = 20;
  ASSERT_EQ(rPar.Update(), kBenign);
  EXPECT_EQ(CountWith(*kid, 2), 0);
  EXPECT_EQ(CountWith(*kid, 20), 2);
  EXPECT_EQ(CountWith(*sub, 2), 0);
  EXPECT_EQ(CountWith(*sub, 20), 4);
  EXPECT_EQ(CountWith(*sub, 1), 4);
}

// A file of the relation that cannot be opened does not keep the others
// from being opened or made: each failure is reported, the missing file is
// created, and the relation opens nothing when one failed.
TEST_F(ClasslibRelations, OpenGoesOnAfterAFailureAndReportsEachFile) {
  ASSERT_EQ(rPar.Close(), kBenign);
  for (const char* foreign : {"data/parent.tps", "data/sub.tps"}) {
    std::filesystem::remove(std::string(foreign) + "-wal");
    std::filesystem::remove(std::string(foreign) + "-shm");
    std::ofstream(foreign, std::ios::trunc) << "not a data file\n";
  }
  std::filesystem::remove("data/kid.tps");
  shown_.clear();
  EXPECT_EQ(rKid.Open(), kFatal);
  ASSERT_EQ(shown_.size(), 2u);
  const std::string folder = (dir_ / "data").string();
  EXPECT_EQ(shown_[0].text.rfind("Unable to open Parent (" + folder + "/parent.tps): ", 0), 0u)
      << shown_[0].text;
  EXPECT_EQ(shown_[1].text.rfind("Unable to open Sub (" + folder + "/sub.tps): ", 0), 0u)
      << shown_[1].text;
  EXPECT_EQ(rt::ErrorCode(), rt::kInvalidDataFile);
  EXPECT_TRUE(std::filesystem::exists("data/kid.tps")) << "the missing file was made";
  for (const Records* fm : {&par->fm, &kid->fm, &sub->fm}) EXPECT_FALSE(fm->IsOpen());
  // the files are sound again: TearDown's relation opens
  for (const char* f : {"data/parent.tps", "data/sub.tps"}) std::filesystem::remove(f);
  // The two files removed here are missing again, so creating them on open lets the relation open
  // cleanly.
  ASSERT_EQ(rPar.Open(), kBenign);
}

// Three subs are deleted before the fourth fails. The counts show every step of the cascade
// undone. A second delete with failures turned off succeeds.
TEST_F(ClasslibRelations, FailedStepRollsBackTheWholeCascade) {
  sub->fm.failDeleteAfter = 3;  // the fourth sub of parent 1 cannot go
  FetchParent(1);
  EXPECT_EQ(rPar.Delete(), kFatal);
  EXPECT_EQ(CountWith(*par, 1), 1);
  EXPECT_EQ(CountWith(*kid, 1), 2);
  EXPECT_EQ(CountWith(*sub, 1), 4);
  ASSERT_EQ(shown_.size(), 1u);
  EXPECT_NE(shown_[0].text.find("The delete of the Sub record could not be completed"),
            std::string::npos)
      << shown_[0].text;
  sub->fm.failDeleteAfter = -1;
  FetchParent(1);
  EXPECT_EQ(rPar.Delete(), kBenign);  // nothing was left half-done
  EXPECT_EQ(CountWith(*sub, 1), 0);
}

// The alias manager uses the parent file under other names. SetAlias gives its relation manager
// rPar's relations, so deleting parent 2 through it removes that parent's kids and subs, and
// parent 1's are untouched.
TEST_F(ClasslibRelations, AliasCascadesWithTheAliasedRelations) {
  Managed<Parent> alias(ParentDecl("AliasParent", "ALP"), &errors, 1, 1);
  alias.fm.SetAliasOf(&par->fm);
  Rel rAlias;
  rAlias.Setup(&alias.fm, true);
  rAlias.SetAlias(&rPar);
  ASSERT_EQ(rAlias.Open(), kBenign);
  alias.rec.id = 2;
  ASSERT_EQ(alias.fm.Fetch(1), kBenign);
  ASSERT_EQ(rAlias.Delete(), kBenign);
  EXPECT_EQ(CountWith(*kid, 2), 0);
  EXPECT_EQ(CountWith(*sub, 2), 0);
  EXPECT_EQ(CountWith(*kid, 1), 2);
  rAlias.Close();
  rAlias.Teardown();
}

}  // namespace
