// Pages: boxes, sizes, text, content and pictures.
#include <gif_lib.h>
#include <gtest/gtest.h>
#include <qpdf/Pl_Buffer.hh>
#include <qpdf/Pl_Flate.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFWriter.hh>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <sstream>
#include <vector>

#include "fixtures.h"
#include "velmora/pdf/pdf.h"
#include "velmora/runtime/process.h"

namespace {

class PdfPages : public ::testing::Test {
 protected:
  fixtures::Loaded doc_{fixtures::MakeForm("pages.pdf")};
  const int id_ = doc_.id;
};

TEST_F(PdfPages, SelectsOnlyExistingPages) {
  ASSERT_NE(id_, 0);
  EXPECT_EQ(iSEDSelectPage(0), 0);
  EXPECT_EQ(iSEDSelectPage(3), 0);
  EXPECT_EQ(iSEDSelectPage(2), 1);
}

TEST_F(PdfPages, BoxesAndDimensionsWithInheritance) {
  ASSERT_EQ(iSEDSelectPage(1), 1);
  // The MediaBox comes from the page tree; the CropBox is the page's own.
  EXPECT_EQ(iSEDHasPageBox(1), 1);
  EXPECT_EQ(iSEDHasPageBox(2), 1);
  EXPECT_EQ(iSEDHasPageBox(3), 0);
  EXPECT_EQ(iSEDHasPageBox(6), 0);
  struct Case {
    int box, dimension;
    double want;
  } cases[] = {
      {1, 0, 0},   {1, 1, 792}, {1, 2, 612}, {1, 3, 792}, {1, 4, 612}, {1, 5, 0},
      {2, 0, 18},  {2, 1, 756}, {2, 2, 576}, {2, 3, 720}, {2, 4, 594}, {2, 5, 36},
      {4, 2, 576},  // an absent TrimBox is the CropBox
  };
  for (const auto& c : cases)
    EXPECT_DOUBLE_EQ(iSEDGetPageBox(c.box, c.dimension), c.want) << c.box << "/" << c.dimension;
  EXPECT_DOUBLE_EQ(iSEDPageWidth(), 576);
  EXPECT_DOUBLE_EQ(iSEDPageHeight(), 720);

  // Page 2 is turned by 90 degrees: its sizes are those of the page shown.
  ASSERT_EQ(iSEDSelectPage(2), 1);
  EXPECT_EQ(iSEDHasPageBox(2), 0);
  EXPECT_DOUBLE_EQ(iSEDPageWidth(), 792);
  EXPECT_DOUBLE_EQ(iSEDPageHeight(), 612);
}

TEST_F(PdfPages, TextWithPositionsAndFonts) {
  ASSERT_EQ(iSEDSelectPage(1), 1);
  std::string text = iSEDGetPageText(3);
  // "left top width height size font|text", one line per run.
  double left = 0, top = 0, width = 0, height = 0, size = 0;
  char font[64] = {};
  char word[64] = {};
  ASSERT_EQ(std::sscanf(text.c_str(), "%lf %lf %lf %lf %lf %63[^|]|%63s", &left, &top, &width,
                        &height, &size, font, word),
            7)
      << text;
  EXPECT_STREQ(word, "Hello");
  EXPECT_STREQ(font, "Helvetica");
  EXPECT_NEAR(size, 24, 0.5);
  EXPECT_NEAR(left, 72 - 18, 1);  // from the CropBox's left edge
  EXPECT_NE(text.find("|Page\n"), std::string::npos);
  EXPECT_NE(iSEDGetPageText(0).find("Hello Page One"), std::string::npos);
}

TEST_F(PdfPages, ContentIsDecodedAndLayersCombine) {
  ASSERT_EQ(iSEDSelectPage(2), 1);
  std::string content = iSEDGetPageContent();
  EXPECT_NE(content.find("re f"), std::string::npos);
  EXPECT_NE(content.find("(Second Page) Tj"), std::string::npos);
  EXPECT_EQ(iSEDCombineLayers(), 1);
  auto out = fixtures::Path("combined.pdf");
  ASSERT_EQ(iSEDSaveToFile(out), 1);
  QPDF q;
  q.processFile(out.c_str());
  QPDFObjectHandle page = q.getAllPages()[1];
  EXPECT_TRUE(page.getKey("/Contents").isStream());
}

struct Gif {
  int width = 0, height = 0, colours = 0;
  int corner = -1;  // 0xRRGGBB of the top-left pixel
};

Gif ReadGif(const std::string& path) {
  Gif g;
  int error = 0;
  GifFileType* f = DGifOpenFileName(path.c_str(), &error);
  if (!f) return g;
  if (DGifSlurp(f) == GIF_OK && f->ImageCount == 1) {
    g.width = f->SWidth;
    g.height = f->SHeight;
    std::set<int> used(f->SavedImages[0].RasterBits,
                       f->SavedImages[0].RasterBits + g.width * g.height);
    g.colours = static_cast<int>(used.size());
    ColorMapObject* map = f->SavedImages[0].ImageDesc.ColorMap ? f->SavedImages[0].ImageDesc.ColorMap
                                                                : f->SColorMap;
    if (map) {
      const GifColorType& c = map->Colors[f->SavedImages[0].RasterBits[0]];
      g.corner = c.Red << 16 | c.Green << 8 | c.Blue;
    }
  }
  DGifCloseFile(f, &error);
  return g;
}

TEST_F(PdfPages, RendersGifPicturesAsShown) {
  std::string base = fixtures::Path("render_page%p.gif");
  ASSERT_EQ(iSEDRenderDocumentToFile(288, 1, 2, 6, base), 1);
  Gif p1 = ReadGif(fixtures::Path("render_page1.gif"));
  EXPECT_EQ(p1.width, 576 * 4);  // the CropBox at 288 dpi
  EXPECT_EQ(p1.height, 720 * 4);
  EXPECT_GT(p1.colours, 2);  // text with smoothed edges, not a blank page
  EXPECT_EQ(p1.corner, 0xFFFFFF);  // white paper stays white
  Gif p2 = ReadGif(fixtures::Path("render_page2.gif"));
  EXPECT_EQ(p2.width, 792 * 4);  // turned by the page's rotation
  EXPECT_EQ(p2.height, 612 * 4);
  EXPECT_GT(p2.colours, 2);
}

struct Pixels {
  int width = 0, height = 0;
  std::vector<unsigned char> rgb;
};

Pixels DecodeGif(const std::string& path) {
  Pixels out;
  int error = 0;
  GifFileType* f = DGifOpenFileName(path.c_str(), &error);
  if (!f) return out;
  if (DGifSlurp(f) == GIF_OK && f->ImageCount == 1 && f->SColorMap) {
    out.width = f->SWidth, out.height = f->SHeight;
    for (int i = 0; i < out.width * out.height; ++i) {
      const GifColorType& c = f->SColorMap->Colors[f->SavedImages[0].RasterBits[i]];
      out.rgb.insert(out.rgb.end(), {c.Red, c.Green, c.Blue});
    }
  }
  DGifCloseFile(f, &error);
  return out;
}

// pdftoppm's picture of one page at `dpi` (its CropBox, as ours).
Pixels Pdftoppm(const std::string& pdf, int page, int dpi) {
  rt::RunOptions o;
  o.captureOutput = true;
  const std::string n = std::to_string(page);
  rt::ProcessResult r = rt::RunProgram(
      {"pdftoppm", "-r", std::to_string(dpi), "-f", n, "-l", n, "-cropbox", pdf}, o);
  Pixels out;
  if (!r.Succeeded()) return out;
  std::istringstream in(r.output);
  std::string magic;
  int max = 0;
  in >> magic >> out.width >> out.height >> max;
  in.get();
  out.rgb.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  if (magic != "P6" || out.rgb.size() != static_cast<size_t>(out.width) * out.height * 3) out = {};
  return out;
}

// Writes `q` with `page` as its one page; the file's path.
std::string WriteOnePage(QPDF& q, QPDFObjectHandle page, const std::string& name) {
  q.getRoot().getKey("/Pages").replaceKey("/Kids", QPDFObjectHandle::newArray({page}));
  q.getRoot().getKey("/Pages").replaceKey("/Count", QPDFObjectHandle::newInteger(1));
  page.replaceKey("/Parent", q.getRoot().getKey("/Pages"));
  const std::string path = fixtures::Path(name);
  QPDFWriter w(q, path.c_str());
  w.setDecodeLevel(qpdf_dl_none);  // filtered streams are written as they were made
  w.write();
  return path;
}

// A page of text beside a photograph of grain and shading (its own colour
// on nearly every pixel).
std::string PhotoPage() {
  QPDF q;
  q.emptyPDF();
  QPDFObjectHandle font = q.makeIndirectObject(QPDFObjectHandle::parse(
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"));
  std::string rgb;
  for (int y = 0; y < 48; ++y)
    for (int x = 0; x < 64; ++x)
      rgb += {static_cast<char>(x * 4), static_cast<char>(y * 5), static_cast<char>((x * 7 + y * 13) % 256)};
  QPDFObjectHandle image = q.newStream(rgb);
  image.getDict().replaceKey("/Type", QPDFObjectHandle::newName("/XObject"));
  image.getDict().replaceKey("/Subtype", QPDFObjectHandle::newName("/Image"));
  image.getDict().replaceKey("/Width", QPDFObjectHandle::newInteger(64));
  image.getDict().replaceKey("/Height", QPDFObjectHandle::newInteger(48));
  image.getDict().replaceKey("/ColorSpace", QPDFObjectHandle::newName("/DeviceRGB"));
  image.getDict().replaceKey("/BitsPerComponent", QPDFObjectHandle::newInteger(8));
  QPDFObjectHandle page = q.makeIndirectObject(QPDFObjectHandle::parse(
      "<< /Type /Page /MediaBox [0 0 300 200] /Resources << /Font << >> /XObject << >> >> >>"));
  page.getKey("/Resources").getKey("/Font").replaceKey("/F1", font);
  page.getKey("/Resources").getKey("/XObject").replaceKey("/Im", image);
  page.replaceKey("/Contents",
                  q.newStream("BT /F1 14 Tf 20 160 Td (A photograph:) Tj ET "
                              "q 160 0 0 120 120 20 cm /Im Do Q"));
  return WriteOnePage(q, page, "photo.pdf");
}

std::string Deflate(const std::string& data) {
  Pl_Buffer out("deflated");
  Pl_Flate flate("deflate", &out, Pl_Flate::a_deflate);
  flate.write(reinterpret_cast<const unsigned char*>(data.data()), data.size());
  flate.finish();
  auto buffer = out.getBufferSharedPointer();
  return std::string(reinterpret_cast<const char*>(buffer->getBuffer()), buffer->getSize());
}

// An image stream of `data` as it is deflated, with the keys of `dict`.
QPDFObjectHandle FlateImage(QPDF& q, const std::string& data, const std::string& dict) {
  QPDFObjectHandle s = QPDFObjectHandle::newStream(&q);
  s.replaceStreamData(data, QPDFObjectHandle::newName("/FlateDecode"), QPDFObjectHandle::newNull());
  QPDFObjectHandle keys = QPDFObjectHandle::parse(dict);
  for (auto& key : keys.getKeys()) s.getDict().replaceKey(key, keys.getKey(key));
  return s;
}

// Small images in few colours, each drawn ten times its size (so without
// smoothing), deflated as producers write them and as damaged files hold
// them: whole, with a soft mask, with a stencil mask, at one bit a pixel,
// cut short, with a wrong checksum, holding too few bytes, with a PNG
// predictor, and inline in the page's content.
std::string ImagesPage() {
  QPDF q;
  q.emptyPDF();
  auto parse = [](const std::string& s) { return QPDFObjectHandle::parse(s); };
  auto dict = [](int width, const std::string& more) {
    return "<< /Type /XObject /Subtype /Image /Width " + std::to_string(width) + " /Height 6 " +
           more + " >>";
  };
  const std::string rgbDict = dict(8, "/ColorSpace /DeviceRGB /BitsPerComponent 8");
  const std::string grayDict = dict(8, "/ColorSpace /DeviceGray /BitsPerComponent 8");
  const std::string bitsDict = dict(10, "/ColorSpace /DeviceGray /BitsPerComponent 1");
  const unsigned char colours[4][3] = {{0, 0, 0}, {200, 30, 30}, {20, 90, 220}, {240, 240, 0}};
  std::string rgb, gray, bits, predicted;
  for (int y = 0; y < 6; ++y) {
    predicted += '\0';  // a row without prediction
    for (int x = 0; x < 8; ++x) {
      const auto* c = reinterpret_cast<const char*>(colours[(x / 2 + y / 3) % 4]);
      rgb.append(c, 3), predicted.append(c, 3);
      gray += static_cast<char>(x % 3 == 0 ? 255 : x % 3 == 1 ? 128 : 0);
    }
    bits += {static_cast<char>(y % 2 ? 0xA5 : 0x5A), static_cast<char>(0xC0)};  // 10 pixels
  }
  const std::string packed = Deflate(rgb);
  std::string badSum = packed;
  badSum.back() = static_cast<char>(badSum.back() ^ 0x5A);
  QPDFObjectHandle softened = FlateImage(q, packed, rgbDict);
  softened.getDict().replaceKey("/SMask", FlateImage(q, Deflate(gray), grayDict));
  QPDFObjectHandle masked = FlateImage(q, packed, rgbDict);
  masked.getDict().replaceKey(
      "/Mask", FlateImage(q, Deflate(bits), dict(10, "/ImageMask true /BitsPerComponent 1")));
  QPDFObjectHandle png = FlateImage(q, Deflate(predicted), rgbDict);
  png.getDict().replaceKey("/DecodeParms",
                           parse("<< /Predictor 15 /Colors 3 /BitsPerComponent 8 /Columns 8 >>"));
  const std::pair<const char*, QPDFObjectHandle> images[] = {
      {"/Whole", FlateImage(q, packed, rgbDict)},
      {"/Soft", softened},
      {"/Masked", masked},
      {"/Bits", FlateImage(q, Deflate(bits), bitsDict)},
      {"/Cut", FlateImage(q, packed.substr(0, packed.size() / 2), rgbDict)},
      {"/Sum", FlateImage(q, badSum, rgbDict)},
      {"/Few", FlateImage(q, Deflate(rgb.substr(0, rgb.size() / 2)), rgbDict)},
      {"/Png", png}};
  QPDFObjectHandle page = q.makeIndirectObject(
      parse("<< /Type /Page /MediaBox [0 0 300 200] /Resources << /XObject << >> >> >>"));
  std::string content;
  for (size_t i = 0; i < std::size(images); ++i) {
    page.getKey("/Resources").getKey("/XObject").replaceKey(images[i].first, images[i].second);
    content += "q 40 0 0 30 " + std::to_string(10 + 70 * (i % 4)) + " " +
               std::to_string(130 - 50 * (i / 4)) + " cm " + images[i].first + " Do Q\n";
  }
  content += "q 40 0 0 30 10 20 cm BI /W 8 /H 6 /CS /RGB /BPC 8 /F /Fl ID\n" + packed + "\nEI Q\n";
  page.replaceKey("/Contents", q.newStream(content));
  return WriteOnePage(q, page, "images.pdf");
}

// Shapes laid over each other at part opacity, through a blend mode and in
// a transparency group, a pattern, and text half seen and not seen at all:
// the picture is drawn over the paper as the renderer lays it.
std::string TransparentPage() {
  QPDF q;
  q.emptyPDF();
  auto parse = [](const char* s) { return QPDFObjectHandle::parse(s); };
  QPDFObjectHandle group = q.newStream("/GS1 gs 0 0.6 0 rg 10 10 80 50 re f 1 0 0 rg 40 30 80 50 re f");
  group.getDict().replaceKey("/Type", QPDFObjectHandle::newName("/XObject"));
  group.getDict().replaceKey("/Subtype", QPDFObjectHandle::newName("/Form"));
  group.getDict().replaceKey("/BBox", parse("[0 0 130 90]"));
  group.getDict().replaceKey("/Group", parse("<< /S /Transparency /I false /K false >>"));
  group.getDict().replaceKey("/Resources", parse("<< /ExtGState << /GS1 << /ca 0.7 >> >> >>"));
  QPDFObjectHandle tile = q.newStream("0 0 1 rg 0 0 6 6 re f 1 1 0 rg 6 6 6 6 re f");
  tile.getDict().replaceKey("/Type", QPDFObjectHandle::newName("/Pattern"));
  tile.getDict().replaceKey("/PatternType", QPDFObjectHandle::newInteger(1));
  tile.getDict().replaceKey("/PaintType", QPDFObjectHandle::newInteger(1));
  tile.getDict().replaceKey("/TilingType", QPDFObjectHandle::newInteger(1));
  tile.getDict().replaceKey("/BBox", parse("[0 0 12 12]"));
  tile.getDict().replaceKey("/XStep", QPDFObjectHandle::newInteger(12));
  tile.getDict().replaceKey("/YStep", QPDFObjectHandle::newInteger(12));
  tile.getDict().replaceKey("/Resources", parse("<< >>"));
  QPDFObjectHandle font = q.makeIndirectObject(parse("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"));
  QPDFObjectHandle page = q.makeIndirectObject(parse(
      "<< /Type /Page /MediaBox [0 0 300 200] /Resources << /Font << >> /XObject << >> /Pattern << >>"
      " /ExtGState << /Half << /ca 0.5 /CA 0.5 >> /None << /ca 0 >> /Mul << /BM /Multiply /ca 0.8 >> >> >> >>"));
  auto resources = page.getKey("/Resources");
  resources.getKey("/Font").replaceKey("/F1", font);
  resources.getKey("/XObject").replaceKey("/G", group);
  resources.getKey("/Pattern").replaceKey("/P", tile);
  page.replaceKey("/Contents", q.newStream(
      "0 0 1 rg 20 20 120 80 re f "
      "q /Half gs 1 0 0 rg 80 60 120 80 re f 0 0 0 RG 4 w 30 150 m 270 120 l S Q "
      "q /Mul gs 1 1 0 rg 60 40 50 120 re f Q "
      "q 1 0 0 1 160 10 cm /G Do Q "
      "q /Pattern cs /P scn 220 120 60 60 re f Q "
      "q /None gs 0 0 0 rg 150 150 40 30 re f Q "
      "BT /F1 18 Tf /Half gs 0 0 0 rg 24 170 Td (Half seen) Tj ET "
      "BT /F1 18 Tf /None gs 0.2 0.4 0.6 rg 24 110 Td (Not seen) Tj ET"));
  return WriteOnePage(q, page, "transparent.pdf");
}

TEST_F(PdfPages, GifPicturesAreThoseOfPdftoppm) {
  // Text and line art keep every pixel poppler draws (page 2, 250 colours),
  // and so do shapes seen through each other; with a little more colours
  // (page 1: black and blue text, 388) a few smoothed edges move by a shade;
  // a photograph shares the palette closely. Images come out as poppler
  // draws them however their data is deflated or damaged.
  const std::string photo = PhotoPage();
  struct Case {
    std::string pdf;
    int page;
    double differing;  // the most pixels that may differ, as a share
    int worst;         // the largest difference of one channel
    double mean;       // the largest mean difference of a channel
  } cases[] = {{fixtures::Path("pages.pdf"), 2, 0, 0, 0},
               {fixtures::Path("pages.pdf"), 1, 0.001, 8, 0.01},
               {TransparentPage(), 1, 0, 0, 0},
               {ImagesPage(), 1, 0, 0, 0},
               {photo, 1, 1, 48, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pdf + " page " + std::to_string(c.page));
    fixtures::Loaded doc(c.pdf);
    const std::string gif = fixtures::Path("like_pdftoppm%p.gif");
    ASSERT_EQ(iSEDRenderDocumentToFile(144, c.page, c.page, 6, gif), 1);
    Pixels ours = DecodeGif(fixtures::Path("like_pdftoppm" + std::to_string(c.page) + ".gif"));
    Pixels theirs = Pdftoppm(c.pdf, c.page, 144);
    ASSERT_GT(theirs.width, 0);
    ASSERT_EQ(ours.width, theirs.width);
    ASSERT_EQ(ours.height, theirs.height);
    size_t differ = 0;
    double total = 0;
    int worst = 0;
    for (size_t i = 0; i < ours.rgb.size(); i += 3) {
      bool same = true;
      for (size_t k = i; k < i + 3; ++k) {
        const int e = std::abs(ours.rgb[k] - theirs.rgb[k]);
        same = same && e == 0, total += e, worst = std::max(worst, e);
      }
      differ += !same;
    }
    const double pixels = static_cast<double>(ours.rgb.size() / 3);
    EXPECT_LE(static_cast<double>(differ), c.differing * pixels);
    EXPECT_LE(worst, c.worst);
    EXPECT_LE(total / (3 * pixels), c.mean);
  }
}

TEST_F(PdfPages, AnImageOnManyPagesIsDrawnAsPopplerDrawsItOnEach) {
  // Two images of one size and kind, each on every other page, drawn
  // together: a worker draws several of the pages.
  QPDF q;
  q.emptyPDF();
  std::string first, second;
  for (int i = 0; i < 8 * 6; ++i) {
    first += {static_cast<char>(i * 5), static_cast<char>(255 - i * 5), 40};
    second += {static_cast<char>(i % 2 ? 250 : 10), 20, static_cast<char>(i * 3)};
  }
  const std::string dict =
      "<< /Type /XObject /Subtype /Image /Width 8 /Height 6 /ColorSpace /DeviceRGB "
      "/BitsPerComponent 8 >>";
  QPDFObjectHandle images[] = {FlateImage(q, Deflate(first), dict),
                               FlateImage(q, Deflate(second), dict)};
  constexpr int kPages = 12;
  std::vector<QPDFObjectHandle> kids;
  for (int p = 0; p < kPages; ++p) {
    QPDFObjectHandle page = q.makeIndirectObject(QPDFObjectHandle::parse(
        "<< /Type /Page /MediaBox [0 0 200 120] /Resources << /XObject << >> >> >>"));
    page.getKey("/Resources").getKey("/XObject").replaceKey("/Im", images[p % 2]);
    page.replaceKey("/Contents",
                    q.newStream("q 80 0 0 60 " + std::to_string(10 + 8 * p) + " 20 cm /Im Do Q"));
    page.replaceKey("/Parent", q.getRoot().getKey("/Pages"));
    kids.push_back(page);
  }
  q.getRoot().getKey("/Pages").replaceKey("/Kids", QPDFObjectHandle::newArray(kids));
  q.getRoot().getKey("/Pages").replaceKey("/Count", QPDFObjectHandle::newInteger(kPages));
  const std::string pdf = fixtures::Path("shared-images.pdf");
  QPDFWriter w(q, pdf.c_str());
  w.setDecodeLevel(qpdf_dl_none);
  w.write();

  fixtures::Loaded doc(pdf);
  ASSERT_EQ(iSEDRenderDocumentToFile(72, 1, kPages, 6, fixtures::Path("shared%p.gif")), 1);
  for (int p = 1; p <= kPages; ++p) {
    SCOPED_TRACE("page " + std::to_string(p));
    Pixels ours = DecodeGif(fixtures::Path("shared" + std::to_string(p) + ".gif"));
    Pixels theirs = Pdftoppm(pdf, p, 72);
    ASSERT_GT(theirs.width, 0);
    EXPECT_EQ(ours.width, theirs.width);
    EXPECT_TRUE(ours.rgb == theirs.rgb);
  }
}

TEST_F(PdfPages, RendersOtherFormatsAndRefusesBadRequests) {
  ASSERT_EQ(iSEDRenderDocumentToFile(36, 1, 1, 5, fixtures::Path("small%p.png")), 1);
  ASSERT_EQ(iSEDRenderDocumentToFile(36, 2, 2, 1, fixtures::Path("small%p.jpg")), 1);
  auto head = [](const std::string& path) {
    std::string bytes(4, '\0');
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return std::string();
    size_t n = std::fread(bytes.data(), 1, 4, f);
    std::fclose(f);
    bytes.resize(n);
    return bytes;
  };
  EXPECT_EQ(head(fixtures::Path("small1.png")), "\x89PNG");
  EXPECT_EQ(head(fixtures::Path("small2.jpg")).substr(0, 2), "\xFF\xD8");
  EXPECT_EQ(iSEDRenderDocumentToFile(36, 0, 1, 6, fixtures::Path("bad%p.gif")), 0);
  EXPECT_EQ(iSEDRenderDocumentToFile(36, 1, 3, 6, fixtures::Path("bad%p.gif")), 0);
  EXPECT_EQ(iSEDRenderDocumentToFile(36, 1, 1, 99, fixtures::Path("bad%p.gif")), 0);
  EXPECT_FALSE(std::filesystem::exists(fixtures::Path("bad1.gif")));
}

}  // namespace

namespace {

// The pages pdfinfo counts in a file, -1 when it cannot read it.
int PdfinfoPages(const std::string& pdf) {
  rt::RunOptions o;
  o.captureOutput = true;
  rt::ProcessResult r = rt::RunProgram({"pdfinfo", pdf}, o);
  const auto at = r.output.find("Pages:");
  if (!r.Succeeded() || at == std::string::npos) return -1;
  return std::atoi(r.output.c_str() + at + 6);
}

// Page trees that other readers read and qpdf's walk alone reads otherwise:
// every page pdfinfo counts is a page, with its picture and its text.
TEST(PdfPageTrees, EveryPageOtherReadersCountIsRead) {
  for (const auto& c : fixtures::PageTreesOtherReadersRead()) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(PdfinfoPages(c.path), c.pages);
    fixtures::Loaded doc(c.path);
    ASSERT_NE(doc.id, 0);
    ASSERT_EQ(iSEDPageCount(), c.pages);
    EXPECT_EQ(iSEDRenderDocumentToFile(36, 1, c.pages, 6, fixtures::Path("tree%p.gif")), 1);
    for (int p = 1; p <= c.pages; ++p) {
      ASSERT_EQ(iSEDSelectPage(p), 1);
      EXPECT_DOUBLE_EQ(iSEDPageWidth(), 300);
      EXPECT_NE(iSEDGetPageText(3).find("Helvetica|" + std::to_string(p) + "\n"), std::string::npos) << p;
      EXPECT_TRUE(std::filesystem::exists(fixtures::Path("tree" + std::to_string(p) + ".gif")));
    }
  }
}

// A field tree whose every node lists its kid twice: 2^40 paths down, which
// poppler would walk. The form is read by the library, and the pages are
// drawn and read within seconds, the widget's appearance shown.
TEST(PdfPageTrees, AFormPopplerWouldWalkPathByPathIsLeftToTheLibrary) {
  const std::string path = fixtures::MakeTwiceListedKids("twice-kids.pdf", 40);
  const auto start = std::chrono::steady_clock::now();
  fixtures::Loaded doc(path);
  ASSERT_NE(doc.id, 0);
  ASSERT_EQ(iSEDFormFieldCount(), 1);
  EXPECT_EQ(iSEDGetFormFieldValue(1), "hello");
  EXPECT_EQ(iSEDRenderDocumentToFile(72, 1, 1, 6, fixtures::Path("twice%p.gif")), 1);
  ASSERT_EQ(iSEDSelectPage(1), 1);
  const std::string text = iSEDGetPageText(3);
  EXPECT_NE(text.find("|Page\n"), std::string::npos);
  EXPECT_NE(text.find("|hello\n"), std::string::npos);
  EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 5.0);
}

}  // namespace
