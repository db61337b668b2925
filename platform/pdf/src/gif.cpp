// Page pictures as GIF files: the picture's own colours when it has at
// most 256 (text and line art come out exactly as drawn); a little more,
// the 256 most used of them; else a median-cut palette over a 15-bit
// colour histogram. The palette indexes are LZW-compressed.
//
// Written for speed: a page at 288 dpi has eight million pixels, mostly
// long runs of paper. The renderer's coverage plane tells paper from ink a
// byte a pixel, so paper is never read as colours; every pass steps from
// run to run (a long run is found sixteen bytes at a time); the palette is
// cut with counts instead of sorts; and the picture is read once: a page of
// few colours is compressed as it is read; past 256 colours the runs still
// to come are kept for the passes that follow while the colours can be
// counted one by one, and past those only the bins of the ink are kept (the
// pass that maps them then reads the coverage alone).
#include "gif.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace velmora::pdf::detail {
namespace {

// ---- runs of one colour

inline uint32_t ColourAt(const unsigned char* p) {
  return static_cast<uint32_t>(p[0]) << 16 | static_cast<uint32_t>(p[1]) << 8 | p[2];
}

// The same for a pixel that is followed by a byte that may be read (the
// next pixel's): one load of four bytes.
inline uint32_t ColourBefore(const unsigned char* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  if constexpr (std::endian::native == std::endian::little)
    return __builtin_bswap32(v) >> 8;
  else
    return v >> 8;
}

// The number of pixels from `p` on that have its colour, up to `end` (both
// on pixel boundaries). Pixels repeat exactly where every byte equals the
// one three bytes on: the first byte that differs ends the run. Sixteen
// bytes are compared at a time while they lie before `end`.
inline int RunLength(const unsigned char* p, const unsigned char* end) {
  // Most runs of a drawn page are single pixels at the edges of text.
  if (end - p >= 6 && std::memcmp(p, p + 3, 3) != 0) return 1;
  const unsigned char* q = p;
#if defined(__SSE2__)
  while (end - q >= 19) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q + 3));
    const unsigned differ = ~static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(a, b))) & 0xFFFF;
    if (differ) return static_cast<int>((q - p + __builtin_ctz(differ)) / 3) + 1;
    q += 16;
  }
#else
  while (end - q >= 19 && std::memcmp(q, q + 3, 16) == 0) q += 16;
#endif
  while (end - q > 3 && q[0] == q[3]) ++q;
  return static_cast<int>((q - p) / 3) + 1;
}

// How many bytes from `p` on equal it, up to `end`, sixteen at a time.
inline int ByteRun(const unsigned char* p, const unsigned char* end) {
  const unsigned char* q = p + 1;
#if defined(__SSE2__)
  const __m128i v = _mm_set1_epi8(static_cast<char>(*p));
  while (end - q >= 16) {
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q));
    const unsigned differ = ~static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, b))) & 0xFFFF;
    if (differ) return static_cast<int>(q - p) + __builtin_ctz(differ);
    q += 16;
  }
#endif
  while (q < end && *q == *p) ++q;
  return static_cast<int>(q - p);
}

// A page as the renderer leaves it: rows of RGB and, when given, a plane of
// coverage (a byte a pixel). The picture is then the pixels laid over white
// paper, mixed exactly as the renderer would mix them: the paper where
// nothing was drawn, the pixel where it covers wholly.
struct Picture {
  const unsigned char* rgb;
  size_t stride;
  const unsigned char* alpha;  // null: the pixels are the picture
  int w, h;
};

constexpr uint32_t kPaper = 0xFFFFFF;

// The pixel at `p` over white paper at coverage `alpha`, as the renderer
// mixes it (exact at 0 and 255 too): the three channels 16 bits apart in
// one word, mixed at once.
inline uint32_t OverPaper(const unsigned char* p, uint32_t alpha) {
  constexpr uint64_t kLanes = 0x0000000100010001ull, kLow = 0x000000FF00FF00FFull;
  const uint64_t c = static_cast<uint64_t>(p[0]) << 32 | static_cast<uint64_t>(p[1]) << 16 | p[2];
  uint64_t x = c * alpha + static_cast<uint64_t>((255 - alpha) * 255) * kLanes;  // each lane < 65026
  x = ((x + (x >> 8 & kLow) + 0x80 * kLanes) >> 8) & kLow;
  return static_cast<uint32_t>(x >> 16 & 0xFF0000) | static_cast<uint32_t>(x >> 8 & 0xFF00) |
         static_cast<uint32_t>(x & 0xFF);
}

// How many bytes from `p` on, up to `end`, are not zero, sixteen at a time.
inline int NonZeroRun(const unsigned char* p, const unsigned char* end) {
  const unsigned char* q = p;
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  while (end - q >= 16) {
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q));
    const unsigned zeros = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(zero, b)));
    if (zeros) return static_cast<int>(q - p) + __builtin_ctz(zeros);
    q += 16;
  }
#endif
  while (q < end && *q) ++q;
  return static_cast<int>(q - p);
}

