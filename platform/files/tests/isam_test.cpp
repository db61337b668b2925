// The ISAM driver: records, keys, structure check, modes, batches.
#include <sqlite3.h>

#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <thread>

#include "fixture.h"
#include "whole_image.h"

using namespace db;
using fixture::Fill;
using fixture::Id;
using fixture::Person;
using fixture::Scan;
using Bytes = std::vector<uint8_t>;

namespace {

// Empty subclass, so every TEST_F below gets fixture::ScratchFolder's per-test setup and teardown.
class FilesIsam : public fixture::ScratchFolder {};

// Rows are id, name, amount, price text, delta and code; adding them as 3, 1, 4, 2 makes record
// order differ from ID order. "Alice" and "alice " collide on the no-case name key, ids 1 and 2
// leave the optional code empty, and each numeric column mixes signs so every key in
// KeysOrderByValue has its own order.
const std::vector<Person> kPeople = {
    {3, "carol", 1.5, "-1.25", -5, "c3"},
    {1, "Alice", -2.0, "0.50", 300, ""},
    {4, "bob", 100.25, "-10.00", 0, "b4"},
    {2, "alice ", 0.0, "3.00", -100, ""},
};

// ID and 500 bytes of any value: record images of every shape.
std::unique_ptr<FileDecl> Images() {
  // Record length is 4 for the LONG ID plus 500 for the STRING, 504 in all, which the image test
  // asserts; ID_Key is key 1, so a GET by key needs only the first four bytes of an image.
  return DeclBuilder("Images", "IMG")
      .Driver("ISAM")
      .Name(".\\data\\images.tps")
      .Attributes(kAttrCreate)
      .Field(Type::Long, "ID")
      .Field(Type::String, "BYTES", 500)
      .Key("ID_Key", {1}, kKeyPrimary)
      .Build();
}

// Raw SQL on a closed data file: `bind` binds the statement, `row` sees
// each result row.
void Sql(const std::string& path, const std::string& sql, const std::function<void(sqlite3_stmt*)>& bind,
         const std::function<void(sqlite3_stmt*)>& row = {}) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  sqlite3_stmt* st = nullptr;
  // Length -1 makes SQLite read the SQL up to its terminating NUL; on failure the stream shows
  // SQLite's own message.
  ASSERT_EQ(sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
  bind(st);
  int rc;
  // Steps until the statement stops yielding rows; with no `row` callback the statement is still
  // run to completion, which the UPDATE callers rely on.
  while ((rc = sqlite3_step(st)) == SQLITE_ROW)
    if (row) row(st);
  // Any result other than SQLITE_DONE here is a step error, reported with SQLite's message.
  EXPECT_EQ(rc, SQLITE_DONE) << sqlite3_errmsg(db);
  // The statement is finalized before the connection is closed, since sqlite3_close refuses a
  // connection that still has unfinalized statements.
  sqlite3_finalize(st);
  sqlite3_close(db);
}

// The length of each record's stored form, by record id.
std::map<int64_t, int> StoredLengths(const std::string& path) {
  std::map<int64_t, int> lengths;
  // Rows whose rec is not a blob are left out of the map; length() of a blob is its byte count.
  Sql(path, "SELECT id, length(rec) FROM d WHERE typeof(rec) = 'blob'", [](sqlite3_stmt*) {},
      [&](sqlite3_stmt* st) { lengths[sqlite3_column_int64(st, 0)] = sqlite3_column_int(st, 1); });
  return lengths;
}

std::string FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // Reads the whole file in binary so bytes compare exactly; a file that cannot be opened yields
  // an empty string.
  return {std::istreambuf_iterator<char>(in), {}};
}

}  // namespace

// The fixture inserts in the order 3, 1, 4, 2, so key 0 walks record order, key 1 walks ID order,
// and the false argument walks key 1 backwards.
TEST_F(FilesIsam, RecordsRoundTripThroughGetSetNextPreviousPutDelete) {
  auto f = fixture::Filled(kPeople);
  EXPECT_EQ(Records(*f), 4u);
  EXPECT_EQ(Scan(*f, 0), (std::vector<int32_t>{3, 1, 4, 2}));
  EXPECT_EQ(Scan(*f, 1), (std::vector<int32_t>{1, 2, 3, 4}));
  EXPECT_EQ(Scan(*f, 1, false), (std::vector<int32_t>{4, 3, 2, 1}));

  Fill(*f, {4, ""});
  Get(*f, 1);
  ASSERT_EQ(rt::ErrorCode(), 0);
  // NAME is a 12-byte STRING, so "bob" comes back padded with nine blanks.
  EXPECT_EQ(fixture::Name(*f), "bob         ");
  fixture::SetName(*f, "robert");
  Put(*f);
  ASSERT_EQ(rt::ErrorCode(), 0) << rt::ErrorText();
  // The position is taken after the PUT and reused below, once a failed GET has left the buffer
  // without a current record.
  std::string pos = Position(*f);

  Fill(*f, {9, ""});
  Get(*f, 1);
  EXPECT_EQ(rt::ErrorCode(), rt::kRecordNotFound);
  // Reading by position brings back the changed name even though the lookup of 9 found nothing.
  GetAtPosition(*f, pos);
  ASSERT_EQ(rt::ErrorCode(), 0);
  EXPECT_EQ(fixture::Name(*f), "robert      ");

  // SET from a value, then both directions from there.
  Fill(*f, {2, ""});
  // SET positions at the key value itself: NEXT after SET on 2 returns 2, and PREVIOUS after SET
  // on 3 returns 3, so both directions include a matching record.
  SetFromRecord(*f, 1);
  Next(*f);
  EXPECT_EQ(Id(*f), 2);
  Fill(*f, {3, ""});
  SetFromRecord(*f, 1);
  Previous(*f);
  EXPECT_EQ(Id(*f), 3);
  Previous(*f);
  EXPECT_EQ(Id(*f), 2);
  Delete(*f);
  ASSERT_EQ(rt::ErrorCode(), 0);
  Next(*f);  // the sequence goes on past the deleted record
  EXPECT_EQ(Id(*f), 3);
  Delete(*f);
  Delete(*f);
  // The second DELETE finds the current record, 3, already gone.
  EXPECT_EQ(rt::ErrorCode(), rt::kRecordNotAvailable);
  EXPECT_EQ(Scan(*f, 1), (std::vector<int32_t>{1, 4}));

  // REGET keeps the key sequence going from the record.
  Set(*f, 1);
  Next(*f);
  std::string first = Position(*f);
  Next(*f);
  // REGET on the position of 1 restarts the sequence there, so the following NEXT gives 4 again
  // instead of running past the end.
  Reget(*f, first);
  Next(*f);
  EXPECT_EQ(Id(*f), 4);
  Close(*f);
  EXPECT_FALSE(IsOpen(*f));
  // With the file closed, a sequential read fails with kFileNotOpen.
  Next(*f);
  EXPECT_EQ(rt::ErrorCode(), rt::kFileNotOpen);
}

