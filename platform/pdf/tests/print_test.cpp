// Printing through the backend.
#include <gtest/gtest.h>

#include <poppler/cpp/poppler-document.h>
#include <poppler/cpp/poppler-image.h>
#include <poppler/cpp/poppler-page-renderer.h>
#include <poppler/cpp/poppler-page.h>
#include <qpdf/QPDF.hh>

#include <dlfcn.h>

#include <QGuiApplication>
#include <QPrinter>
#include <cstdlib>
#include <memory>
#include <string>

#include "print_qt.h"

#include "fixtures.h"
#include "velmora/pdf/pdf.h"
#include "velmora/pdf/print.h"

namespace {

using velmora::pdf::RecordingPrintBackend;
using velmora::pdf::SetPrintBackend;

// Each test routes printing to a recorder and loads the print.pdf form. SetPrintBackend returns
// the backend it replaces, which is kept in previous_ so TearDown can put it back.
class PdfPrint : public ::testing::Test {
 protected:
  void SetUp() override {
    recorder_ = std::make_shared<RecordingPrintBackend>();
    previous_ = SetPrintBackend(recorder_);
    // A zero id means the load failed, which is why tests assert it first.
    id_ = iSEDLoadFromFile(fixtures::MakeForm("print.pdf"));
  }
  void TearDown() override {
    iSEDRemoveDocument(id_);
    SetPrintBackend(previous_);
  }
  std::shared_ptr<RecordingPrintBackend> recorder_;
  std::shared_ptr<velmora::pdf::PrintBackend> previous_;
  int id_ = 0;
};

TEST_F(PdfPrint, PrintsThePageRangeWithTheOptionsTitle) {
  ASSERT_NE(id_, 0);
  // The title is passed as a single byte above 127. The recorded job must hold it as the two-byte
  // UTF-8 sequence checked below.
  int options = iSEDPrintOptions(0, 0, "Filled \xE9");
  ASSERT_NE(options, 0);
  // The range covers every page, which the recorder sees as pages 1 to 2 with one non-blank image
  // per page.
  ASSERT_EQ(iSEDPrintDocument("Office", 1, iSEDPageCount(), options), 1);
  auto jobs = recorder_->Jobs();
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_EQ(jobs[0].printer, "Office");
  EXPECT_EQ(jobs[0].title, "Filled \xC3\xA9");  // UTF-8 past the edge
  EXPECT_EQ(jobs[0].firstPage, 1);
  EXPECT_EQ(jobs[0].lastPage, 2);
  EXPECT_EQ(jobs[0].pageImages, 2);
  EXPECT_EQ(jobs[0].nonBlankImages, 2);
}

// The field is changed and flattened in memory only. Printing page 2 alone still succeeds and
// yields exactly one page image.
TEST_F(PdfPrint, PrintsChangesNotYetSaved) {
  iSEDSetFormFieldValue(1, "Printed");
  iSEDFlattenFormField(1);
  int options = iSEDPrintOptions(0, 0, "t");
  ASSERT_EQ(iSEDPrintDocument("p", 2, 2, options), 1);
  EXPECT_EQ(recorder_->Jobs().at(0).pageImages, 1);
}

// Each of these is refused with 0 and no job reaches the backend: first page 0, first page after
// last page, a last page past the two pages, options handle 0, and no document loaded.
TEST_F(PdfPrint, RefusesBadRangesOptionsAndMissingDocument) {
  int options = iSEDPrintOptions(0, 0, "t");
  EXPECT_EQ(iSEDPrintDocument("p", 0, 1, options), 0);
  EXPECT_EQ(iSEDPrintDocument("p", 2, 1, options), 0);
  EXPECT_EQ(iSEDPrintDocument("p", 1, 3, options), 0);
  EXPECT_EQ(iSEDPrintDocument("p", 1, 1, 0), 0);
  iSEDRemoveDocument(id_);
  id_ = 0;
  EXPECT_EQ(iSEDPrintDocument("p", 1, 1, options), 0);
  EXPECT_TRUE(recorder_->Jobs().empty());
}

// The print client asks the server named here, for the scope: one that does
// not answer (a socket under the test's own folder where nothing listens)
// stands for a system without printers, whatever this machine has.
class PrintServer {
 public:
  // Any earlier CUPS_SERVER value is remembered so the destructor can restore it, or unset the
  // variable if there was none.
  explicit PrintServer(const std::string& server) {
    const char* old = std::getenv("CUPS_SERVER");
    had_ = old != nullptr;
    if (had_) old_ = old;
    setenv("CUPS_SERVER", server.c_str(), 1);
    Tell(server.c_str());
  }
  ~PrintServer() {
    if (had_)
      setenv("CUPS_SERVER", old_.c_str(), 1);
    else
      unsetenv("CUPS_SERVER");
    Tell(had_ ? old_.c_str() : nullptr);
  }
  PrintServer(const PrintServer&) = delete;
  PrintServer& operator=(const PrintServer&) = delete;

