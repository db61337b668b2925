#pragma once
// Shared by the parts of the ISAM driver: the stored declaration, the
// byte-level check of a file before SQLite opens it, record checksums.
#include <cstdint>
#include <memory>
#include <string>

#include "internal.h"

namespace db::isam {

// The declaration as stored in the file, and back (nullptr when the bytes
// are not a stored declaration).
std::string SerializeDecl(const FileDecl& f);
std::unique_ptr<FileDecl> ParseDecl(const std::string& s);

// Structure, not names: record length; the owner/encryption bits; per
// field type, sizes, dimensions, offset and OVER; per key components and
// flags; per memo kind and size.
bool SameStructure(const FileDecl& a, const FileDecl& b);

// What the bytes on disk say before SQLite touches the file.
struct FormatCheck {
  enum Kind { Ours, NotOurs, Missing, Denied, Failed } kind = Ours;
  std::string reason;  // in words, for the driver's error text
};
FormatCheck CheckFormat(const std::string& path);

// True when `path` has a WAL beside it holding at least one frame.
bool WalHasFrames(const std::string& path);

// 64-bit checksums of a stored record and its memo contents, one for each
// form of its image. Whole images (every file written before packing) are
// checked over the image, one multiply chain 8 bytes a step; packed ones
// over the packed bytes, in four independent lanes. Both find any change
// of one byte: every step is one-to-one in its state and its 8 bytes.
class Checksum {
 public:
  void Add(const void* data, size_t n);
  uint64_t Value() const;

 private:
  uint64_t h_ = 0x243F6A8885A308D3ull;
};
class PackedChecksum {
 public:
  void Add(const void* data, size_t n);
  uint64_t Value() const;

 private:
  uint64_t h_[4] = {0x13198A2E03707344ull, 0xA4093822299F31D0ull, 0x082EFA98EC4E6C89ull, 0x452821E638D01377ull};
};
constexpr size_t kChecksumBytes = 8;

// A record's stored form: its image followed by the checksum (8 bytes,
// least significant first). The image is kept whole, exactly the record
// length, or packed, strictly shorter: runs of zero bytes and of spaces
// (the padding of text fields) become a token each, the other bytes are
// copied. Files written before packing hold only whole images; the length
// tells the two forms apart.
//
// Writes the image of `rec` (`len` bytes) as stored at the start of `out`
// and returns its length (`len` when kept whole); `out` keeps its room
// (it is made longer when short), with room for the checksum after the
// image, and the bytes after the image mean nothing.
size_t PackImage(const uint8_t* rec, size_t len, std::string& out);
// Writes `sum` after the image (`at` bytes) and returns the stored length.
size_t PutChecksum(std::string& out, size_t at, uint64_t sum);
// Reads a stored form back into `rec` (`len` bytes) and its checksum into
// `sum`; false when the bytes are no stored form of a record that long
// (damage). Never reads past `n` bytes nor writes past `len`.
bool UnpackImage(const void* stored, size_t n, uint8_t* rec, size_t len, uint64_t& sum);

// The checksum a stored form holds: over its image as stored (`n` bytes
// at `image`; whole when `n` is the record length `len`, packed when
// shorter) and the `memos` memo contents, `memo(m)` giving memo m's
// (pointer, length). The one place that picks the checksum by the form.
template <class MemoBytes>
uint64_t StoredChecksum(const void* image, size_t n, size_t len, size_t memos, MemoBytes memo) {
  auto sum = [&](auto ck) {
    ck.Add(image, n);
    for (size_t m = 0; m < memos; ++m) {
      auto [p, bytes] = memo(m);
      ck.Add(p, bytes);
    }
    return ck.Value();
  };
  return n == len ? sum(Checksum{}) : sum(PackedChecksum{});
}

}  // namespace db::isam
