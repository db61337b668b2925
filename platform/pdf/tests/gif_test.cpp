// The GIF writer: every pixel of a picture of at most 256 colours comes
// back as it was (however close the colours), across the compression's
// table resets, what no coverage reaches is paper, and more colours share
// the palette as means of their pixels.
#include <gif_lib.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>

#include "fixtures.h"
#include "gif.h"

namespace {

struct Decoded {
  int width = 0, height = 0;
  std::vector<unsigned char> rgb;
};

Decoded Decode(const std::string& path) {
  Decoded out;
  int error = 0;
  GifFileType* f = DGifOpenFileName(path.c_str(), &error);
  if (!f) return out;
  if (DGifSlurp(f) == GIF_OK && f->ImageCount == 1) {
    const ColorMapObject* map = f->SColorMap;
    const SavedImage& image = f->SavedImages[0];
    out.width = f->SWidth, out.height = f->SHeight;
    for (int i = 0; i < out.width * out.height; ++i) {
      const GifColorType& c = map->Colors[image.RasterBits[i]];
      out.rgb.insert(out.rgb.end(), {c.Red, c.Green, c.Blue});
    }
  }
  DGifCloseFile(f, &error);
  return out;
}

// Colour c of a picture's colours: far apart, or as close as the greys of
// smoothed text (one level apart).
enum class Spread { Far, Greys };

// Random pixels of `colours` colours, in runs of 1 to `run` pixels.
poppler::image Noise(int w, int h, int colours, Spread spread, int run, unsigned seed) {
  poppler::image image(w, h, poppler::image::format_rgb24);
  std::mt19937 random(seed);
  unsigned c = 0;
  int left = 0;
  for (int y = 0; y < h; ++y) {
    unsigned char* row = reinterpret_cast<unsigned char*>(image.data()) + y * image.bytes_per_row();
    for (int x = 0; x < w; ++x) {
      if (left-- <= 0) c = random() % colours, left = static_cast<int>(random() % run);
      unsigned char* p = row + 3 * x;
      if (spread == Spread::Greys) {
        p[0] = p[1] = p[2] = static_cast<unsigned char>(c);
      } else {
        p[0] = static_cast<unsigned char>((c & 7) * 32 + 8);
        p[1] = static_cast<unsigned char>(((c >> 3) & 7) * 32 + 8);
        p[2] = static_cast<unsigned char>(((c >> 6) & 3) * 64 + 8);
      }
    }
  }
  return image;
}

TEST(PdfGif, AtMost256ColoursComeBackExactlyAcrossTableResets) {
  struct Case {
    int colours;
    Spread spread;
    int run;
  } cases[] = {{1, Spread::Far, 1},     {2, Spread::Far, 1},     {200, Spread::Far, 1},
               {256, Spread::Far, 1},   {256, Spread::Greys, 1}, {256, Spread::Greys, 40},
               {3, Spread::Greys, 3000}, {200, Spread::Far, 40}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.colours) + (c.spread == Spread::Greys ? " greys" : " far") +
                 ", runs up to " + std::to_string(c.run));
    poppler::image image = Noise(701, 533, c.colours, c.spread, c.run, c.colours + c.run);
    const std::string path = fixtures::Path("noise" + std::to_string(c.colours) + ".gif");
    ASSERT_TRUE(velmora::pdf::detail::WriteGif(image, path));
    Decoded back = Decode(path);
    ASSERT_EQ(back.width, 701);
    ASSERT_EQ(back.height, 533);
    bool same = true;
    for (int y = 0; y < 533 && same; ++y)
      same = std::memcmp(back.rgb.data() + y * 701 * 3,
                         image.const_data() + y * image.bytes_per_row(), 701 * 3) == 0;
    EXPECT_TRUE(same);
  }
}