// Files made before the keys' columns came first hold the image before
// them: they read, change and rebuild their keys the same.
TEST_F(FilesIsam, AFileWithItsImageBeforeItsKeysReadsAndWritesTheSame) {
  Close(*fixture::Filled(kPeople));
  // Index definitions are saved first because DROP TABLE removes the indexes of d; the NOT NULL
  // test skips automatic indexes, which have no SQL.
  std::string indexes;
  Sql("data/people.tps", "SELECT sql FROM sqlite_master WHERE type = 'index' AND tbl_name = 'd' AND sql IS NOT NULL",
      [](sqlite3_stmt*) {},
      [&](sqlite3_stmt* st) { indexes += reinterpret_cast<const char*>(sqlite3_column_text(st, 0)) + std::string(";"); });
  ASSERT_FALSE(indexes.empty());
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open("data/people.tps", &db), SQLITE_OK);
  // The swap runs as one transaction: a copy of d whose rec column comes before the six key
  // columns and the memo column, renamed back to d, with the saved indexes made again.
  ASSERT_EQ(sqlite3_exec(db,
                         ("BEGIN; CREATE TABLE old (id INTEGER PRIMARY KEY, ver INTEGER NOT NULL, rec BLOB NOT NULL, "
                          "k1 BLOB, k2 BLOB, k3 BLOB, k4 BLOB, k5 BLOB, k6 BLOB, m1 BLOB); "
                          "INSERT INTO old SELECT id, ver, rec, k1, k2, k3, k4, k5, k6, m1 FROM d; DROP TABLE d; "
                          "ALTER TABLE old RENAME TO d; " + indexes + " COMMIT;")
                             .c_str(),
                         nullptr, nullptr, nullptr),
            SQLITE_OK)
      << sqlite3_errmsg(db);
  sqlite3_close(db);
  auto f = fixture::People();
  Open(*f, kReadWrite | kDenyAll);
  ASSERT_EQ(rt::ErrorCode(), 0) << rt::ErrorText();
  // The old layout opens with no error and key 2 still sorts names without case: Alice, alice,
  // bob, carol.
  EXPECT_EQ(Scan(*f, 2), (std::vector<int32_t>{1, 2, 4, 3}));
  Fill(*f, {4, ""});
  Get(*f, 1);
  ASSERT_EQ(rt::ErrorCode(), 0) << rt::ErrorText();
  fixture::SetName(*f, "aaron");
  f->Memos()[0].data = Bytes{1, 2, 3};
  Put(*f);
  ASSERT_EQ(rt::ErrorCode(), 0) << rt::ErrorText();
  // With SYNC off, the appended record goes in through a STREAM batch that FLUSH ends.
  Send(*f, "SYNC=off");
  Stream(*f);
  Fill(*f, {7, "zed"});
  Append(*f);
  Flush(*f);
  ASSERT_EQ(rt::ErrorCode(), 0) << rt::ErrorText();
  // Worked order after BUILD: key 2 puts aaron (4) first, then Alice, alice, carol, and zed (7)
  // last.
  Build(*f);
  ASSERT_EQ(rt::ErrorCode(), 0) << rt::ErrorText();
  EXPECT_EQ(Scan(*f, 2), (std::vector<int32_t>{4, 1, 2, 3, 7}));
  Fill(*f, {4, ""});
  Get(*f, 1);
  ASSERT_EQ(rt::ErrorCode(), 0) << rt::ErrorText();
  EXPECT_EQ(fixture::Name(*f), "aaron       ");
  // The memo written through PUT survives in the old layout.
  EXPECT_EQ(f->Memos()[0].data, (Bytes{1, 2, 3}));
  Close(*f);
  ASSERT_EQ(rt::ErrorCode(), 0) << rt::ErrorText();
}

TEST_F(FilesIsam, ScansSeeChangesMadeMeanwhileByAnotherInstance) {
  std::vector<Person> ten;
  for (int i = 1; i <= 10; ++i) ten.push_back({i, "n"});
  // a and b are separate instances on one file; a reads IDs 1 to 4 by key before b changes
  // anything.
  auto a = fixture::Filled(ten);
  auto b = fixture::People();
  Open(*b);
  Set(*a, 1);
  for (int want = 1; want <= 4; ++want) {
    Next(*a);
    ASSERT_EQ(Id(*a), want);
  }
  Fill(*b, {5, ""});
  Get(*b, 1);
  Delete(*b);
  Fill(*b, {6, ""});
  Get(*b, 1);
  fixture::SetName(*b, "renamed");
  Put(*b);
  // NEXT on a skips 5, which b deleted, and shows 6 with b's new name, so a does not hand back
  // rows it read before b's changes.
  Next(*a);
  EXPECT_EQ(Id(*a), 6);
  EXPECT_EQ(fixture::Name(*a), "renamed     ");
  // Going back from 6, PREVIOUS lands on 4 because 5 is gone.
  Previous(*a);  // turning round reads afresh too
  EXPECT_EQ(Id(*a), 4);
}

TEST_F(FilesIsam, KeysOrderByValue) {
  auto f = fixture::Filled(kPeople);
  struct Case { int key; std::vector<int32_t> order; const char* what; };
  // Worked order for key 4 (PRICE): -10.00 (id 4), -1.25 (3), 0.50 (1), 3.00 (2), giving
  // {4,3,1,2}; key 3 runs AMOUNT downward from 100.25 (4) to -2.0 (1).
  const Case cases[] = {
      {2, {1, 2, 4, 3}, "no-case text, trailing blanks ignored"},
      {3, {4, 3, 2, 1}, "descending REAL"},
      {4, {4, 3, 1, 2}, "DECIMAL with negatives"},
      {5, {2, 3, 4, 1}, "signed SHORT"},
      {6, {4, 3}, "optional key leaves empty entries out"},
  };
  for (const Case& c : cases) EXPECT_EQ(Scan(*f, c.key), c.order) << c.what;

  // No-case exact GET, ignoring the trailing blanks of the buffer.
  Fill(*f, {0, "ALICE"});
  // "ALICE" matches both "Alice" and "alice " under the no-case key.
  Get(*f, 2);
  ASSERT_EQ(rt::ErrorCode(), 0);
  EXPECT_EQ(Id(*f), 1);  // the first of the duplicates
  Next(*f);  // GET leaves the sequence where it was (at its end)
  EXPECT_EQ(rt::ErrorCode(), rt::kRecordNotAvailable);
}

