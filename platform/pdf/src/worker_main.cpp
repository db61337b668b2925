// The poppler worker process: parses one document and answers page text
// and page pictures over descriptor 3 (see worker_protocol.h).
//
// Usage: velmora-pdf-worker <memory limit in bytes>
#include <errno.h>
#include <malloc.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>
#include <poppler/cpp/poppler-document.h>
#include <poppler/cpp/poppler-global.h>
#include <poppler/cpp/poppler-page-renderer.h>
#include <poppler/cpp/poppler-page.h>
#include <GfxState.h>
#include <Object.h>
#include <PDFDoc.h>
#include <SplashOutputDev.h>
#include <Stream.h>
#include <splash/SplashBitmap.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <map>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "gif.h"
#include "worker_protocol.h"

#if defined(__SANITIZE_ADDRESS__)
#define VELMORA_WORKER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VELMORA_WORKER_ASAN 1
#endif
#endif

namespace {

using namespace velmora::pdf::worker;

constexpr int kChannel = 3;
constexpr int kDocument = 4;  // the document's shared memory, when the program gives it

bool ReadAll(void* p, size_t n) {
  auto* c = static_cast<char*>(p);
  while (n > 0) {
    ssize_t got = ::read(kChannel, c, n);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    c += got, n -= static_cast<size_t>(got);
  }
  return true;
}

bool WriteAll(const void* p, size_t n) {
  auto* c = static_cast<const char*>(p);
  while (n > 0) {
    ssize_t put = ::write(kChannel, c, n);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    c += put, n -= static_cast<size_t>(put);
  }
  return true;
}

bool ReadFrame(std::string& out) {
  uint32_t n = 0;
  if (!ReadAll(&n, sizeof n)) return false;
  out.resize(n);
  return ReadAll(out.data(), n);
}

bool WriteFrame(const std::string& bytes) {
  uint32_t n = static_cast<uint32_t>(bytes.size());
  return WriteAll(&n, sizeof n) && WriteAll(bytes.data(), bytes.size());
}

bool Fail() { return WriteFrame(Writer().Byte(0).bytes()); }

// poppler answers a bitmap it could not allocate with a tiny one: only a
// picture of the page's size (at `drawn` dpi) is a picture of the page.
bool OfPageSize(poppler::page& page, double drawn, int width, int height) {
  auto box = page.page_rect(poppler::crop_box);
  const double w = box.width() * drawn / 72, h = box.height() * drawn / 72;
  auto near = [](double want, int got) { return std::abs(want - got) <= 2; };
  return (near(w, width) && near(h, height)) || (near(h, width) && near(w, height));
}

// The resolution a page is drawn at: `dpi`, lowered to fit `maxPixels`.
double Resolution(poppler::page& page, double dpi, int64_t maxPixels) {
  auto box = page.page_rect(poppler::crop_box);
  return FitResolution(box.width(), box.height(), dpi, maxPixels);
}

// The page's picture at `dpi`, lowered to fit `maxPixels`; `drawn` is the
// resolution used.
poppler::image Render(poppler::page& page, double dpi, int64_t maxPixels,
                      poppler::image::format_enum format, double* drawn) {
  *drawn = Resolution(page, dpi, maxPixels);
  poppler::page_renderer renderer;
  renderer.set_render_hint(poppler::page_renderer::antialiasing, true);
  renderer.set_render_hint(poppler::page_renderer::text_antialiasing, true);
  renderer.set_image_format(format);
  poppler::image image = renderer.render_page(&page, *drawn, *drawn);
  if (!image.is_valid() || !OfPageSize(page, *drawn, image.width(), image.height()))
    return poppler::image();
  return image;
}

// Appends a word's box and font size as "%.2f %.2f %.2f %.2f %.2f " prints
// them: to_chars gives the same digits without reading a format, and a page
// has thousands of words.
void AppendBox(const double (&v)[5], std::string* out) {
  char head[160];
  char* at = head;
  char* const last = head + sizeof head - 1;
  for (double x : v) {
    auto put = std::to_chars(at, last - 1, x, std::chars_format::fixed, 2);
    if (put.ec != std::errc()) {
      // Far too long (huge numbers): printed and cut as the format does.
      std::snprintf(head, sizeof head, "%.2f %.2f %.2f %.2f %.2f ", v[0], v[1], v[2], v[3], v[4]);
      *out += head;
      return;
    }
    at = put.ptr;
    *at++ = ' ';
  }
  out->append(head, at);
}

// The page's text; false when it would be longer than `most` bytes.
bool PageText(poppler::page& page, int options, int64_t most, std::string* out) {
  out->clear();
  const size_t limit = most > 0 ? static_cast<size_t>(most) : SIZE_MAX;
  if (options != 3) {
    auto bytes = page.text().to_utf8();
    if (bytes.size() > limit) return false;
    out->assign(bytes.begin(), bytes.end());
    return true;
  }
  for (auto& box : page.text_list(poppler::page::text_list_include_font)) {
    auto r = box.bbox();
    const double numbers[5] = {r.left(), r.top(), r.width(), r.height(), box.get_font_size()};
    AppendBox(numbers, out);
    auto text = box.text().to_utf8();
    *out += box.get_font_name();
    *out += '|';
    out->append(text.begin(), text.end());
    *out += '\n';
    if (out->size() > limit) {
      out->clear();
      return false;
    }
  }
  return true;
}

// A picture of the page's paper alone, of the size Render would draw.
poppler::image Blank(poppler::page& page, double dpi, int64_t maxPixels, double* drawn) {
  auto box = page.page_rect(poppler::crop_box);
  *drawn = FitResolution(box.width(), box.height(), dpi, maxPixels);
  int w = static_cast<int>(std::ceil(box.width() * *drawn / 72));
  int h = static_cast<int>(std::ceil(box.height() * *drawn / 72));
  const auto turned = page.orientation();
  if (turned == poppler::page::landscape || turned == poppler::page::seascape) std::swap(w, h);
  if (w < 1 || h < 1) return poppler::image();
  poppler::image image(w, h, poppler::image::format_rgb24);
  if (image.is_valid())
    std::memset(image.data(), 0xFF, static_cast<size_t>(image.bytes_per_row()) * h);
  return image;
}

// Poppler inflates image data with a decoder of its own, slower than zlib.
// An image whose stream has FlateDecode as its one filter, with no
// parameters, read straight from the file (not decrypted), and of at most
// 64 MB inflated, is inflated here by zlib instead and given to the
// renderer from memory: the same bytes, drawn the same way. Null for any
// other stream and for data zlib will not inflate whole (damaged, cut
// short, a wrong checksum), which poppler reads as it always does.
using Bytes = std::shared_ptr<const std::vector<unsigned char>>;

Bytes InflateImage(Stream* str, int width, int height, int components, int bits) {
  constexpr int64_t kMost = int64_t{64} << 20;
  if (!str || str->getKind() != strFlate || width < 1 || height < 1 || components < 1 || bits < 1)
    return nullptr;
  BaseStream* file = str->getBaseStream();
  if (!file || str->getNextStream() != file) return nullptr;
  Dict* dict = str->getDict();
  if (!dict || !dict->lookup("DecodeParms").isNull() || !dict->lookup("DP").isNull()) return nullptr;
  const int64_t row = (int64_t{width} * components * bits + 7) / 8;
  const Goffset length = file->getLength();
  if (row > kMost / height || length < 1 || length > kMost) return nullptr;
  try {
    std::vector<unsigned char> packed(static_cast<size_t>(length));
    file->reset();
    size_t got = 0;
    while (got < packed.size()) {
      const int n = file->doGetChars(static_cast<int>(std::min<size_t>(packed.size() - got, 1 << 20)),
                                     packed.data() + got);
      if (n <= 0) break;
      got += static_cast<size_t>(n);
    }
    file->close();
    auto bytes = std::make_shared<std::vector<unsigned char>>(static_cast<size_t>(row * height));
    z_stream z{};
    if (inflateInit(&z) != Z_OK) return nullptr;
    z.next_in = packed.data();
    z.avail_in = static_cast<uInt>(got);
    z.next_out = bytes->data();
    z.avail_out = static_cast<uInt>(bytes->size());
    const int rc = inflate(&z, Z_FINISH);
    inflateEnd(&z);
    // Whole: every byte the image reads, from data that is sound so far.
    if (z.avail_out != 0 || (rc != Z_STREAM_END && rc != Z_OK && rc != Z_BUF_ERROR)) return nullptr;
    return bytes;
  } catch (const std::bad_alloc&) {
    return nullptr;  // past the worker's memory: poppler reads the image a line at a time
  }
}

// What the renderer reads for an image: its inflated bytes, else its own
// stream.
class ImageSource {
 public:
  ImageSource(Stream* str, Bytes bytes) : str_(str), bytes_(std::move(bytes)) {
    if (bytes_)
      memory_.emplace(reinterpret_cast<const char*>(bytes_->data()), 0,
                      static_cast<Goffset>(bytes_->size()), Object(objNull));
  }
  ImageSource(Stream* str, int width, int height, int components, int bits)
      : ImageSource(str, InflateImage(str, width, height, components, bits)) {}
  Stream* stream() { return memory_ ? &*memory_ : str_; }

