// Order-preserving key encodings.
#include <cmath>
#include <cstring>

#include "internal.h"

namespace db {

namespace {

uint64_t LoadLE(const uint8_t* p, int n) {
  uint64_t v = 0;
  for (int i = n - 1; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

// Writes the low `n` bytes of `v`, most significant first.
void StoreBE(char* o, uint64_t v, int n) {
  for (int i = 0; i < n; ++i) o[i] = static_cast<char>(v >> (8 * (n - 1 - i)));
}

// IEEE bits made sortable: positives get the sign bit, negatives are inverted.
void PutDouble(char* o, double d) {
  if (d == 0) d = 0;  // -0 sorts with +0
  uint64_t bits;
  std::memcpy(&bits, &d, 8);
  bits = (bits & 0x8000000000000000ull) ? ~bits : (bits | 0x8000000000000000ull);
  StoreBE(o, bits, 8);
}

void PutFloat(char* o, float d) {
  if (d == 0) d = 0;
  uint32_t bits;
  std::memcpy(&bits, &d, 4);
  bits = (bits & 0x80000000u) ? ~bits : (bits | 0x80000000u);
  StoreBE(o, bits, 4);
}

// Microsoft binary format reals: exponent in the last byte, sign in the
// top bit of the byte before it.
double BFloatValue(const uint8_t* p, int n) {
  uint8_t exp = p[n - 1];
  if (exp == 0) return 0;
  bool neg = (p[n - 2] & 0x80) != 0;
  uint64_t mant = 0;
  for (int i = n - 2; i >= 0; --i) mant = (mant << 8) | p[i];
  int bits = 8 * (n - 1);
  mant |= uint64_t{1} << (bits - 1);  // the hidden bit replaces the sign
  double v = std::ldexp(static_cast<double>(mant), exp - 128 - bits);
  return neg ? -v : v;
}

// Digits of a packed decimal (without sign) and its sign.
std::string Digits(const uint8_t* p, uint32_t size, bool pdecimal, bool& neg) {
  std::string d;
  uint32_t nibbles = 2 * size;
  auto nib = [&](uint32_t i) {
    uint8_t b = p[i / 2];
    return (i % 2 == 0) ? (b >> 4) : (b & 0x0F);
  };
  uint32_t first = pdecimal ? 0 : 1, last = pdecimal ? nibbles - 1 : nibbles;
  for (uint32_t i = first; i < last; ++i) {
    int v = nib(i);
    d.push_back(static_cast<char>('0' + (v > 9 ? 0 : v)));  // as the runtime reads them
  }
  uint8_t sign = pdecimal ? nib(nibbles - 1) : nib(0);
  neg = pdecimal ? (sign == 0xD || sign == 0xB) : (sign != 0);
  if (d.find_first_not_of('0') == std::string::npos) neg = false;
  return d;
}

bool IsString(Type t) {
  return t == Type::String || t == Type::CString || t == Type::PString;
}

bool Empty(const FieldInfo& fi, const uint8_t* p, uint32_t bytes) {
  const bool text = IsString(fi.type);
  for (uint32_t i = 0; i < bytes; ++i)
    if (p[i] != 0 && !(text && p[i] == ' ')) return false;
  return true;
}

// The bytes one element of a component (not a group) takes in the key.
size_t ElementLength(const FieldInfo& fi) {
  switch (fi.type) {
    case Type::Byte: return 1;
    case Type::Short: case Type::UShort: return 2;
    case Type::Long: case Type::ULong: case Type::Date: case Type::Time: case Type::SReal: return 4;
    case Type::Real: case Type::BFloat4: case Type::BFloat8: return 8;
    case Type::Decimal: case Type::PDecimal: return 1 + size_t{fi.size};
    case Type::PString: return fi.size ? fi.size - 1 : 0;
    default: return fi.size;
  }
}

// The bytes a component's field takes in the key: a group's own bytes,
// else each element's.
size_t ComponentLength(const FieldInfo& fi) {
  return fi.type == Type::Group ? fi.Bytes() : size_t{fi.Elements()} * ElementLength(fi);
}

// Writes the element's ElementLength(fi) bytes at `o`.
void EncodeElement(const FieldInfo& fi, const uint8_t* p, bool noCase, char* o) {
  switch (fi.type) {
    case Type::Byte: o[0] = static_cast<char>(p[0]); break;
    case Type::Short: StoreBE(o, LoadLE(p, 2) ^ 0x8000, 2); break;
    case Type::Long: StoreBE(o, LoadLE(p, 4) ^ 0x80000000u, 4); break;
    case Type::UShort: StoreBE(o, LoadLE(p, 2), 2); break;
    case Type::ULong: case Type::Date: case Type::Time:
      StoreBE(o, LoadLE(p, 4), 4);
      break;
    case Type::SReal: { float v; std::memcpy(&v, p, 4); PutFloat(o, v); break; }
    case Type::Real: { double v; std::memcpy(&v, p, 8); PutDouble(o, v); break; }
    case Type::BFloat4: PutDouble(o, BFloatValue(p, 4)); break;
    case Type::BFloat8: PutDouble(o, BFloatValue(p, 8)); break;
    case Type::Decimal: case Type::PDecimal: {
      bool neg;
      std::string d = Digits(p, fi.size, fi.type == Type::PDecimal, neg);
      o[0] = neg ? 0 : 1;
      d.push_back('0');  // pad to whole bytes
      size_t n = 0;
      for (size_t i = 0; i + 1 < d.size() && n < fi.size; i += 2) {
        int hi = d[i] - '0', lo = d[i + 1] - '0';
        if (neg) { hi = 9 - hi; lo = 9 - lo; }
        o[1 + n++] = static_cast<char>((hi << 4) | lo);
      }
      std::memset(o + 1 + n, 0, fi.size - n);
      break;
    }
    case Type::String: case Type::CString: case Type::PString: {
      const uint8_t* s = p;
      size_t n = fi.size, width = fi.size;
      if (fi.type == Type::CString) {
        n = strnlen(reinterpret_cast<const char*>(p), fi.size);
      } else if (fi.type == Type::PString) {
        s = p + 1;
        width = fi.size ? fi.size - 1 : 0;
        n = width ? std::min<size_t>(p[0], width) : 0;
      }
      if (noCase)
        for (size_t i = 0; i < n; ++i) o[i] = static_cast<char>(Upper1252(s[i]));
      else
        std::memcpy(o, s, n);
      std::memset(o + n, ' ', width - n);  // compared as if blank-padded
      break;
    }
    default:  // groups and anything else: their bytes
      std::memcpy(o, p, fi.size);
      break;
  }
}

// The field of key component `c` (negative: descending), or null when it
// takes no part in the key: no such field, or one that takes no bytes or
// lies outside the record (possible only in a damaged block).
const FieldInfo* ComponentField(const FileDecl& f, int32_t c) {
  const size_t idx = static_cast<size_t>(c < 0 ? -c : c) - 1;
  if (idx >= f.Fields().size()) return nullptr;
  const FieldInfo& fi = f.Fields()[idx];
  const uint32_t bytes = fi.Bytes();
  return bytes > 0 && uint64_t{fi.offset} + bytes <= f.RecordLength() ? &fi : nullptr;
}

}  // namespace

size_t KeyLength(const FileDecl& f, const KeyDesc& k) {
  size_t n = 0;
  for (int32_t c : k.components)
    if (const FieldInfo* fi = ComponentField(f, c)) n += ComponentLength(*fi);
  return n;
}

bool EncodeKey(const FileDecl& f, const KeyDesc& k, const uint8_t* rec,
               std::string& out) {
  // The key's length first, so that its bytes are written in place.
  size_t total = 0;
  for (int32_t c : k.components)
    if (const FieldInfo* fi = ComponentField(f, c)) total += ComponentLength(*fi);
  out.resize(total);
  char* o = out.data();
  bool allEmpty = true;
  bool noCase = (k.attrib & kKeyNoCase) != 0;
  for (int32_t c : k.components) {
    const FieldInfo* field = ComponentField(f, c);
    if (!field) continue;
    const FieldInfo& fi = *field;
    const uint32_t bytes = fi.Bytes();
    const uint8_t* p = rec + fi.offset;
    if (!Empty(fi, p, bytes)) allEmpty = false;
    char* start = o;
    if (fi.type == Type::Group) {
      std::memcpy(o, p, bytes);
      o += bytes;
    } else {
      const size_t each = ElementLength(fi);
      for (uint32_t e = 0, n = fi.Elements(); e < n; ++e, o += each)
        EncodeElement(fi, p + e * fi.size, noCase, o);
    }
    if (c < 0)
      for (char* q = start; q < o; ++q) *q = static_cast<char>(~*q);
  }
  return !((k.attrib & kKeyOpt) && allEmpty);
}

}  // namespace db
