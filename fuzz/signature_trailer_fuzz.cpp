// Signed files from outside: locating the trailer and checking whatever signature it names
// must answer a result, never crash or read past the bytes given. Without a trust anchor no
// input may ever be trusted.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <vector>

#include "platform/trust/signed_file_format.h"
#include "platform/trust/trust.h"
#include "platform/win_codes.h"

namespace {

// A folder that does not exist: no anchors, nothing disallowed.
const std::string kNoTrust = "/nonexistent/freshline-fuzz-trust";

void CheckLocation(std::span<const uint8_t> file) {
  const platform::SignatureLocation location = platform::LocateSignature(file, file.size());
  const bool isSigned = location.kind == platform::SignatureLocation::Kind::kSigned;
  const uint64_t covered =
      isSigned ? location.contentLength + location.signatureLength + platform::kSignatureTrailerSize
               : location.contentLength;
  if (covered != file.size()) std::abort();
  if (isSigned &&
      (location.signatureLength == 0 || location.signatureLength > platform::kMaxSignatureLength)) {
    std::abort();
  }
}

void CheckVerification(std::span<const uint8_t> file) {
  const int32_t result = platform::VerifySignedBytes(file, kNoTrust);
  if (result == platform::ERROR_SUCCESS || result == platform::TRUST_E_SUBJECT_NOT_TRUSTED) {
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::span<const uint8_t> input(data, size);
  CheckLocation(input);
  CheckVerification(input);

  // The input itself as the signature block of an empty content, so that the signature
  // decoder sees every input, not only those that end with a trailer.
  if (size > 0 && size <= platform::kMaxSignatureLength) {
    std::vector<uint8_t> wrapped(input.begin(), input.end());
    const std::string trailer = platform::MakeSignatureTrailer(size);
    wrapped.insert(wrapped.end(), trailer.begin(), trailer.end());
    CheckLocation(wrapped);
    CheckVerification(wrapped);
  }
  return 0;
}
