// The upgrade driver end to end: a file written under an older stored
// declaration is converted when it is opened with the new one; the stored
// versions are tried newest first, the old file is moved to its backup
// name and removed only when every record is in the new file; every way
// a conversion can stop keeps or restores the old data.
#include <limits.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <mutex>
#include <set>
#include <iterator>

#include "../../platform/files/tests/scratch_disk.h"
#include "../../platform/files/tests/sync_spy.h"
#include "../../platform/files/tests/whole_image.h"
#include "engine_fixture.h"
#include "velmora/classlib/filemanager.h"
#include "velmora/files/sql_driver.h"
#include "velmora/runtime/process.h"
#include "velmora/ui/headless.h"
#include "velmora/ui/window.h"
#include "velmora/upgrade/conversion.h"
#include "velmora/upgrade/insert_lists.h"
#include "velmora/upgrade/sql_exec.h"
#include "velmora/upgrade/upgrade_file.h"

namespace {

namespace fs = std::filesystem;
using enginetest::Engine;
using enginetest::Get;
using enginetest::GetText;
using enginetest::Put;
using enginetest::PutText;
using db::Type;

constexpr uint32_t kUnique = db::kKeyNoCase | db::kKeyOpt;
constexpr uint32_t kDup = kUnique | db::kKeyDup;

// Version 1 of the People file: ID, NAME STRING(20), AGE SHORT, a photo.
std::unique_ptr<db::FileDecl> PeopleV1(uint32_t nameKey = kDup) {
  return db::DeclBuilder("People", "PEO")
      .Driver("ISAM")
      .Name(".\\data\\people.tps")
      .Attributes(db::kAttrCreate)
      .Field(Type::Long, "ID")
      .Field(Type::String, "NAME", 20)
      .Field(Type::Short, "AGE")
      .Key("ID_Key", {1}, kUnique)
      .Key("Name_Key", {2}, nameKey)
      .Memo("PHOTO", db::kMemoBinary, 0)
      .Build();
}

// Version 2: NAME retyped and resized, AGE widened, CITY added, a key on
// AGE added, NAME's key as given.
std::unique_ptr<db::FileDecl> PeopleV2(uint32_t nameKey = kDup) {
  return db::DeclBuilder("People", "PEO")
      .Driver("ISAM")
      .Name(".\\data\\people.tps")
      .Attributes(db::kAttrCreate)
      .Field(Type::Long, "ID")
      .Field(Type::CString, "NAME", 30)
      .Field(Type::Long, "AGE")
      .Field(Type::String, "CITY", 10)
      .Key("ID_Key", {1}, kUnique)
      .Key("Name_Key", {2}, nameKey)
      .Key("Age_Key", {3}, kDup)
      .Memo("PHOTO", db::kMemoBinary, 0)
      .Build();
}

// Version 3: CITY removed again.
std::unique_ptr<db::FileDecl> PeopleV3() {
  return db::DeclBuilder("People", "PEO")
      .Driver("ISAM")
      .Name(".\\data\\people.tps")
      .Attributes(db::kAttrCreate)
      .Field(Type::Long, "ID")
      .Field(Type::CString, "NAME", 30)
      .Field(Type::Long, "AGE")
      .Key("ID_Key", {1}, kUnique)
      .Memo("PHOTO", db::kMemoBinary, 0)
      .Build();
}

// Version 2 with NAME renamed FULLNAME and a new CITY.
std::unique_ptr<db::FileDecl> PeopleRenamed() {
  return db::DeclBuilder("People", "PEO")
      .Driver("ISAM")
      .Name(".\\data\\people.tps")
      .Attributes(db::kAttrCreate)
      .Field(Type::Long, "ID")
      .Field(Type::CString, "FULLNAME", 30)
      .Field(Type::Short, "AGE")
      .Field(Type::String, "CITY", 10)
      .Key("ID_Key", {1}, kUnique)
      .Memo("PHOTO", db::kMemoBinary, 0)
      .Build();
}

std::string Name(int i) { return "Person " + std::to_string(i); }
// Photos of every size: none, a few bytes, and one of 3 MB.
std::vector<uint8_t> Photo(int i) {
  size_t size = i == 3 ? 3u << 20 : i % 5 == 0 ? 0 : static_cast<size_t>(i) * 97;
  std::vector<uint8_t> b(size);
  for (size_t k = 0; k < size; ++k) b[k] = static_cast<uint8_t>(k * 31 + static_cast<size_t>(i));
  return b;
}

bool Exists(const std::string& p) { return fs::exists(p); }

// Sets this process's soft limit on the size of the files it writes.
void LimitFileSize(rlim_t bytes) {
  rlimit rl{};
  ::getrlimit(RLIMIT_FSIZE, &rl);
  rl.rlim_cur = bytes;
  ::setrlimit(RLIMIT_FSIZE, &rl);
}
// Lifts the soft limit on file sizes to the hard one.
void LiftFileSizeLimit() {
  rlimit rl{};
  ::getrlimit(RLIMIT_FSIZE, &rl);
  rl.rlim_cur = rl.rlim_max;
  ::setrlimit(RLIMIT_FSIZE, &rl);
}

class Upgrade : public enginetest::BothWays {
 protected:
  void SetUp() override {
    BothWays::SetUp();
    upg::InstallOpenHook();
    upg::RVQ().clear();
    ui::SetBackend(&headless_);
  }
  void TearDown() override {
    ui::SetBackend(nullptr);
    upg::SetConversionProbe(nullptr);
    db::SetOpenHook({});
    BothWays::TearDown();
  }
  // A start of the program that declares `f` at `version`.
  void Register(db::FileDecl& f, int version) {
    upg::ResetRegistration();
    uint8_t byte = 0;
    upg::ds_AddDriver("Tps", *gtps_, 1, &byte);
    for (auto& [d, s] : alternates_) upg::ds_AlternateFieldName(d, s);
    upg::ds_UsingFile(f, static_cast<rt::Short>(version), "PEO", "People");
  }
  // Writes `n` people through version 1 (registered first).
  void WriteV1(int n, uint32_t nameKey = kDup, const std::string& name = {}) {
    auto f = PeopleV1(nameKey);
    if (!name.empty()) f->SetName(name);
    Register(*f, 1);
    db::HookedOpen(*f, 0x42);
    ASSERT_EQ(rt::ErrorCode(), rt::kFileNotFound);
    db::Create(*f);
    db::Open(*f);
    for (int i = 1; i <= n; ++i) {
      f->ClearRecord();
      Put<int32_t>(*f, "PEO:ID", i);
      PutText(*f, "PEO:NAME", Name(i));
      Put<int16_t>(*f, "PEO:AGE", static_cast<int16_t>(20 + i % 50));
      f->Memos()[0].data = Photo(i);
      db::Add(*f);
      ASSERT_EQ(rt::ErrorCode(), 0) << rt::ErrorText();
    }
    db::Close(*f);
  }
  // Every person of 1..n with its photo, read in ID order.
  void ExpectPeople(db::FileDecl& f, int n, bool v2Fields = true) {
    EXPECT_EQ(db::Records(f), static_cast<uint32_t>(n));
    db::Set(f, 1);
    for (int i = 1; i <= n; ++i) {
      db::Next(f);
      ASSERT_EQ(rt::ErrorCode(), 0) << i << " " << rt::ErrorText();
      EXPECT_EQ(Get<int32_t>(f, "PEO:ID"), i);
      EXPECT_EQ(GetText(f, "PEO:NAME"), Name(i));
      if (v2Fields) {
        EXPECT_EQ(Get<int32_t>(f, "PEO:AGE"), 20 + i % 50);
        if (f.FieldIndex("PEO:CITY") >= 0) {
          EXPECT_EQ(GetText(f, "PEO:CITY"), "");
        }
      }
      EXPECT_TRUE(f.Memos()[0].data == Photo(i)) << "photo of " << i;
    }
  }
  bool NoLeftovers() const {
    return !Exists("dstmp001") && !Exists("data/people.tps.rv3") && !Exists("data/people.tps.cnv");
  }
  // Writes `n` people through version 1 and returns version 2, declared
  // by a new start of the program.
  std::unique_ptr<db::FileDecl> WrittenV1DeclaredV2(int n) {
    WriteV1(n);
    auto f = PeopleV2();
    Register(*f, 2);
    return f;
  }
  // Opens `f` (converting it when it is due): every person of 1..n is in
  // it and nothing of a conversion is left behind.
  void ExpectOpensWithPeople(db::FileDecl& f, int n) {
    db::HookedOpen(f, 0x42);
    ASSERT_EQ(rt::ErrorCode(), 0) << rt::ErrorText();
    ExpectPeople(f, n);
    db::Close(f);
    EXPECT_TRUE(NoLeftovers());
  }

