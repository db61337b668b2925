// Appearance streams, drawn afresh from the widget: background, border and
// rotation, then the value of a text or choice field in the field's font,
// or on/off pictures for check boxes and radio buttons.
#include <qpdf/Constants.h>
#include <qpdf/QPDFAnnotationObjectHelper.hh>
#include <qpdf/QPDFFormFieldObjectHelper.hh>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <set>
#include <sstream>

#include "fields.h"
#include "font_encoding.h"
#include "velmora/pdf/pdf.h"

namespace velmora::pdf::detail {
namespace {

// A number with three decimals, as "%.3f" writes it.
std::string Num(double v) {
  char buf[400];
  auto end = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 3).ptr;
  return std::string(buf, end);
}

// A name as a dictionary key: its #xx escapes decoded, as qpdf keeps keys.
std::string NameKey(const std::string& name) {
  std::string key;
  for (size_t i = 0; i < name.size(); ++i) {
    if (name[i] == '#' && i + 2 < name.size() && std::isxdigit(static_cast<unsigned char>(name[i + 1])) &&
        std::isxdigit(static_cast<unsigned char>(name[i + 2]))) {
      key += static_cast<char>(std::strtol(name.substr(i + 1, 2).c_str(), nullptr, 16));
      i += 2;
    } else {
      key += name[i];
    }
  }
  return key;
}

// A colour array as a fill ("rg") or stroke ("RG") operation; "" if none.
std::string ColourOp(QPDFObjectHandle a, bool stroke) {
  if (!a.isArray()) return {};
  std::string out;
  int n = a.getArrayNItems();
  for (int i = 0; i < n; ++i) {
    auto c = a.getArrayItem(i);
    if (!c.isNumber()) return {};
    out += Num(c.getNumericValue()) + " ";
  }
  switch (n) {
    case 1: return out + (stroke ? "G" : "g");
    case 3: return out + (stroke ? "RG" : "rg");
    case 4: return out + (stroke ? "K" : "k");
    default: return {};
  }
}

struct Box {
  double width = 0, height = 0;  // of the appearance, before rotation
  int rotation = 0;
};

Box BoxOf(QPDFObjectHandle widget) {
  Box b;
  double r[4];
  if (!ReadRect(widget.getKey("/Rect"), r)) return b;
  auto rot = KeyOf(KeyOf(widget, "/MK"), "/R");
  b.rotation = rot.isInteger() ? static_cast<int>(((rot.getIntValue() % 360) + 360) % 360) : 0;
  bool turned = b.rotation == 90 || b.rotation == 270;
  b.width = turned ? r[3] - r[1] : r[2] - r[0];
  b.height = turned ? r[2] - r[0] : r[3] - r[1];
  return b;
}

// The border's width: /BS /W, else 1 (a border is drawn only with /MK /BC).
double BorderWidth(QPDFObjectHandle widget) {
  auto w = KeyOf(KeyOf(widget, "/BS"), "/W");
  return w.isNumber() ? std::max(0.0, w.getNumericValue()) : 1;
}

// The background and border of the widget, drawn the same for every kind.
std::string Frame(QPDFObjectHandle widget, const Box& b) {
  std::string out;
  auto mk = KeyOf(widget, "/MK");
  auto bg = ColourOp(KeyOf(mk, "/BG"), false);
  if (!bg.empty())
    out += "q " + bg + " 0 0 " + Num(b.width) + " " + Num(b.height) + " re f Q\n";
  auto bc = ColourOp(KeyOf(mk, "/BC"), true);
  auto bs = KeyOf(widget, "/BS");
  auto style = KeyOf(bs, "/S");
  double w = BorderWidth(widget);
  if (!bc.empty() && w > 0) {
    std::string dash;
    if (style.isNameAndEquals("/D")) {
      dash = "[";
      auto d = KeyOf(bs, "/D");
      if (d.isArray())
        for (auto& item : d.aitems())
          if (item.isNumber()) dash += Num(item.getNumericValue()) + " ";
      dash += "] 0 d ";
    }
    out += "q " + bc + " " + Num(w) + " w " + dash + Num(w / 2) + " " + Num(w / 2) + " " +
           Num(b.width - w) + " " + Num(b.height - w) + " re S Q\n";
  }
  // Beveled and inset borders: a light and a dark strip inside the border.
  bool beveled = style.isNameAndEquals("/B");
  if ((beveled || style.isNameAndEquals("/I")) && w > 0 && b.width > 4 * w &&
      b.height > 4 * w) {
    const double x0 = w, y0 = w, x1 = b.width - w, y1 = b.height - w, t = w;
    auto strip = [&](const std::string& colour, bool upperLeft) {
      std::string path = upperLeft
          ? Num(x0) + " " + Num(y0) + " m " + Num(x0) + " " + Num(y1) + " l " + Num(x1) + " " +
                Num(y1) + " l " + Num(x1 - t) + " " + Num(y1 - t) + " l " + Num(x0 + t) + " " +
                Num(y1 - t) + " l " + Num(x0 + t) + " " + Num(y0 + t) + " l"
          : Num(x1) + " " + Num(y1) + " m " + Num(x1) + " " + Num(y0) + " l " + Num(x0) + " " +
                Num(y0) + " l " + Num(x0 + t) + " " + Num(y0 + t) + " l " + Num(x1 - t) + " " +
                Num(y0 + t) + " l " + Num(x1 - t) + " " + Num(y1 - t) + " l";
      out += "q " + colour + " " + path + " h f Q\n";
    };
    strip(beveled ? "1 g" : "0.5 g", true);
    strip(beveled ? "0.5 g" : "0.75 g", false);
  }
  return out;
}

// The standard font a font name of a /DA stands for: one of the standard
// fonts by its name or the short name forms use, else Helvetica.
std::string StandardFont(const std::string& name) {
  static const char* const shortNames[][2] = {
      {"Helv", "Helvetica"},     {"HeBo", "Helvetica-Bold"}, {"HeOb", "Helvetica-Oblique"},
      {"TiRo", "Times-Roman"},   {"TiBo", "Times-Bold"},     {"TiIt", "Times-Italic"},
      {"Cour", "Courier"},       {"CoBo", "Courier-Bold"},   {"ZaDb", "ZapfDingbats"},
      {"Symb", "Symbol"}};
  static const char* const standard[] = {
      "Helvetica", "Helvetica-Bold", "Helvetica-Oblique", "Helvetica-BoldOblique",
      "Times-Roman", "Times-Bold", "Times-Italic", "Times-BoldItalic", "Courier",
      "Courier-Bold", "Courier-Oblique", "Courier-BoldOblique", "Symbol", "ZapfDingbats"};
  const std::string bare = name.substr(1);
  for (auto& n : shortNames)
    if (bare == n[0]) return n[1];
  for (auto* n : standard)
    if (bare == n) return n;
  return "Helvetica";
}

// The font of the form's resources (/DR) that a /DA names. A name the
// resources lack gets the standard font it stands for, so that a reader
// drawing the field itself finds the font too.
QPDFObjectHandle FontResource(Document& d, const std::string& name) {
  // A form that has all it should (AcroForm(d, true)) and the font answers
  // at once.
  auto have = AcroForm(d, false);
  if (KeyOf(have, "/Fields").isArray() && have.hasKey("/DA")) {
    auto fonts = KeyOf(KeyOf(have, "/DR"), "/Font");
    auto font = KeyOf(fonts, name);
    if (font.isDictionary() && fonts.hasKey("/Helv") && fonts.hasKey("/ZaDb")) return font;
  }
  auto af = AcroForm(d, true);
  auto fonts = SubDictionary(SubDictionary(af, "/DR"), "/Font");
  auto font = fonts.getKey(name);
  if (font.isDictionary()) return font;
  const std::string base = StandardFont(name);
  font = QPDFObjectHandle::newDictionary();
  font.replaceKey("/Type", QPDFObjectHandle::newName("/Font"));
  font.replaceKey("/Subtype", QPDFObjectHandle::newName("/Type1"));
  font.replaceKey("/BaseFont", QPDFObjectHandle::newName("/" + base));
  if (base != "Symbol" && base != "ZapfDingbats")
    font.replaceKey("/Encoding", QPDFObjectHandle::newName("/WinAnsiEncoding"));
  font = d.qpdf->makeIndirectObject(font);
  fonts.replaceKey(name, font);
  return font;
}

// Fonts of an appearance's own resources, by the names its content uses.
using FontList = std::vector<std::pair<std::string, QPDFObjectHandle>>;

QPDFObjectHandle FormStream(Document& d, const Box& b, const std::string& content, const FontList& fontList) {
  auto s = d.qpdf->newStream(content);
  d.ownAppearances.insert(s.getObjGen());
  auto dict = s.getDict();
  dict.replaceKey("/Type", QPDFObjectHandle::newName("/XObject"));
  dict.replaceKey("/Subtype", QPDFObjectHandle::newName("/Form"));
  dict.replaceKey("/BBox", QPDFObjectHandle::newArray({QPDFObjectHandle::newInteger(0),
                                                      QPDFObjectHandle::newInteger(0),
                                                      QPDFObjectHandle::newReal(Num(b.width)),
                                                      QPDFObjectHandle::newReal(Num(b.height))}));
  // A turned appearance states its matrix; an upright one has the default.
  static const int matrices[][6] = {{0, 1, -1, 0, 0, 0}, {-1, 0, 0, -1, 0, 0}, {0, -1, 1, 0, 0, 0}};
  if (const int turn = b.rotation / 90 % 4) {
    std::vector<QPDFObjectHandle> matrix;
    for (int m : matrices[turn - 1]) matrix.push_back(QPDFObjectHandle::newInteger(m));
    dict.replaceKey("/Matrix", QPDFObjectHandle::newArray(matrix));
  }
  auto fonts = QPDFObjectHandle::newDictionary();
  for (auto [name, font] : fontList)
    if (font.isDictionary()) fonts.replaceKey(NameKey(name), font);
  auto resources = QPDFObjectHandle::newDictionary();
  resources.replaceKey("/Font", fonts);
  dict.replaceKey("/Resources", resources);
  return s;
}

std::string Hex(const std::string& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string out = "<";
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out + ">";
}

// A name that can stand in a content stream as it is (#xx escapes
// included).
bool PlainName(const std::string& n) {
  if (n.size() < 2 || n[0] != '/') return false;
  for (size_t i = 1; i < n.size(); ++i) {
    const unsigned char c = n[i];
    if (c <= 32 || c >= 127 || std::strchr("()<>[]{}/%", c)) return false;
    if (c == '#' && (i + 2 >= n.size() || !std::isxdigit(static_cast<unsigned char>(n[i + 1])) ||
                     !std::isxdigit(static_cast<unsigned char>(n[i + 2]))))
      return false;
  }
  return true;
}

// The colour of a /DA as an operation whose operands are numbers; black
// when it is anything else.
std::string CleanColour(const std::string& colour) {
  double values[4];
  size_t n = 0;
  const char* at = colour.c_str();
  for (;;) {
    while (*at == ' ') ++at;
    char* end = nullptr;
    const double v = std::strtod(at, &end);
    if (end == at || (*end && *end != ' ')) break;
    if (std::isnan(v)) return "0 g";
    if (n == 4) return "0 g";
    values[n++] = std::clamp(v, 0.0, 1.0);
    at = end;
  }
  const std::string op = at;
  if (n != (op == "g" ? 1u : op == "rg" ? 3u : op == "k" ? 4u : 0u) || n == 0) return "0 g";
  std::string out;
  for (size_t i = 0; i < n; ++i) out += Num(values[i]) + " ";
  return out + op;
}

// The standard font of a font's family and style (Helvetica when it is
// neither Courier nor Times), with the Windows encoding, kept in the form's
// resources under a name of its own.
std::pair<std::string, QPDFObjectHandle> StandardLike(Document& d, QPDFObjectHandle like) {
  auto b = KeyOf(like, "/BaseFont");
  const std::string base = b.isName() ? b.getName() : "";
  const bool bold = base.find("Bold") != std::string::npos;
  const bool italic = base.find("Italic") != std::string::npos || base.find("Oblique") != std::string::npos;
  std::string name;
  if (base.find("Courier") != std::string::npos)
    name = std::string("Courier") + (bold || italic ? "-" : "") + (bold ? "Bold" : "") + (italic ? "Oblique" : "");
  else if (base.find("Times") != std::string::npos)
    name = std::string("Times-") + (bold && italic ? "BoldItalic" : bold ? "Bold" : italic ? "Italic" : "Roman");
  else
    name = std::string("Helvetica") + (bold || italic ? "-" : "") + (bold ? "Bold" : "") + (italic ? "Oblique" : "");
  std::string key = "/Velmora" + name;
  key.erase(std::remove(key.begin(), key.end(), '-'), key.end());
  auto fonts = SubDictionary(SubDictionary(AcroForm(d, true), "/DR"), "/Font");
  auto font = KeyOf(fonts, key);
  if (!font.isDictionary()) {
    font = QPDFObjectHandle::newDictionary();
    font.replaceKey("/Type", QPDFObjectHandle::newName("/Font"));
    font.replaceKey("/Subtype", QPDFObjectHandle::newName("/Type1"));
    font.replaceKey("/BaseFont", QPDFObjectHandle::newName("/" + name));
    font.replaceKey("/Encoding", QPDFObjectHandle::newName("/WinAnsiEncoding"));
    font = d.qpdf->makeIndirectObject(font);
    fonts.replaceKey(key, font);
  }
  return {key, font};
}

// Text in the field's font: each character through the font's encoding,
// and the characters it cannot show in a standard font of the same family
// added to the appearance's resources.
class Shaper {
 public:
  struct Piece {
    size_t font;
    std::string codes;
  };
  using Run = std::vector<Piece>;

