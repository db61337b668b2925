// Appearances as other readers draw them: values in the fields' own fonts
// and encodings, fields with an old appearance, choices, comb and password
// fields, buttons in readers that draw them themselves, widgets shown on
// several pages. Each written file is read back with poppler (pdftotext
// -bbox, or a rendering of the page).
#include <gtest/gtest.h>
#include <poppler/cpp/poppler-document.h>
#include <poppler/cpp/poppler-image.h>
#include <poppler/cpp/poppler-page-renderer.h>
#include <poppler/cpp/poppler-page.h>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFAcroFormDocumentHelper.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "fixtures.h"
#include "velmora/pdf/pdf.h"

namespace {

using H = QPDFObjectHandle;

// A form of pages 612 by 792 points put together object by object, as a
// producer would write it.
class Form {
 public:
  explicit Form(int pages = 1) {
    q_.emptyPDF();
    H node = q_.getRoot().getKey("/Pages");
    H kids = H::newArray();
    for (int i = 0; i < pages; ++i) {
      H page = q_.makeIndirectObject(H::parse("<< /Type /Page /MediaBox [0 0 612 792] >>"));
      page.replaceKey("/Parent", node);
      page.replaceKey("/Annots", H::newArray());
      kids.appendItem(page);
      pages_.push_back(page);
    }
    node.replaceKey("/Kids", kids);
    node.replaceKey("/Count", H::newInteger(pages));
    af_.replaceKey("/DR", H::parse("<< /Font << >> >>"));
    af_.replaceKey("/DA", H::newString("/Helv 0 Tf 0 g"));
    Font("/Helv", "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
  }
  H Object(const std::string& dict) { return q_.makeIndirectObject(H::parse(dict)); }
  // A font of the form's resources (/DR).
  H Font(const std::string& name, const std::string& dict) {
    H font = Object(dict);
    af_.getKey("/DR").getKey("/Font").replaceKey(name, font);
    return font;
  }
  H Stream(const std::string& content, const std::string& dict) {
    H s = q_.newStream(content);
    for (auto& [k, v] : H::parse(dict).getDictAsMap()) s.getDict().replaceKey(k, v);
    return s;
  }
  // A widget listed in /Annots of `pages` (1-based), and under /Fields
  // when it is a field of its own (has /T).
  H Widget(const std::string& dict, const std::string& rect, std::vector<int> pages = {1}) {
    H w = Object(dict);
    w.replaceKey("/Type", H::newName("/Annot"));
    w.replaceKey("/Subtype", H::newName("/Widget"));
    w.replaceKey("/Rect", H::parse(rect));
    w.replaceKey("/F", H::newInteger(4));
    if (!pages.empty()) w.replaceKey("/P", pages_[pages[0] - 1]);
    for (int p : pages) pages_[p - 1].getKey("/Annots").appendItem(w);
    if (w.hasKey("/T")) fields_.appendItem(w);
    return w;
  }
  void List(H field) { fields_.appendItem(field); }
  H AcroForm() { return af_; }
  std::string Write(const std::string& name) {
    af_.replaceKey("/Fields", fields_);
    q_.getRoot().replaceKey("/AcroForm", q_.makeIndirectObject(af_));
    return fixtures::WriteUncompressed(q_, name);
  }

 private:
  QPDF q_;
  std::vector<H> pages_;
  H af_ = H::newDictionary();
  H fields_ = H::newArray();
};

// A word as pdftotext -bbox gives it: text in UTF-8 and its box in points
// from the page's top left.
struct Word {
  std::string text;
  double x0, y0, x1, y1;
};

std::string Unescape(std::string s) {
  const std::pair<const char*, const char*> entities[] = {{"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""},
                                                          {"&apos;", "'"}, {"&amp;", "&"}};
  for (auto& [from, to] : entities)
    for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + 1))
      s.replace(at, std::string(from).size(), to);
  return s;
}

std::vector<Word> Words(const std::string& path, int page = 1) {
  std::vector<Word> out;
  const std::string command =
      "pdftotext -q -bbox -f " + std::to_string(page) + " -l " + std::to_string(page) + " '" + path + "' -";
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return out;
  std::string text;
  char buf[4096];
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, pipe)) > 0;) text.append(buf, n);
  ::pclose(pipe);
  for (size_t at = text.find("<word "); at != std::string::npos; at = text.find("<word ", at + 1)) {
    Word w{};
    if (std::sscanf(text.c_str() + at, "<word xMin=\"%lf\" yMin=\"%lf\" xMax=\"%lf\" yMax=\"%lf\">", &w.x0, &w.y0,
                    &w.x1, &w.y1) != 4)
      continue;
    const size_t begin = text.find('>', at) + 1, end = text.find("</word>", begin);
    w.text = Unescape(text.substr(begin, end - begin));
    out.push_back(w);
  }
  return out;
}