  ui::HeadlessBackend headless_;
  std::unique_ptr<db::FileDecl> gtps_ =
      db::DeclBuilder("__GTPS", "__GTPS").Driver("ISAM").Field(Type::Byte, "A").Build();
  std::vector<std::pair<std::string, std::string>> alternates_;
};

TEST_P(Upgrade, ConvertsEveryRecordWithItsBlobs) {
  auto f = WrittenV1DeclaredV2(25);
  db::HookedOpen(*f, 0x42);
  ASSERT_EQ(rt::ErrorCode(), 0) << rt::ErrorText();
  ExpectPeople(*f, 25);
  // The keys work: a key lookup and the new key's order.
  Put<int32_t>(*f, "PEO:ID", 17);
  db::Get(*f, 1);
  EXPECT_EQ(rt::ErrorCode(), 0);
  EXPECT_EQ(GetText(*f, "PEO:NAME"), Name(17));
  db::Set(*f, 3);
  int32_t last = -1;
  for (db::Next(*f); rt::ErrorCode() == 0; db::Next(*f)) {
    EXPECT_GE(Get<int32_t>(*f, "PEO:AGE"), last);
    last = Get<int32_t>(*f, "PEO:AGE");
  }
  db::Close(*f);
  EXPECT_TRUE(NoLeftovers());
  ASSERT_EQ(upg::RVQ().size(), 1u);
  EXPECT_EQ(upg::RVQ()[0].prefix, "PEO");
  EXPECT_EQ(upg::RVQ()[0].fileName, ".\\data\\people.tps");
  EXPECT_EQ(upg::RVQ()[0].fromVersion, 1);
  EXPECT_EQ(upg::RVQ()[0].toVersion, 2);
  EXPECT_TRUE(TracedWhenOn("File renamed: dstmp001 err:"));
  EXPECT_TRUE(TracedWhenOn("records converted : 25 final error : "));
  EXPECT_TRUE(stops_.empty()) << stops_[0];
  EXPECT_EQ(*upg::GetUpgradingFlag(), 0);
}

// Files written before record images were packed hold each image whole,
// followed by its checksum. Such a file converts record for record.
TEST_P(Upgrade, AFileOfWholeRecordImagesConvertsEveryRecord) {
  WriteV1(25);
  // Every record's image and photo as read; stored again whole, followed by
  // the checksum of whole images.
  std::vector<std::pair<int64_t, std::vector<uint8_t>>> images;
  auto old = PeopleV1();
  db::Open(*old);
  ASSERT_EQ(rt::ErrorCode(), 0) << rt::ErrorText();
  db::Set(*old);
  for (db::Next(*old); rt::ErrorCode() == 0; db::Next(*old))
    images.emplace_back(std::stoll(db::Position(*old)),
                        fixture::WholeStoredForm({old->Record(), old->Record() + old->RecordLength()},
                                                 {old->Memos()[0].data}));
  db::Close(*old);
  ASSERT_EQ(images.size(), 25u);
  sqlite3* sql = nullptr;
  ASSERT_EQ(sqlite3_open("data/people.tps", &sql), SQLITE_OK);
  sqlite3_stmt* st = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(sql, "UPDATE d SET rec = ?1 WHERE id = ?2", -1, &st, nullptr), SQLITE_OK);
  for (auto& [id, stored] : images) {
    sqlite3_bind_blob(st, 1, stored.data(), static_cast<int>(stored.size()), SQLITE_STATIC);
    sqlite3_bind_int64(st, 2, id);
    EXPECT_EQ(sqlite3_step(st), SQLITE_DONE);
    sqlite3_reset(st);
  }
  sqlite3_finalize(st);
  ASSERT_EQ(sqlite3_prepare_v2(sql, "SELECT count(*) FROM d WHERE typeof(rec) = 'blob' AND length(rec) = ?1", -1,
                               &st, nullptr),
            SQLITE_OK);
  sqlite3_bind_int64(st, 1, static_cast<int64_t>(old->RecordLength()) + 8);
  ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
  EXPECT_EQ(sqlite3_column_int(st, 0), 25);
  sqlite3_finalize(st);
  sqlite3_close(sql);

  auto f = PeopleV2();
  Register(*f, 2);
  ExpectOpensWithPeople(*f, 25);
  EXPECT_TRUE(stops_.empty()) << stops_[0];
}

TEST_P(Upgrade, NewestStoredVersionFirstAndDowngradeFromTheTop) {
  WriteV1(3);
  // Versions 2 and 3 are stored; 3 is declared, the file is in 1.
  auto v2 = PeopleV2();
  Register(*v2, 2);
  auto v3 = PeopleV3();
  Register(*v3, 3);
  traces_.clear();
  db::HookedOpen(*v3, 0x42);
  ASSERT_EQ(rt::ErrorCode(), 0);
  ExpectPeople(*v3, 3);
  db::Close(*v3);
  std::vector<std::string> tried;
  for (const std::string& t : Traced())
    if (t.rfind("trying ", 0) == 0) tried.push_back(t.substr(0, t.find(" UPG")));
  if (traced_) {
    EXPECT_EQ(tried, (std::vector<std::string>{"trying PEO 3", "trying PEO 2", "trying PEO 1"}));
  }
  EXPECT_EQ(upg::RVQ().back().fromVersion, 1);

  // A file written by version 3 while version 2 is declared: not found
  // below 2, so the file stays; with /DOWNGRADE the search starts at the
  // top after a warning.
  Register(*v2, 2);
  traces_.clear();
  db::HookedOpen(*v2, 0x42);
  EXPECT_EQ(rt::ErrorCode(), rt::kInvalidRecordDeclaration);
  EXPECT_TRUE(TracedWhenOn("No matching structure found - searching for pre-super files"));
  CommandLine(Args({"/DOWNGRADE"}));
  db::HookedOpen(*v2, 0x42);
  ASSERT_EQ(rt::ErrorCode(), 0);
  EXPECT_EQ(stops_, std::vector<std::string>{"Warning : Possibly about to Downgrade Files"});
  ExpectPeople(*v2, 3);
  db::Close(*v2);
  EXPECT_EQ(upg::RVQ().back().fromVersion, 3);
  EXPECT_EQ(upg::RVQ().back().toVersion, 2);
}

TEST_F(Upgrade, MissingFileIsNotConverted) {
  auto f = PeopleV2();
  Register(*f, 2);
  db::HookedOpen(*f, 0x42);
  EXPECT_EQ(rt::ErrorCode(), rt::kFileNotFound);
  EXPECT_TRUE(Traced("RV3: Errorcode 2 File Not Found! : .\\data\\people.tps"));
  EXPECT_TRUE(upg::RVQ().empty());
  EXPECT_TRUE(NoLeftovers());
  EXPECT_FALSE(Exists("data/people.tps"));
}

TEST_P(Upgrade, BackupNames) {
  // "backup" 0: the first free "dstmp" name, removed at the end; a name
  // already taken is left alone.
  WriteV1(4);
  { std::ofstream("dstmp001") << "someone else's"; }
  auto f = PeopleV2();
  Register(*f, 2);
  db::HookedOpen(*f, 0x42);
  ASSERT_EQ(rt::ErrorCode(), 0);
  db::Close(*f);
  EXPECT_TRUE(TracedWhenOn("File renamed: dstmp002 err:"));
  EXPECT_FALSE(Exists("dstmp002"));
  std::ifstream kept("dstmp001");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "someone else's");

  // "backup" 2: moved to the folder + the first 5 characters + n, kept.
  fs::remove("data/people.tps");
  WriteV1(4);
  Register(*f, 2);
  upg::ds_SetOption("backup", "2");
  db::HookedOpen(*f, 0x42);
  ASSERT_EQ(rt::ErrorCode(), 0);
  ExpectPeople(*f, 4);
  db::Close(*f);
  auto old = PeopleV1();
  old->SetName(".\\data\\peopl001");
  db::Open(*old);
  EXPECT_EQ(rt::ErrorCode(), 0);
  EXPECT_EQ(db::Records(*old), 4u);
  db::Close(*old);

  // "backup" 1: copied there (the next number), the file built anew.
  fs::remove("data/people.tps");
  WriteV1(4);
  Register(*f, 2);
  upg::ds_SetOption("backup", "1");
  db::HookedOpen(*f, 0x42);
  ASSERT_EQ(rt::ErrorCode(), 0);
  ExpectPeople(*f, 4);
  db::Close(*f);
  EXPECT_TRUE(TracedWhenOn("File copied: .\\data\\peopl002 err:"));
  EXPECT_TRUE(Exists("data/peopl002"));
  EXPECT_FALSE(Exists("data/people.tps.rv3"));
}

TEST_P(Upgrade, ATableOfAMultiTableFileConvertsAndTheOtherTableStays) {
  const std::string people = ".\\data\\multi.tps\\!people";
  auto other = db::DeclBuilder("Other", "OTH")
                   .Driver("ISAM")
                   .Name(".\\data\\multi.tps\\!other")
                   .Field(Type::Long, "N")
                   .Build();
  for (const char* backup : {"0", "1", "2"}) {
    SCOPED_TRACE(backup);
    fs::remove_all("data");
    fs::create_directories("data");
    WriteV1(6, kDup, people);
    db::Create(*other);
    db::Open(*other);
    for (int32_t i = 1; i <= 3; ++i) {
      Put<int32_t>(*other, "OTH:N", i);
      db::Add(*other);
    }
    db::Close(*other);
    auto f = PeopleV2();
    f->SetName(people);
    Register(*f, 2);
    upg::ds_SetOption("backup", backup);
    stops_.clear();
    db::HookedOpen(*f, 0x42);
    ASSERT_EQ(rt::ErrorCode(), 0) << rt::ErrorText();
    ExpectPeople(*f, 6);
    db::Close(*f);
    EXPECT_TRUE(stops_.empty()) << stops_[0];
    db::Open(*other);
    ASSERT_EQ(rt::ErrorCode(), 0) << rt::ErrorText();
    EXPECT_EQ(db::Records(*other), 3u);
    db::Close(*other);
    EXPECT_FALSE(Exists("data/multi.tps.cnv"));
    EXPECT_FALSE(Exists("data/multi.tps.rv3"));
    EXPECT_FALSE(Exists("dstmp001"));
    if (std::string(backup) == "0") {
      for (const auto& e : fs::directory_iterator("data"))
        EXPECT_EQ(e.path().string().rfind("data/multi.tps", 0), 0u) << e.path();
    } else {  // the old file, its table part kept, beside it
      auto old = PeopleV1();
      old->SetName(".\\data\\multi001.tps\\!people");
      db::Open(*old);
      ASSERT_EQ(rt::ErrorCode(), 0) << rt::ErrorText();
      EXPECT_EQ(db::Records(*old), 6u);
      db::Close(*old);
    }
  }
}