  Shaper(Document& d, const std::string& name, QPDFObjectHandle font) : d_(d) {
    fonts_.push_back({name, font});
    faces_.push_back(EncodingOf(d, font));
  }

  Run Encode(const std::string& text) {
    Run run;
    for (unsigned char c : text) {
      int code = faces_[0]->Code(c);
      size_t font = 0;
      if (code < 0) {
        font = Fallback();
        code = c;
      }
      if (run.empty() || run.back().font != font) run.push_back({font, {}});
      run.back().codes += static_cast<char>(code);
    }
    return run;
  }
  double Width(const Run& run, double size) const {
    double w = 0;
    for (auto& p : run)
      for (unsigned char c : p.codes) w += faces_[p.font]->Width(c);
    return w * size / 1000;
  }
  double Width(const std::string& text, double size) { return Width(Encode(text), size); }
  // The run shown from the current point.
  std::string Show(const Run& run, double size) const {
    std::string out;
    for (auto& p : run) out += fonts_[p.font].first + " " + Num(size) + " Tf " + Hex(p.codes) + " Tj\n";
    return out;
  }
  const FontList& Fonts() const { return fonts_; }

 private:
  size_t Fallback() {
    if (fonts_.size() < 2) {
      auto standard = StandardLike(d_, fonts_[0].second);
      if (standard.first == fonts_[0].first) standard.first += "W";
      fonts_.push_back(standard);
      faces_.push_back(EncodingOf(d_, standard.second));
    }
    return 1;
  }
  // The font's encoding, read once for the document.
  static std::shared_ptr<const FontEncoding> EncodingOf(Document& d, QPDFObjectHandle font) {
    if (!font.isIndirect()) return std::make_shared<const FontEncoding>(font);
    auto& known = Fields(d).encodings[font.getObjGen()];
    if (!known) known = std::make_shared<const FontEncoding>(font);
    return known;
  }
  Document& d_;
  FontList fonts_;
  std::vector<std::shared_ptr<const FontEncoding>> faces_;
};

// Breaks a multi-line value at its line ends and between words so that each
// line fits the width.
std::vector<std::string> WrapLines(const std::string& text, double width, double size, Shaper& shaper) {
  std::vector<std::string> lines;
  std::string paragraph;
  auto flush = [&](const std::string& para) {
    std::istringstream words(para);
    std::string word, line;
    while (words >> word) {
      std::string candidate = line.empty() ? word : line + " " + word;
      if (!line.empty() && shaper.Width(candidate, size) > width) {
        lines.push_back(line);
        line = word;
      } else {
        line = candidate;
      }
    }
    lines.push_back(line);
  };
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '\r' || c == '\n') {
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      flush(paragraph);
      paragraph.clear();
    } else {
      paragraph += c;
    }
  }
  flush(paragraph);
  return lines;
}

