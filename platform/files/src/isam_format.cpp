// The ISAM driver's file format helpers: the stored declaration, the
// check of a file's bytes before SQLite opens it (main file and WAL), and
// the checksum kept with every record.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>
#include <set>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "isam_internal.h"

namespace db::isam {

namespace {

constexpr uint32_t kKeyCompareBits = kKeyDup | kKeyOpt | kKeyNoCase | kKeyPrimary;

// ---- the stored declaration

void W32(std::string& o, uint32_t v) {
  for (int i = 0; i < 4; ++i) o.push_back(static_cast<char>(v >> (8 * i)));
}
void WText(std::string& o, const std::string& s) {
  o += s;
  o.push_back('\0');
}

struct Reader {
  const std::string& s;
  size_t pos = 0;
  bool ok = true;
  uint32_t U32() {
    if (pos + 4 > s.size()) { ok = false; return 0; }
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(static_cast<uint8_t>(s[pos + i])) << (8 * i);
    pos += 4;
    return v;
  }
  uint8_t U8() {
    if (pos >= s.size()) { ok = false; return 0; }
    return static_cast<uint8_t>(s[pos++]);
  }
  std::string Text() {
    size_t end = s.find('\0', pos);
    if (end == std::string::npos) { ok = false; return {}; }
    std::string t = s.substr(pos, end - pos);
    pos = end + 1;
    return t;
  }
};

}  // namespace

std::string SerializeDecl(const FileDecl& f) {
  std::string o = "VMD1";
  o.push_back(static_cast<char>(f.Attributes()));
  W32(o, f.RecordLength());
  W32(o, static_cast<uint32_t>(f.FieldBlock().size()));
  o.append(f.FieldBlock().begin(), f.FieldBlock().end());
  W32(o, static_cast<uint32_t>(f.Keys().size()));
  for (const KeyDesc& k : f.Keys()) {
    W32(o, k.attrib);
    W32(o, static_cast<uint32_t>(k.components.size()));
    for (int32_t c : k.components) W32(o, static_cast<uint32_t>(c));
    WText(o, k.label);
    WText(o, k.extName);
  }
  W32(o, static_cast<uint32_t>(f.Memos().size()));
  for (const MemoDesc& m : f.Memos()) {
    o.push_back(static_cast<char>(m.kind));
    W32(o, m.size);
    WText(o, m.label);
    WText(o, m.extName);
  }
  return o;
}

std::unique_ptr<FileDecl> ParseDecl(const std::string& s) {
  if (s.compare(0, 4, "VMD1") != 0) return nullptr;
  Reader r{s, 4};
  uint8_t attrib = r.U8();
  uint32_t recLen = r.U32();
  uint32_t blen = r.U32();
  if (!r.ok || r.pos + blen > s.size()) return nullptr;
  std::vector<uint8_t> blk(s.begin() + static_cast<ptrdiff_t>(r.pos),
                           s.begin() + static_cast<ptrdiff_t>(r.pos + blen));
  r.pos += blen;
  std::vector<KeyDesc> keys(r.U32() & 0xFF);
  for (KeyDesc& k : keys) {
    k.attrib = r.U32();
    uint32_t n = r.U32();
    if (!r.ok || n > 1000) return nullptr;
    for (uint32_t i = 0; i < n; ++i) k.components.push_back(static_cast<int32_t>(r.U32()));
    k.label = r.Text();
    k.extName = r.Text();
  }
  std::vector<MemoDesc> memos(r.U32() & 0xFF);
  for (MemoDesc& m : memos) {
    m.kind = r.U8();
    m.size = r.U32();
    m.label = r.Text();
    m.extName = r.Text();
  }
  if (!r.ok || recLen > (1u << 24)) return nullptr;
  return FileDecl::FromBlock("", "", "ISAM", std::move(blk), std::move(keys),
                             std::move(memos), attrib, recLen);
}

bool SameStructure(const FileDecl& a, const FileDecl& b) {
  if (a.RecordLength() != b.RecordLength()) return false;
  constexpr uint8_t kProtection = kAttrOwner | kAttrEncrypt;
  if ((a.Attributes() & kProtection) != (b.Attributes() & kProtection)) return false;
  if (a.Fields().size() != b.Fields().size()) return false;
  for (size_t i = 0; i < a.Fields().size(); ++i) {
    const FieldInfo &x = a.Fields()[i], &y = b.Fields()[i];
    if (x.type != y.type || x.size != y.size || x.places != y.places ||
        x.grpLen != y.grpLen || x.grpNum != y.grpNum || x.dims != y.dims ||
        x.offset != y.offset || x.over != y.over ||
        (x.over && x.overRef != y.overRef))
      return false;
  }
  if (a.Keys().size() != b.Keys().size()) return false;
  for (size_t i = 0; i < a.Keys().size(); ++i)
    if (a.Keys()[i].components != b.Keys()[i].components ||
        (a.Keys()[i].attrib & kKeyCompareBits) != (b.Keys()[i].attrib & kKeyCompareBits))
      return false;
  if (a.Memos().size() != b.Memos().size()) return false;
  for (size_t i = 0; i < a.Memos().size(); ++i)
    if (a.Memos()[i].kind != b.Memos()[i].kind || a.Memos()[i].size != b.Memos()[i].size)
      return false;
  return true;
}


// ---- the on-disk check done before SQLite touches a file

namespace {

uint32_t Be32(const uint8_t* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

FormatCheck Result(FormatCheck::Kind kind, std::string reason) { return {kind, std::move(reason)}; }

FormatCheck FromErrno(int err, const char* what) {
  if (err == ENOENT) return Result(FormatCheck::Missing, "file not found");
  std::string reason = std::string(what) + ": " + std::strerror(err);
  if (err == EACCES || err == EPERM) return Result(FormatCheck::Denied, reason);
  return Result(FormatCheck::Failed, reason);
}

// Closes a descriptor when it goes out of scope.
struct Fd {
  int fd;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

// The pages the committed frames of a WAL hold and the database size the
// last commit gives (0 without a valid WAL or commit). Frames written
// after the last commit, and frames of an earlier WAL generation (other
// salts), do not count, as SQLite ignores them too.
struct WalPages {
  std::set<uint32_t> pages;
  uint32_t dbSize = 0;
};

bool ReadWal(const std::string& path, uint32_t pageSize, WalPages& out, FormatCheck& err) {
  Fd wal{::open((path + "-wal").c_str(), O_RDONLY | O_CLOEXEC)};
  if (wal.fd < 0) {
    if (errno == ENOENT) return true;
    err = FromErrno(errno, "cannot read the WAL");
    return false;
  }
  uint8_t h[32];
  ssize_t n = ::pread(wal.fd, h, sizeof h, 0);
  if (n < 0) {
    err = FromErrno(errno, "cannot read the WAL");
    return false;
  }
  uint32_t magic = n == 32 ? Be32(h) : 0;
  if ((magic & 0xFFFFFFFEu) != 0x377F0682u || Be32(h + 8) != pageSize) return true;
  std::set<uint32_t> pending;
  for (off_t pos = 32;; pos += 24 + static_cast<off_t>(pageSize)) {
    uint8_t fh[24];
    n = ::pread(wal.fd, fh, sizeof fh, pos);
    if (n < 0) {
      err = FromErrno(errno, "cannot read the WAL");
      return false;
    }
    if (n < 24 || std::memcmp(fh + 8, h + 16, 8) != 0) break;
    pending.insert(Be32(fh));
    if (uint32_t size = Be32(fh + 4)) {
      out.pages.merge(pending);
      pending.clear();
      out.dbSize = size;
    }
  }
  return true;
}

}  // namespace

bool WalHasFrames(const std::string& path) {
  struct stat st;
  return ::stat((path + "-wal").c_str(), &st) == 0 && st.st_size > 32;
}

// Ours so far as the bytes tell: an SQLite header in WAL mode, whole
// pages, and every page the database holds either in the main file or in
// a committed frame of its WAL.
FormatCheck CheckFormat(const std::string& path) {
  Fd in{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
  if (in.fd < 0) return FromErrno(errno, "cannot open the file");
  uint8_t h[100] = {};
  ssize_t n = ::pread(in.fd, h, sizeof h, 0);
  if (n < 0) return FromErrno(errno, "cannot read the file");
  constexpr const char* kForeign = "not a data file of this program";
  if (n < 100 || std::memcmp(h, "SQLite format 3", 16) != 0 || h[18] != 2 || h[19] != 2)
    return Result(FormatCheck::NotOurs, kForeign);
  uint32_t pageSize = (uint32_t{h[16]} << 8) | h[17];
  if (pageSize == 1) pageSize = 65536;
  if (pageSize < 512 || (pageSize & (pageSize - 1)) != 0)
    return Result(FormatCheck::NotOurs, kForeign);
  struct stat st;
  if (::fstat(in.fd, &st) != 0) return FromErrno(errno, "cannot read the file");
  if (st.st_size % pageSize != 0)
    return Result(FormatCheck::NotOurs, "damaged: the file does not end on a page boundary");
  uint64_t have = static_cast<uint64_t>(st.st_size) / pageSize;
  WalPages wal;
  FormatCheck err;
  if (!ReadWal(path, pageSize, wal, err)) return err;
  uint64_t need = wal.dbSize ? wal.dbSize : Be32(h + 28);
  for (uint64_t p = have + 1; p <= need; ++p)
    if (!wal.pages.count(static_cast<uint32_t>(p)))
      return Result(FormatCheck::NotOurs, "damaged: the file is shorter than its contents");
  return Result(FormatCheck::Ours, {});
}

// ---- record checksums

namespace {
constexpr uint64_t kMul1 = 0x9E3779B97F4A7C15ull, kMul2 = 0xC2B2AE3D27D4EB4Full;
uint64_t Rotl(uint64_t v, int r) { return (v << r) | (v >> (64 - r)); }
}  // namespace

void Checksum::Add(const void* data, size_t n) {
  const uint8_t* p = static_cast<const uint8_t*>(data);
  h_ = Rotl(h_ ^ (n * kMul2), 27) * kMul1;
  for (; n >= 8; n -= 8, p += 8) {
    uint64_t w;
    std::memcpy(&w, p, 8);
    h_ = Rotl(h_ ^ (w * kMul2), 31) * kMul1;
  }
  if (n) {
    uint64_t w = 0;
    std::memcpy(&w, p, n);
    h_ = Rotl(h_ ^ (w * kMul2), 31) * kMul1;
  }
}

namespace {
uint64_t Avalanche(uint64_t v) {
  v ^= v >> 33;
  v *= kMul2;
  v ^= v >> 29;
  v *= kMul1;
  return v ^ (v >> 32);
}
}  // namespace

uint64_t Checksum::Value() const { return Avalanche(h_); }

// The same step as the whole image's, in four lanes that take 8 bytes
// each in turn: four multiply chains that run side by side.
void PackedChecksum::Add(const void* data, size_t n) {
  const uint8_t* p = static_cast<const uint8_t*>(data);
  auto step = [](uint64_t& h, uint64_t w) { h = Rotl(h ^ (w * kMul2), 31) * kMul1; };
  h_[0] = Rotl(h_[0] ^ (n * kMul2), 27) * kMul1;
  for (; n >= 32; n -= 32, p += 32) {
    uint64_t w[4];
    std::memcpy(w, p, 32);
    for (size_t l = 0; l < 4; ++l) step(h_[l], w[l]);
  }
  for (size_t l = 0; n > 0; ++l) {
    const size_t k = std::min<size_t>(n, 8);
    uint64_t w = 0;
    std::memcpy(&w, p, k);
    step(h_[l], w);
    p += k;
    n -= k;
  }
}

uint64_t PackedChecksum::Value() const {
  uint64_t v = h_[0];
  for (size_t l = 1; l < 4; ++l) v = (Rotl(v, 23) ^ h_[l]) * kMul1;
  return Avalanche(v);
}

// ---- stored record images
//
// Packed tokens: a byte below 0x80 is followed by that many plus one
// bytes copied as they are (1..128); a byte from 0x80 stands for a run of
// zero bytes (bit 0x40 clear) or spaces (bit 0x40 set) whose length is its
// low six bits plus one (1..63), or, when they are all set, 64 plus the
// byte that follows (64..319). Runs shorter than kMinRun stay in the copied
// bytes, where a token would save nothing.

namespace {
constexpr size_t kMinRun = 4, kMaxLiteral = 128, kMaxRun = 64 + 255;
constexpr uint64_t kOnes = 0x0101010101010101ull;

// The first position from `i` where kMinRun zero bytes or spaces begin,
// or `n`. Looked for in windows of 16 bytes, 13 apart, so that every run
// of four starts inside a window that holds it whole.
size_t NextRun(const uint8_t* p, size_t i, size_t n) {
  static_assert(kMinRun == 4);
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128(), space = _mm_set1_epi8(0x20);
  for (; i + 16 <= n; i += 13) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    unsigned z = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, zero)));
    unsigned s = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, space)));
    z &= z >> 1;  // bit k: bytes k and k + 1
    z &= z >> 2;  // bit k: bytes k to k + 3
    s &= s >> 1;
    s &= s >> 2;
    if (unsigned m = (z | s) & 0x1FFFu) return i + static_cast<size_t>(std::countr_zero(m));
  }