// The words of page `page` that lie in the rectangle (PDF points, from the
// lower left), joined by blanks.
std::string TextIn(const std::vector<Word>& words, double llx, double lly, double urx, double ury) {
  std::string out;
  for (auto& w : words)
    if (w.x0 >= llx - 1 && w.x1 <= urx + 1 && 792 - w.y1 >= lly - 1 && 792 - w.y0 <= ury + 1)
      out += (out.empty() ? "" : " ") + w.text;
  return out;
}

std::string AllText(const std::vector<Word>& words) { return TextIn(words, -1e9, -1e9, 1e9, 1e9); }

// Pixels of page `page` rendered at 144 dots per inch inside the rectangle
// (points from the lower left) for which `match` holds (red, green, blue).
int PixelsIn(const std::string& path, int page, double llx, double lly, double urx, double ury,
             const std::function<bool(int, int, int)>& match) {
  std::unique_ptr<poppler::document> doc(poppler::document::load_from_file(path));
  if (!doc) return -1;
  std::unique_ptr<poppler::page> p(doc->create_page(page - 1));
  poppler::page_renderer renderer;
  poppler::image img = renderer.render_page(p.get(), 144, 144);
  if (!img.is_valid() || img.format() != poppler::image::format_argb32) return -1;
  int n = 0;
  for (int row = static_cast<int>((792 - ury) * 2); row < (792 - lly) * 2; ++row) {
    auto line = reinterpret_cast<const uint32_t*>(img.const_data() + row * img.bytes_per_row());
    for (int col = static_cast<int>(llx * 2); col < urx * 2; ++col) {
      const uint32_t px = line[col];
      n += match((px >> 16) & 255, (px >> 8) & 255, px & 255);
    }
  }
  return n;
}

bool Dark(int r, int g, int b) { return r + g + b < 384; }

// Loads `path`, sets the values (field number, value), draws every field
// and, when asked, flattens them all; writes the result and returns it.
std::string Fill(const std::string& path, const std::vector<std::pair<int, std::string>>& values, bool flatten,
                 const std::string& out) {
  fixtures::Loaded doc(path);
  EXPECT_NE(doc.id, 0);
  iSEDSetNeedAppearances(1);
  for (auto& [field, value] : values) EXPECT_EQ(iSEDSetFormFieldValue(field, value), 1) << field;
  const int n = iSEDFormFieldCount();
  for (int i = 1; i <= n; ++i) iSEDUpdateAppearanceStream(i);
  for (int i = 0; flatten && i < n; ++i) EXPECT_EQ(iSEDFlattenFormField(1), 1);
  const std::string written = fixtures::Path(out);
  EXPECT_EQ(iSEDSaveToFile(written), 1);
  return written;
}