// A choice's options as shown: the display text of an [export display]
// pair, else the option's text.
std::vector<std::string> ShownOptions(QPDFObjectHandle field) {
  std::vector<std::string> out;
  auto opt = Inherited(field, "/Opt");
  if (!opt.isArray()) return out;
  for (auto& item : opt.aitems()) {
    if (item.isArray() && item.getArrayNItems() > 1)
      out.push_back(DecodedText(item.getArrayItem(1)));
    else
      out.push_back(OptionText(item));
  }
  return out;
}

// The text a text field or combo box shows for its value: asterisks for a
// password, the display text of a combo's export value.
std::string ShownValue(const FieldRef& r, int kind, int flags) {
  auto v = Value(*r.entry);
  std::string text = DecodedText(v.isArray() && v.getArrayNItems() > 0 ? v.getArrayItem(0) : v);
  if (kind == 1 && (flags & ff_tx_password)) return std::string(text.size(), '*');
  if (kind == 5) {
    auto opt = Inherited(r.field, "/Opt");
    if (opt.isArray())
      for (auto& item : opt.aitems())
        if (item.isArray() && item.getArrayNItems() > 1 && OptionText(item) == text)
          return DecodedText(item.getArrayItem(1));
  }
  return text;
}

// The options of a list box that are selected: /I, else those whose
// export value the value names.
std::set<int> SelectedOptions(const FieldRef& r) {
  std::set<int> out;
  auto indexes = Inherited(r.field, "/I");
  if (indexes.isArray())
    for (auto& i : indexes.aitems())
      if (i.isInteger()) out.insert(static_cast<int>(i.getIntValue()));
  if (!out.empty()) return out;
  auto opt = Inherited(r.field, "/Opt");
  auto v = Value(*r.entry);
  std::set<std::string> values;
  if (v.isArray())
    for (auto& item : v.aitems()) values.insert(DecodedText(item));
  else if (v.isString() || v.isName())
    values.insert(DecodedText(v));
  if (opt.isArray())
    for (int i = 0, n = opt.getArrayNItems(); i < n; ++i)
      if (values.count(OptionText(opt.getArrayItem(i)))) out.insert(i);
  return out;
}

