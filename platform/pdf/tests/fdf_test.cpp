// FDF files as readers and toolkits write them, read into names and values.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "fixtures.h"
#include "velmora/pdf/fdf.h"

namespace {

using velmora::pdf::FdfField;
using velmora::pdf::FdfResult;
using velmora::pdf::ReadFdfFields;

// An FDF file around a /Fields array body.
std::string Fdf(const std::string& fields) {
  // The fields text goes between the brackets of /Fields unchanged, inside object 1 that the
  // trailer's /Root names; an empty string gives an empty array.
  return "%FDF-1.2\n%\xE2\xE3\xCF\xD3\n1 0 obj\n<< /FDF << /Fields [" + fields +
         "] >> >>\nendobj\ntrailer\n<< /Root 1 0 R >>\n%%EOF\n";
}

// "name=value" per field, several values joined by "|".
std::vector<std::string> Read(const std::string& bytes, FdfResult expect = FdfResult::Ok) {
  // The fields are collected whatever the result, so callers can check that a failed read returned
  // none.
  std::vector<FdfField> fields;
  EXPECT_EQ(ReadFdfFields(bytes, fields), expect);
  std::vector<std::string> out;
  for (const FdfField& f : fields) {
    std::string joined;
    // The separator goes only between values: [(Red) /Blue] gives "Red|Blue", and a single value
    // has none.
    for (const std::string& v : f.values) joined += (joined.empty() ? "" : "|") + v;
    out.push_back(f.name + "=" + joined);
  }
  return out;
}

using Names = std::vector<std::string>;

// Expected lists are in reading order. Names join parent to kid with a dot, a kid without /T, like
// the widget under a, reports its parent's name, and a field without /V, like none or a.b, gives
// no entry; names and numbers come back as text, 42 as "42".
TEST(Fdf, EveryShapeWritersUse) {
  const struct {
    const char* what;
    std::string bytes;
    Names expect;
  } cases[] = {
      {"one token per line",
       "%FDF-1.2\n%\xE2\xE3\xCF\xD3\n1 0 obj \n<<\n/FDF \n<<\n/Fields [\n<<\n/V (John Smith)\n/T (name)\n>> \n"
       "<<\n/V /Yes\n/T (agree)\n>>]\n>>\n>>\nendobj \ntrailer\n\n<<\n/Root 1 0 R\n>>\n%%EOF\n",
       {"name=John Smith", "agree=Yes"}},
      {"the whole object on one line",
       "%FDF-1.2\r1 0 obj<</FDF<</Fields[<</T(name)/V(John Smith)>><</T(agree)/V/Yes>>]/F(form.pdf)>>>>endobj\r"
       "trailer\r<</Root 1 0 R>>\r%%EOF\r",
       {"name=John Smith", "agree=Yes"}},
      {"escapes", Fdf("<< /T (a\\(b\\)c) /V (x\\\\y\\)z \\101\\102C\\nline \\\nend) >>"),
       {"a(b)c=x\\y)z ABC\nline end"}},
      {"hex strings", Fdf("<</T<6E616D65>/V<4A6F686E>>>"), {"name=John"}},
      {"UTF-16 with a byte-order mark and PDFDocEncoding",
       Fdf("<< /T <FEFF006E0061006D0065> /V <FEFF004D00FC006C006C00650072 20AC> >>"
           "<< /T (city) /V (K\\366ln \\240) >>"),
       {"name=M\xFCller\x80", "city=K\xF6ln \x80"}},
      {"nested kids",
       Fdf("<< /T (person) /Kids [ << /T (first) /V (Ann) >> << /T (last) /V (Lee) >> ] >>"
           "<< /T (a) /V (top) /Kids [ << /T (b) /Kids [ << /T (c) /V (deep) >> ] >> << /V (widget) >> ] >>"),
       {"person.first=Ann", "person.last=Lee", "a=top", "a.b.c=deep", "a=widget"}},
      {"names with #xx", Fdf("<< /T (state) /V /Ja#20bitte >> << /T (who) /V /M#C3#BCller >>"),
       {"state=Ja bitte", "who=M\xFCller"}},
      {"value arrays and numbers", Fdf("<< /T (list) /V [(Red) /Blue] >> << /T (n) /V 42 >> << /T (none) >>"),
       {"list=Red|Blue", "n=42"}},
      {"indirect fields",
       "%FDF-1.2\n1 0 obj\n<< /FDF << /Fields 2 0 R >> >>\nendobj\n2 0 obj\n[ 3 0 R ]\nendobj\n"
       "3 0 obj\n<< /T (ind) /V 4 0 R >>\nendobj\n4 0 obj\n(by reference)\nendobj\n"
       "trailer\n<< /Root 1 0 R >>\n%%EOF\n",
       {"ind=by reference"}},
      {"no fields", Fdf(""), {}},
  };
  // UTF-16 text and PDFDocEncoding text both come out as single bytes in which the euro sign is
  // 0x80, so both cases expect that byte.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Read(c.bytes), c.expect);
  }
}