// Fonts whose /Encoding is a dictionary (pdfLaTeX, Scribus): every
// character goes through the base encoding and the differences by glyph
// name; one the font cannot show is drawn in a standard font.
TEST(PdfAppearance, FontsWithEncodingDictionariesShowEveryCharacter) {
  Form f;
  f.Font("/FBase", "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica "
                   "/Encoding << /BaseEncoding /WinAnsiEncoding >> >>");
  f.Font("/FDiff", "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica "
                   "/Encoding << /Differences [128 /Euro /edieresis /udieresis] >> >>");
  // No Euro in this one: it is drawn in a standard font.
  f.Font("/FPart", "<< /Type /Font /Subtype /Type1 /BaseFont /Times-Roman "
                   "/Encoding << /Type /Encoding /Differences [24 /edieresis /udieresis] >> >>");
  const char* fonts[] = {"/FBase", "/FDiff", "/FPart"};
  for (int i = 0; i < 3; ++i) {
    const std::string y = std::to_string(700 - 100 * i);
    f.Widget("<< /FT /Tx /T (t" + std::to_string(i) + ") /DA (" + fonts[i] + " 11 Tf 0 g) >>",
             "[50 " + y + " 300 " + std::to_string(700 - 100 * i + 24) + "]");
  }
  const std::string path = f.Write("encodings.pdf");
  for (bool flatten : {true, false}) {
    SCOPED_TRACE(flatten ? "flattened" : "fillable");
    auto out = Fill(path,
                    {{1, "Zo\xEB M\xFCller 1.234,50 \x80"},
                     {2, "Zo\xEB M\xFCller 1.234,50 \x80"},
                     {3, "Zo\xEB M\xFCller 1.234,50 \x80"}},
                    flatten, flatten ? "encodings-flat.pdf" : "encodings-fill.pdf");
    if (!flatten) {
      // the fillable file draws the same through its appearance streams
      EXPECT_GT(PixelsIn(out, 1, 50, 500, 300, 724, Dark), 100);
      continue;
    }
    auto words = Words(out);
    for (int i = 0; i < 3; ++i)
      EXPECT_EQ(TextIn(words, 50, 700 - 100 * i, 300, 724 - 100 * i), "Zo\xC3\xAB M\xC3\xBCller 1.234,50 \xE2\x82\xAC")
          << fonts[i];
  }
}