TEST_P(Upgrade, UniqueKeyViolatedByOldDataKeepsTheOldFileAndSaysSo) {
  WriteV1(6, kDup);
  // Two people with one name.
  {
    auto f = PeopleV1();
    db::Open(*f);
    f->ClearRecord();
    Put<int32_t>(*f, "PEO:ID", 7);
    PutText(*f, "PEO:NAME", Name(2));
    db::Add(*f);
    db::Close(*f);
  }
  auto f = PeopleV2(kUnique);
  Register(*f, 2);
  db::HookedOpen(*f, 0x42);
  ASSERT_EQ(rt::ErrorCode(), 0) << rt::ErrorText();
  EXPECT_EQ(db::Records(*f), 6u);  // the keys work and hold the rest
  PutText(*f, "PEO:NAME", Name(5));
  db::Get(*f, 2);
  EXPECT_EQ(Get<int32_t>(*f, "PEO:ID"), 5);
  db::Close(*f);
  ASSERT_EQ(stops_.size(), 1u);
  EXPECT_EQ(stops_[0],
            "RV3: 1 of 7 records were not converted (1 would duplicate a unique key). File : "
            ".\\data\\people.tps. The old data is kept in dstmp001");
  auto old = PeopleV1();
  old->SetName("dstmp001");
  db::Open(*old);
  EXPECT_EQ(db::Records(*old), 7u);
  db::Close(*old);
  EXPECT_FALSE(Exists("data/people.tps.rv3"));
}

TEST_P(Upgrade, AlternateNamesTakeTheFilesPrefixAndAMissThatLeavesOldDataKeepsTheOldFile) {
  // A source name without a colon is a field of the converted file.
  WriteV1(5);
  alternates_ = {{"PEO:FULLNAME", "NAME"}};
  auto f = PeopleRenamed();
  Register(*f, 2);
  db::HookedOpen(*f, 0x42);
  ASSERT_EQ(rt::ErrorCode(), 0) << rt::ErrorText();
  db::Set(*f, 1);
  for (int i = 1; i <= 5; ++i) {
    db::Next(*f);
    ASSERT_EQ(rt::ErrorCode(), 0);
    EXPECT_EQ(GetText(*f, "PEO:FULLNAME"), Name(i));
  }
  db::Close(*f);
  EXPECT_TRUE(stops_.empty()) << stops_[0];
  EXPECT_TRUE(NoLeftovers());

  // Pairs for a field new in this version (CITY): the old file has no
  // data for it anywhere, so the misses are traced and nothing is kept.
  fs::remove("data/people.tps");
  WriteV1(5);
  alternates_ = {{"PEO:FULLNAME", "NAME"}, {"PEO:CITY", "TOWN"}, {"PEO:CITY", "PEO:PLACE"}};
  Register(*f, 2);
  db::HookedOpen(*f, 0x42);
  ASSERT_EQ(rt::ErrorCode(), 0) << rt::ErrorText();
  EXPECT_EQ(db::Records(*f), 5u);
  db::Close(*f);
  EXPECT_TRUE(TracedWhenOn("Alternate name PEO:TOWN of PEO:CITY matches no field of the old file"));
  EXPECT_TRUE(TracedWhenOn("Alternate name PEO:PLACE of PEO:CITY matches no field of the old file"));
  EXPECT_TRUE(stops_.empty()) << stops_[0];
  EXPECT_TRUE(NoLeftovers());

  // Pairs that miss while the old file's NAME feeds no field: its data
  // may have been meant for FULLNAME, so the summary says so and the old
  // file is kept.
  fs::remove("data/people.tps");
  WriteV1(5);
  alternates_ = {{"PEO:FULLNAME", "FORENAME"}, {"PEO:FULLNAME", "PEO:GIVEN"}};
  Register(*f, 2);
  db::HookedOpen(*f, 0x42);
  ASSERT_EQ(rt::ErrorCode(), 0) << rt::ErrorText();
  EXPECT_EQ(db::Records(*f), 5u);
  db::Close(*f);
  EXPECT_TRUE(TracedWhenOn("Alternate name PEO:FORENAME of PEO:FULLNAME matches no field of the old file"));
  ASSERT_EQ(stops_.size(), 1u);
  EXPECT_EQ(stops_[0],
            "RV3: No field of the old file matches the alternate names of PEO:FULLNAME (PEO:FORENAME, "
            "PEO:GIVEN); it was left empty. File : .\\data\\people.tps. The old data is kept in dstmp001");
  auto old = PeopleV1();
  old->SetName("dstmp001");
  db::Open(*old);
  ASSERT_EQ(rt::ErrorCode(), 0);
  EXPECT_EQ(db::Records(*old), 5u);
  db::Close(*old);
  EXPECT_FALSE(Exists("data/people.tps.rv3"));
}

// Damages the record holding `marker` in a closed data file: its bytes
// no longer match its checksum, so reading it fails.
void Damage(const std::string& path, const std::string& marker) {
  std::fstream io(path, std::ios::in | std::ios::out | std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(io)), {});
  size_t at = bytes.find(marker);
  ASSERT_NE(at, std::string::npos);
  io.seekp(static_cast<std::streamoff>(at));
  io.put('#');
}

// A record whose checksum fails costs that record alone: the copy goes on
// past it, the box counts it and gives the reason, the old file is kept.
TEST_P(Upgrade, ReadErrorKeepsTheOldFileAndCountsWhatIsMissing) {
  WriteV1(10);
  Damage("data/people.tps", "Person 7");
  auto f = PeopleV2();
  Register(*f, 2);
  db::HookedOpen(*f, 0x42);
  ASSERT_EQ(rt::ErrorCode(), 0);
  EXPECT_EQ(db::Records(*f), 9u);
  Put<int32_t>(*f, "PEO:ID", 8);
  db::Get(*f, 1);
  EXPECT_EQ(rt::ErrorCode(), 0);
  db::Close(*f);
  ASSERT_EQ(stops_.size(), 1u);
  EXPECT_EQ(stops_[0].rfind("RV3: 1 of 10 records were not converted (they could not be read in the old file: ", 0),
            0u)
      << stops_[0];
  EXPECT_NE(
      stops_[0].find("damaged record at position 7). File : .\\data\\people.tps. The old data is kept in dstmp001"),
      std::string::npos)
      << stops_[0];
  EXPECT_TRUE(Exists("dstmp001"));
  EXPECT_FALSE(Exists("data/people.tps.rv3"));
}

// One page of the old file zeroed (as a bad sector leaves it): the copy
// goes on past the records on it, every record that can still be read is
// converted, the box counts the others and the old file is kept.
TEST_P(Upgrade, AZeroedPageCostsOnlyTheRecordsOnIt) {
  WriteV1(300);
  {
    std::fstream io("data/people.tps", std::ios::in | std::ios::out | std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(io)), {});
    const size_t at = bytes.find("Person 150");
    ASSERT_NE(at, std::string::npos);
    io.seekp(static_cast<std::streamoff>(at / 4096 * 4096));
    io.write(std::string(4096, '\0').data(), 4096);
  }
  auto f = PeopleV2();
  Register(*f, 2);
  db::HookedOpen(*f, 0x42);
  ASSERT_EQ(rt::ErrorCode(), 0) << rt::ErrorText();
  const uint32_t converted = db::Records(*f);
  db::Close(*f);
  // What can be read of the old file, each record by its ID.
  auto old = PeopleV1();
  old->SetName("dstmp001");
  db::Open(*old);
  ASSERT_EQ(rt::ErrorCode(), 0) << rt::ErrorText();
  std::vector<int> readable;
  for (int i = 1; i <= 300; ++i) {
    Put<int32_t>(*old, "PEO:ID", i);
    db::Get(*old, 1);
    if (rt::ErrorCode() == 0) readable.push_back(i);
  }
  db::Close(*old);
  EXPECT_LT(readable.size(), 300u);
  EXPECT_GT(readable.size(), 290u);
  EXPECT_EQ(converted, readable.size());
  db::Open(*f);
  for (int i : readable) {
    Put<int32_t>(*f, "PEO:ID", i);
    db::Get(*f, 1);
    ASSERT_EQ(rt::ErrorCode(), 0) << i;
    EXPECT_EQ(GetText(*f, "PEO:NAME"), Name(i));
    EXPECT_TRUE(f->Memos()[0].data == Photo(i)) << "photo of " << i;
  }
  db::Close(*f);
  ASSERT_EQ(stops_.size(), 1u);
  const std::string lost = std::to_string(300 - readable.size()) + " of 300 records were not converted (";
  EXPECT_EQ(stops_[0].rfind("RV3: " + lost + "they could not be read in the old file: ", 0), 0u) << stops_[0];
  EXPECT_NE(stops_[0].find("). File : .\\data\\people.tps. The old data is kept in dstmp001"), std::string::npos)
      << stops_[0];
  EXPECT_FALSE(Exists("data/people.tps.rv3"));
}