 private:
  Stream* str_;
  Bytes bytes_;
  std::optional<MemStream> memory_;
};

// The page renderer, with images inflated by zlib where they can be. An
// image object is inflated once for all the pages it stands on (a
// letterhead, a background), up to 32 MB of them.
class Renderer : public SplashOutputDev {
 public:
  using SplashOutputDev::SplashOutputDev;

  void drawImage(GfxState* state, Object* ref, Stream* str, int width, int height,
                 GfxImageColorMap* colours, bool interpolate, const int* maskColours,
                 bool inlineImage) override {
    // An inline image is read from the page's content as it goes.
    ImageSource source(str, inlineImage ? nullptr : Image(ref, str, width, height, colours));
    SplashOutputDev::drawImage(state, ref, source.stream(), width, height, colours, interpolate,
                               maskColours, inlineImage);
  }

  void drawMaskedImage(GfxState* state, Object* ref, Stream* str, int width, int height,
                       GfxImageColorMap* colours, bool interpolate, Stream* maskStr, int maskWidth,
                       int maskHeight, bool maskInvert, bool maskInterpolate) override {
    ImageSource source(str, Image(ref, str, width, height, colours));
    ImageSource mask(maskStr, maskWidth, maskHeight, 1, 1);
    SplashOutputDev::drawMaskedImage(state, ref, source.stream(), width, height, colours,
                                     interpolate, mask.stream(), maskWidth, maskHeight, maskInvert,
                                     maskInterpolate);
  }