TEST_F(FilesIsam, UniqueKeysRefuseDuplicates) {
  auto f = fixture::Filled(kPeople);
  Fill(*f, {1, "again"});
  // Duplicate tests the buffer against the unique keys without writing; ID 1 is taken.
  EXPECT_TRUE(Duplicate(*f));
  Add(*f);
  EXPECT_EQ(rt::ErrorCode(), rt::kDuplicateKey);
  Fill(*f, {7, "x", 0, "0", 0, "c3"});  // optional unique key, taken value
  Add(*f);
  EXPECT_EQ(rt::ErrorCode(), rt::kDuplicateKey);
  Fill(*f, {9, "z", 0, "0", 0, "c3 "});  // trailing blanks do not count
  Add(*f);
  EXPECT_EQ(rt::ErrorCode(), rt::kDuplicateKey);
  Fill(*f, {8, "y"});  // empty optional values never clash
  Add(*f);
  EXPECT_EQ(rt::ErrorCode(), 0);
  EXPECT_FALSE(Duplicate(*f));  // the record itself is no duplicate
  Fill(*f, {3, ""});
  Get(*f, 1);
  int32_t taken = 4;
  // The ID of record 3 is overwritten in the buffer with 4, so the PUT would move it onto a
  // primary key that is taken.
  std::memcpy(f->Record() + f->Fields()[0].offset, &taken, 4);
  Put(*f);
  EXPECT_EQ(rt::ErrorCode(), rt::kDuplicateKey);
  // The refused PUT leaves record 3 as it was: five records, with 8 the only addition.
  EXPECT_EQ(Records(*f), 5u);
  EXPECT_EQ(Scan(*f, 1), (std::vector<int32_t>{1, 2, 3, 4, 8}));
}

TEST_F(FilesIsam, PutRefusesARecordChangedOrDeletedByAnotherInstance) {
  auto a = fixture::Filled(kPeople);
  auto b = fixture::People();
  Open(*b);
  // Both instances read record 1, so each holds the same version of it.
  for (FileDecl* f : {a.get(), b.get()}) {
    Fill(*f, {1, ""});
    Get(*f, 1);
  }
  fixture::SetName(*b, "changed");
  Put(*b);
  ASSERT_EQ(rt::ErrorCode(), 0);
  fixture::SetName(*a, "mine");
  // b changed the record after a read it, so a's PUT is refused until a reads again.
  Put(*a);
  EXPECT_EQ(rt::ErrorCode(), rt::kRecordChangedByOther);
  Get(*a, 1);  // read again, then it goes through
  Put(*a);
  EXPECT_EQ(rt::ErrorCode(), 0);
  Delete(*b);  // b's copy is stale, but DELETE is not change-checked
  // After b's delete, a's buffer matches no stored record, so PUT is refused again.
  Put(*a);
  EXPECT_EQ(rt::ErrorCode(), rt::kRecordChangedByOther);
}

TEST_F(FilesIsam, BlobsReadAndWriteAtOffsets) {
  auto f = fixture::Filled({});
  Fill(*f, {1, "blob"});
  BlobWrite(*f, 0, 0, {'h', 'e', 'l', 'l', 'o'});
  // The second write starts at 10, past the current end at 5, giving a size of 13 with bytes 5 to
  // 9 set to zero.
  BlobWrite(*f, 0, 10, {'x', 'y', 'z'});
  EXPECT_EQ(BlobSize(*f, 0), 13u);
  Add(*f);
  // Clearing the buffer's memo shows that the GET below reloads it from the file.
  f->Memos()[0].data.clear();
  Fill(*f, {1, ""});
  Get(*f, 1);
  ASSERT_EQ(BlobSize(*f, 0), 13u);
  // Reads stop at the memo's end: asking for 100 bytes from offset 10 yields 3.
  EXPECT_EQ(BlobRead(*f, 0, 10, 100), (std::vector<uint8_t>{'x', 'y', 'z'}));
  EXPECT_EQ(BlobRead(*f, 0, 5, 2), (std::vector<uint8_t>{0, 0}));
  // Shrinking to 2 and writing back keeps only "he".
  BlobSetSize(*f, 0, 2);
  Put(*f);
  Get(*f, 1);
  EXPECT_EQ(BlobRead(*f, 0, 0, 100), (std::vector<uint8_t>{'h', 'e'}));
  // The People declaration has one memo, so memo 3 does not exist.
  BlobSize(*f, 3);
  EXPECT_EQ(rt::ErrorCode(), rt::kDriverError);
}

// "NOMEMO" leaves the memos out of the next sequential read; such a
// record cannot be written back (its memos would be lost), a full read can.
TEST_F(FilesIsam, NoMemoReadsLeaveTheMemosOutAndCannotBeWrittenBack) {
  auto f = fixture::Filled({});
  for (int id : {1, 2, 3}) {
    Fill(*f, {id, "blob"});
    // Each memo is 100 copies of 'a' plus the id, so record 1 holds 'b'.
    BlobWrite(*f, 0, 0, std::vector<uint8_t>(100, static_cast<uint8_t>('a' + id)));
    Add(*f);
  }
  Set(*f, 1);
  // The command applies to the following NEXT only.
  Send(*f, "NOMEMO");
  Next(*f);
  ASSERT_EQ(rt::ErrorCode(), 0);
  EXPECT_EQ(Id(*f), 1);
  EXPECT_EQ(BlobSize(*f, 0), 0u);
  // The position is kept to fetch the full record again below.
  const std::string position = Position(*f);
  Put(*f);
  EXPECT_EQ(rt::ErrorCode(), rt::kRecordNotAvailable);
  // the next read without the command has its memos, also from read-ahead
  Next(*f);
  EXPECT_EQ(Id(*f), 2);
  EXPECT_EQ(BlobSize(*f, 0), 100u);
  // REGET reads the whole record, memo included, so this buffer may be written back.
  Reget(*f, position);
  EXPECT_EQ(BlobRead(*f, 0, 0, 1), (std::vector<uint8_t>{'b'}));
  Put(*f);
  EXPECT_EQ(rt::ErrorCode(), 0);
  Set(*f, 1);
  Next(*f);
  // The PUT after REGET kept record 1's 100-byte memo.
  EXPECT_EQ(BlobSize(*f, 0), 100u);
}

TEST_F(FilesIsam, StructureCheckOnOpen) {
  // The returned instance is discarded; only the file it filled is used.
  fixture::Filled(kPeople);
  // The same file under a second prefix, with other pictures and key
  // external names, opens and shares the records.
  auto alias = DeclBuilder("Alias", "ALI").Driver("ISAM").Name(".\\data\\people.tps")
                   .Field(Type::Long, "ID").Picture("@n9")
                   .Field(Type::String, "NAME", 12)
                   .Field(Type::Real, "AMOUNT")
                   .Field(Type::Decimal, "PRICE", 7, 2)
                   .Field(Type::Short, "DELTA")
                   .Field(Type::CString, "CODE", 6)
                   .Key("ID_Key", {1}, kKeyPrimary, "PK")
                   .Key("Name_Key", {2}, kKeyDup | kKeyNoCase)
                   .Key("Amount_Key", {-3}, kKeyDup)
                   .Key("Price_Key", {4}, kKeyDup)
                   .Key("Delta_Key", {5}, kKeyDup)
                   .Key("Code_Key", {6}, kKeyOpt)
                   .Memo("DATA", kMemoBinary, 0)
                   .Build();
  // The prefix ALI, the @n9 picture and the external key name PK differ from the stored
  // declaration, yet the check passes and a read-only open sees all four records.
  Open(*alias, kReadOnly | kDenyNone);
  ASSERT_EQ(rt::ErrorCode(), 0) << rt::ErrorText();
  EXPECT_EQ(Records(*alias), 4u);
  Close(*alias);

  auto changed = DeclBuilder("People", "PEO").Driver("ISAM").Name(".\\data\\people.tps")
                     .Field(Type::Long, "ID").Field(Type::String, "NAME", 13).Build();
  Open(*changed);
  // NAME widened from 12 to 13 bytes is refused, and the failed OPEN leaves the instance closed.
  EXPECT_EQ(rt::ErrorCode(), rt::kInvalidRecordDeclaration);
  EXPECT_FALSE(IsOpen(*changed));
  auto otherKey = fixture::People();
  otherKey->Keys()[1].attrib = kKeyDup;  // no longer case-insensitive
  // A change of key attributes alone is refused too.
  Open(*otherKey);
  EXPECT_EQ(rt::ErrorCode(), rt::kInvalidRecordDeclaration);
}