TEST_P(Upgrade, StopsAfterTheMoveBringTheOldFileBack) {
  // M6: the new file cannot be created (its work name is a folder).
  WriteV1(5);
  fs::create_directories("data/people.tps.cnv/x");
  auto f = PeopleV2();
  Register(*f, 2);
  db::HookedOpen(*f, 0x42);
  EXPECT_EQ(rt::ErrorCode(), rt::kInvalidRecordDeclaration);
  ASSERT_EQ(stops_.size(), 1u);
  EXPECT_EQ(stops_[0].rfind("RV3: Unable to upgrade file - Error creating destination file : .\\data\\people.tps", 0), 0u)
      << stops_[0];
  auto v1 = PeopleV1();
  db::Open(*v1);
  ASSERT_EQ(rt::ErrorCode(), 0);
  ExpectPeople(*v1, 5, false);
  db::Close(*v1);
  EXPECT_FALSE(Exists("dstmp001"));
  EXPECT_FALSE(Exists("data/people.tps.rv3"));
  fs::remove_all("data/people.tps.cnv");

  // M7: the old file cannot be opened under its backup name (another
  // instance holds it; it lets go when the box is answered).
  stops_.clear();
  static std::unique_ptr<db::FileDecl> holder;
  holder = PeopleV1();
  holder->SetName("dstmp001");
  upg::SetConversionProbe([](const char* step) {
    if (std::string(step) == "created") db::Open(*holder, db::kReadWrite | db::kDenyAll);
  });
  rt::SetStopHandler([this](std::string_view text) {
    stops_.emplace_back(text);
    if (db::IsOpen(*holder)) db::Close(*holder);
    return false;
  });
  db::HookedOpen(*f, 0x42);
  EXPECT_EQ(rt::ErrorCode(), rt::kInvalidRecordDeclaration);
  ASSERT_EQ(stops_.size(), 1u);
  EXPECT_EQ(stops_[0].rfind("RV3: Unable to upgrade file - Error reading source file ", 0), 0u) << stops_[0];
  db::Open(*v1);
  ASSERT_EQ(rt::ErrorCode(), 0);
  ExpectPeople(*v1, 5, false);
  db::Close(*v1);
  EXPECT_FALSE(Exists("dstmp001"));
  EXPECT_FALSE(Exists("data/people.tps.cnv"));
  holder.reset();
}

