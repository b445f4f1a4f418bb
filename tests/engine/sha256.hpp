#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace testing_support {

/// SHA-256 of a stream of bytes, for comparing outputs too large to keep.
class Sha256 {
 public:
  void Update(std::string_view bytes);
  /// The digest in lower-case hex; ends the stream.
  std::string HexDigest();

 private:
  void Block(const unsigned char* block);

  std::array<std::uint32_t, 8> state_ = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                         0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
  std::array<unsigned char, 64> pending_{};
  std::size_t pendingSize_ = 0;
  std::uint64_t totalSize_ = 0;
};

}  // namespace testing_support
