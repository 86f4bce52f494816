// Verification of signed files against a real trust directory, with certificates made by the
// test and real OpenSSL underneath.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "platform/paths/paths.h"
#include "platform/trust/signed_file_format.h"
#include "platform/trust/tests/trust_fixture.h"
#include "platform/win_codes.h"

namespace platform {
namespace {

using VerifyTest = testing::TrustTest;
using testing::ReadFile;

std::span<const uint8_t> Bytes(const std::string& text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

// Both ways in: the file on disk, and the same bytes in memory.
void ExpectVerifies(const std::string& path, int32_t expected, const std::string& what) {
  EXPECT_EQ(VerifyFileTrust(path), expected)
      << what << ": " << TrustResultName(VerifyFileTrust(path));
  EXPECT_EQ(VerifySignedBytes(Bytes(testing::ReadFile(path)), TrustDirectory()), expected)
      << what << " (in memory)";
}

// The file's bytes changed by `change`.
void Edit(const std::string& path, const std::function<void(std::string&)>& change) {
  std::string bytes = testing::ReadFile(path);
  change(bytes);
  testing::ReplaceFile(path, bytes);
}

std::string LengthField(uint64_t length) {
  return MakeSignatureTrailer(length).substr(0, kSignatureLengthSize);
}

TEST_F(VerifyTest, EachKindOfFileAnswersItsResult) {
  const std::string content = "MZ installer " + testing::RandomName(64);
  const int64_t now = NowUnixSeconds();
  const int64_t day = 24 * 3600;

  CertificateProfile noCodeSigning = Publisher("No Code Signing");
  noCodeSigning.codeSigning = false;
  CertificateProfile expired = Publisher("Expired Publisher");
  expired.notBefore = now - 400 * day;
  expired.notAfter = now - day;
  CertificateProfile notYetValid = Publisher("Future Publisher");
  notYetValid.notBefore = now + day;
  CertificateProfile expiredAuthority = Authority("Expired Intermediate");
  expiredAuthority.notBefore = expired.notBefore;
  expiredAuthority.notAfter = expired.notAfter;

  const CertificateAndKey intermediate = Issue(Authority("Intermediate"), &TestRoot());
  const CertificateAndKey underIntermediate = Issue(Publisher("Via Intermediate"), &intermediate);
  const CertificateAndKey oldIntermediate = Issue(expiredAuthority, &TestRoot());
  const CertificateAndKey underOldIntermediate = Issue(Publisher("Via Old"), &oldIntermediate);
  const CertificateAndKey otherRoot = Issue(Authority("Other Root"), nullptr);
  const CertificateAndKey impostorRoot = Issue(Authority("Test Root"), nullptr);
  const CertificateAndKey notAuthority = Issue(Publisher("Not An Authority"), &TestRoot());
  const CertificateAndKey refused = Issue(Publisher("Refused Publisher"), &TestRoot());
  // The refused certificate is the second of a bundle in the disallowed folder.
  WriteRootFile(
      "trust/disallowed/refused.crt",
      Issue(Publisher("Someone Else"), &TestRoot()).certificatePem + refused.certificatePem);

  const auto signedBy = [&](const SigningIdentity& identity) {
    return [this, &content, identity] {
      return WriteSigned(testing::RandomName() + ".exe", content, identity);
    };
  };
  const auto signedThen = [&](std::function<void(std::string&)> change) {
    return [this, &content, change] {
      const std::string path =
          WriteSigned(testing::RandomName() + ".exe", content, Identity(TestPublisher()));
      Edit(path, change);
      return path;
    };
  };
  const size_t trailer = kSignatureTrailerSize;

  struct Case {
    const char* what;
    std::function<std::string()> makeFile;
    int32_t expected;
  };
  const std::vector<Case> cases = {
      {"signed and trusted", signedBy(Identity(TestPublisher())), ERROR_SUCCESS},
      {"empty file signed", [&] { return WriteSigned("empty.exe", "", Identity(TestPublisher())); },
       ERROR_SUCCESS},
      {"intermediate carried in the signature",
       signedBy(Identity(underIntermediate, intermediate.certificatePem)), ERROR_SUCCESS},
      {"unsigned",
       [&] {
         WriteRootFile("unsigned.exe", content);
         return Root() + "/unsigned.exe";
       },
       TRUST_E_NOSIGNATURE},
      {"first content byte changed", signedThen([](std::string& b) { b[0] ^= 0x20; }),
       TRUST_E_BAD_DIGEST},
      {"last content byte changed",
       signedThen([&](std::string& b) { b[content.size() - 1] ^= 0x01; }), TRUST_E_BAD_DIGEST},
      {"content byte inserted", signedThen([](std::string& b) { b.insert(5, "x"); }),
       TRUST_E_BAD_DIGEST},
      {"last signature byte changed",
       signedThen([&](std::string& b) { b[b.size() - trailer - 1] ^= 0x01; }), TRUST_E_BAD_DIGEST},
      {"signature block zeroed", signedThen([&](std::string& b) {
         std::fill(b.begin() + content.size(), b.end() - trailer, '\0');
       }),
       TRUST_E_BAD_DIGEST},
      {"trailer cut short", signedThen([](std::string& b) { b.pop_back(); }), TRUST_E_NOSIGNATURE},
      {"bytes after the trailer", signedThen([](std::string& b) { b += "\n"; }),
       TRUST_E_NOSIGNATURE},
      {"length zero",
       signedThen([&](std::string& b) { b.replace(b.size() - trailer, 8, LengthField(0)); }),
       TRUST_E_NOSIGNATURE},
      {"length beyond the file", signedThen([&](std::string& b) {
         b.replace(b.size() - trailer, 8, LengthField(b.size() - trailer + 1));
       }),
       TRUST_E_NOSIGNATURE},
      {"length beyond any signature", signedThen([&](std::string& b) {
         b.replace(b.size() - trailer, 8, LengthField(~uint64_t{0}));
       }),
       TRUST_E_NOSIGNATURE},
      {"length one short", signedThen([&](std::string& b) {
         b.replace(b.size() - trailer, 8, LengthField(b.size() - content.size() - trailer - 1));
       }),
       TRUST_E_BAD_DIGEST},
      {"signature of another content", signedThen([&](std::string& b) {
         b.replace(0, content.size(), std::string(content.size(), 'A'));
       }),
       TRUST_E_BAD_DIGEST},
      {"signer disallowed", signedBy(Identity(refused)), TRUST_E_SUBJECT_NOT_TRUSTED},
      {"other root", signedBy(Identity(Issue(Publisher("Other"), &otherRoot))),
       CERT_E_UNTRUSTEDROOT},
      {"root of the same name with another key",
       signedBy(Identity(Issue(Publisher("Impostor"), &impostorRoot))), CERT_E_UNTRUSTEDROOT},
      {"self-signed signer", signedBy(Identity(Issue(Publisher("Self"), nullptr))),
       CERT_E_UNTRUSTEDROOT},
      {"intermediate not carried", signedBy(Identity(underIntermediate)), CERT_E_UNTRUSTEDROOT},
      {"no code-signing usage", signedBy(Identity(Issue(noCodeSigning, &TestRoot()))),
       CERT_E_WRONG_USAGE},
      {"expired signer", signedBy(Identity(Issue(expired, &TestRoot()))), CERT_E_EXPIRED},
      {"signer not yet valid", signedBy(Identity(Issue(notYetValid, &TestRoot()))), CERT_E_EXPIRED},
      {"expired intermediate",
       signedBy(Identity(underOldIntermediate, oldIntermediate.certificatePem)), CERT_E_EXPIRED},
      {"issuer that is no authority",
       signedBy(Identity(Issue(Publisher("Under End Entity"), &notAuthority),
                         notAuthority.certificatePem)),
       TRUST_E_BASIC_CONSTRAINTS},
  };
  for (const Case& item : cases) ExpectVerifies(item.makeFile(), item.expected, item.what);
}

TEST_F(VerifyTest, AnyCertificateOfTheTrustFolderIsAnAnchor) {
  const CertificateAndKey intermediate = Issue(Authority("Intermediate"), &TestRoot());
  const CertificateAndKey publisher = Issue(Publisher("Publisher"), &intermediate);
  const CertificateAndKey selfSigned = Issue(Publisher("Self-Signed Publisher"), nullptr);
  const std::string viaIntermediate =
      WriteSigned("via.exe", "content", Identity(publisher, intermediate.certificatePem));
  const std::string bySelfSigned = WriteSigned("self.exe", "content", Identity(selfSigned));

  std::filesystem::remove(Root() + "/trust/root.pem");
  ExpectVerifies(viaIntermediate, CERT_E_UNTRUSTEDROOT, "no anchor");
  // The intermediate alone, second in a bundle whose name's case differs; files of other
  // kinds count for nothing.
  WriteRootFile("trust/Bundle.CRT", Issue(Authority("Unrelated"), nullptr).certificatePem +
                                        intermediate.certificatePem);
  WriteRootFile("trust/selfsigned.txt", selfSigned.certificatePem);
  ExpectVerifies(viaIntermediate, ERROR_SUCCESS, "intermediate as anchor");
  ExpectVerifies(bySelfSigned, CERT_E_UNTRUSTEDROOT, "publisher in a .txt file");
  WriteRootFile("trust/selfsigned.pem", selfSigned.certificatePem);
  ExpectVerifies(bySelfSigned, ERROR_SUCCESS, "publisher as anchor");
}

// The DER bytes of the first PEM block of a text.
std::string PemBody(const std::string& pem) {
  static const std::string kAlphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  const size_t begin = pem.find('\n') + 1;
  std::string der;
  uint32_t bits = 0;
  int count = 0;
  for (size_t i = begin; i < pem.size() && pem[i] != '-'; ++i) {
    const size_t value = kAlphabet.find(pem[i]);
    if (value == std::string::npos) continue;
    bits = bits << 6 | static_cast<uint32_t>(value);
    if ((count += 6) >= 8) der.push_back(static_cast<char>(bits >> (count -= 8) & 0xFF));
  }
  return der;
}

// No byte of the signer's certificate or of the signature value can change unnoticed. The
// few bytes that may (the envelope's version numbers and signature algorithm identifier, which
// no signature covers) leave the content and the signer as they were.
TEST_F(VerifyTest, ChangedSignatureBytesAreRefused) {
  const std::string content = "content to protect";
  const std::string path = WriteSigned("setup.exe", content, Identity(TestPublisher()));
  std::string bytes = ReadFile(path);
  ASSERT_EQ(VerifySignedBytes(Bytes(bytes), TrustDirectory()), ERROR_SUCCESS);
  const size_t end = bytes.size() - kSignatureTrailerSize;
  const std::string certificate = PemBody(TestPublisher().certificatePem);
  const size_t certificateBegin = bytes.find(certificate);
  ASSERT_NE(certificateBegin, std::string::npos);
  const size_t certificateEnd = certificateBegin + certificate.size();

  std::vector<size_t> unprotected;
  for (size_t i = content.size(); i < end; ++i) {
    bytes[i] ^= 0x01;
    const int32_t result = VerifySignedBytes(Bytes(bytes), TrustDirectory());
    bytes[i] ^= 0x01;
    EXPECT_NE(result, TRUST_E_SUBJECT_NOT_TRUSTED) << "byte " << i - content.size();
    if (result != ERROR_SUCCESS) continue;
    unprotected.push_back(i);
    EXPECT_FALSE(i >= certificateBegin && i < certificateEnd) << "certificate byte " << i;
    EXPECT_LT(i + 64, end) << "signature value byte " << i;
  }
  EXPECT_LE(unprotected.size(), 12u);
}

TEST_F(VerifyTest, MissingAndUnreadableFiles) {
  EXPECT_EQ(VerifyFileTrust(Root() + "/no-such-file.exe"), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(VerifyFileTrust(Root() + "/temp"), ERROR_ACCESS_DENIED);
  ASSERT_EQ(::mkfifo((Root() + "/pipe.exe").c_str(), 0600), 0);
  EXPECT_EQ(VerifyFileTrust(Root() + "/pipe.exe"), ERROR_ACCESS_DENIED);
}

TEST_F(VerifyTest, WindowsShapedCallTakesSuitePaths) {
  WriteSigned("drives/c/Downloads/Setup.EXE", "installer", Identity(TestPublisher()));
  const TrustSubject subject{TrustSubjectType::WIN_TRUST_SUBJTYPE_PE_IMAGE,
                             "c:\\downloads\\SETUP.exe"};
  EXPECT_EQ(WinVerifyTrust(TrustAction::WIN_SPUB_ACTION_PUBLISHED_SOFTWARE, subject),
            ERROR_SUCCESS);
  EXPECT_EQ(WinVerifyTrust(static_cast<TrustAction>(7), subject), TRUST_E_ACTION_UNKNOWN);
  EXPECT_EQ(WinVerifyTrust(TrustAction::WIN_SPUB_ACTION_PUBLISHED_SOFTWARE,
                           {static_cast<TrustSubjectType>(9), subject.path}),
            TRUST_E_SUBJECT_FORM_UNKNOWN);
}

// Signing and verifying 50 MB must not hold the file in memory: the peak resident size of
// the process grows by far less than the file's size.
TEST_F(VerifyTest, LargeFileIsReadInBlocks) {
  constexpr off_t kSize = 50 * 1024 * 1024;
  const std::string path = Root() + "/large.exe";
  {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, kSize), 0);
    const std::string block = testing::RandomName(4096);
    for (off_t offset = 0; offset < kSize; offset += 5 * 1024 * 1024) {
      ASSERT_EQ(::pwrite(fd, block.data(), block.size(), offset), ssize_t(block.size()));
    }
    ::close(fd);
  }
  struct rusage before;
  ::getrusage(RUSAGE_SELF, &before);
  ASSERT_TRUE(SignFile(path, path, Identity(TestPublisher())));
  EXPECT_EQ(VerifyFileTrust(path), ERROR_SUCCESS);
  struct rusage after;
  ::getrusage(RUSAGE_SELF, &after);
  EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 16 * 1024) << "KB of peak resident growth";

  // A byte deep inside a hole of the file changes the answer: every byte is digested.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::pwrite(fd, "\x01", 1, 42 * 1024 * 1024 + 17), 1);
  ::close(fd);
  EXPECT_EQ(VerifyFileTrust(path), TRUST_E_BAD_DIGEST);
}

}  // namespace
}  // namespace platform