// A text field or choice drawn afresh in the widget's box: the frame, then
// the value (or a list's options) in the field's font, clipped inside the
// border.
void TextAppearance(Document& d, const FieldRef& r, QPDFObjectHandle widget) {
  const Box b = BoxOf(widget);
  const auto da = ParseDA(FieldDA(d, r.field));
  // A /DA naming no font, or a name no stream may hold, gets the form's
  // Helvetica; a name the form lacks gets the standard font it stands for.
  const std::string fontName = PlainName(da.font) ? da.font : "/Helv";
  Shaper shaper(d, fontName, FontResource(d, NameKey(fontName)));
  const int kind = Kind(r.field), flags = Flags(r.field), quadding = Quadding(d, r.field);
  const bool list = kind == 5 && !(flags & ff_ch_combo);
  const bool multiLine = kind == 1 && (flags & ff_tx_multiline);
  const double border = KeyOf(KeyOf(widget, "/MK"), "/BC").isArray() ? BorderWidth(widget) : 0;
  const double width = std::strtod(Num(b.width).c_str(), nullptr);
  const double height = std::strtod(Num(b.height).c_str(), nullptr);
  const double pad = std::max(2.0, 2 * border), clip = std::max(1.0, border);
  const double room = std::max(0.0, width - 2 * pad);
  auto x = [&](double textWidth) { return pad + std::max(0.0, room - textWidth) * std::clamp(quadding, 0, 2) / 2; };
  auto at = [](double px, double py) { return "1 0 0 1 " + Num(px) + " " + Num(py) + " Tm\n"; };
  std::string under, text;  // drawn before the text (a list's highlight), and the text
  if (list) {
    const double size = da.size > 0 ? da.size : 12, leading = size * 1.15;
    const auto options = ShownOptions(r.field);
    const auto selected = SelectedOptions(r);
    auto ti = Inherited(r.field, "/TI");
    int top = ti.isInteger() ? static_cast<int>(std::clamp<long long>(ti.getIntValue(), 0, 1 << 20)) : 0;
    if (top >= static_cast<int>(options.size())) top = 0;
    double rowTop = height - clip;
    for (int i = top; i < static_cast<int>(options.size()) && rowTop > clip; ++i, rowTop -= leading) {
      const double rowBottom = rowTop - leading;
      if (selected.count(i))
        under += "0.600 0.757 0.855 rg " + Num(clip) + " " + Num(rowBottom) + " " + Num(std::max(0.0, width - 2 * clip)) +
                 " " + Num(leading) + " re f\n";
      auto run = shaper.Encode(options[i]);
      text += at(x(shaper.Width(run, size)), rowBottom + 0.25 * size) + shaper.Show(run, size);
    }
  } else {
    std::string value = ShownValue(r, kind, flags);
    int cells = 0;
    if (kind == 1 && (flags & ff_tx_comb) && !multiLine && !(flags & (ff_tx_password | ff_tx_file_select))) {
      auto maxLen = Inherited(r.field, "/MaxLen");
      if (maxLen.isInteger() && maxLen.getIntValue() > 0 && maxLen.getIntValue() < 10000)
        cells = static_cast<int>(maxLen.getIntValue());
    }
    const bool comb = cells > 0;
    if (multiLine) {
      const double size = da.size > 0 ? da.size : 12;
      double baseline = height - pad - size * 0.9;
      for (const auto& line : WrapLines(value, room, size, shaper)) {
        auto run = shaper.Encode(line);
        text += at(x(shaper.Width(run, size)), baseline) + shaper.Show(run, size);
        baseline -= size * 1.15;
      }
    } else {
      std::replace(value.begin(), value.end(), '\r', ' ');
      std::replace(value.begin(), value.end(), '\n', ' ');
      if (comb && static_cast<int>(value.size()) > cells) value.resize(cells);
      double size = da.size;
      if (size <= 0) {
        // Fitted to the box's height, and smaller when the value is wider.
        size = std::max(4.0, (height - 2 * clip) * 0.67);
        const double w = comb ? 0 : shaper.Width(value, size);
        if (w > room && w > 0) size = std::max(4.0, size * room / w);
      }
      const double baseline = (height - 0.8 * size) / 2;
      if (comb) {
        const double cell = width / cells;
        for (size_t i = 0; i < value.size(); ++i) {
          auto run = shaper.Encode(value.substr(i, 1));
          text += at(cell * i + (cell - shaper.Width(run, size)) / 2, baseline) + shaper.Show(run, size);
        }
      } else {
        auto run = shaper.Encode(value);
        text += at(x(shaper.Width(run, size)), baseline) + shaper.Show(run, size);
      }
    }
  }
  const std::string box = Num(clip) + " " + Num(clip) + " " + Num(std::max(0.0, width - 2 * clip)) + " " +
                          Num(std::max(0.0, height - 2 * clip)) + " re W n\n";
  std::string content = Frame(widget, b) + "/Tx BMC\nq\n" + box + under;
  if (!text.empty()) content += "BT\n" + CleanColour(da.colour) + "\n" + text + "ET\n";
  content += "Q\nEMC\n";
  auto ap = QPDFObjectHandle::newDictionary();
  ap.replaceKey("/N", FormStream(d, b, content, shaper.Fonts()));
  widget.replaceKey("/AP", ap);
}
// Whether a button misses what it should show: a button with an on-state
// states that draw; a radio button that can only be off, any appearance.
bool ButtonLacksAppearance(QPDFObjectHandle widget, bool radio) {
  if (radio && OnState(widget).empty()) {
    auto n = KeyOf(KeyOf(widget, "/AP"), "/N");
    return !n.isStream() && !n.isDictionary();
  }
  return !HasAppearance(widget);
}

