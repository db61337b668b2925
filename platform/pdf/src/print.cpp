// Printing: options values and print jobs handed to the backend.
#include "velmora/pdf/print.h"

#include <cstring>

#include "document.h"
#include "poppler_worker.h"
#include "velmora/pdf/pdf.h"

namespace velmora::pdf {
namespace {

// Print settings kept until a print job looks them up; the title is converted to the host form
// when it is stored.
struct PrintOptions {
  int pageScaling = 0;
  int autoRotateCenter = 0;
  std::string title;  // UTF-8
};

struct Registry {
  std::mutex mutex;
  std::vector<PrintOptions> options;
  std::shared_ptr<PrintBackend> backend;
};

// The registry's mutex guards both the options list and the backend.
Registry& Print() {
  static Registry r;
  return r;
}

// Creates the Qt backend on first use and again whenever SetPrintBackend has set a null one; the
// caller gets its own shared_ptr, so a later swap cannot free a backend that is still printing.
std::shared_ptr<PrintBackend> Backend() {
  std::lock_guard<std::mutex> g(Print().mutex);
  if (!Print().backend) Print().backend = MakeQtPrintBackend();
  return Print().backend;
}

}  // namespace

std::shared_ptr<PrintBackend> SetPrintBackend(std::shared_ptr<PrintBackend> backend) {
  std::lock_guard<std::mutex> g(Print().mutex);
  auto old = std::move(Print().backend);
  Print().backend = std::move(backend);
  return old;
}

bool RecordingPrintBackend::Print(const PrintJob& job) {
  Record r{job.printer, job.title, job.firstPage, job.lastPage, 0, 0};
  for (int p = job.firstPage; p <= job.lastPage; ++p) {
    // Pages are drawn at only 36 dpi here, since only their count and whether they have ink are
    // recorded.
    PageImage image = job.renderPage(p, 36);
    if (image.width <= 0 || image.height <= 0) continue;
    ++r.pageImages;
    for (int y = 0; y < image.height; ++y) {
      const unsigned char* row = image.pixels.data() + static_cast<size_t>(y) * image.stride;
      bool ink = false;
      // A row is read as width times 4 bytes; any byte other than 0xFF (opaque white) marks the
      // page as non-blank, and the first inked row ends the scan.
      for (int x = 0; x < image.width * 4 && !ink; ++x) ink = row[x] != 0xFF;
      if (ink) {
        ++r.nonBlankImages;
        break;
      }
    }
  }
  std::lock_guard<std::mutex> g(mutex_);
  jobs_.push_back(r);
  return true;
}

std::vector<RecordingPrintBackend::Record> RecordingPrintBackend::Jobs() const {
  std::lock_guard<std::mutex> g(mutex_);
  return jobs_;
}

}  // namespace velmora::pdf

using namespace velmora::pdf;
using namespace velmora::pdf::detail;

// Returns a 1-based handle: the first call gives 1, which iSEDPrintDocument maps to options[0].
int iSEDPrintOptions(int pageScaling, int autoRotateCenter, const std::string& title) {
  std::lock_guard<std::mutex> g(Print().mutex);
  Print().options.push_back({pageScaling, autoRotateCenter, ToHost(title)});
  return static_cast<int>(Print().options.size());
}

namespace {
// Kept per thread, so each caller reads the outcome of its own last print: 2 for a general
// failure, 1 for an unknown printer, 0 for success.
thread_local int tPrintFailure = 0;
}

int iSEDPrintFailure() { return tPrintFailure; }

int iSEDPrintDocument(const std::string& printer, int firstPage, int lastPage, int options) {
  // Set before any early return, so every path that returns 0 without a more specific code reports
  // 2.
  tPrintFailure = 2;
  PrintJob job;
  {
    std::lock_guard<std::mutex> g(Print().mutex);
    if (options < 1 || options > static_cast<int>(Print().options.size())) return 0;
    const auto& o = Print().options[options - 1];
    job.pageScaling = o.pageScaling;
    job.autoRotateCenter = o.autoRotateCenter;
    job.title = o.title;
  }
  auto pool = PopplerForPages(firstPage, lastPage);
  if (!pool) return 0;
  auto backend = Backend();
  if (!backend) return 0;
  if (!Guard(true, [&] { return backend->HasPrinter(ToHost(printer)); })) {
    tPrintFailure = 1;
    return 0;
  }
  // One worker draws the job's pages, one at a time as the backend asks.
  std::shared_ptr<PopplerWorker> worker(pool->Borrow());
  if (!worker) return 0;
  job.printer = ToHost(printer);
  job.firstPage = firstPage;
  job.lastPage = lastPage;
  // The lambda holds the worker's shared_ptr, so the worker lives as long as any copy of the job.
  // A failed render yields a zero-sized image, which backends skip.
  job.renderPage = [worker](int page, double dpi) {
    PageImage out;
    PixelPage image;
    if (!worker->RenderPixels(page, dpi, &image)) return out;
    out.width = image.width;
    out.height = image.height;
    out.stride = image.stride;
    out.pixels = std::move(image.pixels);
    // Converts pixels to points: 1275 px at 150 dpi gives 612 pt.
    out.widthPoints = out.width * 72.0 / image.dpi;
    out.heightPoints = out.height * 72.0 / image.dpi;
    return out;
  };
  const int printed = Guard(0, [&] { return backend->Print(job) ? 1 : 0; });
  if (printed) tPrintFailure = 0;
  return printed;
}