TEST(PdfGif, WithACoveragePlaneUncoveredPixelsArePaperWhateverTheyHold) {
  // Random colours in short runs, each pixel covered wholly or not at all,
  // uncovered ones in runs long and short (a whole row too); what an
  // uncovered pixel holds must not show.
  const int w = 517, h = 389;
  poppler::image image = Noise(w, h, 200, Spread::Far, 3, 11);
  std::vector<unsigned char> alpha(static_cast<size_t>(w) * h);
  std::mt19937 random(5);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w;) {
      const int n = static_cast<int>(random() % (y % 7 == 0 ? 40 : 6)) + 1;
      const unsigned char a = y == 100 || random() % 2 ? 0 : 255;
      for (int i = x; i < std::min(w, x + n); ++i) alpha[static_cast<size_t>(y) * w + i] = a;
      x += n;
    }
  const std::string path = fixtures::Path("covered.gif");
  ASSERT_TRUE(velmora::pdf::detail::WriteGif(reinterpret_cast<const unsigned char*>(image.const_data()),
                                             alpha.data(), w, h, static_cast<size_t>(image.bytes_per_row()),
                                             path));
  Decoded back = Decode(path);
  ASSERT_EQ(back.width, w);
  ASSERT_EQ(back.height, h);
  size_t wrong = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const unsigned char* got = back.rgb.data() + (static_cast<size_t>(y) * w + x) * 3;
      const unsigned char* drawn = reinterpret_cast<const unsigned char*>(image.const_data()) +
                                   y * image.bytes_per_row() + 3 * x;
      const unsigned char paper[3] = {255, 255, 255};
      wrong += std::memcmp(got, alpha[static_cast<size_t>(y) * w + x] ? drawn : paper, 3) != 0;
    }
  EXPECT_EQ(wrong, 0u);
}

// The largest difference of one channel between a picture and its GIF.
int WorstError(const poppler::image& image, const std::string& path) {
  Decoded back = Decode(path);
  if (back.width != image.width() || back.height != image.height()) return 256;
  int worst = 0;
  for (int y = 0; y < back.height; ++y)
    for (int x = 0; x < 3 * back.width; ++x)
      worst = std::max(worst, std::abs(back.rgb[static_cast<size_t>(y) * 3 * back.width + x] -
                                       static_cast<unsigned char>(
                                           image.const_data()[y * image.bytes_per_row() + x])));
  return worst;
}

TEST(PdfGif, MoreColoursShareThePaletteClosely) {
  // Every colour of a gradient, and 256 greys with one colour more at the
  // very end.
  poppler::image gradient(256, 256, poppler::image::format_rgb24);
  for (int y = 0; y < 256; ++y)
    for (int x = 0; x < 256; ++x) {
      unsigned char* p = reinterpret_cast<unsigned char*>(gradient.data()) + y * gradient.bytes_per_row() + 3 * x;
      p[0] = static_cast<unsigned char>(x), p[1] = static_cast<unsigned char>(y),
      p[2] = static_cast<unsigned char>((x + y) / 2);
    }
  poppler::image greys = Noise(300, 200, 256, Spread::Greys, 5, 7);
  unsigned char* last = reinterpret_cast<unsigned char*>(greys.data()) + 199 * greys.bytes_per_row() + 3 * 299;
  last[0] = 255, last[1] = 0, last[2] = 0;
  const std::string gradientGif = fixtures::Path("gradient.gif"), greysGif = fixtures::Path("greys.gif");
  ASSERT_TRUE(velmora::pdf::detail::WriteGif(gradient, gradientGif));
  ASSERT_TRUE(velmora::pdf::detail::WriteGif(greys, greysGif));
  EXPECT_LE(WorstError(gradient, gradientGif), 40);
  EXPECT_LE(WorstError(greys, greysGif), 4);  // a palette entry for every 8 greys, and the red
}

// ---- the bytes of the file

// FNV-1a of a file's bytes.
uint64_t HashOfFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  uint64_t h = 1469598103934665603ull;
  for (unsigned char c : bytes) h = (h ^ c) * 1099511628211ull;
  return bytes.empty() ? 0 : h;
}

// A page as the renderer leaves it: RGB rows `stride` bytes apart and,
// when `covered`, a coverage plane.
struct Page {
  int w = 0, h = 0;
  size_t stride = 0;
  std::vector<unsigned char> rgb, alpha;
  bool covered = false;
  unsigned char* At(int x, int y) {
    return rgb.data() + static_cast<size_t>(y) * stride + 3 * static_cast<size_t>(x);
  }
  void Set(int x, int y, uint32_t c) {
    unsigned char* p = At(x, y);
    p[0] = static_cast<unsigned char>(c >> 16), p[1] = static_cast<unsigned char>(c >> 8),
    p[2] = static_cast<unsigned char>(c);
  }
};

Page Blank(int w, int h, int padding, bool covered, uint32_t colour = 0xFFFFFF) {
  Page p;
  p.w = w, p.h = h, p.stride = 3 * static_cast<size_t>(w) + static_cast<size_t>(padding);
  p.rgb.assign(p.stride * static_cast<size_t>(h), 0x5A);  // what lies between rows must not show
  p.covered = covered;
  if (covered) p.alpha.assign(static_cast<size_t>(w) * static_cast<size_t>(h), 0);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) p.Set(x, y, colour);
  return p;
}