// Runs `child` in a forked process; its exit code.
template <typename F>
int InChild(F child) {
  pid_t pid = ::fork();
  if (pid == 0) {
    child();
    ::_exit(0);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

TEST_P(Upgrade, WriteErrorsKeepEveryRecord) {
  WriteV1(40);
  const auto limit = static_cast<rlim_t>(fs::file_size("data/people.tps") / 2);
  auto f = PeopleV2();
  Register(*f, 2);
  int code = InChild([&] {
    ::signal(SIGXFSZ, SIG_IGN);
    rlimit rl{limit, limit};
    ::setrlimit(RLIMIT_FSIZE, &rl);
    // SQLite holds a batch's pages until its commit: that is where the
    // write fails; the one box says so.
    int boxes = 0;
    bool reported = false;
    rt::SetStopHandler([&](std::string_view text) {
      ++boxes;
      reported |= text.starts_with("RV3: The conversion of .\\data\\people.tps stopped: ") &&
                  text.find("No record was lost: the old data is kept in .\\data\\people.tps. Free space on ") !=
                      std::string_view::npos;
      return false;
    });
    db::HookedOpen(*f, 0x42);
    ::_exit(reported && boxes == 1 && fs::exists("data/people.tps") && !fs::exists("dstmp001") ? 7 : 1);
  });
  EXPECT_EQ(code, 7);
  // Whatever the child managed, no record is lost: the next open converts.
  db::HookedOpen(*f, 0x42);
  ASSERT_EQ(rt::ErrorCode(), 0) << rt::ErrorText();
  ExpectPeople(*f, 40);
  db::Close(*f);
}

// How the disk refuses the new file's writes.
enum class Refusal { SizeLimit, FullDisk };

// The disk refuses the conversion's writes: from before the old file
// moves ("found": the journal cannot be written), from the copy's start on
// ("created"), or only at the close that gives the new file its WAL again
// ("built"; the records are in the file by then).
class DiskRefusal : public Upgrade {
 protected:
  // In a child: 40 people are converted while the disk refuses. The
  // conversion must stop with one box that gives the disk's reason and
  // what to do, leave the old file in place with every record and nothing
  // of the new file; with room again, the next open converts. 0, 100 when
  // no tmpfs can be made, or the number of the check that failed.
  int Child(Refusal refusal, const char* step) {
    if (refusal == Refusal::FullDisk) {
      if (!scratchdisk::PrivateTmpfs(dir_, 16)) return 100;
      fs::create_directories("data");
      fs::create_directories("prog");
    }
    fs::remove("data/people.tps");  // from an earlier case
    WriteV1(40);
    static std::string at;
    at = step;
    auto v1 = PeopleV1();
    if (at == "built") {
      // Without the photo of 3 MB the new file is small.
      db::Open(*v1);
      Put<int32_t>(*v1, "PEO:ID", 3);
      db::Get(*v1, 1);
      v1->Memos()[0].data.clear();
      db::Put(*v1);
      db::Close(*v1);
      if (rt::ErrorCode() != 0) return 1;
    }
    static Refusal how;
    how = refusal;
    ::signal(SIGXFSZ, SIG_IGN);
    upg::SetConversionProbe([](const char* s) {
      if (at != s) return;
      // During the copy there is room to open the new file, not for its records.
      if (how == Refusal::FullDisk) return scratchdisk::FillTheDisk(at == "built" ? 0 : 256 * 1024);
      LimitFileSize(at == "found" ? 0 : static_cast<rlim_t>(fs::file_size("data/people.tps.cnv")) +
                                            (at == "built" ? 0 : 512 * 1024));
    });
    // The refusal lasts until the box is shown.
    rt::SetStopHandler([this](std::string_view text) {
      stops_.emplace_back(text);
      LiftFileSizeLimit();
      fs::remove("filler");
      return false;
    });
    auto f = PeopleV2();
    Register(*f, 2);
    db::HookedOpen(*f, 0x42);
    upg::SetConversionProbe(nullptr);
    if (rt::ErrorCode() != rt::kInvalidRecordDeclaration) return 20 + rt::ErrorCode() % 80;
    if (stops_.size() != 1) return stops_.size() > 9 ? 9 : static_cast<int>(stops_.size()) + 10;
    const bool reason = refusal == Refusal::FullDisk ? stops_[0].find("disk is full") != std::string::npos ||
                                                           stops_[0].find("No space left") != std::string::npos
                                                     : stops_[0].find("File too large") != std::string::npos;
    if (!reason || stops_[0].find("Free space on") == std::string::npos) return 4;
    for (const char* left : {"dstmp001", "data/people.tps.cnv", "data/people.tps.cnv-wal", "data/people.tps.rv3"})
      if (Exists(left)) return 5;
    db::Open(*v1);
    if (rt::ErrorCode() != 0 || db::Records(*v1) != 40) return 6;
    db::Close(*v1);
    db::HookedOpen(*f, 0x42);
    if (rt::ErrorCode() != 0 || db::Records(*f) != 40) return 7;
    Put<int32_t>(*f, "PEO:ID", 40);
    db::Get(*f, 1);
    if (rt::ErrorCode() != 0 || GetText(*f, "PEO:NAME") != Name(40) || f->Memos()[0].data != Photo(40)) return 8;
    db::Close(*f);
    return stops_.size() == 1 && NoLeftovers() ? 0 : 2;
  }
};

// The new file grows no more once its keys are built: only a full disk
// (no room for the WAL and its index) refuses the close.
TEST_F(DiskRefusal, AtTheCloseKeepsTheOldFile) {
  int code = InChild([&] { ::_exit(Child(Refusal::FullDisk, "built")); });
  if (code == 100) GTEST_SKIP() << "no private tmpfs can be made here";
  EXPECT_EQ(code, 0) << "full disk";
}

// A disk that is full before the old file moves, or fills during the
// copy (failing every record after it): the conversion stops at the first
// failure, with one box.
TEST_F(DiskRefusal, BeforeOrDuringTheCopyStopsAtTheFirstFailure) {
  for (const char* step : {"found", "created"}) {
    EXPECT_EQ(InChild([&] { ::_exit(Child(Refusal::SizeLimit, step)); }), 0) << "size limit at " << step;
    int code = InChild([&] { ::_exit(Child(Refusal::FullDisk, step)); });
    if (code == 100) GTEST_SKIP() << "no private tmpfs can be made here";
    EXPECT_EQ(code, 0) << "full disk at " << step;
  }
}

// Records larger together than the new file's page cache reach the disk
// during the batch, so a disk that refuses them refuses a record's own
// write: the copy stops at that record, with one box, instead of going on
// with every record after it.
TEST_F(Upgrade, ARecordTheDiskRefusesStopsTheCopyAtOnce) {
  constexpr int kPeople = 16;
  auto big = [](int i) { return std::vector<uint8_t>(6u << 20, static_cast<uint8_t>(i)); };
  {
    auto v1 = PeopleV1();
    Register(*v1, 1);
    db::Create(*v1);
    db::Open(*v1);
    for (int i = 1; i <= kPeople; ++i) {
      v1->ClearRecord();
      Put<int32_t>(*v1, "PEO:ID", i);
      PutText(*v1, "PEO:NAME", Name(i));
      v1->Memos()[0].data = big(i);
      db::Add(*v1);
      ASSERT_EQ(rt::ErrorCode(), 0) << rt::ErrorText();
    }
    db::Close(*v1);
  }
  auto f = PeopleV2();
  Register(*f, 2);
  int code = InChild([&] {
    ::signal(SIGXFSZ, SIG_IGN);
    upg::SetConversionProbe([](const char* step) {
      if (std::string(step) != "created") return;
      LimitFileSize(static_cast<rlim_t>(fs::file_size("data/people.tps.cnv")) + (1u << 20));
    });
    rt::SetStopHandler([this](std::string_view text) {
      stops_.emplace_back(text);
      LiftFileSizeLimit();
      return false;
    });
    db::HookedOpen(*f, 0x42);
    if (rt::ErrorCode() != rt::kInvalidRecordDeclaration) ::_exit(1);
    if (stops_.size() != 1 || stops_[0].find("stopped") == std::string::npos) ::_exit(2);
    int refused = 0;
    long stoppedAfter = -1;
    for (const std::string& t : Traced()) {
      if (t.find("not written, the copy stops") != std::string::npos) ++refused;
      if (t.rfind("RV3: the copy stopped after record ", 0) == 0)
        stoppedAfter = std::strtol(t.c_str() + std::strlen("RV3: the copy stopped after record "), nullptr, 10);
    }
    if (refused != 1) ::_exit(3);
    if (stoppedAfter < 1 || stoppedAfter >= kPeople) ::_exit(4);
    ::_exit(0);
  });
  EXPECT_EQ(code, 0);
  auto v1 = PeopleV1();
  db::Open(*v1);
  ASSERT_EQ(rt::ErrorCode(), 0) << rt::ErrorText();
  EXPECT_EQ(db::Records(*v1), static_cast<uint32_t>(kPeople));
  db::Close(*v1);
  EXPECT_TRUE(NoLeftovers());
}

TEST_P(Upgrade, KilledAtEveryStepLosesNothing) {
  for (const char* step : {"moved", "created", "copied", "built", "placing", "placed"}) {
    fs::remove("data/people.tps");
    WriteV1(12);
    auto f = PeopleV2();
    Register(*f, 2);
    static std::string at;
    at = step;
    int code = InChild([&] {
      upg::SetConversionProbe([](const char* s) {
        if (at == s) ::kill(::getpid(), SIGKILL);
      });
      db::HookedOpen(*f, 0x42);
    });
    EXPECT_EQ(code, 128 + SIGKILL) << step;
    db::HookedOpen(*f, 0x42);
    ASSERT_EQ(rt::ErrorCode(), 0) << step << ": " << rt::ErrorText();
    ExpectPeople(*f, 12);
    db::Close(*f);
    EXPECT_TRUE(NoLeftovers()) << step;
  }
}

// The data folder is a file system of its own: no rename reaches the
// current folder, where the backup would go, so the old file is moved
// aside beside itself. Every record is converted, and a conversion killed
// midway loses nothing.
TEST_F(Upgrade, ADataFolderOnAFileSystemOfItsOwnConvertsEveryRecord) {
  int code = InChild([&] {
    if (::unshare(CLONE_NEWNS) != 0 || ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount("tmpfs", "data", "tmpfs", 0, "size=64m") != 0)
      ::_exit(100);
    auto f = PeopleV2();
    for (const char* step : {"", "moved", "copied", "placing"}) {
      fs::remove("data/people.tps");
      WriteV1(20);
      Register(*f, 2);
      static std::string at;
      at = step;
      if (!at.empty()) {
        int killed = InChild([&] {
          upg::SetConversionProbe([](const char* s) {
            if (at == s) ::kill(::getpid(), SIGKILL);
          });
          db::HookedOpen(*f, 0x42);
        });
        if (killed != 128 + SIGKILL) ::_exit(10);
      }
      db::HookedOpen(*f, 0x42);
      if (rt::ErrorCode() != 0) ::_exit(20 + rt::ErrorCode() % 80);
      ExpectPeople(*f, 20);
      db::Close(*f);
      if (::testing::Test::HasFailure()) ::_exit(2);
      if (!stops_.empty()) ::_exit(3);
      if (!NoLeftovers() || Exists("data/dstmp001")) ::_exit(4);
    }
    ::_exit(0);
  });
  if (code == 100) GTEST_SKIP() << "no private tmpfs can be mounted here";
  EXPECT_EQ(code, 0);
}

// The old file cannot be moved aside: each cause has its own box, found
// at the first try, and the file stays as it was.
TEST_F(Upgrade, ABackupThatCannotBeMadeSaysWhy) {
  auto f = WrittenV1DeclaredV2(5);
  auto renames = [this] {
    return std::count_if(traces_.begin(), traces_.end(),
                         [](const std::string& t) { return t.find("] Renaming ") != std::string::npos; });
  };
  // Another program has the file open.
  auto holder = PeopleV1();
  db::Open(*holder, db::kReadWrite | db::kDenyNone);
  ASSERT_EQ(rt::ErrorCode(), 0);
  db::HookedOpen(*f, 0x42);
  EXPECT_EQ(rt::ErrorCode(), rt::kInvalidRecordDeclaration);
  ASSERT_EQ(stops_.size(), 1u);
  EXPECT_EQ(stops_[0],
            "RV3: Unable to upgrade file - another program has .\\data\\people.tps open, so it cannot be moved "
            "aside. Close the other program, or wait until it has finished, and open the file again.");
  EXPECT_EQ(renames(), 1);
  db::Close(*holder);
  EXPECT_TRUE(NoLeftovers());

  // The current folder, where the backup goes, is read-only (for a user
  // other than root: root may write anywhere).
  stops_.clear();
  traces_.clear();
  int code = InChild([&] {
    if (::geteuid() == 0) {
      for (const auto& e : fs::recursive_directory_iterator(dir_))
        if (::lchown(e.path().c_str(), 65534, 65534) != 0) ::_exit(90);
      if (::chown(dir_.c_str(), 65534, 65534) != 0 || ::setresgid(65534, 65534, 65534) != 0 ||
          ::setresuid(65534, 65534, 65534) != 0)
        ::_exit(91);
    }
    if (::chmod(dir_.c_str(), 0555) != 0) ::_exit(92);
    const auto started = std::chrono::steady_clock::now();
    db::HookedOpen(*f, 0x42);
    const auto took = std::chrono::steady_clock::now() - started;
    if (rt::ErrorCode() != rt::kInvalidRecordDeclaration) ::_exit(1);
    if (stops_.size() != 1) ::_exit(2);
    const std::string expected = "RV3: Unable to upgrade file - the folder " + dir_.string() +
                                 " cannot be written (Permission denied), so the old file .\\data\\people.tps "
                                 "cannot be moved aside to dstmp001. Start the program from a folder that can be "
                                 "written, or make this folder writable, and open the file again.";
    if (stops_[0] != expected) {
      std::fprintf(stderr, "%s\n", stops_[0].c_str());
      ::_exit(3);
    }
    if (renames() != 0 || took > std::chrono::seconds(2)) ::_exit(4);
    ::_exit(0);
  });
  ::chmod(dir_.c_str(), 0755);
  EXPECT_EQ(code, 0);
  auto v1 = PeopleV1();
  db::Open(*v1);
  ASSERT_EQ(rt::ErrorCode(), 0);
  ExpectPeople(*v1, 5, false);
  db::Close(*v1);
  EXPECT_TRUE(NoLeftovers());
}

// A conversion killed once the old file moved aside, whose journal is
// then damaged (empty, or not a journal): the next open does not take the
// missing file for one to create anew; it refuses with a box that says
// where the old data is. The same when the journal is gone while the
// partly converted file is there. Once the user puts the old data back,
// the file converts whole.
TEST_F(Upgrade, ADamagedJournalNeverTurnsTheOldDataIntoAnEmptyFile) {
  const std::string folder = rt::WindowsPath(fs::current_path().string());
  const struct {
    const char* damage;
    std::string cause;
  } cases[] = {
      {"empty", "the journal of its conversion (" + folder + "\\data\\people.tps.rv3) cannot be read"},
      {"garbage", "the journal of its conversion (" + folder + "\\data\\people.tps.rv3) cannot be read"},
      {"gone", "the journal of a conversion of it that was cut short is gone"},
  };
  auto f = PeopleV2();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.damage);
    stops_.clear();
    WriteV1(20);
    Register(*f, 2);
    static std::string at;
    at = c.cause.find("gone") != std::string::npos ? "copied" : "moved";
    int code = InChild([&] {
      upg::SetConversionProbe([](const char* s) {
        if (at == s) ::kill(::getpid(), SIGKILL);
      });
      db::HookedOpen(*f, 0x42);
    });
    ASSERT_EQ(code, 128 + SIGKILL);
    ASSERT_TRUE(Exists("dstmp001"));
    ASSERT_FALSE(Exists("data/people.tps"));
    if (std::string(c.damage) == "gone")
      fs::remove("data/people.tps.rv3");
    else
      std::ofstream("data/people.tps.rv3", std::ios::trunc) << (std::string(c.damage) == "empty" ? "" : "\x01\x02zz");
    // A file manager that creates a missing file.
    cl::FileManager fm;
    fm.SetFile(f.get());
    fm.SetCreate(true);
    fm.Setup();
    EXPECT_NE(fm.TryOpen(), cl::kBenign);
    EXPECT_FALSE(db::IsOpen(*f));
    EXPECT_FALSE(Exists("data/people.tps"));
    ASSERT_EQ(stops_.size(), 1u);
    EXPECT_EQ(stops_[0], "RV3: .\\data\\people.tps is missing and " + c.cause + ". Its old data is in " + folder +
                             "\\dstmp001" +
                             (at == "copied" ? "; the records converted so far are in " + folder +
                                                   "\\data\\people.tps.cnv"
                                             : "") +
                             ". Put the old data back under the file's name, remove " + folder +
                             "\\data\\people.tps.rv3 if it is there, and open the file again.");
    // The user does so.
    fs::rename("dstmp001", "data/people.tps");
    fs::remove("data/people.tps.rv3");
    fs::remove("data/people.tps.cnv");
    db::HookedOpen(*f, 0x42);
    ASSERT_EQ(rt::ErrorCode(), 0) << rt::ErrorText();
    ExpectPeople(*f, 20);
    db::Close(*f);
    EXPECT_TRUE(NoLeftovers());
    fs::remove("data/people.tps");
  }
}

