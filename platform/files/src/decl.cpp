// File declarations: the builder, the record descriptor block codec and
// the declaration object.
#include "velmora/files/decl.h"

#include <cstring>
#include <functional>
#include <stdexcept>

#include "internal.h"
#include "velmora/runtime/text.h"

namespace db {

namespace {

// Declaration labels built here are upper-cased, so label comparisons inside Build come down to
// plain string equality.
std::string UpperText(const std::string& s) { return rt::Upper(s); }

// Matches a full label ("PRE:NAME") or, for a query without a colon, the
// name after the prefix.
bool LabelMatches(std::string_view label, std::string_view query) {
  // An exact case-insensitive match wins first. A query with a colon must match the whole label. A
  // bare name is compared with what follows the label's first colon, so "name" finds "CUS:NAME"
  // but "ORD:NAME" does not.
  if (rt::EqualNoCase(label, query)) return true;
  if (query.find(':') != std::string_view::npos) return false;
  size_t colon = label.find(':');
  return colon != std::string_view::npos &&
         rt::EqualNoCase(label.substr(colon + 1), query);
}

// Little-endian: 0x01020304 is written as 04 03 02 01.
void Put32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// Reads little-endian and never past `end`. Bytes beyond it count as zero and `pos` stops at
// `end`, so a truncated block gives a partial value instead of reading outside the data.
uint32_t Get32(const uint8_t* d, size_t end, size_t& pos) {
  uint32_t v = 0;
  for (int i = 0; i < 4; ++i)
    if (pos < end) v |= static_cast<uint32_t>(d[pos++]) << (8 * i);
  return v;
}

// At `end` this gives 0 and leaves `pos` unchanged, which is what makes every reader in the codec
// tolerate short input.
uint8_t Get8(const uint8_t* d, size_t end, size_t& pos) {
  return pos < end ? d[pos++] : 0;
}

// Reads up to the zero terminator and steps over it. When no terminator comes before `end`, the
// rest of the data is the text and `pos` ends at `end`.
std::string GetText(const uint8_t* d, size_t end, size_t& pos) {
  std::string s;
  while (pos < end && d[pos] != 0) s.push_back(static_cast<char>(d[pos++]));
  if (pos < end) ++pos;  // the terminator
  return s;
}

// GetText stops at the first zero byte, so a text comes back whole only when it contains none.
void PutText(std::vector<uint8_t>& out, const std::string& s) {
  out.insert(out.end(), s.begin(), s.end());
  out.push_back(0);
}

// Storage size of the scalar types; 0 for the types sized by the descriptor.
uint32_t FixedSize(Type t) {
  // Decimal, string and group types return 0 here, because their sizes come from the descriptor
  // itself.
  switch (t) {
    case Type::Byte: return 1;
    case Type::Short: case Type::UShort: return 2;
    case Type::Date: case Type::Time: case Type::Long: case Type::ULong:
    case Type::SReal: case Type::BFloat4: return 4;
    case Type::Real: case Type::BFloat8: return 8;
    default: return 0;
  }
}

// Known codes are 1–11, 13, 14, 18–20 and 22. Decode reads the body of a descriptor only for
// these.
bool IsKnownType(uint8_t t) {
  return (t >= 1 && t <= 11) || t == 13 || t == 14 || (t >= 18 && t <= 20) ||
         t == 22;
}

// The OVER reference: high bit set when the field really is OVER another;
// the remaining bits give the length like the string-length form.
void PutOverRef(std::vector<uint8_t>& out, uint32_t ref) {
  // The value is the 1-based index of the target field, in the string-length layout with bit 0x80
  // added. For example, 5 becomes 0x85, 0x123 becomes 0xA1 0x23, and 0x3000 becomes 0xC0 0x30
  // 0x00.
  if (ref < 0x20) {
    out.push_back(static_cast<uint8_t>(0x80 | ref));
  } else if (ref < 0x2000) {
    out.push_back(static_cast<uint8_t>(0x80 | 0x20 | (ref >> 8)));
    out.push_back(static_cast<uint8_t>(ref));
  } else {
    out.push_back(0x80 | 0x40);
    out.push_back(static_cast<uint8_t>(ref >> 8));
    out.push_back(static_cast<uint8_t>(ref));
  }
}

// Bit 0x80 of the first byte sets `over`. The remaining seven bits select the one-, two- or
// three-byte form, just as in GetStringLength.
uint32_t GetOverRef(const uint8_t* d, size_t end, size_t& pos, bool& over) {
  uint8_t b = Get8(d, end, pos);
  over = (b & 0x80) != 0;
  uint8_t v = b & 0x7F;
  if (v < 0x20) return v;
  if (v < 0x40) return ((v & 0x1Fu) << 8) | Get8(d, end, pos);
  uint32_t hi = Get8(d, end, pos);
  return (hi << 8) | Get8(d, end, pos);
}

}  // namespace

// ---------------------------------------------------------------- codec

namespace block {

// For example, 10 is written as 0x0A, 300 (0x12C) as 0x21 0x2C, and 0x3000 as 0x40 0x30 0x00.
// Lengths above 65535 throw, since the longest form carries only 16 bits.
void PutStringLength(std::vector<uint8_t>& out, uint32_t len) {
  if (len > 0xFFFF) throw std::length_error("string length above 65535");
  if (len < 0x20) {
    out.push_back(static_cast<uint8_t>(len));
  } else if (len < 0x2000) {
    out.push_back(static_cast<uint8_t>(0x20 | (len >> 8)));
    out.push_back(static_cast<uint8_t>(len));
  } else {
    out.push_back(0x40);
    out.push_back(static_cast<uint8_t>(len >> 8));
    out.push_back(static_cast<uint8_t>(len));
  }
}

// Any first byte of 0x40 or more means the next two bytes hold the whole length, and the low bits
// of that first byte are ignored.
uint32_t GetStringLength(const uint8_t* data, size_t end, size_t& pos) {
  uint8_t b = Get8(data, end, pos);
  if (b < 0x20) return b;
  if (b < 0x40) return ((b & 0x1Fu) << 8) | Get8(data, end, pos);
  uint32_t hi = Get8(data, end, pos);
  return (hi << 8) | Get8(data, end, pos);
}

// The three-byte form keeps bits 16 and above in the first byte, added to 0x40. For example,
// 0x12345 is written as 0x41 0x23 0x45. The first byte may go up to 0xFF, which is why values from
// 0xC00000 on are refused.
void PutNumber(std::vector<uint8_t>& out, uint32_t value) {
  if (value < 0x20) {
    out.push_back(static_cast<uint8_t>(value));
  } else if (value < 0x2000) {
    out.push_back(static_cast<uint8_t>(0x20 + (value >> 8)));
    out.push_back(static_cast<uint8_t>(value));
  } else {
    if (value >= (0xC0u << 16)) throw std::length_error("number too large");
    out.push_back(static_cast<uint8_t>(0x40 + (value >> 16)));
    out.push_back(static_cast<uint8_t>(value >> 8));
    out.push_back(static_cast<uint8_t>(value));
  }
}

// Inverse of PutNumber: 0x41 0x23 0x45 gives (1 << 16) | (0x23 << 8) | 0x45 = 0x12345.
uint32_t GetNumber(const uint8_t* data, size_t end, size_t& pos) {
  uint8_t b = Get8(data, end, pos);
  if (b < 0x20) return b;
  if (b < 0x40) return ((b - 0x20u) << 8) | Get8(data, end, pos);
  uint32_t mid = Get8(data, end, pos);
  return ((b - 0x40u) << 16) | (mid << 8) | Get8(data, end, pos);
}

// The block header is type and attribute (bytes 0–1), record length (2–5), descriptor count (6–9)
// and total length (10–13), and descriptors start at byte 14. The record length in the header is
// not read here. Blocks shorter than 14 bytes yield no fields.
std::vector<FieldInfo> Decode(const std::vector<uint8_t>& blk) {
  std::vector<FieldInfo> fields;
  const uint8_t* d = blk.data();
  size_t end = blk.size();
  if (end < 14) return fields;
  size_t pos = 6;
  uint32_t count = Get32(d, end, pos);
  uint32_t total = Get32(d, end, pos);
  // A total length inside the data limits parsing to it. Any other value leaves the whole vector
  // in use.
  if (total >= 14 && total < end) end = total;
  pos = 14;
  // The stored count is trusted only as far as the data reaches, so a count that is too large ends
  // the loop at `end`.
  for (uint32_t n = 0; n < count && pos < end; ++n) {
    FieldInfo f;
    uint8_t t = Get8(d, end, pos);
    f.type = static_cast<Type>(t);
    f.attrib = Get8(d, end, pos);
    if (!IsKnownType(t)) {  // nothing more of this descriptor is read
      fields.push_back(std::move(f));
      continue;
    }
    // For decimals, `size` is the packed byte count that the builder computed, not the digit
    // count.
    if (t == static_cast<uint8_t>(Type::Decimal) ||
        t == static_cast<uint8_t>(Type::PDecimal)) {
      f.size = Get8(d, end, pos);
      f.places = Get8(d, end, pos);
    } else if (t >= 18 && t <= 20) {
      f.size = block::GetStringLength(d, end, pos);
    } else if (f.type == Type::Group) {
      f.grpLen = Get32(d, end, pos);
      f.grpNum = Get32(d, end, pos);
      f.grpDef = Get32(d, end, pos);
    } else {
      f.size = FixedSize(f.type);
    }
    // The optional parts are read in the order emit writes them: picture, label (always present),
    // external name, OVER reference, dimensions.
    if (f.attrib & kMemPicture) f.picture = GetText(d, end, pos);
    f.label = GetText(d, end, pos);
    if (f.attrib & kMemExtName) f.extName = GetText(d, end, pos);
    if (f.attrib & kMemOver) {
      f.overRef = GetOverRef(d, end, pos, f.over);
      // A reference whose high bit is clear does not overlay anything, so the OVER attribute is
      // dropped and later code sees only real overlays.
      if (!f.over) f.attrib &= static_cast<uint8_t>(~kMemOver);
    }
    // A count byte is followed by one variable-length number per dimension.
    if (f.attrib & kMemDims) {
      uint8_t nd = Get8(d, end, pos);
      for (uint8_t i = 0; i < nd; ++i) f.dims.push_back(GetNumber(d, end, pos));
    }
    fields.push_back(std::move(f));
  }

  // Record offsets: fields follow each other; a field OVER another starts
  // where that one starts and takes no bytes of its own; a group's members
  // are laid out inside it. Iterative, so no block can exhaust the stack.
  struct Open {
    size_t end;         // index after the group's last member
    uint32_t resume;    // running offset after the group
    int parent;         // enclosing group of the group
  };
  std::vector<Open> groups;
  // `off` is the running record offset and `parent` is the enclosing group (-1 at top level).
  // `add` saturates at UINT32_MAX so that oversized fields cannot wrap the offsets.
  uint32_t off = 0;
  int parent = -1;
  auto add = [](uint32_t a, uint32_t b) {
    return static_cast<uint32_t>(std::min<uint64_t>(uint64_t{a} + b, UINT32_MAX));
  };
  for (size_t i = 0; i < fields.size(); ++i) {
    // Several nested groups can end at the same index. Each one that ends restores its resume
    // offset and its parent.
    while (!groups.empty() && i >= groups.back().end) {
      off = groups.back().resume;
      parent = groups.back().parent;
      groups.pop_back();
    }
    FieldInfo& f = fields[i];
    f.parent = parent;
    uint32_t base = off;
    // A reference is used only when it points to an earlier field, for example field 3 OVER 1
    // starts at fields[0].offset. Any other reference leaves the field at the running offset.
    if (f.over && f.overRef >= 1 && f.overRef <= i) base = fields[f.overRef - 1].offset;
    f.offset = base;
    if (f.type == Type::Group) {
      // The member range is capped by the field count and by the enclosing group's range, so a bad
      // member count cannot reach past its parent.
      size_t end = std::min(fields.size(), i + 1 + size_t{f.grpNum});
      if (!groups.empty()) end = std::min(end, groups.back().end);
      // A group that is OVER another field resumes at the unchanged offset. Any other group
      // resumes after its full size. In both cases its members start at `base`.
      groups.push_back({end, f.over ? off : add(base, f.Bytes()), parent});
      off = base;
      parent = static_cast<int>(i);
    } else if (!f.over) {
      off = add(base, f.Bytes());
    }
  }
  return fields;
}

}  // namespace block

// ---------------------------------------------------------------- builder

struct DeclBuilder::Impl {
  struct Spec {
    Type type{};
    std::string name, picture, ext, overLabel;
    uint32_t size = 0;
    uint8_t places = 0;
    std::vector<uint32_t> dims;
    // Set by EndGroup. The count includes the descriptors of nested groups.
    uint32_t members = 0;  // groups: number of descriptors inside
  };
  std::string label, prefix, driver, name, owner, send;
  uint8_t attrib = 0;
  std::vector<Spec> specs;
  // Stack of group indexes, so that EndGroup closes the most recently begun group.
  std::vector<size_t> open;  // indexes of the groups not yet ended
  std::vector<KeyDesc> keys;
  std::vector<MemoDesc> memos;