// A photograph: smooth shading with grain, every pixel a colour of its own
// nearly, inside `x0..x1` x `y0..y1`, covered wholly, its edge in part.
void Photo(Page& p, int x0, int y0, int x1, int y1, unsigned seed) {
  std::mt19937 random(seed);
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) {
      const int grain = static_cast<int>(random() % 9) - 4;
      auto channel = [&](int v) { return static_cast<uint32_t>(std::clamp(v + grain, 0, 255)); };
      p.Set(x, y, channel(x * 255 / p.w) << 16 | channel((x + y) * 127 / (p.w + p.h) + 64) << 8 |
                      channel(255 - y * 255 / p.h));
      if (p.covered) {
        const bool edge = x == x0 || y == y0 || x == x1 - 1 || y == y1 - 1;
        p.alpha[static_cast<size_t>(y) * p.w + x] = edge ? static_cast<unsigned char>(40 + (x + y) % 200) : 255;
      }
    }
}

// Lines of text: marks of `ink` with smoothed edges (partial coverage when
// covered, greys between ink and paper when not) on paper.
void Text(Page& p, uint32_t ink, unsigned seed) {
  std::mt19937 random(seed);
  for (int line = 8; line + 12 < p.h; line += 19)
    for (int x = 6; x + 8 < p.w;) {
      const int width = 3 + static_cast<int>(random() % 6);
      for (int y = line; y < line + 11; ++y)
        for (int i = x; i < x + width; ++i) {
          if (random() % 3 == 0) continue;
          const unsigned level = random() % 4 == 0 ? 1 + random() % 254 : 255;
          if (p.covered) {
            p.Set(i, y, ink);
            p.alpha[static_cast<size_t>(y) * p.w + i] = static_cast<unsigned char>(level);
          } else {
            auto mix = [&](int shift) {
              const uint32_t c = ink >> shift & 0xFF;
              return (c * level + 255 * (255 - level) + 127) / 255 << shift;
            };
            p.Set(i, y, mix(16) | mix(8) | mix(0));
          }
        }
      x += width + 2 + static_cast<int>(random() % 5);
    }
}

// Random pixels of `colours` colours, the first `common` of them on most
// pixels, in runs of 1 to `run`.
void Speckle(Page& p, int colours, int common, int run, unsigned seed) {
  std::mt19937 random(seed);
  uint32_t c = 0;
  int left = 0;
  for (int y = 0; y < p.h; ++y)
    for (int x = 0; x < p.w; ++x) {
      if (left-- <= 0) {
        const unsigned pick = random() % 1000 < 997 ? random() % static_cast<unsigned>(common)
                                                    : random() % static_cast<unsigned>(colours);
        c = pick * 2654435761u >> 8, left = static_cast<int>(random() % static_cast<unsigned>(run));
      }
      p.Set(x, y, c);
      if (p.covered) p.alpha[static_cast<size_t>(y) * p.w + x] = (x / 50 + y / 30) % 3 ? 255 : 0;
    }
}

