/*
 * Converts between text and DecimalText, a sign with whole and fraction digit strings, so that
 * rounding and printing work on decimal digits rather than on binary doubles. ReadNumber is the
 * shared scanner: ParseDecimal demands that the whole text be one number, while
 * ParseLeadingDecimal takes whatever number leads and gives zero otherwise. FromReal brings a
 * double into the same form at no more than 15 significant digits, after which Round and Text
 * produce the shown value. The whole part never keeps leading zeros, so an empty whole means zero.
 */
#include "numtext.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

namespace rt::detail {
namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

void StripLeadingZeros(std::string& s) {
  // All zeros erase everything ("000" becomes ""), which is how a zero whole part is stored.
  size_t k = s.find_first_not_of('0');
  s.erase(0, k == std::string::npos ? s.size() : k);
}

// Reads a number at text[i]; returns false when no digit is there.
bool ReadNumber(std::string_view text, size_t& i, bool comma, DecimalText& out) {
  size_t p = i;
  out = DecimalText{};
  if (p < text.size() && (text[p] == '-' || text[p] == '+')) {
    out.negative = text[p] == '-';
    ++p;
    while (p < text.size() && text[p] == ' ') ++p;  // "- 5" as some pictures show it
  }
  bool any = false;
  while (p < text.size() && IsDigit(text[p])) { out.whole += text[p++]; any = true; }
  // "5." is accepted with an empty fraction; a lone "." is not, because neither side has a digit.
  if (p < text.size() && (text[p] == '.' || (comma && text[p] == ','))) {
    size_t q = p + 1;
    std::string frac;
    while (q < text.size() && IsDigit(text[q])) frac += text[q++];
    // ".5" reads as an empty whole with fraction "5".
    if (any || !frac.empty()) {
      out.fraction = frac;
      any = true;
      p = q;
    }
  }
  // On failure i is left unchanged, so the caller's position still points at the non-number.
  if (!any) return false;
  StripLeadingZeros(out.whole);
  i = p;
  return true;
}

}  // namespace

bool DecimalText::IsZero() const {
  return whole.empty() && fraction.find_first_not_of('0') == std::string::npos;
}

void DecimalText::Round(int places) {
  if (places < 0) places = 0;
  if (static_cast<int>(fraction.size()) <= places) {
    fraction.resize(static_cast<size_t>(places), '0');
    return;
  }
  // Rounds half up on the magnitude: 1.995 at 2 places sees '5', keeps "99", and the carry through
  // "199" gives "200", so whole "2" and fraction "00".
  bool up = fraction[static_cast<size_t>(places)] >= '5';
  fraction.resize(static_cast<size_t>(places));
  if (up) {
    std::string all = whole + fraction;
    int k = static_cast<int>(all.size()) - 1;
    while (k >= 0 && all[static_cast<size_t>(k)] == '9') all[static_cast<size_t>(k--)] = '0';
    // The carry ran past the first digit: 9.96 at 1 place turns "99" into "00" and gets the
    // leading "1", giving 10.0.
    if (k < 0) all.insert(all.begin(), '1');
    else ++all[static_cast<size_t>(k)];
    whole = all.substr(0, all.size() - fraction.size());
    fraction = all.substr(all.size() - fraction.size());
    StripLeadingZeros(whole);
  }
  // -0.004 at 2 places becomes zero, and dropping the sign keeps a negative zero from leaking out.
  if (IsZero()) negative = false;
}

std::string DecimalText::Text() const {
  std::string s;
  if (negative && !IsZero()) s += '-';
  s += whole.empty() ? "0" : whole;
  if (!fraction.empty()) s += "." + fraction;
  return s;
}

std::optional<DecimalText> ParseDecimal(std::string_view text, bool comma) {
  size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  DecimalText d;
  if (!ReadNumber(text, i, comma, d)) return std::nullopt;
  while (i < text.size() && text[i] == ' ') ++i;
  // Anything after the number other than blanks rejects the text ("12abc").
  if (i != text.size()) return std::nullopt;
  return d;
}

DecimalText ParseLeadingDecimal(std::string_view text, bool comma) {
  size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  DecimalText d;
  if (!ReadNumber(text, i, comma, d)) return DecimalText{};
  return d;
}

DecimalText FromReal(double value) {
  DecimalText d;
  if (!std::isfinite(value)) return d;
  // 15 significant digits, as "%.14e" writes them (correctly rounded),
  // without the C library's slower formatting. The shortest digits that
  // read back as the value are those digits whenever there are at most 15
  // of them (a normal double is closer to them than half a unit of the
  // 15th digit); otherwise they are rounded to 15.
  char buf[64];
  std::to_chars_result r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
  size_t significant = 0;
  for (const char* p = buf; p < r.ptr && *p != 'e'; ++p) significant += IsDigit(*p);
  // Subnormals carry fewer significant bits, so the shortest digits are not taken for them; they
  // are always written at 15 digits.
  if (significant > 15 || std::fpclassify(value) == FP_SUBNORMAL)
    r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific, 14);
  std::string_view s(buf, static_cast<size_t>(r.ptr - buf));
  d.negative = s[0] == '-';
  if (d.negative) s.remove_prefix(1);
  size_t e = s.find('e');
  char digitBuf[24];
  size_t n = 0;
  for (char c : s.substr(0, e))
    if (IsDigit(c) && n < sizeof digitBuf) digitBuf[n++] = c;
  const std::string_view digits(digitBuf, n);
  std::string_view expText = s.substr(e + 1);
  const bool expNegative = !expText.empty() && expText[0] == '-';
  if (!expText.empty() && (expText[0] == '-' || expText[0] == '+')) expText.remove_prefix(1);
  int exp = 0;
  std::from_chars(expText.data(), expText.data() + expText.size(), exp);
  if (expNegative) exp = -exp;
  // digits = d0 d1 ... d14, value = d0.d1...d14 * 10^exp
  int pointAt = exp + 1;  // digits before the decimal point
  // 1.25e-3 gives pointAt -2, so the fraction is "00" + "125", which is 0.00125.
  if (pointAt <= 0) {
    d.fraction.assign(static_cast<size_t>(-pointAt), '0');
    d.fraction += digits;
  } else if (pointAt >= static_cast<int>(digits.size())) {
    d.whole.assign(digits);
    d.whole.append(static_cast<size_t>(pointAt) - digits.size(), '0');
  } else {
    d.whole.assign(digits.substr(0, static_cast<size_t>(pointAt)));
    d.fraction.assign(digits.substr(static_cast<size_t>(pointAt)));
  }
  while (!d.fraction.empty() && d.fraction.back() == '0') d.fraction.pop_back();
  StripLeadingZeros(d.whole);
  if (d.IsZero()) d.negative = false;
  return d;
}

}  // namespace rt::detail