// Reads the pixels from `from` up to `to` (counted in reading order) as
// spans: `run(colour, n)` for n pixels of one colour, `ink(colours, n)` for
// the colours of n pixels. With a coverage plane, paper is found from the
// coverage alone and is a run; the ink between is mixed over it pixel by
// pixel. Without one, runs of more than one pixel are runs, and the single
// pixels between them are ink. With `kInk` false (and a coverage plane) the
// ink's colours are not read: `ink(nullptr, n)`.
template <bool kInk = true, class RunOf, class Ink>
void EachSpan(const Picture& p, int64_t from, int64_t to, RunOf&& run, Ink&& ink) {
  thread_local std::vector<uint32_t> buffer;
  if (buffer.size() < static_cast<size_t>(p.w)) buffer.resize(static_cast<size_t>(p.w));
  uint32_t* const colours = buffer.data();
  for (int64_t rowStart = from - from % p.w; rowStart < to; rowStart += p.w) {
    const int y = static_cast<int>(rowStart / p.w);
    int x = static_cast<int>(std::max(from, rowStart) - rowStart);
    const int stop = static_cast<int>(std::min<int64_t>(to - rowStart, p.w));
    const unsigned char* const rgb = p.rgb + static_cast<size_t>(y) * p.stride;
    if (!p.alpha) {
      const unsigned char* const rgbStop = rgb + 3 * static_cast<size_t>(stop);
      int k = 0;
      while (x < stop) {
        const unsigned char* at = rgb + 3 * static_cast<size_t>(x);
        const int n = RunLength(at, rgbStop);
        if (n == 1) {
          colours[k++] = ColourAt(at);
        } else {
          if (k) ink(colours, k), k = 0;
          run(ColourAt(at), n);
        }
        x += n;
      }
      if (k) ink(colours, k);
      continue;
    }
    const unsigned char* const a = p.alpha + static_cast<size_t>(y) * static_cast<size_t>(p.w);
    while (x < stop) {
      if (a[x] == 0) {
        const int n = ByteRun(a + x, a + stop);
        run(kPaper, n);
        x += n;
        continue;
      }
      const int n = NonZeroRun(a + x, a + stop);
      if constexpr (!kInk) {
        ink(static_cast<const uint32_t*>(nullptr), n);
        x += n;
        continue;
      }
      const unsigned char* at = rgb + 3 * static_cast<size_t>(x);
      const unsigned char* cover = a + x;
      // Most ink covers wholly (a photograph, the middle of strokes). The
      // row's last pixel is read byte by byte: nothing may follow it.
      const int before = x + n < p.w ? n : n - 1;
      int i = 0;
      for (; i < before; ++i)
        colours[i] = cover[i] == 255 ? ColourBefore(at + 3 * i) : OverPaper(at + 3 * i, cover[i]);
      for (; i < n; ++i) colours[i] = cover[i] == 255 ? ColourAt(at + 3 * i) : OverPaper(at + 3 * i, cover[i]);
      ink(colours, n);
      x += n;
    }
  }
}

// ---- the picture's own colours

// The colours of a picture with the number of pixels of each, in the order
// they come, up to kTracked of them.
class ColourTable {
 public:
  static constexpr int kTracked = 4096;
  // The colour's number, counting `n` pixels of it; -1 when it would be one
  // more than kTracked.
  int Add(uint32_t colour, int n) {
    if (colour != lastColour_) {
      size_t slot = Slot(colour);
      if (keys_[slot] == kEmpty) {
        if (count_ == kTracked) return -1;
        keys_[slot] = colour;
        id_[slot] = static_cast<uint16_t>(count_);
        colours_[count_] = colour;
        pixels_[count_++] = 0;
      }
      lastColour_ = colour, lastId_ = id_[slot];
    }
    pixels_[lastId_] += static_cast<uint64_t>(n);
    return lastId_;
  }
  // The number of a colour that was added.
  int Find(uint32_t colour) {
    if (colour != lastColour_) lastColour_ = colour, lastId_ = id_[Slot(colour)];
    return lastId_;
  }
  int count() const { return count_; }
  uint32_t colour(int id) const { return colours_[id]; }
  uint64_t pixels(int id) const { return pixels_[id]; }

 private:
  static constexpr uint32_t kEmpty = 0xFFFFFFFF;
  static constexpr size_t kSlots = 2 * kTracked;
  size_t Slot(uint32_t colour) const {
    size_t slot = (colour * 2654435761u) >> 19;
    while (keys_[slot] != kEmpty && keys_[slot] != colour) slot = (slot + 1) & (kSlots - 1);
    return slot;
  }
  std::array<uint32_t, kSlots> keys_ = [] {
    std::array<uint32_t, kSlots> k;
    k.fill(kEmpty);
    return k;
  }();
  std::array<uint16_t, kSlots> id_{};
  std::array<uint32_t, kTracked> colours_{};
  std::array<uint64_t, kTracked> pixels_{};
  int count_ = 0;
  uint32_t lastColour_ = kEmpty;
  int lastId_ = 0;
};

inline int Distance(uint32_t a, uint32_t b) {
  const int dr = static_cast<int>(a >> 16) - static_cast<int>(b >> 16);
  const int dg = static_cast<int>(a >> 8 & 0xFF) - static_cast<int>(b >> 8 & 0xFF);
  const int db = static_cast<int>(a & 0xFF) - static_cast<int>(b & 0xFF);
  return dr * dr + dg * dg + db * db;
}