// Fields with an old appearance are drawn afresh from the widget: a turned
// field whose old appearance has a matrix, an old stream lacking the /DA's
// font, a /DA naming no font, a damaged /DA.
TEST(PdfAppearance, OldAppearancesAreDrawnAfresh) {
  Form f;
  f.Font("/F9", "<< /Type /Font /Subtype /Type1 /BaseFont /Courier /Encoding /WinAnsiEncoding >>");
  f.Font("/Times Bold", "<< /Type /Font /Subtype /Type1 /BaseFont /Times-Bold /Encoding /WinAnsiEncoding >>");
  const std::string old = "q Q Q /Tx BMC BT /F1 12 Tf 2 4 Td (old) Tj ET EMC";
  struct Case {
    const char* name;
    const char* dict;
    const char* rect;
    const char* appearance;
  } cases[] = {
      // 24 wide and 220 high on the page: 220 by 24 once turned
      {"turned", "/DA (/Helv 10 Tf 0 g) /MK << /R 90 >>", "[100 400 124 620]",
       "/BBox [0 0 220 24] /Matrix [0 1 -1 0 0 0] /Resources << >>"},
      {"lacking", "/DA (/F9 12 Tf 0 g)", "[200 700 420 724]", "/BBox [0 0 220 24] /Resources << /Font << >> >>"},
      {"nofont", "/DA (0 Tf 0 g)", "[200 650 420 674]", "/BBox [0 0 220 24]"},
      {"emptyname", "/DA (/ 12 Tf 0 g)", "[200 600 420 624]", "/BBox [0 0 220 24]"},
      {"damaged", "/DA (/Helv 12 Tf [0 g \\( 0.5)", "[200 550 420 574]", "/BBox [0 0 220 24]"},
      // a font name with an escape, as the form's resources name it
      {"escaped", "/DA (/Times#20Bold 12 Tf 0 g)", "[200 500 420 524]", "/BBox [0 0 220 24]"},
  };
  for (auto& c : cases) {
    H w = f.Widget(std::string("<< /FT /Tx /T (") + c.name + ") " + c.dict + " >>", c.rect);
    H ap = H::newDictionary();
    ap.replaceKey("/N", f.Stream(old, std::string("<< /Type /XObject /Subtype /Form ") + c.appearance + " >>"));
    w.replaceKey("/AP", ap);
  }
  const std::string path = f.Write("old-appearances.pdf");
  std::vector<std::pair<int, std::string>> values;
  for (int i = 1; i <= 6; ++i) values.push_back({i, "Value" + std::to_string(i)});
  auto out = Fill(path, values, true, "old-appearances-flat.pdf");
  auto words = Words(out);
  EXPECT_EQ(AllText(words).find("old"), std::string::npos) << AllText(words);
  int i = 1;
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    double r[4];
    ASSERT_EQ(std::sscanf(c.rect, "[%lf %lf %lf %lf]", &r[0], &r[1], &r[2], &r[3]), 4);
    // the value, readable and inside its field
    EXPECT_EQ(TextIn(words, r[0], r[1], r[2], r[3]), "Value" + std::to_string(i++));
  }
  // The turned field's text runs up the page at the size its /DA gives.
  for (auto& w : words)
    if (w.text == "Value1") {
      EXPECT_GT(w.y1 - w.y0, 20);
      EXPECT_LT(w.x1 - w.x0, 15);
    }
  // The fillable file's appearance holds none of the damaged /DA or the
  // old stream's stray operators.
  auto fill = Fill(path, values, false, "old-appearances-fill.pdf");
  QPDF q;
  q.processFile(fill.c_str());
  auto fields = q.getRoot().getKey("/AcroForm").getKey("/Fields");
  for (int k = 0; k < 6; ++k) {
    auto data = fields.getArrayItem(k).getKey("/AP").getKey("/N").getStreamData();
    std::string s(reinterpret_cast<const char*>(data->getBuffer()), data->getSize());
    EXPECT_EQ(s.find("[0"), std::string::npos) << s;
    EXPECT_NE(s.find("/Tx BMC"), std::string::npos) << s;
    EXPECT_NE(s.rfind("Q\nEMC"), std::string::npos) << s;
  }
  EXPECT_GT(PixelsIn(fill, 1, 200, 550, 420, 724, Dark), 200);
  // the escaped name finds the form's Times Bold
  auto escaped = fields.getArrayItem(5).getKey("/AP").getKey("/N").getDict().getKey("/Resources").getKey("/Font");
  ASSERT_TRUE(escaped.hasKey("/Times Bold")) << escaped.unparse();
  EXPECT_EQ(escaped.getKey("/Times Bold").getKey("/BaseFont").getName(), "/Times-Bold");
}

// A combo box shows the display text of its value; a list box its options
// from /TI down, the selected one highlighted.
TEST(PdfAppearance, ChoicesShowDisplayTextsAndTheListsOptions) {
  Form f;
  f.Widget("<< /FT /Ch /Ff 131072 /T (country) /Opt [[(FR) (France)] [(JP) (Japan)]] /DA (/Helv 12 Tf 0 g) >>",
           "[50 700 250 720]");
  f.Widget("<< /FT /Ch /T (number) /Opt [[(one) (Eins)] [(two) (Zwei)] [(three) (Drei)] [(four) (Vier)]] "
           "/TI 1 /DA (/Helv 12 Tf 0 g) >>",
           "[50 550 250 620]");
  const std::string path = f.Write("choices.pdf");
  auto flat = Fill(path, {{1, "FR"}, {2, "two"}}, true, "choices-flat.pdf");
  auto words = Words(flat);
  EXPECT_EQ(TextIn(words, 50, 700, 250, 720), "France");
  EXPECT_EQ(TextIn(words, 50, 550, 250, 620), "Zwei Drei Vier");
  // The highlight behind "Zwei", the first row, and none below it.
  auto blue = [](int r, int g, int b) { return b > 200 && r < 180 && g > 170 && g < 215; };
  EXPECT_GT(PixelsIn(flat, 1, 52, 605, 248, 618, blue), 300);
  EXPECT_EQ(PixelsIn(flat, 1, 52, 552, 248, 590, blue), 0);
  // The fillable page draws the same.
  auto fill = Fill(path, {{1, "FR"}, {2, "two"}}, false, "choices-fill.pdf");
  EXPECT_GT(PixelsIn(fill, 1, 52, 605, 248, 618, blue), 300);
}

