// Documents: loading, encryption, saving, information, fonts, threads.
#include <gtest/gtest.h>
#include <qpdf/QPDF.hh>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <thread>

#include "document.h"
#include "fixtures.h"
#include "velmora/pdf/pdf.h"

namespace {

using fixtures::Loaded;

// A successful load selects the new document, so the queries after it act on it without naming an
// id; removing it drops the selection to 0, and removing the same id again returns 0.
TEST(PdfDocument, LoadsSelectsAndRemoves) {
  auto path = fixtures::MakeForm();
  int id = iSEDLoadFromFile(path);
  ASSERT_NE(id, 0);
  EXPECT_EQ(iSEDSelectedDocument(), id);
  EXPECT_EQ(iSEDEncrypted(), 0);
  EXPECT_EQ(iSEDPageCount(), 2);
  EXPECT_EQ(iSEDRemoveDocument(id), 1);
  EXPECT_EQ(iSEDSelectedDocument(), 0);
  EXPECT_EQ(iSEDRemoveDocument(id), 0);
}

TEST(PdfDocument, BadFilesFailToLoadAndLeaveNothingSelected) {
  auto form = fixtures::MakeForm("for-damage.pdf");
  // the file, and why it failed: 1 unreadable, 3 a password is needed
  const std::pair<std::string, int> files[] = {
      {fixtures::Path("missing.pdf"), 1},
      {fixtures::WriteFile("not-a-pdf.pdf", "this is plain text, not a document\n"), 1},
      {fixtures::WriteFile("empty.pdf", ""), 1},
      {fixtures::MakeTruncated(form, "truncated.pdf", 0.05), 1},
      {fixtures::MakeEncrypted(form, "user-password.pdf", "secret", "owner"), 3},
  };
  // For each bad file the load returns 0 with that file's failure code, and each call after it
  // gives its empty answer (0 or an empty string) because no document is left selected.
  for (const auto& [f, why] : files) {
    SCOPED_TRACE(f);
    EXPECT_EQ(iSEDLoadFromFile(f), 0);
    EXPECT_EQ(iSEDLoadFailure(), why);
    EXPECT_EQ(iSEDSelectedDocument(), 0);
    EXPECT_EQ(iSEDPageCount(), 0);
    EXPECT_EQ(iSEDFormFieldCount(), 0);
    EXPECT_EQ(iSEDGetFormFieldTitle(1), "");
    EXPECT_EQ(iSEDSelectPage(1), 0);
    EXPECT_EQ(iSEDGetPageText(3), "");
    EXPECT_EQ(iSEDNewFormField("x", 1), 0);
    EXPECT_EQ(iSEDSaveToFile(fixtures::Path("never.pdf")), 0);
    EXPECT_EQ(iSEDRenderDocumentToFile(72, 1, 1, 6, fixtures::Path("never%p.gif")), 0);
  }
}

TEST(PdfDocument, DamagedFilesNeverCrash) {
  // Whatever qpdf makes of a file with a stretch of it destroyed, every
  // operation stays safe.
  auto form = fixtures::MakePlain(fixtures::MakeForm("for-damage2.pdf"), "plain-for-damage.pdf");
  // Four copies, each with a different stretch overwritten; a copy that fails to load is skipped,
  // so the calls below pass just by returning, their results ignored, and the only outcome checked
  // is that at least one copy loaded.
  int loaded = 0;
  for (double at : {0.1, 0.3, 0.5, 0.7}) {
    SCOPED_TRACE(at);
    Loaded doc(fixtures::MakeOverwritten(form, "damaged.pdf", at, at + 0.15));
    if (!doc.id) continue;
    ++loaded;
    for (int p = 1; p <= iSEDPageCount(); ++p) {
      iSEDSelectPage(p);
      iSEDGetPageBox(2, 0);
      iSEDGetPageText(3);
      iSEDGetPageContent();
    }
    for (int f = 1; f <= iSEDFormFieldCount(); ++f) {
      iSEDGetFormFieldTitle(f);
      iSEDGetFormFieldValue(f);
      iSEDGetFormFieldBound(f, 0);
      iSEDSetFormFieldValue(f, "x");
      iSEDUpdateAppearanceStream(f);
    }
    // std::max keeps the last page at 1 when a damaged copy reports no pages.
    iSEDRenderDocumentToFile(18, 1, std::max(1, iSEDPageCount()), 6,
                             fixtures::Path("damaged%p.gif"));
    // Field 1 is flattened again and again; the loop ends when no fields are left or a flatten
    // fails, so a field that will not flatten cannot keep it spinning.
    while (iSEDFormFieldCount() > 0 && iSEDFlattenFormField(1)) {
    }
    iSEDSaveToFile(fixtures::Path("damaged-saved.pdf"));
  }
  EXPECT_GT(loaded, 0);  // qpdf recovers what is left of most of them
}

// A load that runs out of time gives up, and the next load has its own.
TEST(PdfDocument, ALoadOutOfTimeIsRefusedAndTheNextLoads) {
  auto path = fixtures::MakeForm("in-time.pdf");
  {
    // A load bound of 0 holds for this scope only: the load fails with code 2 and selects nothing.
    fixtures::LoadBound none(0);
    EXPECT_EQ(iSEDLoadFromFile(path), 0);
    EXPECT_EQ(iSEDLoadFailure(), 2);
    EXPECT_EQ(iSEDSelectedDocument(), 0);
  }
  // Outside that scope the bound is gone, and the successful load sets the failure code back to 0.
  Loaded doc(path);
  ASSERT_NE(doc.id, 0);
  EXPECT_EQ(iSEDLoadFailure(), 0);
  EXPECT_EQ(iSEDFormFieldCount(), 8);
}

TEST(PdfDocument, RecoversABrokenCrossReference) {
  // Damage the xref offset of a file with a classic table: the table is
  // rebuilt from the objects.
  std::string path = fixtures::MakePlain(fixtures::MakeForm("xref-source.pdf"), "xref-plain.pdf");
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  std::string bytes = s.str();
  // The file is cut at its last startxref and given the offset 12, near its start where no table
  // lies, so the 2 pages and 8 fields can only be found by rebuilding the cross-reference.
  auto at = bytes.rfind("startxref");
  ASSERT_NE(at, std::string::npos);
  bytes = bytes.substr(0, at) + "startxref\n12\n%%EOF\n";
  Loaded doc(fixtures::WriteFile("broken-xref.pdf", bytes));
  ASSERT_NE(doc.id, 0);
  EXPECT_EQ(iSEDPageCount(), 2);
  EXPECT_EQ(iSEDFormFieldCount(), 8);
}

TEST(PdfDocument, OwnerPasswordFileOpensAndSavesWithoutEncryption) {
  // The user password is empty and only an owner password is set, so the file loads without one;
  // it reports encrypted until iSEDUnencrypt, and qpdf then checks the saved copy directly.
  auto enc = fixtures::MakeEncrypted(fixtures::MakeForm("for-owner.pdf"), "owner-only.pdf", "",
                                     "owner");
  auto out = fixtures::Path("decrypted.pdf");
  {
    Loaded doc(enc);
    ASSERT_NE(doc.id, 0);
    EXPECT_NE(iSEDEncrypted(), 0);
    EXPECT_EQ(iSEDUnencrypt(), 1);
    EXPECT_EQ(iSEDEncrypted(), 0);
    EXPECT_EQ(iSEDFormFieldCount(), 8);
    EXPECT_EQ(iSEDGetFormFieldValue(1), "John");
    EXPECT_EQ(iSEDSaveToFile(out), 1);
  }
  QPDF q;
  q.processFile(out.c_str());
  EXPECT_FALSE(q.isEncrypted());
  EXPECT_EQ(q.getAllPages().size(), 2u);
}

// The document is saved to the path it came from; the inner scope unloads it before the file is
// read again.
TEST(PdfDocument, SavesOverTheLoadedFile) {
  auto path = fixtures::MakeForm("resave.pdf");
  {
    Loaded doc(path);
    ASSERT_EQ(iSEDSetFormFieldValue(1, "Jane"), 1);
    ASSERT_EQ(iSEDSaveToFile(path), 1);
  }
  Loaded again(path);
  ASSERT_NE(again.id, 0);
  EXPECT_EQ(iSEDGetFormFieldValue(1), "Jane");
}

TEST(PdfDocument, NeedAppearancesIsWritten) {
  auto out = fixtures::Path("need.pdf");
  {
    Loaded doc(fixtures::MakeForm("need-source.pdf"));
    EXPECT_EQ(iSEDSetNeedAppearances(1), 1);
    ASSERT_EQ(iSEDSaveToFile(out), 1);
  }
  QPDF q;
  q.processFile(out.c_str());
  // The flag is read back from the saved file's catalog with qpdf and must be the boolean true.
  auto na = q.getRoot().getKey("/AcroForm").getKey("/NeedAppearances");
  EXPECT_TRUE(na.isBool() && na.getBoolValue());
}

TEST(PdfDocument, InformationAsTheDocumentStatesIt) {
  Loaded doc(fixtures::MakeForm("info.pdf"));
  // Information keys 0 to 9; key 2 comes back as the single byte 0xE9, not UTF-8, and keys 4 and 9
  // are empty.
  const std::pair<int, std::string> cases[] = {
      {0, "1.6"},
      {1, "Ann Author"},
      {2, "Caf\xE9 form"},  // Windows-1252
      {3, "Tests"},
      {4, ""},
      {5, "fixture maker"},
      {6, "qpdf"},
      {7, "D:20240102030405Z"},
      {8, "D:20240607080910Z"},
      {9, ""},
  };
  for (const auto& [key, want] : cases) EXPECT_EQ(iSEDGetInformation(key), want) << key;
}

TEST(PdfDocument, FontsAreFoundAndSelected) {
  Loaded doc(fixtures::MakeForm("fonts.pdf"));
  int n = iSEDFindFonts();
  ASSERT_EQ(n, 1);  // Helvetica, shared by the pages and the form
  EXPECT_EQ(iSEDSelectFont(iSEDFontID(1)), 1);
  // With one font, index 2 gives the id 0, and selecting id 0 fails.
  EXPECT_EQ(iSEDFontID(2), 0);
  EXPECT_EQ(iSEDSelectFont(0), 0);
}

TEST(PdfDocument, EachThreadHasItsOwnSelectedDocument) {
  auto a = fixtures::MakeForm("thread-a.pdf");
  auto b = fixtures::MakeForm("thread-b.pdf");
  // Each worker runs 20 rounds: load, set field 1, check 50 times that the selection and value are
  // still its own, remove; the && in each assignment stops at the first mismatch.
  auto work = [](std::string path, std::string value, bool* ok) {
    *ok = true;
    for (int round = 0; round < 20 && *ok; ++round) {
      int id = iSEDLoadFromFile(path);
      *ok = id != 0 && iSEDSetFormFieldValue(1, value) == 1;
      for (int i = 0; i < 50 && *ok; ++i)
        *ok = iSEDSelectedDocument() == id && iSEDGetFormFieldValue(1) == value;
      iSEDRemoveDocument(id);
    }
  };
  bool okA = false, okB = false;
  // Each flag is written by one thread only and read after both joins.
  std::thread ta(work, a, "from A", &okA), tb(work, b, "from B", &okB);
  ta.join();
  tb.join();
  EXPECT_TRUE(okA);
  EXPECT_TRUE(okB);
  // The main thread loaded nothing here, so its own selection stays 0 whatever the workers
  // selected.
  EXPECT_EQ(iSEDSelectedDocument(), 0);
}

}  // namespace