// A little over 256 colours (text in two colours, the smoothed edges of
// coloured boxes): the 224 that cover most pixels keep their own colour,
// then, 32 times, the colour farthest from every kept one joins them (a
// small mark of a colour of its own keeps it), and the rest take the
// nearest kept colour. False when the colours beyond the 224 cover more
// than a few pixels in a thousand (a picture's shading), which a median
// cut serves better. `entry` gets the palette index of every colour number.
bool MostUsedColours(const ColourTable& table, std::array<unsigned char, 256 * 3>& palette,
                     std::vector<uint8_t>& entry) {
  constexpr size_t kMostUsed = 224;
  std::vector<int> order(static_cast<size_t>(table.count()));
  for (int i = 0; i < table.count(); ++i) order[static_cast<size_t>(i)] = i;
  std::stable_sort(order.begin(), order.end(),
                   [&](int a, int b) { return table.pixels(a) > table.pixels(b); });
  uint64_t all = 0, rest = 0;
  for (size_t k = 0; k < order.size(); ++k) {
    all += table.pixels(order[k]);
    if (k >= kMostUsed) rest += table.pixels(order[k]);
  }
  if (rest * 500 > all) return false;
  std::vector<int> kept(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(std::min(kMostUsed, order.size())));
  std::vector<int> others(order.begin() + static_cast<std::ptrdiff_t>(kept.size()), order.end());
  // For each other colour, the nearest kept one (its place in `kept`).
  std::vector<int> nearest(others.size(), 0), distance(others.size(), 0);
  auto consider = [&](size_t o, size_t k) {
    const int d = Distance(table.colour(others[o]), table.colour(kept[k]));
    if (k == 0 || d < distance[o]) distance[o] = d, nearest[o] = static_cast<int>(k);
  };
  for (size_t o = 0; o < others.size(); ++o)
    for (size_t k = 0; k < kept.size(); ++k) consider(o, k);
  std::vector<bool> joined(others.size(), false);
  while (kept.size() < 256) {
    size_t far = others.size();
    for (size_t o = 0; o < others.size(); ++o)
      if (!joined[o] && (far == others.size() || distance[o] > distance[far])) far = o;
    if (far == others.size()) break;
    joined[far] = true;
    kept.push_back(others[far]);
    for (size_t o = 0; o < others.size(); ++o)
      if (!joined[o]) consider(o, kept.size() - 1);
  }
  entry.assign(order.size(), 0);
  for (size_t k = 0; k < kept.size(); ++k) {
    const uint32_t c = table.colour(kept[k]);
    palette[3 * k] = static_cast<unsigned char>(c >> 16);
    palette[3 * k + 1] = static_cast<unsigned char>(c >> 8);
    palette[3 * k + 2] = static_cast<unsigned char>(c);
    entry[static_cast<size_t>(kept[k])] = static_cast<uint8_t>(k);
  }
  for (size_t o = 0; o < others.size(); ++o)
    if (!joined[o]) entry[static_cast<size_t>(others[o])] = static_cast<uint8_t>(nearest[o]);
  return true;
}

// ---- more colours: median cut over a 15-bit histogram

constexpr int kBins = 1 << 15;  // 5 bits a channel

inline int BinOf(uint32_t colour) {
  return static_cast<int>((colour >> 9 & 0x7C00) | (colour >> 6 & 0x03E0) | (colour >> 3 & 0x1F));
}

struct Bin {
  uint64_t r = 0, g = 0, b = 0, count = 0;
};

// A histogram of 32-bit sums for counting pixels one at a time: each bin
// the sums of blue, green, red and the count, added at once. Emptied into
// the 64-bit bins before any sum could reach 2^32 (every 2^24 pixels).
class InkHistogram {
 public:
  static constexpr size_t kMost = size_t{1} << 24;
  void Add(int bin, uint32_t colour) {
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    __m128i v = _mm_cvtsi32_si128(static_cast<int>(colour));  // bytes blue, green, red, 0
    v = _mm_unpacklo_epi16(_mm_unpacklo_epi8(v, zero), zero);
    v = _mm_or_si128(v, _mm_set_epi32(1, 0, 0, 0));
    __m128i* cell = reinterpret_cast<__m128i*>(cells_[static_cast<size_t>(bin)].v);
    _mm_store_si128(cell, _mm_add_epi32(_mm_load_si128(cell), v));
#else
    uint32_t* cell = cells_[static_cast<size_t>(bin)].v;
    cell[0] += colour & 0xFF, cell[1] += colour >> 8 & 0xFF, cell[2] += colour >> 16, ++cell[3];
#endif
  }
  // Room for `n` more pixels: the sums go into `bins` first when they
  // would not have it.
  void Reserve(size_t n, std::vector<Bin>& bins) {
    if (added_ + n > kMost) Empty(bins);
    added_ += n;
  }
  // Adds the sums to `bins` and empties them.
  void Empty(std::vector<Bin>& bins) {
    if (!added_) return;
    for (size_t i = 0; i < static_cast<size_t>(kBins); ++i) {
      uint32_t* cell = cells_[i].v;
      if (!cell[3]) continue;
      bins[i].b += cell[0], bins[i].g += cell[1], bins[i].r += cell[2], bins[i].count += cell[3];
      cell[0] = cell[1] = cell[2] = cell[3] = 0;
    }
    added_ = 0;
  }