// A comb field puts one character in the middle of each cell; a password
// field shows asterisks, never its value.
TEST(PdfAppearance, CombAndPasswordFields) {
  Form f;
  f.Widget("<< /FT /Tx /Ff 16777216 /MaxLen 5 /T (comb) /DA (/Helv 12 Tf 0 g) >>", "[100 700 200 720]");
  f.Widget("<< /FT /Tx /Ff 8192 /T (password) /DA (/Helv 12 Tf 0 g) >>", "[100 600 300 620]");
  const std::string path = f.Write("comb.pdf");
  for (bool flatten : {true, false}) {
    auto out = Fill(path, {{1, "12345"}, {2, "Secret1"}}, flatten, flatten ? "comb-flat.pdf" : "comb-fill.pdf");
    auto words = Words(out);
    EXPECT_EQ(AllText(words).find("Secret"), std::string::npos);
    // no trace of it in the file, in any stream
    QPDF q;
    q.processFile(out.c_str());
    for (auto& o : q.getAllObjects())
      if (o.isStream()) {
        auto data = o.getStreamData();
        std::string s(reinterpret_cast<const char*>(data->getBuffer()), data->getSize());
        EXPECT_EQ(s.find("Secret"), std::string::npos);
        EXPECT_EQ(s.find("536563726574"), std::string::npos);  // as hex
      }
    if (!flatten) continue;
    EXPECT_EQ(TextIn(words, 100, 600, 300, 620), "*******");
    int digits = 0;
    for (auto& w : words)
      for (size_t i = 0; i < w.text.size() && 792 - w.y1 > 690; ++i) {
        // each character's centre in the middle of its 20-point cell
        const double centre = w.x0 + (w.x1 - w.x0) * (i + 0.5) / w.text.size();
        const int digit = w.text[i] - '1';
        EXPECT_NEAR(centre, 110 + 20 * digit, 1.5) << w.text;
        ++digits;
      }
    EXPECT_EQ(digits, 5);
  }
}