// Each change of structure alone, with the same record length, is refused
// with 47; the unchanged declaration opens.
TEST_F(FilesIsam, StructureCheckCoversMemosOffsetsDimensionsAndOver) {
  enum Change { kNone, kMemoKind, kMemoSize, kDims, kOverTarget, kOverMoved };
  // decl builds the same 4-byte fields A, B and C and a FLAGS array, varying one thing per Change:
  // kOverTarget lays C over B, kOverMoved lays B rather than C over A, kDims shapes the four flags
  // as 2 by 2, and the memo cases change its kind or size.
  auto decl = [](Change c) {
    DeclBuilder b("Shape", "SHP");
    b.Driver("ISAM").Name(".\\data\\shape.tps").Field(Type::String, "A", 4);
    if (c == kOverMoved) {
      b.Field(Type::String, "B", 4).Over("SHP:A").Field(Type::String, "C", 4);
    } else {
      b.Field(Type::String, "B", 4).Field(Type::String, "C", 4)
          .Over(c == kOverTarget ? "SHP:B" : "SHP:A");
    }
    b.Field(Type::Byte, "FLAGS").Dim(c == kDims ? std::vector<uint32_t>{2, 2}
                                                : std::vector<uint32_t>{4});
    b.Memo("NOTE", c == kMemoKind ? kMemoText : kMemoBinary, c == kMemoSize ? 100 : 0);
    return b.Build();
  };
  // The file is created from the unchanged declaration, and every case is compared against it.
  auto stored = decl(kNone);
  Create(*stored);
  ASSERT_EQ(rt::ErrorCode(), 0);
  struct Case {
    Change change;
    int expected;
  } cases[] = {{kNone, 0},
               {kMemoKind, rt::kInvalidRecordDeclaration},
               {kMemoSize, rt::kInvalidRecordDeclaration},
               {kDims, rt::kInvalidRecordDeclaration},
               {kOverTarget, rt::kInvalidRecordDeclaration},
               {kOverMoved, rt::kInvalidRecordDeclaration}};
  for (const Case& c : cases) {
    auto f = decl(c.change);
    // Equal lengths make sure a refusal comes from the structure check and not from the record
    // length.
    ASSERT_EQ(f->RecordLength(), stored->RecordLength()) << c.change;
    Open(*f);
    EXPECT_EQ(rt::ErrorCode(), c.expected) << c.change;
    // Closing an accepted case lets the next declaration open the file.
    if (IsOpen(*f)) Close(*f);
  }
}

TEST_F(FilesIsam, ForeignOrDamagedFilesGive36AndStayUntouched) {
  {
    // Plain text that is no database at all.
    std::ofstream("data/people.tps") << "ID,NAME\n1,\"x\"\n";
  }
  auto f = fixture::People();
  Open(*f);
  EXPECT_EQ(rt::ErrorCode(), rt::kInvalidDataFile);
  // The failed OPEN writes nothing: the bytes are unchanged and no WAL or lock file is left beside
  // it.
  EXPECT_EQ(FileBytes("data/people.tps"), "ID,NAME\n1,\"x\"\n");
  EXPECT_FALSE(std::filesystem::exists("data/people.tps-wal"));
  EXPECT_FALSE(std::filesystem::exists("data/people.tps.lck"));

  // SQLite databases that are not ours, in either journal mode.
  for (const char* mode : {"WAL", "DELETE"}) {
    std::filesystem::remove("data/people.tps");
    sqlite3* db = nullptr;
    // journal_mode=WAL is recorded in the database file itself, so the two passes leave files in
    // different modes.
    sqlite3_open("data/people.tps", &db);
    std::string sql = std::string("PRAGMA journal_mode=") + mode +
                      "; CREATE TABLE other (x); INSERT INTO other VALUES (1);";
    sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr);
    sqlite3_close(db);
    std::string before = FileBytes("data/people.tps");
    Open(*f);
    EXPECT_EQ(rt::ErrorCode(), rt::kInvalidDataFile) << mode;
    EXPECT_EQ(FileBytes("data/people.tps"), before) << mode;
  }

  // A truncated database.
  std::filesystem::remove("data/people.tps");
  {
    std::vector<Person> many;
    // 300 records with 12-letter names make a file big enough to cut in the middle.
    for (int i = 1; i <= 300; ++i) many.push_back({i, std::string(12, 'a' + i % 26)});
    auto g = fixture::Filled(many);
    Close(*g);
  }
  std::string whole = FileBytes("data/people.tps");
  ASSERT_GT(whole.size(), 8192u);
  // Half the file is cut off; OPEN must refuse it and leave the shortened bytes as they are.
  std::filesystem::resize_file("data/people.tps", whole.size() / 2);
  Open(*f);
  EXPECT_EQ(rt::ErrorCode(), rt::kInvalidDataFile);
  EXPECT_EQ(FileBytes("data/people.tps"), whole.substr(0, whole.size() / 2));

  // Missing file (the CREATE attribute does not make OPEN create it).
  std::filesystem::remove("data/people.tps");
  Open(*f);
  EXPECT_EQ(rt::ErrorCode(), rt::kFileNotFound);
  // The failed OPEN does not create the file.
  EXPECT_FALSE(std::filesystem::exists("data/people.tps"));
}

TEST_F(FilesIsam, TablesOfOneFile) {
  // Both names point into multi.tps; !first and !second are kept as separate tables there.
  auto a = fixture::People("A", ".\\data\\multi.tps\\!first");
  Create(*a);
  ASSERT_EQ(rt::ErrorCode(), 0) << rt::ErrorText();
  auto b = fixture::People("B", ".\\data\\multi.tps\\!second");
  Open(*b);
  // The file exists after A's CREATE, but B's table does not.
  EXPECT_EQ(rt::ErrorCode(), rt::kFileNotFound);
  Create(*b);
  ASSERT_EQ(rt::ErrorCode(), 0);
  Open(*a);
  Open(*b);
  ASSERT_EQ(rt::ErrorCode(), 0);
  Fill(*a, {1, "in a"});
  Add(*a);
  EXPECT_EQ(Records(*a), 1u);
  // A record added through A is not seen through B.
  EXPECT_EQ(Records(*b), 0u);
  Close(*a);
  Close(*b);
  Create(*b);  // replaces the table alone
  Open(*a);
  // A's record survives B's second CREATE.
  EXPECT_EQ(Records(*a), 1u);
}

