#include "platform/trust/signed_file_format.h"

#include <algorithm>

namespace platform {

SignatureLocation LocateSignature(std::span<const uint8_t> tail, uint64_t fileSize) {
  SignatureLocation location;
  location.contentLength = fileSize;
  if (tail.size() > kSignatureTrailerSize) tail = tail.last(kSignatureTrailerSize);
  if (fileSize < kSignatureTrailerSize || tail.size() < kSignatureTrailerSize) return location;

  const std::span<const uint8_t> magic = tail.last(kSignatureMagic.size());
  if (!std::equal(magic.begin(), magic.end(), kSignatureMagic.begin())) return location;

  uint64_t signatureLength = 0;
  for (size_t i = kSignatureLengthSize; i-- > 0;) signatureLength = signatureLength << 8 | tail[i];
  const uint64_t room = fileSize - kSignatureTrailerSize;
  if (signatureLength == 0 || signatureLength > kMaxSignatureLength || signatureLength > room) {
    location.kind = SignatureLocation::Kind::kDamaged;
    return location;
  }
  location.kind = SignatureLocation::Kind::kSigned;
  location.contentLength = room - signatureLength;
  location.signatureLength = signatureLength;
  return location;
}

std::string MakeSignatureTrailer(uint64_t signatureLength) {
  std::string trailer;
  trailer.reserve(kSignatureTrailerSize);
  for (size_t i = 0; i < kSignatureLengthSize; ++i) {
    trailer.push_back(static_cast<char>(signatureLength >> (8 * i) & 0xFF));
  }
  trailer.append(kSignatureMagic);
  return trailer;
}

}  // namespace platform