void ButtonAppearance(Document& d, const FieldRef& r, QPDFObjectHandle widget, bool rebuild,
                      bool radio) {
  std::string on = OnState(widget);
  // A radio button without an on-state can only be off.
  const bool offOnly = radio && on.empty();
  if (on.empty()) on = "Yes";
  r.entry->litKnown = false;  // the state shown is set below from the value
  if (rebuild || ButtonLacksAppearance(widget, radio)) {
    r.entry->states.reset();
    Box b = BoxOf(widget);
    auto da = ParseDA(FieldDA(d, r.field));
    std::string frame = Frame(widget, b);
    // ZapfDingbats: "4" is a check mark (0.756 em wide), "l" a filled
    // circle (0.791 em).
    double em = std::min(b.width, b.height) * 0.8;
    double glyph = radio ? 0.791 : 0.756;
    std::string mark = "q BT " + da.colour + " /ZaDb " + Num(em) + " Tf " +
                       Num((b.width - em * glyph) / 2) + " " + Num((b.height - em * 0.7) / 2) +
                       " Td (" + (radio ? "l" : "4") + ") Tj ET Q\n";
    auto zadb = FontResource(d, "/ZaDb");
    auto states = QPDFObjectHandle::newDictionary();
    const FontList fonts{{"/ZaDb", zadb}};
    if (!offOnly) states.replaceKey("/" + on, FormStream(d, b, frame + mark, fonts));
    states.replaceKey("/Off", FormStream(d, b, frame, fonts));
    auto ap = QPDFObjectHandle::newDictionary();
    ap.replaceKey("/N", states);
    widget.replaceKey("/AP", ap);
  }
  // Readers that draw buttons themselves (a form that asks for it) show
  // the caption of /MK: without one a chosen button shows nothing.
  if (!KeyOf(KeyOf(widget, "/MK"), "/CA").isString()) {
    SubDictionary(widget, "/MK").replaceKey("/CA", QPDFObjectHandle::newString(radio ? "l" : "4"));
    FontResource(d, "/ZaDb");  // the font such readers draw it in
  }
  widget.replaceKey("/AS", !offOnly && NamesState(Value(*r.entry), on)
                               ? QPDFObjectHandle::newName("/" + on)
                               : QPDFObjectHandle::newName("/Off"));
}