#endif
  for (; i + kMinRun <= n; ++i) {
    const uint8_t b = p[i];
    if ((b == 0 || b == 0x20) && p[i + 1] == b && p[i + 2] == b && p[i + 3] == b) return i;
  }
  return n;
}

// The end of the run of p[i] starting at `i`.
size_t RunEnd(const uint8_t* p, size_t i, size_t n) {
  const uint8_t b = p[i++];
  if constexpr (std::endian::native == std::endian::little) {
    for (const uint64_t pattern = kOnes * b; i + 8 <= n; i += 8) {
      uint64_t w;
      std::memcpy(&w, p + i, 8);
      if (uint64_t x = w ^ pattern) return i + static_cast<size_t>(std::countr_zero(x) / 8);
    }
  }
  while (i < n && p[i] == b) ++i;
  return i;
}

// Copies `k` bytes, in steps of 16 where both sides have room for the
// overshoot (`droom`, `sroom`): the bytes written past `k` are rewritten
// by whatever follows. Records' runs and copied bytes are short; a call
// to memcpy or memset for each would cost more than the bytes do.
void CopyBytes(uint8_t* d, size_t droom, const uint8_t* s, size_t sroom, size_t k) {
  const size_t whole = (k + 15) & ~size_t{15};
  if (whole > droom || whole > sroom) {
    std::memcpy(d, s, k);
    return;
  }
  for (size_t j = 0; j < whole; j += 16) std::memcpy(d + j, s + j, 16);
}

