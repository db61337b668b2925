#pragma once
// The stored form of a record as files written before packing hold it:
// the image whole, followed by its checksum (8 bytes, least significant
// first) over the image and the memo contents. Written out here as those
// files have it, so that a change of the driver's checksum of whole
// images shows as such files no longer reading.
#include <cstdint>
#include <cstring>
#include <vector>

namespace fixture {

inline std::vector<uint8_t> WholeStoredForm(const std::vector<uint8_t>& image,
                                            const std::vector<std::vector<uint8_t>>& memos) {
  constexpr uint64_t kMul1 = 0x9E3779B97F4A7C15ull, kMul2 = 0xC2B2AE3D27D4EB4Full;
  auto rotl = [](uint64_t v, int r) { return (v << r) | (v >> (64 - r)); };
  uint64_t h = 0x243F6A8885A308D3ull;
  auto add = [&](const uint8_t* p, size_t n) {
    h = rotl(h ^ (n * kMul2), 27) * kMul1;
    for (; n >= 8; n -= 8, p += 8) {
      uint64_t w;
      std::memcpy(&w, p, 8);
      h = rotl(h ^ (w * kMul2), 31) * kMul1;
    }
    if (n) {
      uint64_t w = 0;
      std::memcpy(&w, p, n);
      h = rotl(h ^ (w * kMul2), 31) * kMul1;
    }
  };
  add(image.data(), image.size());
  for (const auto& m : memos) add(m.data(), m.size());
  h ^= h >> 33;
  h *= kMul2;
  h ^= h >> 29;
  h *= kMul1;
  h ^= h >> 32;
  std::vector<uint8_t> stored = image;
  for (int i = 0; i < 8; ++i) stored.push_back(static_cast<uint8_t>(h >> (8 * i)));
  return stored;
}

}  // namespace fixture