// What processes that are gone left beside the file (a new file being
// built, the work file being built, the journal being replaced; named with
// the process's id and start time) is removed by the next open; what a
// process that still runs is working on stays, and so do names that only
// look alike, such as a user's "people.tps.new2023" that holds a process
// id alone.
TEST_F(Upgrade, TheNextOpenRemovesTheLeftoversOfProcessesThatAreGone) {
  WriteV1(3);
  int tagPipe[2];
  ASSERT_EQ(::pipe(tagPipe), 0);
  const pid_t ended = ::fork();
  if (ended == 0) {
    const std::string tag = rt::ThisProcessTag();
    ::_exit(::write(tagPipe[1], tag.data(), tag.size()) == static_cast<ssize_t>(tag.size()) ? 0 : 1);
  }
  ::waitpid(ended, nullptr, 0);
  ::close(tagPipe[1]);
  char buf[64] = {};
  ASSERT_GT(::read(tagPipe[0], buf, sizeof buf - 1), 0);
  ::close(tagPipe[0]);
  const std::string gone = buf, running = rt::ThisProcessTag();
  const std::string gonePid = std::to_string(ended);
  ASSERT_EQ(gone.rfind(gonePid + ".", 0), 0u) << gone;
  std::vector<std::string> removed, kept;
  for (const char* kind : {".new", ".cnv.new", ".rv3.tmp"}) {
    removed.push_back(std::string("data/people.tps") + kind + gone);
    kept.push_back(std::string("data/people.tps") + kind + running);
    kept.push_back(std::string("data/people.tps") + kind + gonePid);
  }
  removed.push_back("data/people.tps.cnv.new" + gone + "-wal");
  removed.push_back("data/people.tps.new" + gone + "-shm");
  for (const std::string& alike :
       {std::string("data/people.tps.newer"), "data/people.tps.new" + gone + ".txt", "data/other.tps.new" + gone,
        std::string("data/people.tps.new"), std::string("data/people.tps.new2023"),
        "data/people.tps.new" + gonePid + "-wal"})
    kept.push_back(alike);
  for (const auto* names : {&removed, &kept})
    for (const std::string& n : *names) std::ofstream(n) << "x";
  auto f = PeopleV1();
  Register(*f, 1);
  db::HookedOpen(*f, 0x42);
  ASSERT_EQ(rt::ErrorCode(), 0) << rt::ErrorText();
  db::Close(*f);
  for (const std::string& n : removed) EXPECT_FALSE(Exists(n)) << n;
  for (const std::string& n : kept) EXPECT_TRUE(Exists(n)) << n;
}