 private:
  // The client keeps, per thread, the server it was first asked for: when
  // it is loaded already, it is told anew.
  static void Tell(const char* server) {
    // RTLD_NOLOAD makes this a no-op when libcups is not loaded yet. In that case the environment
    // variable alone decides the server once the library loads.
    if (void* cups = dlopen("libcups.so.2", RTLD_NOW | RTLD_NOLOAD)) {
      if (auto set = reinterpret_cast<void (*)(const char*)>(dlsym(cups, "cupsSetServer"))) set(server);
      dlclose(cups);
    }
  }
  bool had_ = false;
  std::string old_;
};

TEST_F(PdfPrint, QtBackendFailsForAPrinterThatIsNotThere) {
  PrintServer none(fixtures::Path("no-print-server.sock"));
  // From here on the recorder gets no jobs. TearDown still restores previous_.
  SetPrintBackend(nullptr);  // the program's default
  int options = iSEDPrintOptions(0, 0, "t");
  // Without the program's application object nothing is printed.
  EXPECT_EQ(iSEDPrintDocument("no such printer", 1, 1, options), 0);
  // QGuiApplication keeps references to argc and argv, so both must outlive app. Each is a local
  // that lives to the end of the test.
  int argc = 1;
  char name[] = "pdf_tests";
  char* argv[] = {name, nullptr};
  QGuiApplication app(argc, argv);
  EXPECT_EQ(iSEDPrintDocument("no such printer", 1, 1, options), 0);
  // The failure reason is read after the second call, the one made with an application object
  // present.
  EXPECT_EQ(iSEDPrintFailure(), 1);
}

// The Qt backend's painting, on a printer that writes a PDF file.
class PdfFileBackend : public velmora::pdf::PrintBackend {
 public:
  explicit PdfFileBackend(std::string path) : path_(std::move(path)) {}
  // Paints the job into a high-resolution QPrinter that writes a PDF to path_. The result comes
  // straight from PaintJob.
  bool Print(const velmora::pdf::PrintJob& job) override {
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(QString::fromStdString(path_));
    return velmora::pdf::detail::PaintJob(printer, job);
  }

 private:
  std::string path_;
};

TEST_F(PdfPrint, QtPaintingPutsEveryPageOnPaper) {
  int argc = 1;
  char name[] = "pdf_tests";
  char* argv[] = {name, nullptr};
  // QPrinter painting needs the application object to exist before the backend is used.
  QGuiApplication app(argc, argv);
  auto out = fixtures::Path("printed.pdf");
  SetPrintBackend(std::make_shared<PdfFileBackend>(out));
  ASSERT_EQ(iSEDPrintDocument("file", 1, 2, iSEDPrintOptions(1, 1, "t")), 1);
  QPDF q;
  q.processFile(out.c_str());
  // qpdf checks the page count, and poppler then checks that every page carries ink.
  EXPECT_EQ(q.getAllPages().size(), 2u);
  std::unique_ptr<poppler::document> doc(poppler::document::load_from_file(out));
  ASSERT_TRUE(doc);
  for (int p = 0; p < 2; ++p) {
    std::unique_ptr<poppler::page> page(doc->create_page(p));
    poppler::page_renderer renderer;
    renderer.set_image_format(poppler::image::format_gray8);
    // At 18 dpi in gray8, each pixel is one byte, but rows may be padded. That is why the index
    // uses bytes_per_row and not width. A byte below 128 counts as dark.
    auto image = renderer.render_page(page.get(), 18, 18);
    ASSERT_TRUE(image.is_valid());
    int dark = 0;
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x)
        dark += static_cast<unsigned char>(image.const_data()[y * image.bytes_per_row() + x]) < 128;
    EXPECT_GT(dark, 0) << "page " << p + 1 << " is blank";
  }
}

}  // namespace