 private:
  struct alignas(16) Cell {
    uint32_t v[4];
  };
  std::unique_ptr<Cell[]> cells_{new Cell[kBins]()};
  size_t added_ = 0;
};

// Up to 256 colours, each the true mean of the pixels it stands for, and
// the palette index of every occupied bin.
struct Palette {
  std::array<unsigned char, 256 * 3> colours{};
  std::vector<uint8_t> index = std::vector<uint8_t>(kBins, 0);
};

// The box of bins with the widest spread of one channel is split at the
// pixel-weighted median of that channel until there are 256 boxes. A box's
// channel values are 0..31, so the median comes from 32 counts and the split
// is one partition: no sorting.
Palette MedianCut(const std::vector<Bin>& bins) {
  std::vector<int> order;
  for (int i = 0; i < kBins; ++i)
    if (bins[i].count) order.push_back(i);
  struct Box {
    size_t begin, end;
    int axis = 0, spread = 0;
  };
  auto channel = [](int bin, int axis) { return (bin >> (10 - 5 * axis)) & 31; };
  auto measure = [&](Box& box) {
    int lo[3] = {31, 31, 31}, hi[3] = {0, 0, 0};
    for (size_t i = box.begin; i < box.end; ++i)
      for (int axis = 0; axis < 3; ++axis) {
        const int c = channel(order[i], axis);
        lo[axis] = std::min(lo[axis], c), hi[axis] = std::max(hi[axis], c);
      }
    box.spread = -1;
    for (int axis = 0; axis < 3; ++axis)
      if (hi[axis] - lo[axis] > box.spread) box.spread = hi[axis] - lo[axis], box.axis = axis;
  };
  std::vector<Box> boxes{{0, order.size()}};
  measure(boxes[0]);
  while (boxes.size() < 256) {
    auto widest = std::max_element(boxes.begin(), boxes.end(),
                                   [](const Box& a, const Box& b) { return a.spread < b.spread; });
    if (widest->spread <= 0) break;  // every box holds one bin
    Box& box = *widest;
    const int axis = box.axis;
    uint64_t weight[32] = {};
    uint64_t total = 0;
    int lo = 31, hi = 0;
    for (size_t i = box.begin; i < box.end; ++i) {
      const int c = channel(order[i], axis);
      weight[c] += bins[order[i]].count;
      total += bins[order[i]].count;
      lo = std::min(lo, c), hi = std::max(hi, c);
    }
    // The lower box takes the values up to the median; both keep one value
    // at least.
    int cut = lo;
    uint64_t run = weight[lo];
    while (cut + 1 < hi && run * 2 < total) run += weight[++cut];
    auto middle = std::partition(order.begin() + static_cast<std::ptrdiff_t>(box.begin),
                                 order.begin() + static_cast<std::ptrdiff_t>(box.end),
                                 [&](int bin) { return channel(bin, axis) <= cut; });
    Box upper{static_cast<size_t>(middle - order.begin()), box.end};
    box.end = upper.begin;
    measure(box);
    measure(upper);
    boxes.push_back(upper);
  }
  Palette p;
  for (size_t k = 0; k < boxes.size(); ++k) {
    Bin sum;
    for (size_t i = boxes[k].begin; i < boxes[k].end; ++i) {
      const Bin& b = bins[order[i]];
      sum.r += b.r, sum.g += b.g, sum.b += b.b, sum.count += b.count;
      p.index[order[i]] = static_cast<uint8_t>(k);
    }
    if (!sum.count) continue;
    p.colours[3 * k] = static_cast<unsigned char>((sum.r + sum.count / 2) / sum.count);
    p.colours[3 * k + 1] = static_cast<unsigned char>((sum.g + sum.count / 2) / sum.count);
    p.colours[3 * k + 2] = static_cast<unsigned char>((sum.b + sum.count / 2) / sum.count);
  }
  return p;
}

// Runs kept as they are read, for the passes that follow: the colour over
// 8 bits of length (a longer run takes several). Room for as many as there
// are pixels left is taken at once and not cleared: memory is only touched
// as far as it is written, and only what was written is read. It stays for
// the next page unless many runs were written.
class RunList {
 public:
  static constexpr size_t kMost = size_t{16} << 20;  // 64 MB
  static constexpr size_t kKept = size_t{4} << 20;   // 16 MB written
  // Empties the list with room for `n` runs, as far as kMost.
  void Start(size_t n) {
    n = std::min(n, kMost);
    if (n > capacity_) Release(), runs_.reset(new uint32_t[n]), capacity_ = n;  // the old room goes first
    size_ = 0;
  }
  // False, with the list emptied, once the runs would be more than its room.
  bool Add(uint32_t colour, int n) {
    for (; n > 0; n -= 255) {
      if (size_ == capacity_) return Release(), false;
      runs_[size_++] = colour << 8 | static_cast<uint32_t>(std::min(n, 255));
    }
    return true;
  }
  // Done for this page: a list that many runs were written to is let go.
  void Done() {
    if (size_ > kKept) Release();
    size_ = 0;
  }
  template <class F>
  void Each(F&& f) const {
    for (const uint32_t *at = runs_.get(), *end = at + size_; at != end; ++at)
      f(*at >> 8, static_cast<int>(*at & 0xFF));
  }

