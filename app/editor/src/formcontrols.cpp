// The control queue's helpers: value buffers, font sizes, name matching
// and the editor's geometry.
#include "velmora/editor/formcontrols.h"

#include <algorithm>
#include <cmath>

#include "velmora/apppdf/screen.h"

namespace editor {

using apppdf::TruncPixels;

// Copies at most 255 bytes, so the last byte is always NUL and Read's strnlen stops inside the
// array; the rest is zero-filled, so writing "abc" over "abcdef" leaves "abc" with no tail of the
// old value.
void ValueBuffer::Write(std::string_view s) {
  const size_t n = std::min(s.size(), text.size() - 1);
  std::copy_n(s.data(), n, text.data());
  std::fill(text.begin() + static_cast<long>(n), text.end(), '\0');
}

// Example: for kCheck, "F  " clips to "F" and then becomes "", the same as a box never touched;
// for any other type "F" stays "F". Only trailing blanks are dropped, so "  a" keeps its leading
// blanks.
std::string ValueMeaning(Long ctlType, std::string_view value) {
  std::string clipped = rt::Clip(value);
  if (ctlType == kCheck && clipped == "F") clipped.clear();
  return clipped;
}

const std::vector<std::string>& FontSizes() {
  static const std::vector<std::string> sizes = {" 8", " 9", "10", "11", "12", "14", "16", "18",
                                                 "20", "22", "24", "26", "28", "36", "48", "72"};
  return sizes;
}

// A non-negative size under 10 gets a leading blank so it matches the list's own entries: 8 gives
// " 8", 12 gives "12". A negative size gets no blank.
std::string FontSizeText(long size) { return (size >= 0 && size < 10 ? " " : "") + std::to_string(size); }

std::vector<std::string> FontSizesWith(long size) {
  std::vector<std::string> sizes = FontSizes();
  // std::stol skips the leading blank, so " 8" reads as 8. The search stops at the first entry not
  // smaller than `size`: for 15 that is "16", and 15 goes in before it; for 100 none is found and
  // it is appended; for 12 the entry is equal and the list is returned unchanged.
  auto at = std::find_if(sizes.begin(), sizes.end(), [size](const std::string& s) { return std::stol(s) >= size; });
  if (at == sizes.end() || std::stol(*at) != size) sizes.insert(at, FontSizeText(size));
  return sizes;
}

std::string MatchName(std::string_view pdfName) {
  std::string upper = rt::Upper(rt::Clip(pdfName));
  // Only one dot goes: "Amount. " gives "AMOUNT", "A.." gives "A.".
  if (!upper.empty() && upper.back() == '.') upper.pop_back();
  return upper;
}

Rect ToScreen(const Rect& page, double zoom, Long pageLeft, Long pageTop) {
  // Each value is truncated on its own. Example at zoom 1.5 and origin 10: x 33 gives trunc(49.5 +
  // 10) = 59, and width 33 gives trunc(49.5) = 49.
  return {TruncPixels(page.x * zoom + pageLeft), TruncPixels(page.y * zoom + pageTop),
          TruncPixels(page.width * zoom), TruncPixels(page.height * zoom)};
}

Rect ToPage(const Rect& screen, double zoom, Long pageLeft, Long pageTop) {
  // A zero, negative or NaN zoom is taken as 1. The result reverses ToScreen only up to
  // truncation: screen x 59 at zoom 1.5 and origin 10 gives trunc(32.67) = 32, not the 33 it came
  // from.
  if (!(zoom > 0)) zoom = 1.0;
  return {TruncPixels((screen.x - pageLeft) / zoom), TruncPixels((screen.y - pageTop) / zoom),
          TruncPixels(screen.width / zoom), TruncPixels(screen.height / zoom)};
}

Rect Normalised(const Rect& r) {
  Rect n = r;
  // Example: a rectangle dragged to the left, {x 50, width -20}, becomes {x 30, width 20}; the
  // comma operator moves the corner before the width is flipped.
  if (n.width < 0) n.x += n.width, n.width = -n.width;
  if (n.height < 0) n.y += n.height, n.height = -n.height;
  return n;
}

Zoom ComputeZoom(Short mode, Short percent, Long clientWidth, Long clientHeight, Long pageWidthPx,
                 Long pageHeightPx) {
  Zoom z;
  switch (mode) {
    case kFitPage:
    case kPageWidth: {
      // Example with a 600 x 400 client area and an 800 x 1000 page: fit page takes 400/1000 =
      // 0.4, then the width ratio 600/800 = 0.75, and keeps the smaller, 0.4 (40 %). Page width
      // gives 0.75 (75 %).
      const double client = mode == kFitPage ? clientHeight : clientWidth;
      const double page = mode == kFitPage ? pageHeightPx : pageWidthPx;
      z.factor = client > 0 && page > 0 ? client / page : 1.0;
      // the whole page fits: a landscape page by its width too
      if (mode == kFitPage && client > 0 && page > 0 && clientWidth > 0 && pageWidthPx > 0)
        z.factor = std::min(z.factor, static_cast<double>(clientWidth) / pageWidthPx);
      z.factor = std::clamp(z.factor, kZoomMin / 100.0, kZoomMax / 100.0);
      // The percent is truncated: a factor of 0.3333 shows as 33.
      z.percent = static_cast<Short>(TruncPixels(z.factor * 100));
      return z;
    }
    // The default Zoom is factor 1.0 and 100 %.
    case kActualSize: return z;
    // kPercentage and any other mode code land here; a percent of 0 or less gives no positive
    // factor and falls back to 100 %.
    default:
      z.percent = percent;
      z.factor = percent / 100.0;
      if (!(z.factor > 0)) z = Zoom{};
      return z;
  }
}

Short ZoomIn(Short percent, Byte step) {
  // A percent already above 400 stays as it is; otherwise 390 plus a step of 20 is held at 400.
  if (percent > kZoomMax) return percent;
  return static_cast<Short>(std::min<int>(kZoomMax, percent + step));
}

Short ZoomOut(Short percent, Byte step) {
  // A percent already below 25 stays as it is; otherwise 30 minus 20 is held at 25.
  if (percent < kZoomMin) return percent;
  return static_cast<Short>(std::max<int>(kZoomMin, percent - step));
}

Long PageOrigin(Long client, Long pageScaled) {
  // Example: a client 1000 wide and a page 700 wide give an origin of 150; a page as wide as the
  // client area or wider starts at 0 and scrolls.
  return pageScaled < client ? TruncPixels((client - pageScaled) / 2.0) : 0;
}

// Example: a 612-point page width at 96 dpi gives 816 pixels.
Long PagePixels(double points, int dpi) { return TruncPixels(dpi * points / 72); }

PdfRect ToPoints(const Rect& page, int dpiX, int dpiY, Real pageHeight, Real xOffset, Real yOffset) {
  // A resolution of 0 or less is taken as 96. Example at 96 dpi, page height 792, offsets 0: y 96
  // gives top 792 - 72 = 720, since PDF points count up from the bottom.
  if (dpiX <= 0) dpiX = 96;
  if (dpiY <= 0) dpiY = 96;
  PdfRect r;
  r.left = static_cast<Real>(page.x) / dpiX * 72 + xOffset;
  r.width = static_cast<Real>(page.width) / dpiX * 72;
  r.height = static_cast<Real>(page.height) / dpiY * 72;
  r.top = pageHeight + yOffset - static_cast<Real>(page.y) / dpiY * 72;
  return r;
}

bool PixelsAt(double from, double length, Long at, Long size, double dpi) {
  // a hair short of a whole pixel (away from zero) is taken for it
  auto near = [](double pixels, Long whole) {
    // Example: 95.9999999 truncates to 95, but nudged by 1e-6 it becomes 96.0000009 and matches
    // 96; a negative value is nudged the other way so the nudge stays away from zero.
    return TruncPixels(pixels) == whole || TruncPixels(pixels + (pixels < 0 ? -1e-6 : 1e-6)) == whole;
  };
  return near(from / 72 * dpi, at) && near(length / 72 * dpi, size);
}

bool PixelsAtSomeResolution(double from, double length, Long at, Long size) {
  // The resolutions the longer of the two allows: trunc(points / 72 x dpi)
  // is `pixels` from pixels x 72 / points up to (pixels + 1) x 72 / points.
  const bool byLength = std::fabs(length) >= std::fabs(from);
  // Example: 72 points and 100 pixels allow dpi from floor(100) - 1 = 99 to ceil(101) + 1 = 102,
  // and 100 matches. The extra step on each side covers rounding, the low end stays at least 1,
  // and at most 401 resolutions are tried.
  const double points = std::fabs(byLength ? length : from);
  const double pixels = std::fabs(static_cast<double>(byLength ? size : at));
  // A zero length in points gives 0 pixels at any resolution, so a single check at 96 is enough.
  if (points < 1e-9) return PixelsAt(from, length, at, size, 96);
  const double low = std::max(1.0, std::floor(pixels * 72 / points) - 1);
  const double high = std::min(low + 400, std::ceil((pixels + 1) * 72 / points) + 1);
  for (double dpi = low; dpi <= high; ++dpi)
    if (PixelsAt(from, length, at, size, dpi)) return true;
  return false;
}

}  // namespace editor