void FillBytes(uint8_t* d, size_t droom, uint8_t b, size_t k) {
  const size_t whole = (k + 15) & ~size_t{15};
  if (whole > droom) {
    std::memset(d, b, k);
    return;
  }
  uint8_t block[16];
  std::memset(block, b, 16);
  for (size_t j = 0; j < whole; j += 16) std::memcpy(d + j, block, 16);
}
}  // namespace

size_t PackImage(const uint8_t* rec, size_t len, std::string& out) {
  // Packed only when shorter than the image: `at` stays below len before
  // each token, and a token with its overshoot needs at most
  // 1 + kMaxLiteral + 15 bytes of room beyond it.
  const size_t room = len + kMaxLiteral + 16 + kChecksumBytes;
  if (out.size() < room) out.resize(room);
  uint8_t* o = reinterpret_cast<uint8_t*>(out.data());
  size_t at = 0, lit = 0;
  bool packed = true;
  auto literal = [&](size_t end) {
    while (lit < end && at < len) {
      const size_t k = std::min(end - lit, kMaxLiteral);
      o[at++] = static_cast<uint8_t>(k - 1);
      CopyBytes(o + at, room - at, rec + lit, len - lit, k);
      at += k;
      lit += k;
    }
    packed = at < len;
  };
  for (size_t i = NextRun(rec, 0, len); packed && i < len; i = NextRun(rec, i, len)) {
    const size_t end = RunEnd(rec, i, len);
    literal(i);
    const uint8_t kind = rec[i] == 0x20 ? 0xC0 : 0x80;
    for (size_t k = end - i; packed && k > 0;) {
      const size_t part = std::min(k, kMaxRun);
      if (part < 64) {
        o[at++] = static_cast<uint8_t>(kind | (part - 1));
      } else {
        o[at++] = static_cast<uint8_t>(kind | 63);
        o[at++] = static_cast<uint8_t>(part - 64);
      }
      k -= part;
      packed = at < len;
    }
    lit = i = end;
  }
  if (packed) literal(len);
  if (!packed) {
    std::memcpy(o, rec, len);
    at = len;
  }
  return at;
}

