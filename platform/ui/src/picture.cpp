#include "picture.h"

#include <cctype>

#include "velmora/runtime/picture.h"
#include "velmora/runtime/text.h"

namespace ui::detail {

size_t PictureLength(std::string_view picture) {
  if (!picture.empty() && picture.front() == '@') picture.remove_prefix(1);
  if (picture.empty() || (picture.front() != 's' && picture.front() != 'S')) return 0;
  size_t n = 0;
  for (size_t i = 1; i < picture.size() && std::isdigit(static_cast<unsigned char>(picture[i])); ++i)
    n = n * 10 + static_cast<size_t>(picture[i] - '0');
  return n;
}

namespace {

// N of a plain text picture "@sN@" or "sN" (a list column's, without its
// delimiters), N from 1 to 99999; else 0.
size_t PlainTextLength(std::string_view picture) {
  if (!picture.empty() && picture.front() == '@') picture.remove_prefix(1);
  if (!picture.empty() && picture.back() == '@') picture.remove_suffix(1);
  if (picture.size() < 2 || picture.size() > 6 || (picture[0] != 's' && picture[0] != 'S')) return 0;
  size_t n = 0;
  for (size_t i = 1; i < picture.size(); ++i) {
    if (!std::isdigit(static_cast<unsigned char>(picture[i]))) return 0;
    n = n * 10 + static_cast<size_t>(picture[i] - '0');
  }
  return n;
}

}  // namespace

std::string ShowWithPicture(std::string_view value, std::string_view picture) {
  if (picture.empty()) return rt::Clip(value);
  // a text picture cuts the text to its length: a long list shows many
  // cells through one, so it is not read again for each of them
  if (const size_t n = PlainTextLength(picture)) return rt::Clip(value.substr(0, n));
  return rt::Clip(rt::Format(value, picture));
}

std::string TakeWithPicture(std::string_view shown, std::string_view picture) {
  if (picture.empty()) return std::string(shown);
  return rt::Deformat(shown, picture);
}

}  // namespace ui::detail