// An appearance stream that draws something: content that is not blank,
// and a box of some size.
bool Draws(QPDFObjectHandle stream) {
  if (!stream.isStream()) return false;
  double box[4];
  if (!ReadRect(stream.getDict().getKey("/BBox"), box) || box[2] - box[0] <= 0 ||
      box[3] - box[1] <= 0)
    return false;
  try {
    auto data = stream.getStreamData(qpdf_dl_generalized);
    auto bytes = reinterpret_cast<const char*>(data->getBuffer());
    return std::any_of(bytes, bytes + data->getSize(),
                       [](char c) { return !std::isspace(static_cast<unsigned char>(c)); });
  } catch (...) {
    return false;  // content no reader can decode draws nothing
  }
}

}  // namespace

bool HasAppearance(QPDFObjectHandle widget) {
  auto n = KeyOf(KeyOf(widget, "/AP"), "/N");
  if (n.isStream()) return Draws(n);
  if (!n.isDictionary()) return false;
  // A button's off state may rightly draw nothing; some state must draw.
  for (auto& [state, stream] : n.getDictAsMap())
    if (state != "/Off" && Draws(stream)) return true;
  return false;
}

bool AppearanceStale(Document& d, QPDFObjectHandle field) {
  return d.staleAppearance.count(field.getObjGen()) > 0;
}