TEST_F(FilesIsam, AccessModesAcrossThreads) {
  // The file is closed so each case starts with no instance holding it.
  Close(*fixture::Filled({{1, "x"}}));
  struct Case { uint32_t first, second; int expected; };
  // Worked cases: ReadWrite|DenyWrite then ReadOnly|DenyNone succeeds, since the second only
  // reads; ReadWrite|DenyNone then ReadWrite|DenyWrite is refused, since the second would deny the
  // writing the first already has.
  const Case cases[] = {
      {kReadWrite | kDenyAll, kReadOnly | kDenyNone, rt::kAccessDenied},
      {kReadOnly | kDenyNone, kReadWrite | kDenyAll, rt::kAccessDenied},
      {kReadWrite | kDenyWrite, kReadWrite | kDenyNone, rt::kAccessDenied},
      {kReadWrite | kDenyWrite, kReadOnly | kDenyNone, 0},
      {kReadWrite | kDenyNone, kReadWrite | kDenyWrite, rt::kAccessDenied},
      {kReadOnly | kDenyWrite, kReadOnly | kDenyWrite, 0},
      {kReadWrite | kDenyNone, kReadWrite | kDenyNone, 0},
  };
  for (const Case& c : cases) {
    auto one = fixture::People(), two = fixture::People();
    Open(*one, c.first);
    ASSERT_EQ(rt::ErrorCode(), 0);
    int got = -1;
    // The second OPEN runs on its own thread and is joined before got is read; that thread closes
    // its instance so nothing carries into the next case.
    std::thread([&] {
      Open(*two, c.second);
      got = rt::ErrorCode();
      if (IsOpen(*two)) Close(*two);
    }).join();
    // std::hex prints the mode flags in hex in the failure message.
    EXPECT_EQ(got, c.expected) << std::hex << c.first << " then " << c.second;
    Close(*one);
  }
  // Read-only instances refuse writes; a second OPEN of an instance gives 52.
  auto ro = fixture::People();
  Open(*ro, kReadOnly | kDenyNone);
  Fill(*ro, {5, "no"});
  Add(*ro);
  // A read-only instance refuses ADD.
  EXPECT_EQ(rt::ErrorCode(), rt::kAccessDenied);
  Open(*ro, kReadOnly | kDenyNone);
  EXPECT_EQ(rt::ErrorCode(), rt::kFileAlreadyOpen);
  EXPECT_TRUE(IsOpen(*ro));
}

TEST_F(FilesIsam, AppendLeavesKeysStaleUntilBuild) {
  // One record goes in by ADD, then two by APPEND, which leaves the keys stale.
  auto f = fixture::Filled({{5, "e"}});
  for (int id : {3, 1}) {
    Fill(*f, {id, "appended"});
    Append(*f);
    ASSERT_EQ(rt::ErrorCode(), 0);
  }
  Set(*f, 1);
  // Keyed access is refused while the keys are stale.
  EXPECT_EQ(rt::ErrorCode(), rt::kKeysMustBeRebuilt);
  Close(*f);
  Open(*f);
  // The stale state is kept in the file: reopening reports it yet leaves the file open.
  EXPECT_EQ(rt::ErrorCode(), rt::kKeysMustBeRebuilt);
  ASSERT_TRUE(IsOpen(*f));
  Set(*f, 1);
  EXPECT_EQ(rt::ErrorCode(), rt::kKeysMustBeRebuilt);
  // Record order works without keys: 5, then the appended 3 and 1.
  EXPECT_EQ(Scan(*f, 0), (std::vector<int32_t>{5, 3, 1}));
  // FULLBUILD=on replies with an empty string.
  EXPECT_EQ(Send(*f, "FULLBUILD=on"), "");
  Build(*f);
  ASSERT_EQ(rt::ErrorCode(), 0) << rt::ErrorText();
  EXPECT_EQ(Scan(*f, 1), (std::vector<int32_t>{1, 3, 5}));
  Close(*f);
  Open(*f);
  // After BUILD the reopen reports no error.
  EXPECT_EQ(rt::ErrorCode(), 0);

  // A BUILD that meets duplicates of a unique key fails and keeps 46.
  Fill(*f, {1, "twin"});
  Append(*f);
  Build(*f);
  // The appended twin of ID 1 makes the rebuild fail, and keyed access stays refused.
  EXPECT_EQ(rt::ErrorCode(), rt::kDuplicateKey);
  Set(*f, 1);
  EXPECT_EQ(rt::ErrorCode(), rt::kKeysMustBeRebuilt);
}

// Appended records carry their key values, so a BUILD without FULLBUILD
// makes the indexes from them; a record changed while the keys were stale
// is encoded again.
TEST_F(FilesIsam, BuildAfterAppendUsesTheAppendedKeysAndReencodesChangedRecords) {
  auto f = fixture::Filled({{5, "e"}});
  for (int id : {3, 1, 4}) {
    Fill(*f, {id, "appended"});
    Append(*f);
    ASSERT_EQ(rt::ErrorCode(), 0);
  }
  // Record order is 5, 3, 1, 4, so the second NEXT lands on 3.
  Set(*f, 0);
  Next(*f);
  Next(*f);  // record 3
  Fill(*f, {2, "changed"});
  // 3 is changed to 2 while the keys are stale; BUILD must index 2, not the 3 that was appended.
  Put(*f);
  ASSERT_EQ(rt::ErrorCode(), 0) << rt::ErrorText();
  Build(*f);
  ASSERT_EQ(rt::ErrorCode(), 0) << rt::ErrorText();
  // Worked: appended 1 and 4, the untouched 5, and 2 from the changed record.
  EXPECT_EQ(Scan(*f, 1), (std::vector<int32_t>{1, 2, 4, 5}));
  Fill(*f, {4, ""});
  Get(*f, 1);
  EXPECT_EQ(rt::ErrorCode(), 0);
  // The keys hold again: a duplicate is refused at once.
  Fill(*f, {4, "twin"});
  Add(*f);
  EXPECT_EQ(rt::ErrorCode(), rt::kDuplicateKey);
}