TEST(PdfGif, TheBytesWrittenStayTheSame) {
  // Pages of every kind the writer takes a way of its own for, and the
  // FNV-1a of the file each one gave when written: a change of palette,
  // quantisation or compression changes them.
  struct Case {
    const char* what;
    uint64_t hash;
    Page (*make)();
  } cases[] = {
      {"photograph on paper, covered", 0x1540a6f28c533658ull, [] {
         Page p = Blank(640, 520, 0, true);
         Photo(p, 40, 60, 600, 430, 1);
         Text(p, 0x102030, 2);
         return p;
       }},
      {"photograph, uncovered, row padding", 0x4389859f07a5d25full, [] {
         Page p = Blank(613, 419, 5, false);
         Photo(p, 0, 0, 613, 419, 3);
         return p;
       }},
      {"text, covered", 0x5fbcf41eabddb6a3ull, [] {
         Page p = Blank(850, 1100, 0, true);
         Text(p, 0x000000, 4);
         return p;
       }},
      {"text in two colours, uncovered", 0xaa4c6a0e46a31aaeull, [] {
         Page p = Blank(700, 500, 1, false);
         Text(p, 0x0000C0, 5);
         Page q = Blank(700, 500, 1, false);
         Text(q, 0xC00000, 6);
         for (int y = 250; y < 500; ++y) std::memcpy(p.At(0, y), q.At(0, y), 3 * 700);
         return p;
       }},
      {"a little over 256 colours", 0x7c238b841c916f51ull, [] {
         Page p = Blank(500, 400, 0, false);
         Speckle(p, 500, 200, 7, 7);
         return p;
       }},
      {"a few thousand colours alike", 0x12851aa86a4b58dfull, [] {
         Page p = Blank(500, 400, 0, true);
         Speckle(p, 3000, 3000, 4, 8);
         return p;
       }},
      {"more colours than are counted one by one", 0x0a8ba74060d16952ull, [] {
         Page p = Blank(400, 300, 2, false);
         Speckle(p, 20000, 20000, 3, 9);
         return p;
       }},
      {"more colours than are counted one by one, covered", 0x2408be5714b6fa82ull, [] {
         Page p = Blank(600, 400, 0, true);
         Speckle(p, 20000, 20000, 3, 12);
         return p;
       }},
      {"one colour", 0x857bd98f4fc382d3ull, [] { return Blank(1000, 1000, 0, true); }},
      {"one colour, not paper", 0xf0685d811c645d1aull, [] { return Blank(997, 1003, 3, false, 0x336699); }},
      {"long runs of a few colours", 0x8127ca12c25360ddull, [] {
         Page p = Blank(1500, 1200, 0, true);
         std::mt19937 random(10);
         for (int64_t at = 0, all = 1500 * 1200; at < all;) {
           const int n = 1 + static_cast<int>(random() % 9000);
           const uint32_t c = random() % 4 * 0x3F3F3F;
           const unsigned char a = random() % 5 ? 255 : 0;
           for (int64_t i = at; i < std::min<int64_t>(all, at + n); ++i) {
             p.Set(static_cast<int>(i % 1500), static_cast<int>(i / 1500), c);
             p.alpha[static_cast<size_t>(i)] = a;
           }
           at += n;
         }
         return p;
       }},
      {"1 x 1", 0xed2d527f4661de04ull, [] { return Blank(1, 1, 0, false, 0x123456); }},
      {"1 x 7, covered in part", 0xb4abc7d66b10fbd6ull, [] {
         Page p = Blank(1, 7, 1, true, 0x800000);
         for (int y = 0; y < 7; ++y) p.alpha[static_cast<size_t>(y)] = static_cast<unsigned char>(y * 40);
         return p;
       }},
      {"7 x 1", 0xb89980249d7008b4ull, [] {
         Page p = Blank(7, 1, 0, false);
         for (int x = 0; x < 7; ++x) p.Set(x, 0, static_cast<uint32_t>(x) * 0x250000);
         return p;
       }},
      {"3 x 5 of 15 colours", 0x81e6b37781434180ull, [] {
         Page p = Blank(3, 5, 2, false);
         for (int i = 0; i < 15; ++i) p.Set(i % 3, i / 3, static_cast<uint32_t>(i) * 0x010203 * 17);
         return p;
       }},
      {"17 x 23 photograph", 0x108366be23fd8499ull, [] {
         Page p = Blank(17, 23, 0, false);
         Photo(p, 0, 0, 17, 23, 11);
         return p;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Page p = c.make();
    const std::string path = fixtures::Path("bytes.gif");
    ASSERT_TRUE(velmora::pdf::detail::WriteGif(p.rgb.data(), p.covered ? p.alpha.data() : nullptr, p.w, p.h,
                                               p.stride, path));
    const uint64_t hash = HashOfFile(path);
    EXPECT_EQ(hash, c.hash) << std::hex << hash;
  }
}

TEST(PdfGif, APictureOfMoreRunsThanAreKeptIsReadAgain) {
  // The gradient's colours, each pixel its own run, over more pixels than
  // the runs the writer keeps (16 million): the same palette closeness.
  const int w = 4200, h = 4000;
  poppler::image noise(w, h, poppler::image::format_rgb24);
  for (int y = 0; y < h; ++y) {
    unsigned char* row = reinterpret_cast<unsigned char*>(noise.data()) + y * noise.bytes_per_row();
    for (int x = 0; x < w; ++x) {
      const int a = (x * 7 + y) & 255, b = (x + y * 3) & 255;
      row[3 * x] = static_cast<unsigned char>(a), row[3 * x + 1] = static_cast<unsigned char>(b);
      row[3 * x + 2] = static_cast<unsigned char>((a + b) / 2 + (x & 1));
    }
  }
  const std::string path = fixtures::Path("many-runs.gif");
  ASSERT_TRUE(velmora::pdf::detail::WriteGif(noise, path));
  EXPECT_LE(WorstError(noise, path), 40);
  EXPECT_EQ(HashOfFile(path), 0xfcfbbdbe60ab2feeull);  // the bytes as they have always been
}

}  // namespace