bool UpdateAppearance(Document& d, const FieldRef& r) {
  bool rebuild = d.restyled.count(r.field.getObjGen()) > 0;
  int kind = Kind(r.field);
  for (auto& w : DistinctWidgets(*r.entry)) {
    if (kind == 1 || kind == 5)
      TextAppearance(d, r, w);
    else if (kind == 3 || kind == 4)
      ButtonAppearance(d, r, w, rebuild, kind == 4);
    else
      continue;
    if (w.isIndirect()) d.drawn.insert(w.getObjGen());
  }
  d.staleAppearance.erase(r.field.getObjGen());
  d.restyled.erase(r.field.getObjGen());
  d.Changed();
  return true;
}

void RefreshAppearances(Document& d) {
  auto& ix = Fields(d);
  for (size_t i = 0; i < ix.fields.size(); ++i) {
    FieldRef r;
    r.entry = ix.fields[i];
    r.field = r.entry->field;
    const int kind = Kind(r.field);
    const auto& ws = r.entry->widgets;
    const bool stale = AppearanceStale(d, r.field) && kind != 2;
    if (!stale && ((kind != 3 && kind != 4) || std::none_of(ws.begin(), ws.end(), [&](auto& w) {
                     return ButtonLacksAppearance(w, kind == 4);
                   })))
      continue;
    Guard(false, [&] { return UpdateAppearance(d, r); });
  }
  // The form asks readers to draw its fields only while one of them may
  // not show its value: readers that do draw them replace the appearances
  // made here, and show a chosen button only by its /MK caption. A field
  // holding a value shows it surely once drawn here; any other (a push
  // button, a signature) needs an appearance of its own.
  auto af = AcroForm(d, false);
  if (!KeyOf(af, "/NeedAppearances").isBool()) return;
  for (auto& entry : ix.fields) {
    const int kind = Kind(entry->field);
    const bool valued = kind == 1 || kind == 3 || kind == 4 || kind == 5;
    for (auto& w : DistinctWidgets(*entry))
      if (!(w.isIndirect() && d.drawn.count(w.getObjGen())) && (valued || !HasAppearance(w))) return;
  }
  af.removeKey("/NeedAppearances");
  d.Changed();
}

}  // namespace velmora::pdf::detail

using namespace velmora::pdf::detail;

int iSEDUpdateAppearanceStream(int field) {
  return WithField(field, 0, [](Document& d, FieldRef& r) {
    return UpdateAppearance(d, r) ? 1 : 0;
  });
}