// A chosen check box or radio button shows in a reader that draws buttons
// itself because the form asks it to (a push button has no appearance),
// though the producer gave no /MK /CA; a form whose fields all show
// themselves no longer asks.
TEST(PdfAppearance, ChosenButtonsShowWhereTheReaderDrawsThem) {
  Form f;
  auto onOff = [&](const std::string& on) {
    H n = H::newDictionary();
    n.replaceKey("/" + on, f.Stream("0 g 3 3 14 14 re f", "<< /Type /XObject /Subtype /Form /BBox [0 0 20 20] >>"));
    n.replaceKey("/Off", f.Stream("", "<< /Type /XObject /Subtype /Form /BBox [0 0 20 20] >>"));
    H ap = H::newDictionary();
    ap.replaceKey("/N", n);
    return ap;
  };
  H check = f.Widget("<< /FT /Btn /T (agree) /V /Off /AS /Off /DA (/ZaDb 0 Tf 0 g) >>", "[100 700 120 720]");
  check.replaceKey("/AP", onOff("Yes"));
  H group = f.Object("<< /FT /Btn /Ff 49152 /T (pick) /V /Off /DA (/ZaDb 0 Tf 0 g) >>");
  H kids = H::newArray();
  for (int i = 0; i < 2; ++i) {
    H w = f.Widget("<< /AS /Off >>", "[" + std::to_string(100 + 40 * i) + " 600 " + std::to_string(120 + 40 * i) + " 620]");
    w.replaceKey("/AP", onOff(i ? "B" : "A"));
    w.replaceKey("/Parent", group);
    kids.appendItem(w);
  }
  group.replaceKey("/Kids", kids);
  f.List(group);
  // A push button without an appearance: the reader is asked to draw the
  // fields.
  f.Widget("<< /FT /Btn /Ff 65536 /T (push) /MK << /CA (Go) >> /DA (/Helv 0 Tf 0 g) >>", "[300 600 360 620]");
  const std::string path = f.Write("buttons.pdf");
  auto out = Fill(path, {{1, "Yes"}, {2, "B"}}, false, "buttons-fill.pdf");
  {
    QPDF q;
    q.processFile(out.c_str());
    auto na = q.getRoot().getKey("/AcroForm").getKey("/NeedAppearances");
    ASSERT_TRUE(na.isBool() && na.getBoolValue());  // the reader draws the buttons
  }
  EXPECT_GT(PixelsIn(out, 1, 100, 700, 120, 720, Dark), 20);
  EXPECT_GT(PixelsIn(out, 1, 140, 600, 160, 620, Dark), 20);
  EXPECT_EQ(PixelsIn(out, 1, 100, 600, 120, 620, Dark), 0);

  // A field whose appearance came with the file may not show its value:
  // the form asks the reader until every field was drawn here.
  Form g;
  g.Widget("<< /FT /Tx /T (name) /DA (/Helv 12 Tf 0 g) >>", "[100 700 300 720]");
  H other = g.Widget("<< /FT /Tx /T (other) /V (new) /DA (/Helv 12 Tf 0 g) >>", "[100 600 300 620]");
  other.replaceKey("/AP", H::newDictionary());
  other.getKey("/AP").replaceKey("/N", g.Stream("BT /Helv 12 Tf 2 5 Td (old) Tj ET", "<< /BBox [0 0 200 20] >>"));
  const std::string twoFields = g.Write("drawn.pdf");
  auto asks = [](const std::string& file) {
    QPDF q;
    q.processFile(file.c_str());
    return q.getRoot().getKey("/AcroForm").hasKey("/NeedAppearances");
  };
  {
    fixtures::Loaded doc(twoFields);
    iSEDSetNeedAppearances(1);
    iSEDSetFormFieldValue(1, "Ann");
    ASSERT_EQ(iSEDSaveToFile(fixtures::Path("drawn-one.pdf")), 1);
  }
  EXPECT_TRUE(asks(fixtures::Path("drawn-one.pdf")));
  EXPECT_FALSE(asks(Fill(twoFields, {{1, "Ann"}}, false, "drawn-fill.pdf")));
}