// A file rebuilt from another (SYNC=off, held alone) is written without
// its WAL: its batches still roll back, a record changed while the keys
// are stale is encoded again by BUILD, and after CLOSE it is an ordinary
// file that any instance opens.
TEST_F(FilesIsam, FileRebuiltWithoutSyncRollsBackBuildsAndReopens) {
  Close(*fixture::Filled({{9, "old"}}));
  auto f = fixture::People();
  // DenyAll gives this instance the file alone before SYNC is turned off.
  Open(*f, kReadWrite | kDenyAll);
  ASSERT_EQ(rt::ErrorCode(), 0) << rt::ErrorText();
  Send(*f, "SYNC=off");
  Logout(2, {f.get()});
  Fill(*f, {7, "gone"});
  Append(*f);
  ASSERT_EQ(rt::ErrorCode(), 0) << rt::ErrorText();
  Rollback();
  // The append inside the first transaction is rolled back, leaving only record 9.
  EXPECT_EQ(Records(*f), 1u);
  Logout(2, {f.get()});
  for (int id : {3, 1, 4}) {
    Fill(*f, {id, "appended"});
    Append(*f);
    ASSERT_EQ(rt::ErrorCode(), 0) << rt::ErrorText();
  }
  // Record order is 9, 3, 1, 4, so the second NEXT is 3, which becomes 5.
  Set(*f, 0);
  Next(*f);
  Next(*f);  // record 3
  Fill(*f, {5, "changed"});
  Put(*f);
  ASSERT_EQ(rt::ErrorCode(), 0) << rt::ErrorText();
  Send(*f, "SYNC=on");  // inside the batch: holds from its end
  Commit();
  ASSERT_EQ(rt::ErrorCode(), 0) << rt::ErrorText();
  Build(*f);
  ASSERT_EQ(rt::ErrorCode(), 0) << rt::ErrorText();
  Close(*f);
  ASSERT_EQ(rt::ErrorCode(), 0) << rt::ErrorText();
  // After CLOSE no rollback journal is left beside the file.
  EXPECT_FALSE(std::filesystem::exists("data/people.tps-journal"));
  auto g = fixture::People();
  // A default-mode instance opens it; key 1 shows 1, 4, 5 and 9, with 3 gone.
  Open(*g);
  ASSERT_EQ(rt::ErrorCode(), 0) << rt::ErrorText();
  EXPECT_EQ(Scan(*g, 1), (std::vector<int32_t>{1, 4, 5, 9}));
  Fill(*g, {4, "twin"});
  Add(*g);
  EXPECT_EQ(rt::ErrorCode(), rt::kDuplicateKey);
}

// Records appended to a file rebuilt without sync go in several at a
// time. Whatever their number and however the batch ends, every other
// operation sees each record appended before it, with its memo, and the
// batch keeps them all or, rolled back, none.
TEST_F(FilesIsam, RecordsAppendedWithoutSyncAreThereForEveryOperation) {
  // Ids divisible by 3 get an empty memo; the others get id*37 bytes of the id, so id 2 has 74
  // bytes of 2.
  auto memo = [](int id) { return id % 3 ? Bytes(static_cast<size_t>(id) * 37, static_cast<uint8_t>(id)) : Bytes(); };
  // Each count runs twice, once in a LOGOUT transaction and once in a STREAM batch.
  for (int n : {1, 63, 64, 65, 130}) {
    for (bool logout : {false, true}) {
      SCOPED_TRACE(std::to_string(n) + (logout ? " LOGOUT" : " STREAM"));
      std::filesystem::remove("data/people.tps");
      // Each pass starts from a fresh file holding only record 1000.
      Close(*fixture::Filled({{1000, "before"}}));
      auto f = fixture::People();
      Open(*f, kReadWrite | kDenyAll);
      ASSERT_EQ(rt::ErrorCode(), 0) << rt::ErrorText();
      Send(*f, "SYNC=off");
      std::vector<int32_t> order{1000};
      for (int i = 1; i <= n; ++i) {
        // The batch begins just before the first append.
        if (i == 1) logout ? Logout(2, {f.get()}) : Stream(*f);
        Fill(*f, {i, "appended"});
        f->Memos()[0].data = memo(i);
        Append(*f);
        ASSERT_EQ(rt::ErrorCode(), 0) << i << " " << rt::ErrorText();
        order.push_back(i);
        // The checks run once, mid-batch, at n/2+1: for n = 65 that is 33, with 34 records
        // counting 1000.
        if (i != n / 2 + 1) continue;
        const std::string at = Position(*f);
        EXPECT_EQ(Records(*f), static_cast<uint32_t>(i + 1));
        EXPECT_EQ(fixture::Scan(*f, 0), order);
        // REGET returns the record just appended, memo included, before the batch has ended.
        Reget(*f, at);
        ASSERT_EQ(rt::ErrorCode(), 0) << rt::ErrorText();
        EXPECT_EQ(Id(*f), i);
        EXPECT_EQ(f->Memos()[0].data, memo(i));
      }
      // The batch ends by COMMIT for LOGOUT and by FLUSH for STREAM.
      logout ? Commit() : Flush(*f);
      ASSERT_EQ(rt::ErrorCode(), 0) << rt::ErrorText();
      Logout(2, {f.get()});
      // Seventy more appends in a transaction that is rolled back; none may survive.
      for (int i = n + 1; i <= n + 70; ++i) {
        Fill(*f, {i, "rolled back"});
        Append(*f);
      }
      Rollback();
      // BUILD makes the keys valid so g can GET by key.
      Build(*f);
      ASSERT_EQ(rt::ErrorCode(), 0) << rt::ErrorText();
      Close(*f);
      ASSERT_EQ(rt::ErrorCode(), 0) << rt::ErrorText();
      auto g = fixture::People();
      Open(*g);
      ASSERT_EQ(rt::ErrorCode(), 0) << rt::ErrorText();
      // The scan shows 1000, then 1 to n, and nothing from the rolled-back transaction.
      EXPECT_EQ(fixture::Scan(*g, 0), order);
      for (int i = 1; i <= n; ++i) {
        Fill(*g, {i, ""});
        Get(*g, 1);
        ASSERT_EQ(rt::ErrorCode(), 0) << i << " " << rt::ErrorText();
        ASSERT_EQ(g->Memos()[0].data, memo(i)) << i;
      }
      Close(*g);
    }
  }
}

TEST_F(FilesIsam, StreamIsOneBatchVisibleAtFlush) {
  auto f = fixture::Filled({});
  auto other = fixture::People();
  Open(*other);
  Stream(*f);
  for (int i = 1; i <= 50; ++i) {
    Fill(*f, {i, "s"});
    Add(*f);
  }
  ASSERT_EQ(rt::ErrorCode(), 0);
  // Adds inside the STREAM batch stay hidden from another instance until FLUSH.
  EXPECT_EQ(Records(*other), 0u);
  Flush(*f);
  EXPECT_EQ(rt::ErrorCode(), 0);
  EXPECT_EQ(Records(*other), 50u);
  Stream(*f);
  Fill(*f, {51, "s"});
  Add(*f);
  Close(*f);  // CLOSE ends the batch like FLUSH
  EXPECT_EQ(Records(*other), 51u);
}