  void drawSoftMaskedImage(GfxState* state, Object* ref, Stream* str, int width, int height,
                           GfxImageColorMap* colours, bool interpolate, Stream* maskStr,
                           int maskWidth, int maskHeight, GfxImageColorMap* maskColours,
                           bool maskInterpolate) override {
    ImageSource source(str, Image(ref, str, width, height, colours));
    ImageSource mask(maskStr, maskWidth, maskHeight, maskColours->getNumPixelComps(),
                     maskColours->getBits());
    SplashOutputDev::drawSoftMaskedImage(state, ref, source.stream(), width, height, colours,
                                         interpolate, mask.stream(), maskWidth, maskHeight,
                                         maskColours, maskInterpolate);
  }

  // The inflated images go (their memory with the pages').
  void Forget() {
    images_.clear();
    kept_ = 0;
  }

 private:
  static constexpr size_t kKept = size_t{32} << 20;

  // The image's bytes inflated, from those kept when it is an object met
  // before.
  Bytes Image(Object* ref, Stream* str, int width, int height, GfxImageColorMap* colours) {
    const int components = colours->getNumPixelComps(), bits = colours->getBits();
    if (!ref || !ref->isRef()) return InflateImage(str, width, height, components, bits);
    const auto key =
        std::make_tuple(ref->getRefNum(), ref->getRefGen(), width, height, components, bits);
    if (auto it = images_.find(key); it != images_.end()) return it->second;
    Bytes bytes = InflateImage(str, width, height, components, bits);
    if (bytes && kept_ + bytes->size() <= kKept) kept_ += bytes->size(), images_.emplace(key, bytes);
    return bytes;
  }

  std::map<std::tuple<int, int, int, int, int, int>, Bytes> images_;
  size_t kept_ = 0;
};

// The document's bytes: mapped from the memory file the program shares
// with every worker, else a copy sent over the channel.
class DocumentBytes {
 public:
  DocumentBytes() = default;
  DocumentBytes(const DocumentBytes&) = delete;
  DocumentBytes& operator=(const DocumentBytes&) = delete;
  ~DocumentBytes() { Clear(); }