// One widget in the /Annots of two pages: flattening draws it on both and
// leaves no widget on either; a radio group whose buttons are on no page
// goes with the form.
TEST(PdfAppearance, WidgetsSharedByPagesAreFlattenedOnEveryPage) {
  Form f(2);
  f.Widget("<< /FT /Tx /T (shared) /DA (/Helv 12 Tf 0 g) >>", "[100 700 300 720]", {1, 2});
  f.Widget("<< /FT /Tx /T (own) /DA (/Helv 12 Tf 0 g) >>", "[100 600 300 620]", {2});
  H group = f.Object("<< /FT /Btn /Ff 49152 /T (nowhere) /V /Off >>");
  group.replaceKey("/Kids", H::newArray());
  f.List(group);
  // two radio buttons, each on both pages
  H radio = f.Object("<< /FT /Btn /Ff 49152 /T (both) /V /Off /DA (/ZaDb 0 Tf 0 g) >>");
  H kids = H::newArray();
  for (const char* state : {"A", "B"}) {
    const int x = state[0] == 'A' ? 100 : 200;
    H w = f.Widget("<< /AS /Off >>", "[" + std::to_string(x) + " 500 " + std::to_string(x + 20) + " 520]", {1, 2});
    H n = H::newDictionary();
    n.replaceKey(std::string("/") + state, f.Stream("0 g 4 4 12 12 re f", "<< /BBox [0 0 20 20] >>"));
    n.replaceKey("/Off", f.Stream("", "<< /BBox [0 0 20 20] >>"));
    w.replaceKey("/AP", H::newDictionary());
    w.getKey("/AP").replaceKey("/N", n);
    w.replaceKey("/Parent", radio);
    kids.appendItem(w);
  }
  radio.replaceKey("/Kids", kids);
  f.List(radio);
  const std::string path = f.Write("shared.pdf");
  {
    // each button counts once on each page that shows it, as readers count it
    fixtures::Loaded doc(path);
    ASSERT_EQ(iSEDFormFieldCount(), 3);
    ASSERT_EQ(iSEDGetFormFieldType(3), 4);
    ASSERT_EQ(iSEDGetFormFieldSubCount(3), 4);
    std::multiset<std::string> seen;
    for (int k = 1; k <= 4; ++k) {
      const int t = iSEDGetFormFieldSubTempIndex(3, k);
      seen.insert(iSEDGetFormFieldSubName(3, k) + std::to_string(iSEDGetFormFieldPage(t)) + "@" +
                  std::to_string(static_cast<int>(iSEDGetFormFieldBound(t, 0))));
    }
    EXPECT_EQ(seen, (std::multiset<std::string>{"A1@100", "A2@100", "B1@200", "B2@200"}));
    EXPECT_EQ(iSEDGetFormFieldPage(1), 1);
    // the text widget on both pages: a temporary index for page 2, at the
    // same place, standing for the one field
    ASSERT_EQ(iSEDGetFormFieldOtherPageCount(1), 1);
    const int t = iSEDGetFormFieldOtherPageIndex(1, 1);
    ASSERT_LT(t, 0);
    EXPECT_EQ(iSEDGetFormFieldPage(t), 2);
    for (int edge = 0; edge < 4; ++edge) EXPECT_EQ(iSEDGetFormFieldBound(t, edge), iSEDGetFormFieldBound(1, edge));
    EXPECT_EQ(iSEDGetFormFieldOtherPageCount(2), 0);
    EXPECT_EQ(iSEDGetFormFieldOtherPageIndex(2, 1), 0);
    EXPECT_EQ(iSEDGetFormFieldOtherPageIndex(3, 1), 0);
    // widgets per page as qpdf counts them
    std::multiset<int> ours;
    for (int field = 1; field <= iSEDFormFieldCount(); ++field) {
      if (iSEDGetFormFieldType(field) == 4) {
        for (int k = 1; k <= iSEDGetFormFieldSubCount(field); ++k)
          ours.insert(iSEDGetFormFieldPage(iSEDGetFormFieldSubTempIndex(field, k)));
        continue;
      }
      if (iSEDGetFormFieldPage(field)) ours.insert(iSEDGetFormFieldPage(field));
      for (int k = 1; k <= iSEDGetFormFieldOtherPageCount(field); ++k)
        ours.insert(iSEDGetFormFieldPage(iSEDGetFormFieldOtherPageIndex(field, k)));
    }
    QPDF q;
    q.processFile(path.c_str());
    QPDFAcroFormDocumentHelper form(q);
    std::multiset<int> theirs;
    int number = 0;
    for (auto& page : QPDFPageDocumentHelper(q).getAllPages()) {
      ++number;
      for (size_t k = form.getWidgetAnnotationsForPage(page).size(); k > 0; --k) theirs.insert(number);
    }
    EXPECT_EQ(ours, theirs);
    EXPECT_EQ(theirs.count(1), 3u);
    EXPECT_EQ(theirs.count(2), 4u);
  }
  auto out = Fill(path, {{1, "Everywhere"}, {2, "Own"}, {3, "B"}}, true, "shared-flat.pdf");
  for (int page : {1, 2}) {
    EXPECT_EQ(PixelsIn(out, page, 200, 500, 220, 520, Dark), 24 * 24) << page;  // "B" on
    EXPECT_EQ(PixelsIn(out, page, 100, 500, 120, 520, Dark), 0) << page;
  }
  EXPECT_EQ(TextIn(Words(out, 1), 100, 700, 300, 720), "Everywhere");
  EXPECT_EQ(TextIn(Words(out, 2), 100, 700, 300, 720), "Everywhere");
  EXPECT_EQ(TextIn(Words(out, 2), 100, 600, 300, 620), "Own");
  QPDF q;
  q.processFile(out.c_str());
  EXPECT_FALSE(q.getRoot().hasKey("/AcroForm"));
  for (auto page : q.getAllPages()) {
    auto annots = page.getKey("/Annots");
    EXPECT_TRUE(!annots.isArray() || annots.getArrayNItems() == 0) << annots.unparse();
  }
}

}  // namespace