 private:
  void Release() { runs_.reset(), size_ = capacity_ = 0; }
  std::unique_ptr<uint32_t[]> runs_;
  size_t size_ = 0, capacity_ = 0;
};

// ---- compression

// The compressor's tables, made once a thread.
struct LzwTables {
  static constexpr int kSlotBits = 13;  // 8192 slots for at most 3838 strings
  static constexpr uint32_t kSlots = 1u << kSlotBits;
  // (prefix << 8 | pixel) << 12 | code, or 0 (codes of strings are 258 and
  // up); a string whose slot was taken by another is forgotten, which
  // costs a little compression and never a wrong code.
  std::array<uint32_t, kSlots> slots{};
  std::unique_ptr<uint16_t[]> runCode{new uint16_t[256 * 4097]};  // [pixel][n], read only where written
  std::array<int, 256> longestRun{};  // [pixel]: the longest run with a code
  LzwTables() {
    for (int v = 0; v < 256; ++v) runCode[v * 4097 + 1] = static_cast<uint16_t>(v);
  }
};

// GIF's variable-length LZW over 8-bit palette indexes given as runs,
// packed into `codes` from the low bits up, 32 bits a word. Strings are
// found through a hash of (prefix code, pixel) that stays in the
// processor's cache. Runs of one index (paper) take a short cut: the codes
// of a run of n pixels of one index are known for every n up to the
// longest made so far, so a run is matched in one step instead of a lookup
// a pixel. How the pixels are cut into runs does not change the codes.
class Lzw {
 public:
  explicit Lzw(std::vector<uint32_t>& codes) : t_(tables), codes_(codes) {
    if (codes_.size() < 4096) codes_.resize(4096);
    s_.out = codes_.data(), s_.end = codes_.data() + codes_.size();
    Clear(s_);
  }

  // `n` pixels of palette index `pixel`.
  void Run(uint8_t pixel, int64_t n) {
    State s = s_;
    if (s.prefix < 0) s.prefix = pixel, s.runPixel = pixel, s.runLength = 1, --n;
    while (n > 0) {
      if (s.end - s.out < kRoom) s_ = s, Reserve(kRoom), s = s_;
      if (s.runPixel == pixel && s.runLength < t_.longestRun[pixel]) {
        const int take = static_cast<int>(std::min<int64_t>(n, t_.longestRun[pixel] - s.runLength));
        s.runLength += take;
        s.prefix = t_.runCode[pixel * 4097 + s.runLength];
        n -= take;
        continue;
      }
      --n;
      Step(s, pixel, t_);
    }
    s_ = s;
  }

  // Pixels of the palette indexes from `p` up to `end`, one by one but for
  // runs of one index.
  void Pixels(const uint8_t* p, const uint8_t* const end) {
    if (p == end) return;
    Reserve(kRoom * static_cast<size_t>(end - p));
    State s = s_;
    LzwTables& t = t_;  // kept in a register: stores of codes could alias the member
    if (s.prefix < 0) s.prefix = *p, s.runPixel = *p, s.runLength = 1, ++p;
    while (p < end) {
      uint8_t pixel = *p;
      if (s.runPixel == pixel && s.runLength < t.longestRun[pixel]) {
        const int take = std::min(ByteRun(p, end), t.longestRun[pixel] - s.runLength);
        s.runLength += take;
        s.prefix = t.runCode[pixel * 4097 + s.runLength];
        p += take;
        continue;
      }
      ++p;
      // A string found in the table is no run, so the pixel after it goes
      // to the table at once (most pixels of a photograph).
      uint32_t* slot = &SlotOf(t, s.prefix, pixel);
      while (Found(s, pixel, *slot)) {
        if (p == end) return void(s_ = s);
        pixel = *p++;
        slot = &SlotOf(t, s.prefix, pixel);
      }
      Add(s, pixel, *slot, t);
    }
    s_ = s;
  }

  // Ends the data; the number of bytes of the last word that belong to it.
  int Finish() {
    Reserve(kRoom);
    if (s_.prefix >= 0) Put(s_, static_cast<uint32_t>(s_.prefix));
    Put(s_, kEnd);
    const int tail = (s_.count + 7) / 8;
    *s_.out++ = static_cast<uint32_t>(s_.buffer);
    codes_.resize(static_cast<size_t>(s_.out - codes_.data()));
    return tail;
  }

 private:
  static constexpr int kClear = 256, kEnd = 257;
  // The words a step may write, and some to spare: it puts at most two
  // codes (one, and a clear), each into the word it fills.
  static constexpr ptrdiff_t kRoom = 4;
  static thread_local LzwTables tables;

  // The compressor's state, copied into locals while pixels go through it
  // (kept in registers: stores of codes could alias members).
  struct State {
    uint32_t* out = nullptr;
    uint32_t* end = nullptr;
    uint64_t buffer = 0;
    int count = 0, bits = 9, last = kEnd, wider = 1 << 9;  // the code size grows when `last` reaches `wider`
    int prefix = -1, runPixel = -1, runLength = 0;  // the prefix as a run of one index (runPixel -1: it is not)
  };

