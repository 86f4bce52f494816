// Locating a signature from the end of a file: every bound of the trailer.
#include "platform/trust/signed_file_format.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace platform {
namespace {

using Kind = SignatureLocation::Kind;

SignatureLocation Locate(const std::string& file) {
  return LocateSignature({reinterpret_cast<const uint8_t*>(file.data()), file.size()}, file.size());
}

TEST(SignedFileFormatTest, TrailerIsLengthThenMagic) {
  const std::string trailer = MakeSignatureTrailer(0x0102030405060708);
  ASSERT_EQ(trailer.size(), kSignatureTrailerSize);
  EXPECT_EQ(trailer.substr(0, 8), std::string("\x08\x07\x06\x05\x04\x03\x02\x01", 8));
  EXPECT_EQ(trailer.substr(8), "~Freshline signature appended~\n");
}

TEST(SignedFileFormatTest, LocatesEachLayout) {
  const std::string magic(kSignatureMagic);
  struct Case {
    const char* what;
    std::string file;
    Kind kind;
    uint64_t contentLength;
    uint64_t signatureLength;
  };
  const std::vector<Case> cases = {
      {"empty file", "", Kind::kUnsigned, 0, 0},
      {"shorter than a trailer", magic, Kind::kUnsigned, magic.size(), 0},
      {"plain content", std::string(100, 'x'), Kind::kUnsigned, 100, 0},
      {"magic off by one byte", "content" + std::string(8, '\0') + magic.substr(0, 30) + "!",
       Kind::kUnsigned, 46, 0},
      {"content and signature", "contentSIG" + MakeSignatureTrailer(3), Kind::kSigned, 7, 3},
      {"signature only", "SIG" + MakeSignatureTrailer(3), Kind::kSigned, 0, 3},
      {"length zero", "content" + MakeSignatureTrailer(0), Kind::kDamaged, 46, 0},
      {"length one past the file", "SIG" + MakeSignatureTrailer(4), Kind::kDamaged, 42, 0},
      {"length at the limit",
       std::string(kMaxSignatureLength, 's') + MakeSignatureTrailer(kMaxSignatureLength),
       Kind::kSigned, 0, kMaxSignatureLength},
      {"length over the limit",
       std::string(kMaxSignatureLength + 1, 's') + MakeSignatureTrailer(kMaxSignatureLength + 1),
       Kind::kDamaged, kMaxSignatureLength + 1 + kSignatureTrailerSize, 0},
      {"length with the top bit", "SIG" + MakeSignatureTrailer(~uint64_t{0} - 2), Kind::kDamaged,
       42, 0},
  };
  for (const Case& item : cases) {
    const SignatureLocation location = Locate(item.file);
    EXPECT_EQ(location.kind, item.kind) << item.what;
    EXPECT_EQ(location.contentLength, item.contentLength) << item.what;
    EXPECT_EQ(location.signatureLength, item.signatureLength) << item.what;
  }
}

TEST(SignedFileFormatTest, OnlyTheLastBytesOfALongerTailCount) {
  const std::string file = "xxSIG" + MakeSignatureTrailer(3);
  const SignatureLocation location =
      LocateSignature({reinterpret_cast<const uint8_t*>(file.data()), file.size()}, 1000);
  EXPECT_EQ(location.kind, Kind::kSigned);
  EXPECT_EQ(location.contentLength, 1000 - kSignatureTrailerSize - 3);
  // A tail shorter than a trailer of a file that is longer tells nothing.
  EXPECT_EQ(LocateSignature({reinterpret_cast<const uint8_t*>(file.data()), 10}, 1000).kind,
            Kind::kUnsigned);
}

}  // namespace
}  // namespace platform