// A second copy of the program opens the file while the first converts
// it: its open waits for the conversion instead of finding no file and
// creating an empty one, sees every converted record, and the record it
// adds stays.
TEST_P(Upgrade, SecondCopyWaitsForTheConversionAndKeepsItsRecords) {
  auto f = WrittenV1DeclaredV2(30);
  int pipeFds[2];
  ASSERT_EQ(::pipe(pipeFds), 0);
  static int underWay;
  underWay = pipeFds[1];
  pid_t converter = ::fork();
  if (converter == 0) {
    ::close(pipeFds[0]);
    upg::SetConversionProbe([](const char* step) {
      if (std::string(step) != "copied") return;
      if (::write(underWay, "c", 1) != 1) ::_exit(3);
      ::usleep(800 * 1000);
    });
    db::HookedOpen(*f, 0x42);
    ::_exit(rt::ErrorCode() == 0 ? 0 : 1);
  }
  ::close(pipeFds[1]);
  char c = 0;
  ASSERT_EQ(::read(pipeFds[0], &c, 1), 1);
  ::close(pipeFds[0]);
  // The second copy, with a file manager that creates a missing file.
  int second = InChild([&] {
    cl::FileManager fm;
    fm.SetFile(f.get());
    fm.SetCreate(true);
    fm.Setup();
    if (fm.TryOpen() != cl::kBenign) ::_exit(10 + rt::ErrorCode() % 80);
    if (db::Records(*f) != 30) ::_exit(2);
    f->ClearRecord();
    Put<int32_t>(*f, "PEO:ID", 31);
    PutText(*f, "PEO:NAME", Name(31));
    Put<int32_t>(*f, "PEO:AGE", 20 + 31 % 50);
    f->Memos()[0].data = Photo(31);
    if (fm.TryInsert() != cl::kBenign) ::_exit(3);
    fm.Close();
  });
  int status = 0;
  ::waitpid(converter, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(second, 0);
  ExpectOpensWithPeople(*f, 31);
}

// A second copy that finds no file because the first moved it aside just
// after the second looked for a conversion in progress: the open waits
// for that conversion once it sees its journal and opens the converted
// file, instead of taking the file for missing and trying to convert it.
TEST_P(Upgrade, AnOpenThatFindsNoFileWaitsForAConversionThatBeganMeanwhile) {
  auto f = WrittenV1DeclaredV2(10);
  int goFds[2], movedFds[2];
  ASSERT_EQ(::pipe(goFds), 0);
  ASSERT_EQ(::pipe(movedFds), 0);
  static int moved;
  moved = movedFds[1];
  pid_t converter = ::fork();
  if (converter == 0) {
    char c = 0;
    if (::read(goFds[0], &c, 1) != 1) ::_exit(3);
    upg::SetConversionProbe([](const char* step) {
      if (std::string(step) == "moved" && ::write(moved, "m", 1) != 1) ::_exit(3);
      if (std::string(step) == "copied") ::usleep(300 * 1000);
    });
    db::HookedOpen(*f, 0x42);
    ::_exit(rt::ErrorCode() == 0 ? 0 : 1);
  }
  // This copy's first open starts once it has looked for a journal (none
  // yet), and reaches the disk once the old file has moved aside.
  static int go, movedAside;
  static bool first;
  go = goFds[1];
  movedAside = movedFds[0];
  first = true;
  upg::SetRuntimeOpen([](db::FileDecl& file, uint32_t mode) {
    char c = 0;
    if (first && (::write(go, "g", 1) != 1 || ::read(movedAside, &c, 1) != 1)) return rt::SetError(rt::kAccessDenied);
    first = false;
    db::Open(file, mode);
  });
  traces_.clear();
  db::HookedOpen(*f, 0x42);
  const int code = rt::ErrorCode();
  const std::string text = rt::ErrorText();
  upg::SetRuntimeOpen(nullptr);
  int status = 0;
  ::waitpid(converter, &status, 0);
  for (int fd : {goFds[0], goFds[1], movedFds[0], movedFds[1]}) ::close(fd);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  ASSERT_EQ(code, 0) << text;
  ExpectPeople(*f, 10);
  db::Close(*f);
  EXPECT_TRUE(TracedWhenOn("Waiting for the conversion of .\\data\\people.tps"));
  EXPECT_FALSE(Traced("About to upgrade file"));
  EXPECT_TRUE(NoLeftovers());
}

// With no lock wait ("Lock Wait" 0) a second copy that opens the file
// while the first converts it is refused at once, and the refusal says
// what is true: the file is being converted (the converter works on and
// converts every record).
TEST_P(Upgrade, WithoutALockWaitASecondCopyIsToldTheFileIsBeingConverted) {
  auto f = WrittenV1DeclaredV2(10);
  int underWayFds[2], doneFds[2];
  ASSERT_EQ(::pipe(underWayFds), 0);
  ASSERT_EQ(::pipe(doneFds), 0);
  static int underWay, refused;
  underWay = underWayFds[1];
  refused = doneFds[0];
  pid_t converter = ::fork();
  if (converter == 0) {
    upg::SetConversionProbe([](const char* step) {
      if (std::string(step) != "copied") return;
      char c = 0;
      // Busy until the second copy has had its answer.
      if (::write(underWay, "c", 1) != 1 || ::read(refused, &c, 1) != 1) ::_exit(3);
    });
    db::HookedOpen(*f, 0x42);
    ::_exit(rt::ErrorCode() == 0 ? 0 : 1);
  }
  char c = 0;
  ASSERT_EQ(::read(underWayFds[0], &c, 1), 1);
  db::SetLockWait(0);
  const auto start = std::chrono::steady_clock::now();
  db::HookedOpen(*f, 0x42);
  const double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const int code = rt::ErrorCode();
  const std::string text = rt::FileErrorText();
  db::SetLockWait(30);
  ASSERT_EQ(::write(doneFds[1], "d", 1), 1);
  int status = 0;
  ::waitpid(converter, &status, 0);
  for (int fd : {underWayFds[0], underWayFds[1], doneFds[0], doneFds[1]}) ::close(fd);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(code, rt::kAccessDenied) << text;
  EXPECT_LT(waited, 1.0);
  EXPECT_NE(text.find("another copy of the program (process " + std::to_string(converter) +
                      ") is converting the file; try again when it has finished"),
            std::string::npos)
      << text;
  EXPECT_EQ(text.find("no progress"), std::string::npos) << text;
  ExpectOpensWithPeople(*f, 10);
}

// The new file cannot take the file's place: another program put a file
// of its own under the name meanwhile. The converted file, the old data
// and the other file all stay, a message box says where each is, and the
// file is refused (never the other file opened in its place) until the
// name is free; the next open then finishes the placing.
TEST_P(Upgrade, FailedPlacingKeepsEveryCopyAndTheNextOpenFinishesIt) {
  auto f = WrittenV1DeclaredV2(12);
  static db::FileDecl* intruder;
  auto other = PeopleV2();
  intruder = other.get();
  upg::SetConversionProbe([](const char* step) {
    if (std::string(step) != "placing") return;
    db::Create(*intruder);
    db::Open(*intruder);
    intruder->ClearRecord();
    Put<int32_t>(*intruder, "PEO:ID", 99);
    db::Add(*intruder);
    db::Close(*intruder);
  });
  db::HookedOpen(*f, 0x42);
  upg::SetConversionProbe(nullptr);
  EXPECT_EQ(rt::ErrorCode(), rt::kAccessDenied);
  EXPECT_FALSE(db::IsOpen(*f));
  ASSERT_EQ(stops_.size(), 1u);
  EXPECT_EQ(stops_[0],
            "RV3: The converted file could not take the place of .\\data\\people.tps (another file holds the "
            "name). The converted records are kept in .\\data\\people.tps.cnv, the old data in dstmp001, and "
            "the other file stays under .\\data\\people.tps. The file is not opened while the other file "
            "holds its name; the next open once it is moved away finishes the conversion.");
  // While the name stays taken, opens are refused with a box that names
  // both copies, and change nothing.
  const std::string folder = rt::WindowsPath(fs::current_path().string());
  for (int open = 0; open < 2; ++open) {
    EXPECT_TRUE(Exists("data/people.tps.cnv"));
    EXPECT_TRUE(Exists("dstmp001"));
    EXPECT_TRUE(Exists("data/people.tps.rv3"));
    db::HookedOpen(*f, 0x42);
    EXPECT_EQ(rt::ErrorCode(), rt::kAccessDenied);
    EXPECT_FALSE(db::IsOpen(*f));
    ASSERT_EQ(stops_.size(), 2u + open);
    EXPECT_EQ(stops_.back(), "RV3: The conversion of .\\data\\people.tps is not finished: another file holds "
                             "its name. The converted records are kept in " + folder +
                                 "\\data\\people.tps.cnv, the old data in " + folder +
                                 "\\dstmp001. Move the other file away and open the file again: that open "
                                 "finishes the conversion.");
  }
  // The journal was released when the conversion stopped: another copy
  // of the program does not wait for this process, it is told at once.
  const int secondCopy = InChild([&] {
    db::SetLockWait(3);
    const auto started = std::chrono::steady_clock::now();
    db::HookedOpen(*f, 0x42);
    const bool told = rt::ErrorCode() == rt::kAccessDenied &&
                      rt::FileErrorText().find("is not finished: another file holds its name") != std::string::npos;
    ::_exit(told && std::chrono::steady_clock::now() - started < std::chrono::seconds(2) ? 0 : 1);
  });
  EXPECT_EQ(secondCopy, 0);
  auto v2 = PeopleV2();
  db::Open(*v2);
  ASSERT_EQ(rt::ErrorCode(), 0);
  EXPECT_EQ(db::Records(*v2), 1u);  // the other program's file, untouched
  db::Close(*v2);
  db::Remove(*other);
  db::HookedOpen(*f, 0x42);
  ASSERT_EQ(rt::ErrorCode(), 0) << rt::ErrorText();
  ExpectPeople(*f, 12);
  db::Close(*f);
  EXPECT_TRUE(NoLeftovers());
  EXPECT_EQ(stops_.size(), 3u);
}

// A journal that cannot be written stops the step it announces: the old
// file never moves without "Moving" on the disk, the new file is never
// built without "Moved", and never placed without "Placing". Each time
// the old file stays (or goes back) under its name with every record and
// one box gives the reason.
TEST_F(Upgrade, AJournalThatCannotBeWrittenStopsTheStepItAnnounces) {
  const struct {
    const char* at;    // where the journal stops being writable
    const char* never;  // the step that must not follow
  } cases[] = {{"found", "backed up"}, {"backed up", "created"}, {"built", "placed"}};
  auto f = PeopleV2();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.at);
    stops_.clear();
    fs::remove("data/people.tps");
    WriteV1(12);
    Register(*f, 2);
    static std::string at;
    static std::vector<std::string> steps;
    at = c.at;
    steps.clear();
    upg::SetConversionProbe([](const char* step) {
      steps.push_back(step);
      if (at != step) return;
      // The journal's name is taken by a folder: no journal can be written.
      fs::remove("data/people.tps.rv3");
      fs::create_directories("data/people.tps.rv3/x");
    });
    db::HookedOpen(*f, 0x42);
    upg::SetConversionProbe(nullptr);
    EXPECT_EQ(std::find(steps.begin(), steps.end(), c.never), steps.end()) << c.never;
    ASSERT_EQ(stops_.size(), 1u);
    EXPECT_NE(stops_[0].find("the conversion journal .\\data\\people.tps.rv3 cannot be written"), std::string::npos)
        << stops_[0];
    fs::remove_all("data/people.tps.rv3");
    auto v1 = PeopleV1();
    db::Open(*v1);
    ASSERT_EQ(rt::ErrorCode(), 0) << rt::ErrorText();
    ExpectPeople(*v1, 12, false);
    db::Close(*v1);
    EXPECT_TRUE(NoLeftovers());
  }
}

// Each journal entry is synced to the disk, with its folder, before the
// step it announces.
TEST_F(Upgrade, TheJournalIsOnTheDiskBeforeTheStepItAnnounces) {
  auto f = WrittenV1DeclaredV2(3);
  auto record = syncspy::Record;
  static std::function<void(bool)> recording;
  static std::vector<std::string> missing;
  recording = record;
  missing.clear();
  upg::SetConversionProbe([](const char* step) {
    // Moving is written between "found" and "backed up", Moved between
    // "backed up" and "moved", Placing between "built" and "placing".
    const std::string s = step;
    if (s == "backed up" || s == "moved" || s == "placing") {
      recording(false);
      std::lock_guard<std::mutex> lock(syncspy::gSyncMutex);
      for (const std::string& synced :
           {fs::canonical("data/people.tps.rv3").string(), fs::canonical("data").string()})
        if (!syncspy::gSynced.count(synced)) missing.push_back(s + ": " + synced);
    }
    if (s == "found" || s == "backed up" || s == "built") recording(true);
  });
  db::HookedOpen(*f, 0x42);
  upg::SetConversionProbe(nullptr);
  record(false);
  ASSERT_EQ(rt::ErrorCode(), 0) << rt::ErrorText();
  db::Close(*f);
  EXPECT_TRUE(missing.empty()) << missing[0];
}

// Another copy of the program starts converting the file between this
// process's search and its backup: this process leaves the file alone
// (its open waits for the other copy instead of joining in).
TEST_F(Upgrade, AConversionAnotherCopyStartedIsNeverJoined) {
  auto f = WrittenV1DeclaredV2(5);
  // The other copy: a process that lives a little while.
  int tagPipe[2];
  ASSERT_EQ(::pipe(tagPipe), 0);
  const pid_t other = ::fork();
  if (other == 0) {
    const std::string tag = rt::ThisProcessTag();
    if (::write(tagPipe[1], tag.data(), tag.size()) != static_cast<ssize_t>(tag.size())) ::_exit(1);
    ::usleep(400 * 1000);
    ::_exit(0);
  }
  ::close(tagPipe[1]);
  char buf[64] = {};
  ASSERT_GT(::read(tagPipe[0], buf, sizeof buf - 1), 0);
  ::close(tagPipe[0]);
  // Its journal appears when this process's wait window opens (after the
  // search found the old file, before the backup).
  struct OtherCopy : ui::HeadlessBackend {
    std::string journal;
    void WindowOpened(ui::Window&) override {
      if (!journal.empty()) std::ofstream("data/people.tps.rv3") << journal;
      journal.clear();
    }
  } backend;
  backend.journal = "[Upgrade]\nConversion=moving|0|" + std::string(buf) + "||" +
                    rt::WindowsPath(fs::absolute("dstmp009").string()) + "\n";
  ui::SetBackend(&backend);
  static bool backedUp;
  backedUp = false;
  upg::SetConversionProbe([](const char* step) { backedUp |= std::string(step) == "found"; });
  db::HookedOpen(*f, 0x42);
  upg::SetConversionProbe(nullptr);
  ui::SetBackend(&headless_);
  ::waitpid(other, nullptr, 0);
  EXPECT_FALSE(backedUp);
  EXPECT_TRUE(Traced("Another copy of the program converts .\\data\\people.tps"));
  // Once the other copy is gone (having done nothing), the file converts.
  ExpectOpensWithPeople(*f, 5);
}