  // One pixel after the prefix: the string goes on, or its code is put and
  // the string with the pixel gets the next code.
  [[gnu::always_inline]] void Step(State& s, uint8_t pixel, LzwTables& t) {
    uint32_t& slot = SlotOf(t, s.prefix, pixel);
    if (!Found(s, pixel, slot)) Add(s, pixel, slot, t);
  }
  // The slot of the prefix with a pixel: the prefix with the pixel over its
  // high bits, cheap to make (this lookup is on the path from one pixel to
  // the next).
  [[gnu::always_inline]] static uint32_t& SlotOf(LzwTables& t, int prefix, uint8_t pixel) {
    return t.slots[(static_cast<uint32_t>(prefix) ^ static_cast<uint32_t>(pixel) << 5) & (LzwTables::kSlots - 1)];
  }
  static uint32_t Key(int prefix, uint8_t pixel) { return static_cast<uint32_t>(prefix) << 8 | pixel; }
  // True, with the prefix gone on, when `slot` holds the prefix with the
  // pixel. A slot holds the key over a code of 258 and up, so it matches
  // exactly when its key bits cancel and a code is left. The string found is
  // no run: a prefix that is a run of this pixel is as long as the longest
  // run with a code, else the short cut had it.
  [[gnu::always_inline]] static bool Found(State& s, uint8_t pixel, uint32_t slot) {
    const uint32_t match = slot ^ Key(s.prefix, pixel) << 12;
    if (match - 1 >= 0xFFF) return false;
    s.prefix = static_cast<int>(match);
    s.runPixel = -1;
    return true;
  }
  // The prefix's code is put and the prefix with the pixel gets the next
  // code, in `slot`.
  [[gnu::always_inline]] void Add(State& s, uint8_t pixel, uint32_t& slot, LzwTables& t) {
    Put(s, static_cast<uint32_t>(s.prefix));
    const int code = ++s.last;
    slot = Key(s.prefix, pixel) << 12 | static_cast<uint32_t>(code);
    if (pixel == s.runPixel) {
      t.runCode[pixel * 4097 + s.runLength + 1] = static_cast<uint16_t>(code);
      t.longestRun[pixel] = s.runLength + 1;
    }
    if (s.last == s.wider) {  // the last code the dictionary takes is a wider one too
      if (s.last == 4095)
        Clear(s);
      else
        ++s.bits, s.wider = std::min(2 * s.wider, 4095);
    }
    s.prefix = pixel, s.runPixel = pixel, s.runLength = 1;
  }
  // Each code is stored in the word it fills, which is kept once full: no
  // branch a code.
  [[gnu::always_inline]] static void Put(State& s, uint32_t code) {
    s.buffer |= static_cast<uint64_t>(code) << s.count;
    s.count += s.bits;
    *s.out = static_cast<uint32_t>(s.buffer);
    const int full = s.count >> 5;
    s.out += full;
    s.buffer >>= full << 5;
    s.count -= full << 5;
  }
  [[gnu::always_inline]] void Clear(State& s) {
    Put(s, kClear);
    t_.slots.fill(0);
    t_.longestRun.fill(1);
    s.bits = 9;
    s.wider = 1 << 9;
    s.last = kEnd;
  }
  // Room for `words` more words.
  void Reserve(size_t words) {
    if (static_cast<size_t>(s_.end - s_.out) >= words) return;
    const size_t at = static_cast<size_t>(s_.out - codes_.data());
    codes_.resize(std::max(2 * codes_.size(), at + words));
    s_.out = codes_.data() + at, s_.end = codes_.data() + codes_.size();
  }

  LzwTables& t_;
  std::vector<uint32_t>& codes_;
  State s_;
};

thread_local LzwTables Lzw::tables;

// Appends compressed pixels as GIF's image data: the minimum code size,
// sub-blocks of at most 255 bytes, the terminator. The words hold the bytes
// from the low bits up; the last word holds `tail` bytes.
void AppendImageData(const std::vector<uint32_t>& codes, int tail, std::string& out) {
  const size_t size = codes.size() * 4 - 4 + static_cast<size_t>(tail);
  out += static_cast<char>(8);
  const size_t start = out.size();
  out.resize(start + size + (size + 254) / 255 + 1);
  char* put = out.data() + start;
  for (size_t at = 0; at < size; at += 255) {
    const size_t n = std::min<size_t>(255, size - at);
    *put++ = static_cast<char>(n);
    if constexpr (std::endian::native == std::endian::little) {
      std::memcpy(put, reinterpret_cast<const char*>(codes.data()) + at, n);
      put += n;
    } else {
      for (size_t i = at; i < at + n; ++i) *put++ = static_cast<char>(codes[i / 4] >> (8 * (i % 4)));
    }
  }
  *put++ = '\0';
  out.resize(static_cast<size_t>(put - out.data()));
}

void Le16(std::string& out, int v) {
  out += static_cast<char>(v & 0xFF);
  out += static_cast<char>((v >> 8) & 0xFF);
}

