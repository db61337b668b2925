// How a simple font's codes show the system's text: the font's encoding (a
// name, or a dictionary of a base encoding and /Differences) read as glyph
// names, and, for an embedded subset, the glyphs it really holds.
#include "font_encoding.h"

#include <cstdio>
#include <cstring>
#include <map>
#include <set>

namespace velmora::pdf::detail {
namespace {

// Glyph names of the codes of the three base encodings fonts name.
const char* const kWinAnsi[256] = {
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    nullptr, nullptr, "space", "exclam", "quotedbl", "numbersign", "dollar", "percent", "ampersand",
    "quotesingle", "parenleft", "parenright", "asterisk", "plus", "comma", "hyphen", "period",
    "slash", "zero", "one", "two", "three", "four", "five", "six", "seven", "eight", "nine",
    "colon", "semicolon", "less", "equal", "greater", "question", "at", "A", "B", "C", "D", "E",
    "F", "G", "H", "I", "J", "K", "L", "M", "N", "O", "P", "Q", "R", "S", "T", "U", "V", "W", "X",
    "Y", "Z", "bracketleft", "backslash", "bracketright", "asciicircum", "underscore", "grave", "a",
    "b", "c", "d", "e", "f", "g", "h", "i", "j", "k", "l", "m", "n", "o", "p", "q", "r", "s", "t",
    "u", "v", "w", "x", "y", "z", "braceleft", "bar", "braceright", "asciitilde", nullptr, "Euro",
    nullptr, "quotesinglbase", "florin", "quotedblbase", "ellipsis", "dagger", "daggerdbl",
    "circumflex", "perthousand", "Scaron", "guilsinglleft", "OE", nullptr, "Zcaron", nullptr,
    nullptr, "quoteleft", "quoteright", "quotedblleft", "quotedblright", "bullet", "endash",
    "emdash", "tilde", "trademark", "scaron", "guilsinglright", "oe", nullptr, "zcaron",
    "Ydieresis", "space", "exclamdown", "cent", "sterling", "currency", "yen", "brokenbar",
    "section", "dieresis", "copyright", "ordfeminine", "guillemotleft", "logicalnot", "hyphen",
    "registered", "macron", "degree", "plusminus", "twosuperior", "threesuperior", "acute", "mu",
    "paragraph", "periodcentered", "cedilla", "onesuperior", "ordmasculine", "guillemotright",
    "onequarter", "onehalf", "threequarters", "questiondown", "Agrave", "Aacute", "Acircumflex",
    "Atilde", "Adieresis", "Aring", "AE", "Ccedilla", "Egrave", "Eacute", "Ecircumflex",
    "Edieresis", "Igrave", "Iacute", "Icircumflex", "Idieresis", "Eth", "Ntilde", "Ograve",
    "Oacute", "Ocircumflex", "Otilde", "Odieresis", "multiply", "Oslash", "Ugrave", "Uacute",
    "Ucircumflex", "Udieresis", "Yacute", "Thorn", "germandbls", "agrave", "aacute", "acircumflex",
    "atilde", "adieresis", "aring", "ae", "ccedilla", "egrave", "eacute", "ecircumflex",
    "edieresis", "igrave", "iacute", "icircumflex", "idieresis", "eth", "ntilde", "ograve",
    "oacute", "ocircumflex", "otilde", "odieresis", "divide", "oslash", "ugrave", "uacute",
    "ucircumflex", "udieresis", "yacute", "thorn", "ydieresis",
};

// Laid out like kWinAnsi: one entry for each code, and nullptr where the encoding names no glyph.
const char* const kStandard[256] = {
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    nullptr, nullptr, "space", "exclam", "quotedbl", "numbersign", "dollar", "percent", "ampersand",
    "quoteright", "parenleft", "parenright", "asterisk", "plus", "comma", "hyphen", "period",
    "slash", "zero", "one", "two", "three", "four", "five", "six", "seven", "eight", "nine",
    "colon", "semicolon", "less", "equal", "greater", "question", "at", "A", "B", "C", "D", "E",
    "F", "G", "H", "I", "J", "K", "L", "M", "N", "O", "P", "Q", "R", "S", "T", "U", "V", "W", "X",
    "Y", "Z", "bracketleft", "backslash", "bracketright", "asciicircum", "underscore", "quoteleft",
    "a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k", "l", "m", "n", "o", "p", "q", "r", "s",
    "t", "u", "v", "w", "x", "y", "z", "braceleft", "bar", "braceright", "asciitilde", nullptr,
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    nullptr, nullptr, nullptr, "exclamdown", "cent", "sterling", "fraction", "yen", "florin",
    "section", "currency", "quotesingle", "quotedblleft", "guillemotleft", "guilsinglleft",
    "guilsinglright", "fi", "fl", nullptr, "endash", "dagger", "daggerdbl", "periodcentered",
    nullptr, "paragraph", "bullet", "quotesinglbase", "quotedblbase", "quotedblright",
    "guillemotright", "ellipsis", "perthousand", nullptr, "questiondown", nullptr, "grave", "acute",
    "circumflex", "tilde", "macron", "breve", "dotaccent", "dieresis", nullptr, "ring", "cedilla",
    nullptr, "hungarumlaut", "ogonek", "caron", "emdash", nullptr, nullptr, nullptr, nullptr,
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    nullptr, nullptr, "AE", nullptr, "ordfeminine", nullptr, nullptr, nullptr, nullptr, "Lslash",
    "Oslash", "OE", "ordmasculine", nullptr, nullptr, nullptr, nullptr, nullptr, "ae", nullptr,
    nullptr, nullptr, "dotlessi", nullptr, nullptr, "lslash", "oslash", "oe", "germandbls", nullptr,
    nullptr, nullptr, nullptr,
};

// Same layout again; BaseTable picks one of the three tables by the encoding's name.
const char* const kMacRoman[256] = {
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    nullptr, nullptr, "space", "exclam", "quotedbl", "numbersign", "dollar", "percent", "ampersand",
    "quotesingle", "parenleft", "parenright", "asterisk", "plus", "comma", "hyphen", "period",
    "slash", "zero", "one", "two", "three", "four", "five", "six", "seven", "eight", "nine",
    "colon", "semicolon", "less", "equal", "greater", "question", "at", "A", "B", "C", "D", "E",
    "F", "G", "H", "I", "J", "K", "L", "M", "N", "O", "P", "Q", "R", "S", "T", "U", "V", "W", "X",
    "Y", "Z", "bracketleft", "backslash", "bracketright", "asciicircum", "underscore", "grave", "a",
    "b", "c", "d", "e", "f", "g", "h", "i", "j", "k", "l", "m", "n", "o", "p", "q", "r", "s", "t",
    "u", "v", "w", "x", "y", "z", "braceleft", "bar", "braceright", "asciitilde", nullptr,
    "Adieresis", "Aring", "Ccedilla", "Eacute", "Ntilde", "Odieresis", "Udieresis", "aacute",
    "agrave", "acircumflex", "adieresis", "atilde", "aring", "ccedilla", "eacute", "egrave",
    "ecircumflex", "edieresis", "iacute", "igrave", "icircumflex", "idieresis", "ntilde", "oacute",
    "ograve", "ocircumflex", "odieresis", "otilde", "uacute", "ugrave", "ucircumflex", "udieresis",
    "dagger", "degree", "cent", "sterling", "section", "bullet", "paragraph", "germandbls",
    "registered", "copyright", "trademark", "acute", "dieresis", "notequal", "AE", "Oslash",
    "infinity", "plusminus", "lessequal", "greaterequal", "yen", "mu", "partialdiff", "summation",
    "product", "pi", "integral", "ordfeminine", "ordmasculine", "Omega", "ae", "oslash",
    "questiondown", "exclamdown", "logicalnot", "radical", "florin", "approxequal", "Delta",
    "guillemotleft", "guillemotright", "ellipsis", "space", "Agrave", "Atilde", "Otilde", "OE",
    "oe", "endash", "emdash", "quotedblleft", "quotedblright", "quoteleft", "quoteright", "divide",
    "lozenge", "ydieresis", "Ydieresis", "fraction", "currency", "guilsinglleft", "guilsinglright",
    "fi", "fl", "daggerdbl", "periodcentered", "quotesinglbase", "quotedblbase", "perthousand",
    "Acircumflex", "Ecircumflex", "Aacute", "Edieresis", "Egrave", "Iacute", "Icircumflex",
    "Idieresis", "Igrave", "Oacute", "Ocircumflex", "apple", "Ograve", "Uacute", "Ucircumflex",
    "Ugrave", "dotlessi", "circumflex", "tilde", "macron", "breve", "dotaccent", "ring", "cedilla",
    "hungarumlaut", "ogonek", "caron",
};

// Unicode of the Windows-1252 codes 0x80-0x9F (0 where undefined).
constexpr unsigned short kHigh1252[32] = {
    0x20AC, 0, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0, 0x017D, 0, 0, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013,
    0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0, 0x017E, 0x0178};

// Glyph widths (thousandths of the size) of the standard Helvetica for
// characters 32-126; other characters take 556.
constexpr short kHelvetica[95] = {
    278, 278, 355, 556, 556, 889, 667, 191, 333, 333, 389, 584, 278, 333, 278, 278,
    556, 556, 556, 556, 556, 556, 556, 556, 556, 556, 278, 278, 584, 584, 584, 556,
    1015, 667, 667, 722, 722, 667, 611, 778, 722, 278, 500, 667, 556, 833, 722, 778,
    667, 778, 722, 667, 611, 722, 667, 944, 667, 667, 611, 278, 278, 278, 469, 556,
    333, 556, 556, 500, 556, 556, 278, 556, 556, 222, 222, 500, 222, 833, 556, 556,
    556, 556, 333, 500, 278, 556, 500, 722, 500, 500, 500, 334, 260, 334, 584};

// Maps an encoding name to its glyph table. A non-name, or a name other than these three, gives
// nullptr, which the constructor reads as no base encoding.
const char* const* BaseTable(QPDFObjectHandle name) {
  if (name.isNameAndEquals("/WinAnsiEncoding")) return kWinAnsi;
  if (name.isNameAndEquals("/MacRomanEncoding")) return kMacRoman;
  if (name.isNameAndEquals("/StandardEncoding")) return kStandard;
  return nullptr;
}

// Reads a key without failing: a non-dictionary or a missing key gives a null object. This lets
// lookups chain, as Key(descriptor, "/FontFile") does even when /FontDescriptor is absent.
QPDFObjectHandle Key(QPDFObjectHandle o, const char* key) {
  return o.isDictionary() && o.hasKey(key) ? o.getKey(key) : QPDFObjectHandle::newNull();
}

}  // namespace

// The glyph name of Windows-1252 code c, or nullptr where kWinAnsi has no entry.
const char* WinAnsiGlyph(unsigned char c) { return kWinAnsi[c]; }

// Fills widths_ with each code's width and codes_ with, for each Windows-1252 character, the font
// code that shows it. Widths are set even for fonts whose encodings are never read.
FontEncoding::FontEncoding(QPDFObjectHandle font) {
  // -1 marks a character the font cannot show; every code keeps it when the constructor returns
  // early.
  for (int& c : codes_) c = -1;
  auto b = Key(font, "/BaseFont");
  // Any /BaseFont name containing Courier, a tagged subset included, gets the fixed default width.
  const bool courier = b.isName() && b.getName().find("Courier") != std::string::npos;
  // Defaults applied before /Widths: 600 for every code of a Courier font; otherwise the Helvetica
  // table for 32-126 and 556 elsewhere. For example, code 65 reads kHelvetica[33], which is 667.
  for (int c = 0; c < 256; ++c) widths_[c] = courier ? 600 : c >= 32 && c <= 126 ? kHelvetica[c - 32] : 556;
  auto widths = Key(font, "/Widths");
  auto first = Key(font, "/FirstChar");
  // /Widths overrides a default only when paired with an integer /FirstChar; entry i belongs to
  // code FirstChar + i.
  if (widths.isArray() && first.isInteger()) {
    long code = first.getIntValue();
    for (auto& w : widths.aitems()) {
      // Codes outside 0-255 and widths that are not positive numbers are skipped and keep the
      // default. For example, FirstChar -2 lets only the third entry onward set widths, the third
      // setting code 0.
      if (code >= 0 && code < 256 && w.isNumber() && w.getNumericValue() > 0) widths_[code] = w.getNumericValue();
      // Entries for codes beyond 255 are ignored.
      if (++code >= 256) break;
    }
  }
  // Encodings are read only past this point, so a non-dictionary font leaves every code at -1.
  if (!font.isDictionary()) return;
  auto subtype = Key(font, "/Subtype");
  if (!subtype.isNameAndEquals("/Type1") && !subtype.isNameAndEquals("/TrueType") &&
      !subtype.isNameAndEquals("/MMType1"))
    return;  // composite and Type 3 fonts: their codes are not read here
  std::string base;
  if (b.isName()) base = b.getName().substr(1);
  // With the tag removed, a subset of Symbol or ZapfDingbats still matches the names tested below.
  if (base.size() > 7 && base[6] == '+') base = base.substr(7);  // a subset's tag
  auto descriptor = Key(font, "/FontDescriptor");
  // A font counts as embedded when its descriptor holds any of the three font file streams. Only
  // embedded fonts have their codes limited by held().
  const bool embedded = Key(descriptor, "/FontFile").isStream() || Key(descriptor, "/FontFile2").isStream() ||
                        Key(descriptor, "/FontFile3").isStream();
  auto encoding = Key(font, "/Encoding");
  // The encoding may be a bare name, or a dictionary whose /BaseEncoding names the table. An
  // unknown name in either place gives no table.
  const char* const* table = BaseTable(encoding);
  if (!table && encoding.isDictionary()) table = BaseTable(Key(encoding, "/BaseEncoding"));
  if (!table) {
    // No encoding of its own: a symbol font keeps its built-in codes, which
    // are not letters; a text font reads the standard encoding.
    if (base == "Symbol" || base == "ZapfDingbats") return;
    auto flags = Key(descriptor, "/Flags");
    // An embedded font with no encoding dictionary and the value-4 bit set in its descriptor's
    // /Flags also keeps its built-in codes, leaving codes_ at -1. A font with an encoding
    // dictionary goes on to the standard table instead.
    if (!encoding.isDictionary() && flags.isInteger() && (flags.getIntValue() & 4) && embedded) return;
    // The standard table is the base for any other font with no named base, including one whose
    // encoding dictionary holds only /Differences.
    table = kStandard;
  }
  // A working copy of the glyph names, empty for codes without a glyph. /Differences can overwrite
  // its entries without touching the shared tables.
  std::string glyphs[256];
  for (int c = 0; c < 256; ++c)
    if (table[c]) glyphs[c] = table[c];
  if (auto diff = Key(encoding, "/Differences"); diff.isArray()) {
    // A name that comes before any integer has no code to go to and is dropped.
    long code = -1;
    for (auto& item : diff.aitems()) {
      if (item.isInteger()) {
        code = item.getIntValue();
      } else if (item.isName() && code >= 0) {
        // Each name takes the current code, which then moves on by one, and a later integer
        // restarts the count. For example, [39 /quotesingle /A] sets codes 39 and 40. Past 255 the
        // count still advances but writes nothing.
        if (code < 256) glyphs[code] = item.getName().substr(1);
        ++code;
      }
    }
  }
  // An embedded subset shows only the glyphs it holds: those its /CharSet
  // lists, else those given a width.
  std::set<std::string> charset;
  // /CharSet is read only for embedded fonts; its names are split at slashes and whitespace.
  const bool listed = embedded && Key(descriptor, "/CharSet").isString();
  if (listed) {
    const std::string cs = descriptor.getKey("/CharSet").getStringValue();
    // Each name runs from just after a slash to the next slash or whitespace character. For
    // example, "/A/B /space" gives A, B and space.
    for (size_t at = cs.find('/'); at != std::string::npos;) {
      size_t end = cs.find_first_of("/ \t\r\n", at + 1);
      charset.insert(cs.substr(at + 1, end == std::string::npos ? std::string::npos : end - at - 1));
      at = end == std::string::npos ? end : cs.find('/', end);
    }
  }
  // Whether the font holds the glyph of code. An embedded font without /CharSet holds the codes
  // whose /Widths entry is a positive number, and all codes when /Widths or an integer /FirstChar
  // is missing.
  auto held = [&](int code) {
    if (!embedded) return true;
    if (listed) return charset.count(glyphs[code]) > 0;
    if (!widths.isArray() || !first.isInteger()) return true;
    long i = code - first.getIntValue();
    // Codes outside the /Widths range count as absent rather than as holding the default width.
    if (i < 0 || i >= widths.getArrayNItems()) return false;
    auto w = widths.getArrayItem(static_cast<int>(i));
    return w.isNumber() && w.getNumericValue() > 0;
  };
  // Glyph name to code. emplace keeps the first, lowest code when a name appears twice, so a font
  // whose glyphs name space at 32 and 160 maps space to 32.
  std::map<std::string, int> byGlyph;
  for (int c = 0; c < 256; ++c)
    if (!glyphs[c].empty() && held(c)) byGlyph.emplace(glyphs[c], c);
  // Control codes below 32 are never mapped. Each other Windows-1252 character with a glyph name
  // is looked up by that name among the held codes.
  for (int c = 32; c < 256; ++c) {
    if (!kWinAnsi[c]) continue;
    auto it = byGlyph.find(kWinAnsi[c]);
    if (it == byGlyph.end()) {
      // the same character under its other names
      unsigned unicode = c >= 0x80 && c < 0xA0 ? kHigh1252[c - 0x80] : static_cast<unsigned>(c);
      char uni[16];
      // The buffer holds "uni" and four or more hex digits; the value is at most 0xFFFF, so seven
      // characters and the terminator fit.
      std::snprintf(uni, sizeof uni, "uni%04X", unicode);
      it = byGlyph.find(uni);
      if (it == byGlyph.end() && c == 0xA0) it = byGlyph.find("nbspace");
      if (it == byGlyph.end() && c == 0xAD) it = byGlyph.find("sfthyphen");
    }
    // A character whose glyph the font lacks under every name tried keeps -1.
    if (it != byGlyph.end()) codes_[c] = it->second;
  }
}

}  // namespace velmora::pdf::detail