  bool Map(int fd, int64_t size) {
    struct stat st {};
    if (size < 1 || ::fstat(fd, &st) != 0 || st.st_size != size) return false;
    void* at = ::mmap(nullptr, static_cast<size_t>(size), PROT_READ, MAP_SHARED, fd, 0);
    if (at == MAP_FAILED) return false;
    mapped_ = static_cast<const char*>(at), size_ = static_cast<size_t>(size);
    return true;
  }
  bool Take(std::string bytes) {
    copy_ = std::move(bytes);
    return !copy_.empty();
  }
  void Clear() {
    if (mapped_) ::munmap(const_cast<char*>(mapped_), size_);
    mapped_ = nullptr, size_ = 0;
    copy_ = {};
  }
  const char* data() const { return mapped_ ? mapped_ : copy_.data(); }
  size_t size() const { return mapped_ ? size_ : copy_.size(); }

 private:
  const char* mapped_ = nullptr;
  size_t size_ = 0;
  std::string copy_;
};

class Worker {
 public:
  // Answers one request; false when the channel is gone.
  bool Serve(const std::string& request) {
    Reader in(request);
    const auto op = static_cast<Op>(in.Byte());
    if (op == Op::kPagesDone) {
      // Given back now, not when the worker ends (which the program waits
      // for); a page drawn later makes its bitmap again. Answered first: the
      // program need not wait while the memory goes back.
      if (!WriteFrame(Writer().Byte(1).bytes())) return false;
      if (splash_) {
        delete splash_->takeBitmap();
        splash_->Forget();
      }
      ::malloc_trim(0);
      return true;
    }
    if (op == Op::kLoad) {
      splash_.reset();
      core_.reset();
      doc_.reset();
      bytes_.Clear();
      const bool mapped = in.Byte() == 1;
      if (mapped ? !bytes_.Map(kDocument, in.Int()) : !bytes_.Take(in.Text())) return Fail();
      doc_.reset(poppler::document::load_from_raw_data(bytes_.data(),
                                                       static_cast<int>(bytes_.size())));
      if (doc_ && doc_->is_locked()) doc_.reset();
      if (!in.ok() || !doc_) return Fail();
      return WriteFrame(Writer().Byte(1).Int(doc_->pages()).bytes());
    }
    const int index = static_cast<int>(in.Int()) - 1;
    if (!doc_ || index < 0 || index >= doc_->pages()) return Fail();
    std::unique_ptr<poppler::page> page(doc_->create_page(index));
    if (!page) return Fail();
    switch (op) {
      case Op::kText: {
        const int options = static_cast<int>(in.Int());
        const int64_t most = in.Int();
        if (!in.ok()) return Fail();
        std::string text;
        const bool fits = PageText(*page, options, most, &text);
        return WriteFrame(Writer().Byte(1).Byte(fits ? 0 : 1).Text(text).bytes());
      }
      case Op::kRenderFile: {
        const double dpi = in.Real();
        const int64_t maxPixels = in.Int();
        const int format = static_cast<int>(in.Int());
        const bool blank = in.Int() != 0;
        const std::string path = in.Text();
        if (!in.ok()) return Fail();
        double drawn = 0;
        if (format == kGif && !blank) {
          drawn = Resolution(*page, dpi, maxPixels);
          const SplashBitmap* b = Draw(index, drawn);
          if (!b || !b->getDataPtr() || !OfPageSize(*page, drawn, b->getWidth(), b->getHeight()) ||
              !velmora::pdf::detail::WriteGif(b->getDataPtr(), b->getAlphaPtr(), b->getWidth(),
                                              b->getHeight(), static_cast<size_t>(b->getRowSize()),
                                              path))
            return Fail();
          return WriteFrame(Writer().Byte(1).Real(drawn).bytes());
        }
        auto image = blank ? Blank(*page, dpi, maxPixels, &drawn)
                           : Render(*page, dpi, maxPixels, poppler::image::format_rgb24, &drawn);
        page.reset();
        bool ok;
        if (format == kGif)
          ok = velmora::pdf::detail::WriteGif(std::move(image), path);
        else
          ok = image.is_valid() &&
               image.save(path, format == kJpeg ? "jpeg" : "png", static_cast<int>(drawn));
        if (!ok) return Fail();
        return WriteFrame(Writer().Byte(1).Real(drawn).bytes());
      }
      case Op::kRenderPixels: {
        const double dpi = in.Real();
        const int64_t maxPixels = in.Int();
        if (!in.ok()) return Fail();
        double drawn = 0;
        auto image = Render(*page, dpi, maxPixels, poppler::image::format_argb32, &drawn);
        if (!image.is_valid()) return Fail();
        // The pixels go straight from the picture to the channel.
        const size_t size = static_cast<size_t>(image.bytes_per_row()) * image.height();
        Writer head;
        head.Byte(1).Real(drawn).Int(image.width()).Int(image.height()).Int(image.bytes_per_row());
        head.Int(static_cast<int64_t>(size));
        uint32_t n = static_cast<uint32_t>(head.bytes().size() + size);
        return WriteAll(&n, sizeof n) && WriteAll(head.bytes().data(), head.bytes().size()) &&
               WriteAll(image.const_data(), size);
      }
      default:
        return Fail();
    }
  }