bool WriteFile(const std::string& path, const std::string& bytes) {
  // Opened here so that the picture gets the usual permissions.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
  if (fd < 0) return false;
  bool ok = true;
  for (size_t at = 0; ok && at < bytes.size();) {
    ssize_t put = ::write(fd, bytes.data() + at, bytes.size() - at);
    if (put <= 0) ok = false;
    else at += static_cast<size_t>(put);
  }
  return ::close(fd) == 0 && ok;
}

// The room for ink bins stays for the next picture when at most this many
// were written (16 MB).
constexpr size_t kKeptInkBins = size_t{8} << 20;

// The GIF file of a picture in `out`.
bool Encode(const Picture& picture, std::string& out) {
  if (picture.w < 1 || picture.h < 1 || picture.w > 65535 || picture.h > 65535) return false;
  const int w = picture.w, h = picture.h;
  const int64_t all = static_cast<int64_t>(w) * h;

  thread_local std::vector<uint32_t> codes;
  thread_local std::vector<uint8_t> indexes;  // a span's palette indexes
  if (indexes.size() < static_cast<size_t>(w)) indexes.resize(static_cast<size_t>(w));
  uint8_t* const ids = indexes.data();
  int tail = 0;
  std::array<unsigned char, 256 * 3> colours{};

  // The picture is read once. Its own colours are numbered in the order
  // they come, and while there are at most 256 the pixels are compressed as
  // they are read. Past them (at `past`) the colours are still counted, up
  // to the most the table tracks, into the histogram too, and the spans
  // from there on are kept, so that the passes that follow read the picture
  // again only up to there.
  auto table = std::make_unique<ColourTable>();
  thread_local RunList kept;
  bool few = true, tracked = true, keeping = true;
  int64_t past = all, at = 0;
  std::vector<Bin> bins;
  auto bin = [&](uint32_t colour, uint64_t n) {
    Bin& b = bins[BinOf(colour)];
    b.r += n * (colour >> 16), b.g += n * (colour >> 8 & 0xFF), b.b += n * (colour & 0xFF);
    b.count += n;
  };
  // Once a covered picture has more colours than the table tracks (from
  // `binnedFrom` on), the palette will be a median cut, which needs no more
  // of a pixel than its bin: the bins of the ink are kept in reading order
  // for the pass that maps, which then reads only the coverage.
  // Room for every pixel left is taken at once and not cleared (memory is
  // touched only as far as it is written); it stays for the next picture
  // unless much was written.
  thread_local std::unique_ptr<uint16_t[]> inkBins;
  thread_local InkHistogram inkHistogram;
  thread_local size_t inkBinRoom = 0;
  size_t inkBinCount = 0;
  int64_t binnedFrom = -1;
  auto untrackedFrom = [&](int64_t place) {
    if (tracked || binnedFrom >= 0 || !picture.alpha) return;
    binnedFrom = place;
    if (inkBinRoom < static_cast<size_t>(all - place)) {
      inkBins.reset();  // the old room goes first
      inkBinRoom = static_cast<size_t>(all - place);
      inkBins.reset(new uint16_t[inkBinRoom]);
    }
  };
  auto binInk = [&](const uint32_t* span, int n) {
    if (binnedFrom < 0) {
      for (int i = 0; i < n; ++i) bin(span[i], 1);
      return;
    }
    uint16_t* to = inkBins.get() + inkBinCount;
    inkBinCount += static_cast<size_t>(n);
    inkHistogram.Reserve(static_cast<size_t>(n), bins);
    for (int i = 0; i < n; ++i) {
      const int b = BinOf(span[i]);
      to[i] = static_cast<uint16_t>(b);
      inkHistogram.Add(b, span[i]);
    }
  };
  // Past 256 colours at `place`; `id` is what the table answered for the
  // colour that went past, which is counted there already. Spans are kept
  // while every colour is tracked: past that the palette is a median cut,
  // which reading the picture again serves as cheaply as the list.
  auto goPast = [&](int64_t place, int id, uint32_t colour, int n) {
    few = false, past = place, tracked = id >= 0;
    bins.assign(kBins, Bin{});
    bin(colour, static_cast<uint64_t>(n));
    keeping = tracked;
    if (keeping) kept.Start(static_cast<size_t>(all - past)), keeping = kept.Add(colour, n);
  };
  auto keep = [&](uint32_t colour, int n) {
    if (tracked) tracked = table->Add(colour, n) >= 0;
    bin(colour, static_cast<uint64_t>(n));
    if (keeping) keeping = tracked && kept.Add(colour, n);
  };
  {
    Lzw lzw(codes);
    EachSpan(
        picture, 0, all,
        [&](uint32_t colour, int n) {
          if (few) {
            const int id = table->Add(colour, n);
            if (id >= 0 && id < 256)
              lzw.Run(static_cast<uint8_t>(id), n);
            else
              goPast(at, id, colour, n);
          } else {
            keep(colour, n);
          }
          if (!few) untrackedFrom(at + n);
          at += n;
        },
        [&](const uint32_t* span, int n) {
          int i = 0;
          if (few) {
            int id = 0;
            while (i < n && (id = table->Add(span[i], 1)) >= 0 && id < 256) ids[i++] = static_cast<uint8_t>(id);
            lzw.Pixels(ids, ids + i);
            if (i < n) goPast(at + i, id, span[i], 1), ++i;
          }
          if (i < n) {
            while (i < n && tracked) keep(span[i++], 1);
            untrackedFrom(at + i);
            binInk(span + i, n - i);
          }
          at += n;
        });
    tail = lzw.Finish();
  }
  if (few) {
    for (int i = 0; i < table->count(); ++i) {
      const uint32_t c = table->colour(i);
      colours[3 * i] = static_cast<unsigned char>(c >> 16);
      colours[3 * i + 1] = static_cast<unsigned char>(c >> 8);
      colours[3 * i + 2] = static_cast<unsigned char>(c);
    }
  } else {
    // Every span again, to `run` and `ink`: those before `past` from the
    // picture, the rest from the list (or the picture, when they could not
    // all be kept). Kept single pixels are handed on as ink, a row's worth
    // at most.
    auto again = [&](auto&& run, auto&& ink) {
      EachSpan(picture, 0, keeping ? past : all, run, ink);
      if (!keeping) return;
      thread_local std::vector<uint32_t> gathered;
      gathered.resize(static_cast<size_t>(w));
      int k = 0;
      kept.Each([&](uint32_t colour, int n) {
        if (n == 1) {
          gathered[static_cast<size_t>(k++)] = colour;
          if (k == w) ink(gathered.data(), k), k = 0;
          return;
        }
        if (k) ink(gathered.data(), k), k = 0;
        run(colour, n);
      });
      if (k) ink(gathered.data(), k);
    };
    // More colours: the most used ones, else a median cut over the
    // histogram (from the table when it holds every colour); then a pass
    // that maps and compresses.
    std::vector<uint8_t> entry;
    std::unique_ptr<Palette> palette;
    if (!tracked || !MostUsedColours(*table, colours, entry)) {
      if (tracked) {
        bins.assign(kBins, Bin{});
        for (int i = 0; i < table->count(); ++i) bin(table->colour(i), table->pixels(i));
      } else {
        // The pixels from `past` on were counted as they were read, kept or
        // not: those before it are read again.
        EachSpan(
            picture, 0, past, [&](uint32_t colour, int n) { bin(colour, static_cast<uint64_t>(n)); },
            [&](const uint32_t* span, int n) {
              for (int i = 0; i < n; ++i) bin(span[i], 1);
            });
      }
      inkHistogram.Empty(bins);
      palette = std::make_unique<Palette>(MedianCut(bins));
      colours = palette->colours;
    }
    Lzw lzw(codes);
    auto compress = [&](auto&& indexOf) {
      again([&](uint32_t colour, int n) { lzw.Run(indexOf(colour), n); },
            [&](const uint32_t* span, int n) {
              for (int i = 0; i < n; ++i) ids[i] = indexOf(span[i]);
              lzw.Pixels(ids, ids + n);
            });
    };
    if (palette && binnedFrom >= 0) {
      const uint8_t* const index = palette->index.data();
      auto run = [&](uint32_t colour, int n) { lzw.Run(index[BinOf(colour)], n); };
      EachSpan(
          picture, 0, binnedFrom, run, [&](const uint32_t* span, int n) {
            for (int i = 0; i < n; ++i) ids[i] = index[BinOf(span[i])];
            lzw.Pixels(ids, ids + n);
          });
      const uint16_t* from = inkBins.get();
      EachSpan<false>(picture, binnedFrom, all, run, [&](const uint32_t*, int n) {
        for (int i = 0; i < n; ++i) ids[i] = index[from[i]];
        from += n;
        lzw.Pixels(ids, ids + n);
      });
      if (inkBinCount > kKeptInkBins) inkBins.reset(), inkBinRoom = 0;
    } else if (palette)
      compress([index = palette->index.data()](uint32_t colour) { return index[BinOf(colour)]; });
    else
      compress([&](uint32_t colour) { return entry[static_cast<size_t>(table->Find(colour))]; });
    tail = lzw.Finish();
    kept.Done();
  }
  out = "GIF87a";
  out.reserve(codes.size() * 4 + codes.size() / 60 + 1024);
  Le16(out, w);
  Le16(out, h);
  out += static_cast<char>(0xF7);  // a global palette of 256 colours, 8 bits each
  out += '\0';
  out += '\0';
  out.append(reinterpret_cast<const char*>(colours.data()), colours.size());
  out += ',';
  Le16(out, 0);
  Le16(out, 0);
  Le16(out, w);
  Le16(out, h);
  out += '\0';
  AppendImageData(codes, tail, out);
  out += ';';
  return true;
}

}  // namespace

bool WriteGif(poppler::image rgb, const std::string& path) {
  if (!rgb.is_valid() || rgb.format() != poppler::image::format_rgb24) return false;
  std::string out;
  const Picture picture{reinterpret_cast<const unsigned char*>(rgb.const_data()),
                        static_cast<size_t>(rgb.bytes_per_row()), nullptr, rgb.width(), rgb.height()};
  if (!Encode(picture, out)) return false;
  rgb = poppler::image();  // the pixels are not needed for the writing
  return WriteFile(path, out);
}

bool WriteGif(const unsigned char* rgb, const unsigned char* alpha, int w, int h, size_t stride,
              const std::string& path) {
  std::string out;
  return rgb && Encode(Picture{rgb, stride, alpha, w, h}, out) && WriteFile(path, out);
}

}  // namespace velmora::pdf::detail