TEST(Fdf, ALargeFileIsReadWhole) {
  std::string fields;
  for (int i = 1; i <= 3000; ++i)
    fields += "<< /T (f" + std::to_string(i) + ") /V (value " + std::to_string(i) + ") >>\n";
  const std::string bytes = Fdf(fields);
  // 3000 fields push the file past 65536 bytes, which this assertion keeps true; the last field
  // must still be read.
  ASSERT_GT(bytes.size(), 65536u);
  const Names names = Read(bytes);
  ASSERT_EQ(names.size(), 3000u);
  EXPECT_EQ(names.back(), "f3000=value 3000");
}

// Field trees whose nodes share their kids: each level's two dictionaries
// name one array of kids, so every level doubles the paths down. They are
// answered at once, as the damaged files they are.
TEST(Fdf, SharedKidsAreReadOnce) {
  // Sharing doubles the paths per level, so 60 levels would mean about 2^60 walks; both depths
  // must answer Damaged with no fields in under a second, so the sharing is caught, not walked.
  for (int levels : {2, 60}) {
    SCOPED_TRACE(levels);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(Read(fixtures::SharedKidsFdf(levels), FdfResult::Damaged).empty());
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 1.0);
  }
  // an array of kids listed under /Fields and again under a field
  const std::string again =
      "%FDF-1.2\n1 0 obj\n<< /FDF << /Fields 2 0 R >> >>\nendobj\n"
      "2 0 obj\n[ << /T (a) /V (v) /Kids 2 0 R >> ]\nendobj\ntrailer\n<< /Root 1 0 R >>\n%%EOF\n";
  // Array 2 is /Fields and also the /Kids of its own element, so the tree reaches itself.
  EXPECT_TRUE(Read(again, FdfResult::Damaged).empty());
  // kids nested deeper than any form
  std::string deep = "<< /T (x) /V (v) >>";
  // 80 wrappers make 81 levels and are refused, while the 21 levels below read as one field: the
  // accepted depth is at least 21 and below 81.
  for (int i = 0; i < 80; ++i) deep = "<< /T (n) /Kids [ " + deep + " ] >>";
  EXPECT_TRUE(Read(Fdf(deep), FdfResult::Damaged).empty());
  std::string fine = "<< /T (x) /V (v) >>";
  for (int i = 0; i < 20; ++i) fine = "<< /T (n) /Kids [ " + fine + " ] >>";
  EXPECT_EQ(Read(Fdf(fine)).size(), 1u);
}

TEST(Fdf, DamagedAndForeignFilesGiveNothing) {
  const std::string good = Fdf("<< /T (name) /V (John) >>");
  // Fdf("") holds "[]", which the replace turns into "5 ", so /Fields is a number.
  const struct {
    const char* what;
    std::string bytes;
    FdfResult result;
  } cases[] = {
      {"cut short", good.substr(0, good.find("/V")), FdfResult::Damaged},
      {"an unreadable field", Fdf("<< /T (name) /V (John) >> << /T (x) /V ) >>"), FdfResult::Damaged},
      {"fields that are not a list", Fdf("").replace(Fdf("").find("["), 2, "5 "), FdfResult::Damaged},
      {"a field that is not a dictionary", Fdf("(loose)"), FdfResult::Damaged},
      {"kids pointing back",
       "%FDF-1.2\n1 0 obj\n<< /FDF << /Fields [ 2 0 R ] >> >>\nendobj\n"
       "2 0 obj\n<< /T (loop) /V (v) /Kids [ 2 0 R ] >>\nendobj\ntrailer\n<< /Root 1 0 R >>\n%%EOF\n",
       FdfResult::Damaged},
      {"plain text", "name,John\n", FdfResult::NotFdf},
      {"empty", "", FdfResult::NotFdf},
      {"an FDF header without /FDF",
       "%FDF-1.2\n1 0 obj\n<< /Type /Catalog >>\nendobj\ntrailer\n<< /Root 1 0 R >>\n%%EOF\n",
       FdfResult::NotFdf},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Any result but Ok comes with no fields at all, even where a readable field precedes the
    // damage.
    EXPECT_TRUE(Read(c.bytes, c.result).empty());
  }
  // a PDF form is not an FDF file
  std::ifstream in(fixtures::MakeForm("fdf_form.pdf"), std::ios::binary);
  const std::string pdf((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_FALSE(pdf.empty());
  // A whole PDF form, even a valid one, answers NotFdf and gives no fields.
  EXPECT_TRUE(Read(pdf, FdfResult::NotFdf).empty());
}

}  // namespace