  // Picture, ExtName, Dim and Over modify whichever descriptor was added last, including a group
  // just begun.
  Spec& Last() {
    if (specs.empty()) throw std::logic_error("no field declared yet");
    return specs.back();
  }
  // For example, prefix "cus" and name "Name" give "CUS:NAME".
  std::string LabelOf(const std::string& n) const {
    return UpperText(prefix + ":" + n);
  }
};

DeclBuilder::DeclBuilder(std::string label, std::string prefix)
    : impl_(std::make_shared<Impl>()) {
  impl_->label = std::move(label);
  impl_->prefix = std::move(prefix);
}

// The setters only store their value. Build passes driver and attributes to FromBlock and copies
// name, owner and send into the result.
DeclBuilder& DeclBuilder::Driver(std::string name) {
  impl_->driver = std::move(name);
  return *this;
}
DeclBuilder& DeclBuilder::Name(std::string name) {
  impl_->name = std::move(name);
  return *this;
}
DeclBuilder& DeclBuilder::Owner(std::string owner) {
  impl_->owner = std::move(owner);
  return *this;
}
DeclBuilder& DeclBuilder::Send(std::string send) {
  impl_->send = std::move(send);
  return *this;
}
DeclBuilder& DeclBuilder::Attributes(uint8_t attrib) {
  impl_->attrib = attrib;
  return *this;
}

// Decimal digits are packed with a sign nibble, so 7 digits take 4 bytes and 31 digits take 16.
// Strings take `size` as bytes. Every other type ignores `size` and uses FixedSize.
DeclBuilder& DeclBuilder::Field(Type type, std::string name, uint32_t size,
                                uint8_t places) {
  Impl::Spec s;
  s.type = type;
  s.name = std::move(name);
  s.places = places;
  if (type == Type::Decimal || type == Type::PDecimal) {
    if (size == 0 || size > 31) throw std::invalid_argument("decimal digits");
    s.size = size / 2 + 1;  // digits and sign nibble, packed
  } else if (type == Type::String || type == Type::CString ||
             type == Type::PString) {
    if (size == 0) throw std::invalid_argument("string without length");
    s.size = size;
  } else if (type == Type::Group) {
    throw std::invalid_argument("use BeginGroup for a GROUP");
  } else {
    s.size = FixedSize(type);
    if (s.size == 0) throw std::invalid_argument("unknown type");
  }
  impl_->specs.push_back(std::move(s));
  return *this;
}

DeclBuilder& DeclBuilder::Picture(std::string picture) {
  impl_->Last().picture = std::move(picture);
  return *this;
}
DeclBuilder& DeclBuilder::ExtName(std::string ext) {
  impl_->Last().ext = std::move(ext);
  return *this;
}
// The element count is the product of the dimensions, so a zero dimension would leave the field
// with no bytes.
DeclBuilder& DeclBuilder::Dim(std::vector<uint32_t> dims) {
  for (uint32_t d : dims)
    if (d == 0) throw std::invalid_argument("dimension of 0");
  impl_->Last().dims = std::move(dims);
  return *this;
}
// The target is resolved in Build, either as a bare name under this prefix or as a full "PRE:NAME"
// label.
DeclBuilder& DeclBuilder::Over(std::string overLabel) {
  impl_->Last().overLabel = std::move(overLabel);
  return *this;
}

DeclBuilder& DeclBuilder::BeginGroup(std::string name) {
  Impl::Spec s;
  s.type = Type::Group;
  s.name = std::move(name);
  impl_->open.push_back(impl_->specs.size());
  impl_->specs.push_back(std::move(s));
  return *this;
}

// Every descriptor added since BeginGroup counts as a member. A group begun at index 2 and
// followed by three fields gets 3.
DeclBuilder& DeclBuilder::EndGroup() {
  if (impl_->open.empty()) throw std::logic_error("EndGroup without BeginGroup");
  size_t g = impl_->open.back();
  impl_->open.pop_back();
  impl_->specs[g].members = static_cast<uint32_t>(impl_->specs.size() - g - 1);
  return *this;
}

DeclBuilder& DeclBuilder::Key(std::string name, std::vector<int32_t> components,
                              uint32_t attrib, std::string extName) {
  KeyDesc k;
  // Unlike memo labels, key labels keep the case they were given. Lookups go through LabelMatches,
  // which ignores case.
  k.label = impl_->prefix + ":" + name;
  k.extName = std::move(extName);
  k.attrib = attrib;
  k.components = std::move(components);
  impl_->keys.push_back(std::move(k));
  return *this;
}

DeclBuilder& DeclBuilder::Memo(std::string name, uint8_t kind, uint32_t size,
                               std::string extName) {
  MemoDesc m;
  m.label = impl_->LabelOf(name);
  m.extName = std::move(extName);
  m.kind = kind;
  m.size = size;
  impl_->memos.push_back(std::move(m));
  return *this;
}

std::unique_ptr<FileDecl> DeclBuilder::Build() const {
  const Impl& im = *impl_;
  // Every BeginGroup must have been matched by an EndGroup before a block can be built.
  if (!im.open.empty()) throw std::logic_error("group not ended");
  const auto& specs = im.specs;
  size_t n = specs.size();

  // Bytes of each descriptor's field (groups: one element's members).
  std::vector<uint32_t> bytes(n, 0);
  std::vector<uint32_t> overRef(n, 0);
  std::vector<uint32_t> grpLen(n, 0);
  // Only earlier descriptors can be targets. The search does not stop at a match, so with
  // duplicate names the last earlier one wins.
  for (size_t i = 0; i < n; ++i) {
    if (specs[i].overLabel.empty()) continue;
    std::string want = specs[i].overLabel.find(':') == std::string::npos
                           ? im.LabelOf(specs[i].overLabel)
                           : UpperText(specs[i].overLabel);
    for (size_t j = 0; j < i; ++j)
      if (im.LabelOf(specs[j].name) == want) overRef[i] = static_cast<uint32_t>(j + 1);
    if (overRef[i] == 0)
      throw std::invalid_argument("OVER target not declared: " + specs[i].overLabel);
  }
  // With no dimensions this is 1. For example, Dim({3, 4}) gives 12.
  auto elements = [&](size_t i) {
    uint32_t e = 1;
    for (uint32_t d : specs[i].dims) e *= d;
    return e;
  };
  // Sizes bottom-up: a group's length is the sum of its direct members
  // that are not OVER another field.
  std::function<size_t(size_t)> measure = [&](size_t i) -> size_t {
    size_t next = i + 1;
    if (specs[i].type == Type::Group) {
      uint32_t len = 0;
      size_t last = i + 1 + specs[i].members;
      while (next < last) {
        size_t m = next;
        next = measure(m);
        if (overRef[m] == 0) len += bytes[m];
      }
      grpLen[i] = len;
      bytes[i] = len * elements(i);
    } else {
      bytes[i] = specs[i].size * elements(i);
    }
    return next;
  };
  uint32_t recLen = 0;
  // The record length sums only top-level descriptors that are not OVER another field.
  for (size_t i = 0; i < n;) {
    size_t m = i;
    i = measure(m);
    if (overRef[m] == 0) recLen += bytes[m];
  }
  // An overlay may not reach beyond the bytes of the field it overlays.
  for (size_t i = 0; i < n; ++i)
    if (overRef[i] && bytes[i] > bytes[overRef[i] - 1])
      throw std::invalid_argument("OVER field larger than its target");

  // Appends one descriptor, and for a group all of its members, and returns the next index. The
  // descriptor's attribute always carries kMemEmitted plus a flag for each optional part present.
  std::function<size_t(size_t, std::vector<uint8_t>&)> emit =
      [&](size_t i, std::vector<uint8_t>& out) -> size_t {
    const Impl::Spec& s = specs[i];
    std::vector<uint8_t> tail;  // names, OVER and dimensions
    uint8_t attrib = kMemEmitted;
    if (!s.ext.empty()) attrib |= kMemExtName;
    if (!s.picture.empty()) attrib |= kMemPicture;
    if (overRef[i]) attrib |= kMemOver;
    if (!s.dims.empty()) attrib |= kMemDims;
    if (!s.picture.empty()) PutText(tail, s.picture);
    PutText(tail, im.LabelOf(s.name));
    if (!s.ext.empty()) PutText(tail, s.ext);
    if (overRef[i]) PutOverRef(tail, overRef[i]);
    if (!s.dims.empty()) {
      // The dimension count is stored in a single byte.
      if (s.dims.size() > 255) throw std::invalid_argument("too many dimensions");
      tail.push_back(static_cast<uint8_t>(s.dims.size()));
      for (uint32_t d : s.dims) block::PutNumber(tail, d);
    }
    out.push_back(static_cast<uint8_t>(s.type));
    out.push_back(attrib);
    size_t next = i + 1;
    // Members are encoded into a separate buffer first, so the group's own encoded length is known
    // before it is written: 2 bytes of type and attribute, 12 header bytes, the tail, then the
    // members.
    if (s.type == Type::Group) {
      std::vector<uint8_t> inner;
      size_t last = i + 1 + s.members;
      while (next < last) next = emit(next, inner);
      Put32(out, grpLen[i]);
      Put32(out, s.members);
      Put32(out, static_cast<uint32_t>(2 + 12 + tail.size() + inner.size()));
      out.insert(out.end(), tail.begin(), tail.end());
      out.insert(out.end(), inner.begin(), inner.end());
      return next;
    }
    // Types of fixed size write nothing here, because Decode takes their size from FixedSize.
    if (s.type == Type::Decimal || s.type == Type::PDecimal) {
      out.push_back(static_cast<uint8_t>(s.size));
      out.push_back(s.places);
    } else if (s.type == Type::String || s.type == Type::CString ||
               s.type == Type::PString) {
      block::PutStringLength(out, s.size);
    }
    out.insert(out.end(), tail.begin(), tail.end());
    return next;
  };

  // This 14-byte header is what Decode expects before the first descriptor.
  std::vector<uint8_t> blk{static_cast<uint8_t>(Type::Group), 0};
  Put32(blk, recLen);
  Put32(blk, static_cast<uint32_t>(n));
  Put32(blk, 0);  // total length, patched below
  for (size_t i = 0; i < n;) i = emit(i, blk);
  uint32_t total = static_cast<uint32_t>(blk.size());
  // The total length is patched into bytes 10–13, little-endian.
  for (int b = 0; b < 4; ++b) blk[10 + b] = static_cast<uint8_t>(total >> (8 * b));

  std::unique_ptr<FileDecl> f =
      FileDecl::FromBlock(im.label, im.prefix, im.driver, std::move(blk),
                          im.keys, im.memos, im.attrib, recLen);
  // FromBlock takes no name, owner or send, so they are set on the result afterwards.
  f->name_ = im.name;
  f->owner_ = im.owner;
  f->send_ = im.send;
  return f;
}

// ---------------------------------------------------------------- FileDecl

FileDecl::FileDecl() = default;
FileDecl::~FileDecl() = default;

// The block is decoded before it is moved into `block_`, because moving it first would leave
// nothing to decode. The record buffer holds `recLen` bytes taken from the argument, not from the
// block header.
std::unique_ptr<FileDecl> FileDecl::FromBlock(
    std::string label, std::string prefix, std::string driver,
    std::vector<uint8_t> fieldBlock, std::vector<KeyDesc> keys,
    std::vector<MemoDesc> memos, uint8_t attrib, uint32_t recLen) {
  std::unique_ptr<FileDecl> f(new FileDecl());
  f->label_ = std::move(label);
  f->prefix_ = std::move(prefix);
  f->driver_ = std::move(driver);
  f->attrib_ = attrib;
  f->recLen_ = recLen;
  f->fields_ = block::Decode(fieldBlock);
  f->block_ = std::move(fieldBlock);
  f->keys_ = std::move(keys);
  f->memos_ = std::move(memos);
  f->ownRecord_.assign(recLen, 0);
  f->record_ = f->ownRecord_.data();
  f->ClearRecord();
  return f;
}

// The copy never shares the source's record buffer, even when the source was bound to a caller's
// buffer with BindRecord. Memo contents are emptied, and the record starts cleared.
std::unique_ptr<FileDecl> FileDecl::Clone() const {
  std::unique_ptr<FileDecl> f(new FileDecl());
  f->label_ = label_;
  f->prefix_ = prefix_;
  f->driver_ = driver_;
  f->name_ = name_;
  f->owner_ = owner_;
  f->send_ = send_;
  f->attrib_ = attrib_;
  f->flags_ = flags_;
  f->recLen_ = recLen_;
  f->block_ = block_;
  f->fields_ = fields_;
  f->keys_ = keys_;
  f->memos_ = memos_;
  for (MemoDesc& m : f->memos_) m.data.clear();
  f->ownRecord_.assign(recLen_, 0);
  f->record_ = f->ownRecord_.data();
  f->ClearRecord();
  return f;
}

// Passing null returns to the declaration's own buffer. ClearRecord writes `recLen_` bytes through
// `record_`, so a caller's buffer needs at least that many.
void FileDecl::BindRecord(uint8_t* buffer) {
  record_ = buffer ? buffer : ownRecord_.data();
}

// The record is zeroed, then each field of type String is filled with spaces, for example a
// 10-byte string at offset 4 fills bytes 4–13. Fields that are overlaid, directly or through an
// enclosing group, and fields that end past the record are skipped.
void FileDecl::ClearRecord() {
  if (recLen_ == 0) return;
  std::memset(record_, 0, recLen_);
  for (size_t i = 0; i < fields_.size(); ++i) {
    const FieldInfo& f = fields_[i];
    if (f.type != Type::String) continue;
    bool overlaid = false;
    // The walk up through parents stops at the top-level parent value of -1.
    for (int p = static_cast<int>(i); p >= 0; p = fields_[p].parent)
      if (fields_[p].over) overlaid = true;
    if (overlaid) continue;
    uint64_t endByte = uint64_t{f.offset} + f.Bytes();
    if (endByte <= recLen_) std::memset(record_ + f.offset, ' ', f.Bytes());
  }
}

// Returns the first match in declaration order, or -1 when nothing matches.
int FileDecl::FieldIndex(std::string_view label) const {
  for (size_t i = 0; i < fields_.size(); ++i)
    if (LabelMatches(fields_[i].label, label)) return static_cast<int>(i);
  return -1;
}

int FileDecl::KeyIndex(std::string_view label) const {
  for (size_t i = 0; i < keys_.size(); ++i)
    if (LabelMatches(keys_[i].label, label)) return static_cast<int>(i);
  return -1;
}

int FileDecl::MemoIndex(std::string_view label) const {
  for (size_t i = 0; i < memos_.size(); ++i)
    if (LabelMatches(memos_[i].label, label)) return static_cast<int>(i);
  return -1;
}

}  // namespace db