 private:
  // Page `index` (from 0) drawn at `dpi` in rows of RGB, as the page
  // renderer draws it, by one renderer kept for the document: its fonts and
  // its bitmap serve the next page too. Null when the document will not
  // open this way. The renderer keeps its coverage plane instead of laying
  // the page over its paper: the GIF writer does that as it reads the
  // pixels, a pass over the page fewer.
  const SplashBitmap* Draw(int index, double dpi) {
    if (!splash_) {
      core_ = std::make_unique<PDFDoc>(
          new MemStream(bytes_.data(), 0, static_cast<Goffset>(bytes_.size()), Object(objNull)));
      if (!core_->isOk()) {
        core_.reset();
        return nullptr;
      }
      // Made without paper, it keeps the coverage; the paper is then white.
      SplashColor paper = {0xFF, 0xFF, 0xFF};
      splash_ = std::make_unique<Renderer>(splashModeRGB8, 4, false, nullptr);
      splash_->setPaperColor(paper);
      splash_->setFontAntialias(true);
      splash_->setVectorAntialias(true);
      splash_->setFreeTypeHinting(false, false);
      splash_->startDoc(core_.get());
    }
    core_->displayPageSlice(splash_.get(), index + 1, dpi, dpi, 0, false, true, false, -1, -1, -1, -1);
    return splash_->getBitmap();
  }

  DocumentBytes bytes_;  // poppler reads from them for as long as the document lives
  std::unique_ptr<poppler::document> doc_;  // keeps poppler's settings while the others live
  std::unique_ptr<PDFDoc> core_;
  std::unique_ptr<Renderer> splash_;
};

// The address space limit: poppler's allocations beyond it fail and end the
// worker, not the machine. Sanitizer builds reserve far more address space
// than they use and go without it.
void LimitMemory(const char* arg) {
#ifndef VELMORA_WORKER_ASAN
  const long long bytes = arg ? std::atoll(arg) : 0;
  if (bytes > 0) {
    rlimit limit{static_cast<rlim_t>(bytes), static_cast<rlim_t>(bytes)};
    ::setrlimit(RLIMIT_AS, &limit);
  }
#else
  (void)arg;
#endif
}

}  // namespace

int main(int argc, char** argv) {
  LimitMemory(argc > 1 ? argv[1] : nullptr);
  // Page pictures are tens of megabytes each: kept in the heap for the next
  // page instead of mapped and unmapped (and zeroed by the system) per page.
  ::mallopt(M_MMAP_THRESHOLD, 32 << 20);
  ::mallopt(M_TRIM_THRESHOLD, 256 << 20);
  // Ends with the program: a busy worker whose program went away (and so
  // never reads its answer) stops within a second.
  const pid_t parent = ::getppid();
  std::thread([parent] {
    for (;;) {
      ::sleep(1);
      if (::getppid() != parent) ::_exit(3);
    }
  }).detach();
  poppler::set_debug_error_function([](const std::string&, void*) {}, nullptr);
  Worker worker;
  std::string request;
  for (;;) {
    // Idle for a moment (the pages are done): the kept heap goes back.
    pollfd next{kChannel, POLLIN, 0};
    if (::poll(&next, 1, 200) == 0) ::malloc_trim(0);
    if (!ReadFrame(request)) break;
    bool alive;
    try {
      alive = worker.Serve(request);
    } catch (...) {
      alive = Fail();
    }
    if (!alive) break;
  }
  return 0;
}