size_t PutChecksum(std::string& out, size_t at, uint64_t sum) {
  if (out.size() < at + kChecksumBytes) out.resize(at + kChecksumBytes);
  for (size_t i = 0; i < kChecksumBytes; ++i) out[at++] = static_cast<char>(sum >> (8 * i));
  return at;
}

bool UnpackImage(const void* stored, size_t n, uint8_t* rec, size_t len, uint64_t& sum) {
  const uint8_t* p = static_cast<const uint8_t*>(stored);
  if (!p || n < kChecksumBytes || n - kChecksumBytes > len) return false;
  const size_t body = n - kChecksumBytes;
  sum = 0;
  for (size_t i = 0; i < kChecksumBytes; ++i) sum |= uint64_t{p[body + i]} << (8 * i);
  if (body == len) {
    std::memcpy(rec, p, len);
    return true;
  }
  size_t at = 0;
  for (size_t i = 0; i < body;) {
    const uint8_t c = p[i++];
    size_t k;
    if (c < 0x80) {
      k = size_t{c} + 1;
      if (k > body - i || k > len - at) return false;
      CopyBytes(rec + at, len - at, p + i, n - i, k);
      i += k;
    } else {
      k = size_t{c & 63u} + 1;
      if (k == 64) {
        if (i == body) return false;
        k += p[i++];
      }
      if (k > len - at) return false;
      FillBytes(rec + at, len - at, c & 0x40 ? 0x20 : 0, k);
    }
    at += k;
  }
  return at == len;
}

}  // namespace db::isam