TEST_F(FilesIsam, LogoutCommitsOrRollsBackEveryFile) {
  auto a = fixture::Filled({});
  auto b = fixture::People("B", ".\\data\\second.tps");
  Create(*b);
  Open(*b);
  // One transaction covers both files.
  Logout(2, {a.get(), b.get()});
  ASSERT_EQ(rt::ErrorCode(), 0) << rt::ErrorText();
  Logout(2, {a.get()});
  EXPECT_EQ(rt::ErrorCode(), rt::kAccessDenied);  // one at a time per thread
  for (FileDecl* f : {a.get(), b.get()}) {
    Fill(*f, {1, "t"});
    Add(*f);
  }
  // The rollback undoes the adds in both files.
  Rollback();
  EXPECT_EQ(Records(*a) + Records(*b), 0u);
  Logout(2, {a.get(), b.get()});
  for (FileDecl* f : {a.get(), b.get()}) {
    Fill(*f, {2, "t"});
    Add(*f);
  }
  Commit();
  EXPECT_EQ(rt::ErrorCode(), 0);
  auto c = fixture::People();
  Open(*c);
  // c opens people.tps, a's file, so it sees only a's committed record 2.
  EXPECT_EQ(Records(*c), 1u);
  // A file another instance holds in a transaction waits, then gives 5.
  Logout(1, {a.get()});
  // c tries to add while a holds the file in a transaction.
  Fill(*c, {3, "t"});
  Send(*c, "Recover=1");
  Add(*c);
  EXPECT_EQ(rt::ErrorCode(), rt::kAccessDenied);
  // This ends a's transaction, freeing the file.
  Commit();
}

TEST_F(FilesIsam, CopyRenameRemoveAndCreate) {
  auto f = fixture::Filled(kPeople);
  Copy(*f, ".\\data\\copy.tps");
  EXPECT_EQ(rt::ErrorCode(), rt::kAccessDenied);  // open in this process
  Rename(*f, ".\\data\\moved.tps");
  EXPECT_EQ(rt::ErrorCode(), rt::kAccessDenied);
  Close(*f);
  { std::ofstream("data/taken.tps") << "x"; }
  // A target that exists already is refused for COPY and RENAME and is left as it was.
  Copy(*f, ".\\data\\taken.tps");
  EXPECT_EQ(rt::ErrorCode(), rt::kAccessDenied);
  Rename(*f, ".\\data\\taken.tps");
  EXPECT_EQ(rt::ErrorCode(), rt::kAccessDenied);
  EXPECT_EQ(FileBytes("data/taken.tps"), "x");

  Copy(*f, ".\\data\\copy.tps");
  ASSERT_EQ(rt::ErrorCode(), 0);
  Rename(*f, ".\\data\\moved.tps");
  ASSERT_EQ(rt::ErrorCode(), 0);
  Open(*f);
  // RENAME moved the file away from its declared name.
  EXPECT_EQ(rt::ErrorCode(), rt::kFileNotFound);
  for (const char* name : {".\\data\\copy.tps", ".\\data\\moved.tps"}) {
    auto g = fixture::People("PEO", name);
    Open(*g);
    ASSERT_EQ(rt::ErrorCode(), 0) << name;
    EXPECT_EQ(Records(*g), 4u);
    Close(*g);
    Create(*g);  // replaces the file
    Open(*g);
    EXPECT_EQ(Records(*g), 0u);
    Close(*g);
    Remove(*g);
    EXPECT_EQ(rt::ErrorCode(), 0);
    // HostPath turns the declared name into the path on disk.
    EXPECT_FALSE(std::filesystem::exists(HostPath(name)));
  }
}

TEST_F(FilesIsam, CommandsPropertiesAndTheOpenHook) {
  auto f = fixture::Filled({{1, "p"}});
  // A command with = sets a value and replies empty; the bare name reads the value back.
  EXPECT_EQ(Send(*f, "Recover=3"), "");
  EXPECT_EQ(Send(*f, "Recover"), "3");
  // An unknown command replies empty and sets no error.
  EXPECT_EQ(Send(*f, "SomethingElse=1"), "");
  EXPECT_EQ(rt::ErrorCode(), 0);
  EXPECT_EQ(GetProperty(*f, Prop::Driver), "ISAM");
  EXPECT_EQ(GetProperty(*f, Prop::Name), ".\\data\\people.tps");
  EXPECT_EQ(GetProperty(*f, Prop::Label), "People");
  EXPECT_EQ(GetProperty(*f, Prop::Create), "1");
  EXPECT_EQ(GetProperty(*f, Prop::Records), "1");
  SetProperty(*f, Prop::Name, "other.tps");
  EXPECT_EQ(rt::ErrorCode(), rt::kAccessDenied);  // not while open
  Close(*f);
  EXPECT_EQ(Send(*f, "Recover=7"), "");  // kept for the next open
  Open(*f);
  // The value set while closed is still there after OPEN.
  EXPECT_EQ(Send(*f, "Recover"), "7");
  Close(*f);

  int calls = 0;
  // The hook counts its calls and opens the file itself with the mode it is given.
  SetOpenHook([&](FileDecl& g, uint32_t mode) {
    ++calls;
    Open(g, mode);
  });
  HookedOpen(*f, kReadOnly | kDenyNone);
  EXPECT_EQ(calls, 1);
  EXPECT_TRUE(IsOpen(*f));
  Close(*f);
  SetOpenHook({});
  // With the hook cleared, HookedOpen opens directly and the count stays at 1.
  HookedOpen(*f, kReadWrite | kDenyNone);
  EXPECT_EQ(calls, 1);
  EXPECT_TRUE(IsOpen(*f));
}

