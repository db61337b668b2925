// The BASIC (comma-delimited), DOS (raw bytes) and TAVREL (old-format files,
// read only) drivers.
#include <fstream>

#include "fixture.h"

using namespace db;

namespace {

// Declares the fixture type used by every test below; the tests open their files by bare relative
// names.
class FilesTextDrivers : public fixture::ScratchFolder {};

// Declares a BASIC (comma-delimited) file with six fields. Put and Read below address them by
// index in this order: the page is field 0, the name field 1, and the four reals fields 2 to 5.
std::unique_ptr<FileDecl> ImportFields(const std::string& name) {
  return DeclBuilder("ImportFields", "IMP")
      .Driver("BASIC")
      .Name(name)
      .Field(Type::Short, "PAGENO")
      .Field(Type::CString, "CONTROLNAME", 80)
      .Field(Type::Real, "FIELDX")
      .Field(Type::Real, "FIELDY")
      .Field(Type::Real, "FIELDWIDTH")
      .Field(Type::Real, "FIELDHEIGHT")
      .Build();
}

// One ImportFields record as plain values. The Short travels as 2 bytes and each Real as an 8-byte
// double.
struct Row {
  int16_t page;
  std::string name;
  double x, y, w, h;
};

void Put(FileDecl& f, const Row& r) {
  // The record is cleared first so that no bytes of an earlier, longer name remain behind the new
  // one. The name itself is copied without a terminator.
  f.ClearRecord();
  const auto& fl = f.Fields();
  std::memcpy(f.Record() + fl[0].offset, &r.page, 2);
  std::memcpy(f.Record() + fl[1].offset, r.name.data(), r.name.size());
  double v[4] = {r.x, r.y, r.w, r.h};
  for (int i = 0; i < 4; ++i) std::memcpy(f.Record() + fl[2 + i].offset, &v[i], 8);
}

Row Read(const FileDecl& f) {
  Row r{};
  const auto& fl = f.Fields();
  std::memcpy(&r.page, f.Record() + fl[0].offset, 2);
  // The name is read as a C string, so it ends at the first zero byte found in the field.
  r.name = reinterpret_cast<const char*>(f.Record() + fl[1].offset);
  double v[4];
  for (int i = 0; i < 4; ++i) std::memcpy(&v[i], f.Record() + fl[2 + i].offset, 8);
  r.x = v[0]; r.y = v[1]; r.w = v[2]; r.h = v[3];
  return r;
}

std::string FileText(const std::string& path) {
  // The file is opened in binary so that the CR LF line ends written by the driver are compared
  // byte for byte.
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

}  // namespace

TEST_F(FilesTextDrivers, BasicRoundTripWithQuotesAndCommas) {
  auto f = ImportFields("fields.csv");
  Open(*f);
  // The file does not exist yet, so opening fails until Create makes it.
  EXPECT_EQ(rt::ErrorCode(), rt::kFileNotFound);
  Create(*f);
  Open(*f);
  ASSERT_EQ(rt::ErrorCode(), 0);
  const Row rows[] = {{1, "He said \"hi\", then left", 10.5, 20, 30.25, 40},
                      {-2, "", -1.5, 0, 0, 0}};
  for (const Row& r : rows) {
    Put(*f, r);
    Add(*f);
    ASSERT_EQ(rt::ErrorCode(), 0);
  }
  Close(*f);
  // Each record becomes one line ended by CR LF. The string field is quoted with its inner quotes
  // doubled, so "hi" is written ""hi"", and the empty name is written "". Reals carry no trailing
  // zeros: 20 stays 20 and 30.25 stays 30.25.
  EXPECT_EQ(FileText("fields.csv"),
            "1,\"He said \"\"hi\"\", then left\",10.5,20,30.25,40\r\n"
            "-2,\"\",-1.5,0,0,0\r\n");
  Open(*f, kReadOnly | kDenyNone);
  EXPECT_EQ(Records(*f), 2u);
  Set(*f);
  for (const Row& want : rows) {
    Next(*f);
    ASSERT_EQ(rt::ErrorCode(), 0);
    Row got = Read(*f);
    EXPECT_EQ(got.page, want.page);
    EXPECT_EQ(got.name, want.name);
    EXPECT_EQ(got.x, want.x);
    EXPECT_EQ(got.w, want.w);
  }
  // After the two records, one more Next reports kRecordNotAvailable instead of reading past the
  // end.
  Next(*f);
  EXPECT_EQ(rt::ErrorCode(), rt::kRecordNotAvailable);
  Put(*f, rows[0]);
  Add(*f);
  EXPECT_EQ(rt::ErrorCode(), rt::kAccessDenied);  // opened read-only
}

TEST_F(FilesTextDrivers, BasicReadsHandWrittenLines) {
  { std::ofstream("hand.txt") << " 3 , \"a, b\" ,1.25,2,3,4\n\n7,plain,5,6,7,8"; }
  // The file written above has spaces around its fields, a quoted comma, an empty line between the
  // records and a last line without a line end.
  auto f = ImportFields("hand.txt");
  Open(*f);
  Set(*f);
  Next(*f);
  Row r = Read(*f);
  // The text " 3 " reads as 3 and "a, b" reads as a, b. The spaces around fields are dropped, and
  // the quotes keep the comma inside the name.
  EXPECT_EQ(r.page, 3);
  EXPECT_EQ(r.name, "a, b");
  EXPECT_EQ(r.x, 1.25);
  std::string second;
  // The empty line is skipped, so the next record is the one starting with 7. The last line counts
  // even though it has no line end.
  Next(*f);
  // Position gives a string that GetAtPosition accepts later; here it returns to this record after
  // the end has been reached.
  second = Position(*f);
  r = Read(*f);
  EXPECT_EQ(r.page, 7);
  EXPECT_EQ(r.name, "plain");
  EXPECT_EQ(r.h, 8);
  Next(*f);
  EXPECT_EQ(rt::ErrorCode(), rt::kRecordNotAvailable);
  GetAtPosition(*f, second);
  EXPECT_EQ(Read(*f).page, 7);
}

TEST_F(FilesTextDrivers, DosReadsAndWritesBytesAtPositions) {
  { std::ofstream("raw.bin", std::ios::binary) << "0123456789ABCDEFGHIJKLMNOP"; }
  // Reads and writes chunks of 4 raw bytes over a 26-byte file.
  auto f = DeclBuilder("Raw", "RAW").Driver("DOS").Name("raw.bin")
               .Field(Type::String, "CHUNK", 4).Build();
  Open(*f);
  ASSERT_EQ(rt::ErrorCode(), 0);
  EXPECT_EQ(FileSize(*f), 26u);
  // Records counts whole chunks only: 26 / 4 gives 6, although a seventh, 2-byte chunk is read
  // below.
  EXPECT_EQ(Records(*f), 6u);
  // Positions are byte offsets. Offset 10 holds 'A', so the chunk read there is ABCD.
  GetAtPosition(*f, "10");
  EXPECT_EQ(std::string(reinterpret_cast<char*>(f->Record()), 4), "ABCD");
  // Asking for 10 bytes from offset 20 yields only the 6 bytes before the end at 26. From offset
  // 40, past the end, it yields nothing.
  auto tail = ReadBytes(*f, 20, 10);
  EXPECT_EQ(std::string(tail.begin(), tail.end()), "KLMNOP");
  EXPECT_TRUE(ReadBytes(*f, 40, 4).empty());

  std::string seen;
  Set(*f);
  while (true) {
    Next(*f);
    if (rt::ErrorCode()) break;
    seen.append(reinterpret_cast<char*>(f->Record()), 4);
  }
  EXPECT_EQ(rt::ErrorCode(), rt::kRecordNotAvailable);
  // Seven chunks are read. The last one holds only OP and is padded with two zero bytes, making 28
  // bytes in all.
  EXPECT_EQ(seen, std::string("0123456789ABCDEFGHIJKLMNOP\0\0", 28));  // last one short

  // Put overwrites the 4 bytes at offset 4 in place, while Add appends at the end of the file.
  GetAtPosition(*f, "4");
  std::memcpy(f->Record(), "wxyz", 4);
  db::Put(*f);
  std::memcpy(f->Record(), "!end", 4);
  Add(*f);
  ASSERT_EQ(rt::ErrorCode(), 0);
  // Add with a length appends only that many bytes of the record, here "!e". A length of 5, more
  // than the 4-byte chunk, is refused.
  Add(*f, 2);  // a short last chunk
  ASSERT_EQ(rt::ErrorCode(), 0);
  Add(*f, 5);
  EXPECT_EQ(rt::ErrorCode(), rt::kDriverError);
  Close(*f);
  // The expected bytes: bytes 4 to 7 replaced by wxyz, then "!end" and "!e" appended after the
  // original 26.
  EXPECT_EQ(FileText("raw.bin"), "0123wxyz89ABCDEFGHIJKLMNOP!end!e");
}

TEST_F(FilesTextDrivers, BasicConvertsPackedDecimals) {
  { std::ofstream("dec.txt") << "-12.5,3.25,\"ab\",-7\n0,-0.04,\"\",0\n"; }
  // Both declarations come from this one lambda, so their records share a layout and a whole
  // record can be copied from in to out.
  auto make = [](const char* name) {
    return DeclBuilder("Dec", "DEC").Driver("BASIC").Name(name)
        .Field(Type::Decimal, "D", 7, 2)
        .Field(Type::PDecimal, "P", 5, 1)
        .Field(Type::String, "S", 5)
        .Field(Type::Long, "L")
        .Build();
  };
  auto in = make("dec.txt"), out = make("out.txt");
  Open(*in);
  Create(*out);
  Open(*out);
  Set(*in);
  for (int i = 0; i < 2; ++i) {
    Next(*in);
    ASSERT_EQ(rt::ErrorCode(), 0);
    std::memcpy(out->Record(), in->Record(), in->RecordLength());
    Add(*out);
  }
  Close(*out);
  // Each value is written at its declared scale. -12.5 with 2 places becomes -12.50, and 3.25 with
  // 1 place rounds up to 3.3. -0.04 with 1 place becomes 0.0 with no sign, and 0 with 2 places
  // becomes 0.00.
  EXPECT_EQ(FileText("out.txt"), "-12.50,3.3,\"ab\",-7\r\n0.00,0.0,\"\",0\r\n");
}

namespace {

// An old-format file: the header, one field record, then record slots of
// 5 header bytes and a LONG; `status` 0 marks a live record.
std::string OldFormat(const std::vector<std::pair<uint8_t, int32_t>>& records, uint16_t memo = 0,
                      uint16_t attr = 0) {
  std::string b(85 + 27, '\0');
  b[0] = 'C';
  b[1] = '3';
  std::memcpy(&b[2], &attr, 2);
  b[13] = 1;
  b[19] = 9;
  // The slots begin right after the first 112 bytes, and that offset is also stored in the header.
  // Cutting the file to 100 bytes therefore places the first slot past its end.
  uint32_t first = 85 + 27;
  std::memcpy(&b[21], &first, 4);
  std::memcpy(&b[67], &memo, 2);
  for (const auto& [status, value] : records) {
    // Each slot is 9 bytes: the status byte, four zero bytes, then the LONG as its 4 native bytes.
    b += std::string(1, static_cast<char>(status)) + std::string(4, '\0');
    b.append(reinterpret_cast<const char*>(&value), 4);
  }
  return b;
}

std::unique_ptr<FileDecl> OldDecl(Type type = Type::Long) {
  return DeclBuilder("Old", "OLD").Driver("TAVREL").Name("old.dat").Field(type, "ID").Build();
}

}  // namespace

TEST_F(FilesTextDrivers, TavrelReadsTheLiveRecordsOfAnOldFormatFile) {
  { std::ofstream("old.dat", std::ios::binary) << OldFormat({{0, 100}, {1, 555}, {0, 101}}) + "cut"; }
  // The slot with status 1 is not live. The trailing bytes "cut" begin with a nonzero status byte,
  // so they are not live either. Only 100 and 101 are therefore counted and read.
  auto f = OldDecl();
  Open(*f, kReadWrite | kDenyWrite);
  ASSERT_EQ(rt::ErrorCode(), 0) << rt::FileErrorText();
  EXPECT_EQ(Records(*f), 2u);
  std::vector<int32_t> ids;
  Set(*f);
  for (Next(*f); rt::ErrorCode() == 0; Next(*f)) {
    int32_t v;
    std::memcpy(&v, f->Record(), 4);
    ids.push_back(v);
  }
  EXPECT_EQ(rt::ErrorCode(), rt::kRecordNotAvailable);
  EXPECT_EQ(ids, (std::vector<int32_t>{100, 101}));
  // This driver only reads: Add and Create fail with kDriverError, while Rename on the closed file
  // still succeeds.
  Add(*f);
  EXPECT_EQ(rt::ErrorCode(), rt::kDriverError);
  Close(*f);
  Create(*f);
  EXPECT_EQ(rt::ErrorCode(), rt::kDriverError);
  Rename(*f, "moved.dat");
  EXPECT_EQ(rt::ErrorCode(), 0);
  EXPECT_TRUE(std::filesystem::exists("moved.dat"));

  // A live record cut short by the end of the file is lost, not the end:
  // it counts, and reading it is an error that says so.
  {
    std::string cut = OldFormat({{0, 100}, {0, 101}});
    // Dropping 2 bytes leaves 7 of the second slot's 9 bytes, which is what the error text below
    // reports.
    cut.resize(cut.size() - 2);
    std::ofstream("old.dat", std::ios::binary | std::ios::trunc) << cut;
  }
  Open(*f, kReadWrite | kDenyWrite);
  ASSERT_EQ(rt::ErrorCode(), 0) << rt::FileErrorText();
  EXPECT_EQ(Records(*f), 2u);
  Set(*f);
  Next(*f);
  // The first, whole record still reads; only reaching the cut record fails.
  EXPECT_EQ(rt::ErrorCode(), 0);
  Next(*f);
  EXPECT_EQ(rt::ErrorCode(), rt::kInvalidDataFile);
  EXPECT_EQ(rt::FileErrorText(), "the last record is cut short, 7 of its 9 bytes are in the file");
  Close(*f);

  // What cannot be read as records is refused, never read as empty.
  struct Case {
    const char* what;
    std::string bytes;
    Type type;
    int code;
  };
  // Each case breaks one thing. "C4" replaces the "C3" signature, the memo word is nonzero, or the
  // header word set through attr is 2. A Short ID gives a different record length from the file's,
  // or 100 bytes end before the first slot at 112.
  const Case cases[] = {
      {"not signed", "C4" + OldFormat({{0, 1}}).substr(2), Type::Long, rt::kInvalidDataFile},
      {"a memo", OldFormat({{0, 1}}, 100), Type::Long, rt::kDriverError},
      {"scrambled", OldFormat({{0, 1}}, 0, 2), Type::Long, rt::kDriverError},
      {"another record length", OldFormat({{0, 1}}), Type::Short, rt::kInvalidRecordDeclaration},
      {"first record past the end", OldFormat({}).substr(0, 100), Type::Long, rt::kInvalidDataFile},
  };
  for (const Case& c : cases) {
    { std::ofstream("old.dat", std::ios::binary | std::ios::trunc) << c.bytes; }
    auto d = OldDecl(c.type);
    Open(*d);
    EXPECT_EQ(rt::ErrorCode(), c.code) << c.what;
    // Whatever the error code, a refused file is left closed.
    EXPECT_FALSE(IsOpen(*d)) << c.what;
  }
}
