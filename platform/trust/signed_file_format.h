// The layout of a signed file, read from its end:
//
//   [content: the file's original bytes]
//   [signature: a DER CMS (PKCS#7) SignedData, detached, over exactly the content bytes]
//   [length: the signature's length in bytes, 8 bytes little-endian]
//   [magic: the 31 bytes "~Freshline signature appended~\n"]
//
// A file that does not end with the magic carries no signature. The length must be at least
// 1, at most kMaxSignatureLength and fit in the file before the trailer; anything else is a
// damaged trailer, which verification treats like a missing signature (TRUST_E_NOSIGNATURE):
// no signature can be found. A signature block that is found but does not decode, or does not
// match the content, is TRUST_E_BAD_DIGEST. Pure functions, thread-safe.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace platform {

inline constexpr std::string_view kSignatureMagic = "~Freshline signature appended~\n";
inline constexpr size_t kSignatureLengthSize = 8;
inline constexpr size_t kSignatureTrailerSize = kSignatureLengthSize + kSignatureMagic.size();
// Far above any real signature (a signer and a few chain certificates take a few KB), and low
// enough that a hostile length never makes the reader allocate much.
inline constexpr uint64_t kMaxSignatureLength = 1024 * 1024;

struct SignatureLocation {
  enum class Kind { kUnsigned, kDamaged, kSigned };
  Kind kind = Kind::kUnsigned;
  uint64_t contentLength = 0;    // bytes covered by the signature (the whole file if unsigned)
  uint64_t signatureLength = 0;  // the DER block after the content (kSigned only)
};

// Finds the signature of a file of `fileSize` bytes from its last bytes: `tail` holds the last
// min(fileSize, kSignatureTrailerSize) bytes (a longer span is cut to its last ones).
SignatureLocation LocateSignature(std::span<const uint8_t> tail, uint64_t fileSize);

// The trailer to append after a signature of `signatureLength` bytes.
std::string MakeSignatureTrailer(uint64_t signatureLength);

}  // namespace platform
