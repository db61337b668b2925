// Reading form fields.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "fixtures.h"
#include "velmora/pdf/pdf.h"

namespace {

// Each test loads fields.pdf as a member, so the document is selected before the test body runs.
class PdfFields : public ::testing::Test {
 protected:
  fixtures::Loaded doc_{fixtures::MakeForm("fields.pdf")};
  const int id_ = doc_.id;
};

TEST_F(PdfFields, EveryFieldInTreeOrderWithItsAttributes) {
  ASSERT_EQ(iSEDFormFieldCount(), 8);
  // One row per field in index order, with the numbers as the calls return them; multiLine is the
  // text flag asked for with 1.
  struct Case {
    const char* title;
    int type, page, maxLen, alignment, multiLine, visible;
    const char* value;
    const char* font;
  } cases[] = {
      {"name", 1, 1, 10, 1, 0, 1, "John", "Helvetica"},
      {"notes", 1, 1, 0, 0, 1, 1, "", "Helvetica"},  // /DA from the form
      {"agree", 3, 1, 0, 0, 0, 1, "Yes", "Helvetica"},
      {"colour", 4, 1, 0, 0, 0, 1, "No", "Helvetica"},
      {"pick", 5, 1, 0, 0, 0, 1, "Green", "Helvetica"},
      {"secret", 1, 1, 0, 0, 0, 0, "", "Helvetica"},
      {"parent.a", 1, 1, 5, 2, 1, 1, "", "Helvetica"},  // inherited
      {"parent.b", 1, 2, 5, 2, 1, 1, "", "Helvetica"},
  };
  // Field indices start at 1 and follow the order of the field tree.
  for (int i = 1; i <= 8; ++i) {
    const auto& c = cases[i - 1];
    SCOPED_TRACE(c.title);
    EXPECT_EQ(iSEDGetFormFieldTitle(i), c.title);
    EXPECT_EQ(iSEDGetFormFieldType(i), c.type);
    EXPECT_EQ(iSEDGetFormFieldPage(i), c.page);
    EXPECT_EQ(iSEDGetFormFieldMaxLen(i), c.maxLen);
    EXPECT_EQ(iSEDGetFormFieldAlignment(i), c.alignment);
    EXPECT_EQ(iSEDGetFormFieldTextFlags(i, 1), c.multiLine);
    EXPECT_EQ(iSEDGetFormFieldVisible(i), c.visible);
    EXPECT_EQ(iSEDGetFormFieldValue(i), c.value);
    EXPECT_EQ(iSEDGetFormFieldFontName(i), c.font);
  }
  EXPECT_EQ(iSEDGetFormFieldDescription(1), "Your name");
  EXPECT_EQ(iSEDGetFormFieldTabOrder(2), 2);
  // Indices out of range, 9 past the eight fields and 0 below them, give 0 or an empty string.
  EXPECT_EQ(iSEDGetFormFieldType(9), 0);
  EXPECT_EQ(iSEDGetFormFieldTitle(0), "");
}

TEST_F(PdfFields, BoundsInPointsFromThePageCorner) {
  // "name" has /Rect [100 650 300 670].
  EXPECT_DOUBLE_EQ(iSEDGetFormFieldBound(1, 0), 100);
  EXPECT_DOUBLE_EQ(iSEDGetFormFieldBound(1, 1), 670);
  EXPECT_DOUBLE_EQ(iSEDGetFormFieldBound(1, 2), 200);
  EXPECT_DOUBLE_EQ(iSEDGetFormFieldBound(1, 3), 20);
  // "parent.b": its widget kid without /T, /Rect [50 60 150 100] on a page
  // turned by 90 degrees (shown 792 wide, 612 high).
  EXPECT_DOUBLE_EQ(iSEDGetFormFieldBound(8, 0), 60);
  EXPECT_DOUBLE_EQ(iSEDGetFormFieldBound(8, 1), 612 - 50);
  EXPECT_DOUBLE_EQ(iSEDGetFormFieldBound(8, 2), 40);
  EXPECT_DOUBLE_EQ(iSEDGetFormFieldBound(8, 3), 100);
}

TEST_F(PdfFields, KidsOfRadioCheckAndChoice) {
  // Radio group: one kid per button, "Off" for the button with no on-state.
  ASSERT_EQ(iSEDGetFormFieldSubCount(4), 3);
  const char* names[] = {"Yes", "No", "Off"};
  int previous = 0;
  for (int k = 1; k <= 3; ++k) {
    EXPECT_EQ(iSEDGetFormFieldSubName(4, k), names[k - 1]);
    // Each button gets a temporary index outside 1 to 8, so it cannot be taken for a field number;
    // asked again, the same kid gives the same index, through which it answers as a field with its
    // group's type, page and title.
    int t = iSEDGetFormFieldSubTempIndex(4, k);
    ASSERT_TRUE(t < 0 || t > 8) << t;
    EXPECT_NE(t, previous);
    previous = t;
    EXPECT_EQ(iSEDGetFormFieldSubTempIndex(4, k), t);  // the same button, the same index
    EXPECT_EQ(iSEDGetFormFieldType(t), 4);
    EXPECT_EQ(iSEDGetFormFieldPage(t), 1);
    EXPECT_EQ(iSEDGetFormFieldTitle(t), "colour");
    // The three buttons stand 30 points apart from x = 100: 100, 130, 160.
    EXPECT_DOUBLE_EQ(iSEDGetFormFieldBound(t, 0), 100 + 30 * (k - 1));
    EXPECT_DOUBLE_EQ(iSEDGetFormFieldBound(t, 3), 15);
  }
  // A kid number past the count, or a kid of a text field, gives 0.
  EXPECT_EQ(iSEDGetFormFieldSubTempIndex(4, 4), 0);
  EXPECT_EQ(iSEDGetFormFieldSubTempIndex(1, 1), 0);

  ASSERT_EQ(iSEDGetFormFieldSubCount(3), 1);
  EXPECT_EQ(iSEDGetFormFieldSubName(3, 1), "Yes");

  // Choice options count as kids, one per option.
  ASSERT_EQ(iSEDGetFormFieldSubCount(5), 3);
  EXPECT_EQ(iSEDGetFormFieldSubName(5, 1), "Red");
  EXPECT_EQ(iSEDGetFormFieldSubName(5, 3), "b");  // the export value of [(b) (Blue)]
  EXPECT_EQ(iSEDGetFormFieldSubCount(1), 0);
}

// A file written object by object with the generation numbers given: the
// objects {number, generation, text}, object 1 the catalog.
std::string WriteGenerations(const std::string& name, const std::vector<std::tuple<int, int, std::string>>& objects) {
  std::string out = "%PDF-1.7\n";
  std::vector<std::pair<size_t, int>> entries;  // by object number: offset, generation
  for (const auto& [number, generation, text] : objects) {
    // Entries grow to the highest number seen; gaps, and object 0, stay {0, -1} and become free
    // entries.
    if (static_cast<int>(entries.size()) <= number) entries.resize(number + 1, {0, -1});
    entries[number] = {out.size(), generation};
    out += std::to_string(number) + " " + std::to_string(generation) + " obj\n" + text + "\nendobj\n";
  }
  // The table's own offset is taken before it is written, for startxref.
  const size_t xref = out.size();
  out += "xref\n0 " + std::to_string(entries.size()) + "\n";
  char entry[32];
  // Each entry is 20 bytes: a 10-digit offset, a 5-digit generation, the type, then space and
  // newline, which fits the 32-byte buffer.
  for (size_t i = 0; i < entries.size(); ++i) {
    if (entries[i].second < 0)
      std::snprintf(entry, sizeof entry, "0000000000 65535 f \n");
    else
      std::snprintf(entry, sizeof entry, "%010zu %05d n \n", entries[i].first, entries[i].second);
    out += entry;
  }
  out += "trailer\n<< /Size " + std::to_string(entries.size()) + " /Root 1 0 R >>\nstartxref\n" +
         std::to_string(xref) + "\n%%EOF\n";
  return fixtures::WriteFile(name, out);
}

// Objects of generations other than 0 are fields like any others: each
// met once however often it is listed, radio buttons joining their group.
TEST(PdfFieldGenerations, FieldsOfAnyGenerationAreReadOnceEach) {
  const std::string widget = " /Type /Annot /Subtype /Widget /P 3 0 R ";
  const std::string on = " /AP << /N << /A 9 0 R /Off 9 0 R >> >> ";
  // /Fields lists 4 2 R and 5 0 R twice and the group's /Kids lists 7 1 R twice, yet three fields
  // and two buttons must come out: each object is met once whatever its generation.
  auto path = WriteGenerations(
      "generations.pdf",
      {{1, 0, "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [4 2 R 5 0 R 6 3 R 4 2 R 5 0 R] >> >>"},
       {2, 0, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
       {3, 0, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] /Annots [4 2 R 5 0 R 7 1 R 8 4 R] >>"},
       {4, 2, "<< /FT /Tx /T (first) /V (one) /Rect [10 250 110 270]" + widget + ">>"},
       {5, 0, "<< /FT /Tx /T (second) /V (two) /Rect [10 200 110 220]" + widget + ">>"},
       {6, 3, "<< /FT /Btn /Ff 49152 /T (choice) /V /A /Kids [7 1 R 8 4 R 7 1 R] >>"},
       {7, 1, "<< /Parent 6 3 R /AS /A /Rect [10 150 30 170]" + widget + on + ">>"},
       {8, 4, "<< /Parent 6 3 R /AS /Off /Rect [40 150 60 170]" + widget +
                  " /AP << /N << /B 9 0 R /Off 9 0 R >> >> >>"},
       {9, 0, "<< /Type /XObject /Subtype /Form /BBox [0 0 20 20] /Length 0 >>\nstream\n\nendstream"}});
  fixtures::Loaded doc(path);
  ASSERT_NE(doc.id, 0);
  ASSERT_EQ(iSEDFormFieldCount(), 3);
  EXPECT_EQ(iSEDGetFormFieldTitle(1), "first");
  EXPECT_EQ(iSEDGetFormFieldValue(1), "one");
  EXPECT_EQ(iSEDGetFormFieldTitle(2), "second");
  EXPECT_EQ(iSEDGetFormFieldValue(2), "two");
  EXPECT_EQ(iSEDGetFormFieldTitle(3), "choice");
  EXPECT_EQ(iSEDGetFormFieldType(3), 4);
  EXPECT_EQ(iSEDGetFormFieldValue(3), "A");
  ASSERT_EQ(iSEDGetFormFieldSubCount(3), 2);
  // The button names match the non-Off appearance keys of the two kids, A and B.
  EXPECT_EQ(iSEDGetFormFieldSubName(3, 1), "A");
  EXPECT_EQ(iSEDGetFormFieldSubName(3, 2), "B");
  for (int i = 1; i <= 3; ++i) EXPECT_EQ(iSEDGetFormFieldPage(i), 1) << i;
  EXPECT_EQ(iSEDGetFormFieldTabOrder(2), 2);
}

TEST(PdfFieldNumbers, StableAcrossLoadsOfTheSameFile) {
  auto path = fixtures::MakeForm("stable.pdf");
  std::vector<std::string> first, second;
  for (auto* titles : {&first, &second}) {
    int id = iSEDLoadFromFile(path);
    ASSERT_NE(id, 0);
    for (int i = 1; i <= iSEDFormFieldCount(); ++i) titles->push_back(iSEDGetFormFieldTitle(i));
    // The temporary index of a radio kid is compared too, so it must also come out the same on
    // every load.
    titles->push_back(std::to_string(iSEDGetFormFieldSubTempIndex(4, 2)));
    iSEDRemoveDocument(id);
  }
  EXPECT_EQ(first, second);
}

}  // namespace