// Record images are stored packed (runs of zero bytes and of spaces as
// tokens) where that is shorter, whole otherwise, and read back the same
// whatever their runs; files written with whole images read the same too.
TEST_F(FilesIsam, RecordImagesReadBackWhateverTheirRunsAndFromWholeImages) {
  auto f = Images();
  const size_t length = f->RecordLength();
  ASSERT_EQ(length, 504u);
  // text joins its parts and pads them with 'r' to the 500 bytes of BYTES, cutting anything
  // longer.
  auto text = [](std::initializer_list<Bytes> parts) {
    Bytes b;
    for (const Bytes& p : parts) b.insert(b.end(), p.begin(), p.end());
    b.resize(500, 'r');
    return b;
  };
  auto run = [](size_t n, uint8_t c) { return Bytes(n, c); };
  // letters cycles A to Z, so no two neighbours match; high starts with 1, then counts up from
  // 0x81; varied cycles 1 to 255 and is never zero.
  Bytes letters(500), high(114), varied(200);
  for (size_t i = 0; i < letters.size(); ++i) letters[i] = static_cast<uint8_t>('A' + i % 26);
  for (size_t i = 0; i < high.size(); ++i) high[i] = static_cast<uint8_t>(i == 0 ? 1 : 0x80 + i);
  for (size_t i = 0; i < varied.size(); ++i) varied[i] = static_cast<uint8_t>(i % 255 + 1);
  struct Case {
    const char* what;
    Bytes image;  // ID then BYTES
    bool packed;
  };
  std::vector<Case> cases = {
      {"zero bytes only", Bytes(length, 0), true},
      {"spaces only", Bytes(length, ' '), true},
      {"no runs", {}, false},
      {"a run at the start", text({run(300, 0)}), true},
      {"a run in the middle", text({run(50, 'a'), run(300, ' '), run(150, 'b')}), true},
      {"a run at the end", text({run(20, 'c'), run(480, 0)}), true},
      {"runs of both kinds and every token length",
       text({run(1, 'q'), run(63, 0), run(1, 'q'), run(64, ' '), run(1, 'q'), run(3, 0), run(1, 'q'), run(4, ' '),
             run(1, 'q'), run(319, 0)}),
       true},
      {"long runs and bytes from 0x80", text({run(320, ' '), run(1, 'z'), run(65, 0), high}), true},
      {"more bytes without a run than one token copies", text({varied, run(300, 0)}), true},
  };
  // The no-runs image is 500 letters plus four zero bytes, already full length, so its ID is its
  // first four letters.
  cases[2].image = letters;
  cases[2].image.resize(length);
  // A fixed seed makes the 300 random images the same on every run.
  std::mt19937 random(37);
  for (int i = 0; i < 300; ++i) {
    Bytes b;
    while (b.size() < 500) {
      // Each run is short (1 to 8 bytes) or long (1 to 400) and holds zeros, spaces, or mostly
      // random bytes with one in four a space.
      const size_t n = 1 + random() % (random() % 2 ? 8 : 400);
      switch (random() % 4) {
        case 0: b.insert(b.end(), n, 0); break;
        case 1: b.insert(b.end(), n, ' '); break;
        default:
          for (size_t k = 0; k < n; ++k) b.push_back(static_cast<uint8_t>(random() % 4 ? random() : ' '));
      }
    }
    b.resize(500);
    cases.push_back({"random", b, false});
  }
  // IDs 1.. in the first four bytes, but where the image is one run.
  for (size_t i = 0; i < cases.size(); ++i) {
    Bytes& b = cases[i].image;
    // Only 500-byte images get a leading ID; the three full-length ones keep their own first four
    // bytes, which differ from each other and from every numbered ID.
    if (b.size() == 500) {
      const int32_t id = static_cast<int32_t>(i + 1);
      b.insert(b.begin(), reinterpret_cast<const uint8_t*>(&id), reinterpret_cast<const uint8_t*>(&id) + 4);
    }
    ASSERT_EQ(b.size(), length) << cases[i].what;
  }
  Create(*f);
  Open(*f);
  ASSERT_EQ(rt::ErrorCode(), 0) << rt::ErrorText();
  for (const Case& c : cases) {
    // The whole image, ID included, is copied into the record buffer.
    std::memcpy(f->Record(), c.image.data(), length);
    Add(*f);
    ASSERT_EQ(rt::ErrorCode(), 0) << c.what << " " << rt::ErrorText();
  }
  Close(*f);
  auto readBack = [&](const char* when) {
    Open(*f);
    ASSERT_EQ(rt::ErrorCode(), 0) << rt::ErrorText();
    for (const Case& c : cases) {  // by key
      // Only the ID is copied, so GET must fill in the other 500 bytes.
      std::memcpy(f->Record(), c.image.data(), 4);
      Get(*f, 1);
      ASSERT_EQ(rt::ErrorCode(), 0) << when << ": " << c.what << " " << rt::FileErrorText();
      EXPECT_EQ(Bytes(f->Record(), f->Record() + length), c.image) << when << ": " << c.what;
    }
    // Record order matches the order of the cases.
    Set(*f, 0);  // in record order, through the read-ahead
    for (const Case& c : cases) {
      Next(*f);
      ASSERT_EQ(rt::ErrorCode(), 0) << when << ": " << c.what << " " << rt::FileErrorText();
      EXPECT_EQ(Bytes(f->Record(), f->Record() + length), c.image) << when << ": " << c.what;
    }
    Close(*f);
  };
  readBack("packed");
  // Row i+1 of d is taken to be cases[i], in the order they were added.
  std::map<int64_t, int> stored = StoredLengths("data/images.tps");
  ASSERT_EQ(stored.size(), cases.size());
  // Only the nine named cases have a packing rule; a whole stored form is the image plus eight
  // bytes.
  for (size_t i = 0; i < 9; ++i)
    if (cases[i].packed)
      EXPECT_LT(stored[static_cast<int64_t>(i + 1)], static_cast<int>(length + 8)) << cases[i].what;
    else
      EXPECT_EQ(stored[static_cast<int64_t>(i + 1)], static_cast<int>(length + 8)) << cases[i].what;
  EXPECT_LE(stored[1], 20);  // the zero bytes alone
  // An image without runs is written whole, with the checksum of whole images.
  Bytes noRuns;
  Sql("data/images.tps", "SELECT rec FROM d WHERE id = 3", [](sqlite3_stmt*) {}, [&](sqlite3_stmt* st) {
    const uint8_t* p = static_cast<const uint8_t*>(sqlite3_column_blob(st, 0));
    noRuns.assign(p, p + sqlite3_column_bytes(st, 0));
  });
  EXPECT_EQ(noRuns, fixture::WholeStoredForm(cases[2].image, {}));

  // The same file as written before packing: each image whole, followed by
  // the checksum of whole images.
  for (size_t i = 0; i < cases.size(); ++i) {
    const Bytes whole = fixture::WholeStoredForm(cases[i].image, {});
    const int64_t id = static_cast<int64_t>(i + 1);
    // SQLITE_TRANSIENT makes SQLite copy the blob before the call returns.
    Sql("data/images.tps", "UPDATE d SET rec = ?1 WHERE id = ?2", [&](sqlite3_stmt* st) {
      sqlite3_bind_blob(st, 1, whole.data(), static_cast<int>(whole.size()), SQLITE_TRANSIENT);
      sqlite3_bind_int64(st, 2, id);
    });
  }
  // Every row now holds the whole stored form.
  for (const auto& [id, n] : StoredLengths("data/images.tps")) ASSERT_EQ(n, static_cast<int>(length + 8)) << id;
  readBack("whole");
  // Keys encoded again from whole images; a record written again is packed.
  Open(*f);
  // With FULLBUILD on, the rebuild reads the keys out of the whole images.
  EXPECT_EQ(Send(*f, "FULLBUILD=on"), "");
  Build(*f);
  ASSERT_EQ(rt::ErrorCode(), 0) << rt::ErrorText();
  std::memcpy(f->Record(), cases[3].image.data(), 4);
  Get(*f, 1);
  ASSERT_EQ(rt::ErrorCode(), 0);
  // Writing record 4 back unchanged stores it packed again, as the length check after CLOSE shows.
  Put(*f);
  ASSERT_EQ(rt::ErrorCode(), 0);
  Close(*f);
  EXPECT_LT(StoredLengths("data/images.tps")[4], static_cast<int>(length + 8));
  readBack("after BUILD and PUT");
}