// A conversion killed once the new file is in place, before the backup
// goes: the next open removes the backup only when the journal says it is
// not kept and the file in place is the converted one.
TEST_F(Upgrade, KilledOnceInPlaceTheBackupGoesOnlyWhenNotKept) {
  const struct {
    const char* backup;
    bool replaced;  // another file put in the converted file's place
    const char* left;
  } cases[] = {{"0", false, nullptr}, {"2", false, "data/peopl001"}, {"0", true, "dstmp001"}};
  auto f = PeopleV2();
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.backup) + (c.replaced ? " replaced" : ""));
    for (const char* old : {"data/people.tps", "data/peopl001", "dstmp001", "data/people.tps.rv3"}) fs::remove(old);
    WriteV1(6);
    Register(*f, 2);
    upg::ds_SetOption("backup", c.backup);
    int code = InChild([&] {
      upg::SetConversionProbe([](const char* s) {
        if (std::string(s) == "placed") ::kill(::getpid(), SIGKILL);
      });
      db::HookedOpen(*f, 0x42);
    });
    ASSERT_EQ(code, 128 + SIGKILL);
    if (c.replaced) {
      auto other = PeopleV2();
      other->SetName(".\\data\\other.tps");
      db::Create(*other);
      fs::rename("data/other.tps", "data/people.tps");
    }
    db::HookedOpen(*f, 0x42);
    ASSERT_EQ(rt::ErrorCode(), 0) << rt::ErrorText();
    EXPECT_EQ(db::Records(*f), c.replaced ? 0u : 6u);
    db::Close(*f);
    for (const char* backup : {"data/peopl001", "dstmp001"})
      EXPECT_EQ(Exists(backup), c.left != nullptr && std::string(c.left) == backup) << backup;
  }
}

// A server whose table is "people": it takes every statement, and fails
// each COMMIT with its own reason.
class CommitRefusingServer : public db::SqlDriver {
 public:
  void Open(db::FileDecl& f, uint32_t) override {
    const std::string name = rt::Clip(f.Name());
    if (name != "people" && name != "RV3SYS") return rt::SetError(rt::kFileNotFound);
    rt::ClearError();
  }
  void Close(db::FileDecl&) override { rt::ClearError(); }
  void Execute(db::FileDecl&, std::string_view statement) override {
    statements.emplace_back(statement);
    rt::ClearError();
  }
  void Next(db::FileDecl&) override { rt::SetError(rt::kRecordNotAvailable); }
  void Begin(db::FileDecl&, int) override { rt::ClearError(); }
  void End(db::FileDecl& f, bool commit) override {
    if (!commit) return rt::ClearError();
    rt::SetSqlFileError(rt::kDriverError, "HY000", "the server's disk is full", f.Name());
  }
  std::vector<std::string> statements;
};

// Into an SQL table whose last COMMIT fails: the conversion stops with the
// server's reason in its one box, and the old file stays as it was.
TEST_F(Upgrade, ACommitTheServerRefusesStopsWithItsReason) {
  auto server = std::make_shared<CommitRefusingServer>();
  db::RegisterSqlDriver("FAKESQL", server);
  auto old = db::DeclBuilder("People", "PEO")
                 .Driver("ISAM")
                 .Name(".\\data\\people.tps")
                 .Attributes(db::kAttrCreate)
                 .Field(Type::Long, "ID")
                 .Field(Type::String, "NAME", 20)
                 .Key("ID_Key", {1}, kUnique)
                 .Build();
  auto table = db::DeclBuilder("People", "PEO")
                   .Driver("FAKESQL")
                   .Name("people")
                   .Attributes(db::kAttrCreate)
                   .Field(Type::Long, "ID")
                   .Field(Type::CString, "NAME", 30)
                   .Key("ID_Key", {1}, db::kKeyPrimary)
                   .Build();
  auto statementFile = db::DeclBuilder("RV3SYS", "RV3").Driver("FAKESQL").Name("RV3SYS");
  for (int i = 1; i <= 40; ++i) statementFile.Field(Type::CString, "DS_FIELD" + std::to_string(i), 256);
  auto rv3 = statementFile.Build();
  auto odbc = db::DeclBuilder("__ODB", "__ODB").Driver("FAKESQL").Field(Type::Byte, "A").Build();
  uint8_t byte = 0;
  upg::ResetRegistration();
  upg::ds_AddDriver("Tps", *gtps_, 1, &byte);
  upg::ds_UsingFile(*old, 1, "PEO", "People");
  db::Create(*old);
  db::Open(*old);
  for (int i = 1; i <= 5; ++i) {
    old->ClearRecord();
    Put<int32_t>(*old, "PEO:ID", i);
    PutText(*old, "PEO:NAME", Name(i));
    db::Add(*old);
  }
  db::Close(*old);
  upg::ResetRegistration();
  upg::ds_AddDriver("Tps", *gtps_, 1, &byte);
  upg::ds_AddDriver("ODB", *odbc, 1, &byte);
  upg::ds_UsingFile(*table, 2, "PEO", "People");
  upg::OFN() = {{".\\data\\people.tps", "PEOPLE", "", ""}};
  upg::CurrentSQLFile() = rv3.get();
  const upg::Dialect dialect = upg::InsertDialect();
  upg::InsertDialect() = upg::Dialect::Odbc;
  upg::ConversionDetected() = 1;
  upg::ds_UpgradeFile(*table);
  upg::ConversionDetected() = 0;
  upg::InsertDialect() = dialect;
  upg::CurrentSQLFile() = nullptr;
  upg::OFN().clear();
  db::RegisterSqlDriver("FAKESQL", nullptr);
  EXPECT_EQ(std::count_if(server->statements.begin(), server->statements.end(),
                          [](const std::string& t) { return t.rfind("INSERT INTO", 0) == 0; }),
            5);
  ASSERT_EQ(stops_.size(), 1u);
  EXPECT_NE(stops_[0].find("the server's disk is full"), std::string::npos) << stops_[0];
  EXPECT_NE(stops_[0].find("No record was lost: the old data is kept in .\\data\\people.tps"), std::string::npos)
      << stops_[0];
  db::Open(*old);
  ASSERT_EQ(rt::ErrorCode(), 0) << rt::ErrorText();
  EXPECT_EQ(db::Records(*old), 5u);
  db::Close(*old);
  EXPECT_FALSE(Exists("dstmp001"));
}

// Records what the conversion's wait window shows.
class WindowRecorder : public ui::HeadlessBackend {
 public:
  void WindowOpened(ui::Window&) override { seen.push_back("open"); }
  void WindowClosed(ui::Window&) override { seen.push_back("close"); }
  void PropertyChanged(ui::Window& w, int control, ui::Prop p, int) override {
    if (p == ui::Prop::Progress && control == 2) percents.push_back(std::stoi(w.Get(control, p)));
    if (p == ui::Prop::ScreenText && control == 1) {
      std::string t = w.Get(control, p);
      if (seen.empty() || seen.back() != t) seen.push_back(t);
    }
  }
  std::vector<std::string> seen;
  std::vector<int> percents;
};

TEST_P(Upgrade, TheWaitWindowFollowsTheCopy) {
  WriteV1(8);
  WindowRecorder rec;
  ui::SetBackend(&rec);
  auto f = PeopleV2();
  Register(*f, 2);
  db::HookedOpen(*f, 0x42);
  ASSERT_EQ(rt::ErrorCode(), 0);
  db::Close(*f);
  ASSERT_FALSE(rec.seen.empty());
  EXPECT_EQ(rec.seen.front(), "open");
  EXPECT_EQ(rec.seen.back(), "close");
  auto has = [&](const char* t) { return std::find(rec.seen.begin(), rec.seen.end(), t) != rec.seen.end(); };
  EXPECT_TRUE(has("Please wait - Copying file"));
  EXPECT_TRUE(has("Please wait - Upgrading file"));
  EXPECT_TRUE(has("Please wait - Building Keys"));
  ASSERT_FALSE(rec.percents.empty());
  EXPECT_TRUE(std::is_sorted(rec.percents.begin(), rec.percents.end() - 1));
  EXPECT_TRUE(std::find(rec.percents.begin(), rec.percents.end(), 100) != rec.percents.end());

  // Silent upgrading: never opened.
  fs::remove("data/people.tps");
  WriteV1(8);
  rec.seen.clear();
  CommandLine(Args({"/silentupgrading"}));
  upg::ResetSettings();
  Register(*f, 2);
  db::HookedOpen(*f, 0x42);
  ASSERT_EQ(rt::ErrorCode(), 0);
  db::Close(*f);
  EXPECT_TRUE(rec.seen.empty());
  ui::SetBackend(&headless_);
}

INSTANTIATE_TEST_SUITE_P(Copy, Upgrade, ::testing::Values(enginetest::Traces::On, enginetest::Traces::Off),
                         enginetest::WayName);

}  // namespace
