#pragma once
// How a simple font's codes show the system's text (Windows-1252 bytes),
// and how wide they are.
#include <qpdf/QPDFObjectHandle.hh>

namespace velmora::pdf::detail {

class FontEncoding {
 public:
  // Reads the font's encoding; a font that is not a simple font shows none.
  explicit FontEncoding(QPDFObjectHandle font);
  // The font's code for the character, or -1 when it cannot show it.
  int Code(unsigned char c) const { return codes_[c]; }
  // The width of a code in thousandths of the size: the font's /Widths,
  // else the standard font's metrics (Helvetica's, every glyph 600 for
  // Courier).
  double Width(unsigned char code) const { return widths_[code]; }

 private:
  int codes_[256];
  double widths_[256];
};

// The character's glyph name in the Windows encoding (null where none).
const char* WinAnsiGlyph(unsigned char c);

}  // namespace velmora::pdf::detail
