// Signing, re-signing, stripping and reading signatures of real files.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "platform/trust/signed_file_format.h"
#include "platform/trust/tests/trust_fixture.h"
#include "platform/win_codes.h"

namespace platform {
namespace {

using SignTest = testing::TrustTest;
using testing::ReadFile;

mode_t ModeOf(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

TEST_F(SignTest, SigningInPlaceKeepsContentAndMode) {
  const std::string content = "#!/bin/true\n" + testing::RandomName(100);
  WriteRootFile("setup.exe", content);
  const std::string path = Root() + "/setup.exe";
  ASSERT_EQ(::chmod(path.c_str(), 0751), 0);

  ASSERT_TRUE(SignFile(path, path, Identity(TestPublisher())));
  const std::string signedBytes = ReadFile(path);
  EXPECT_EQ(signedBytes.substr(0, content.size()), content);
  EXPECT_EQ(signedBytes.substr(signedBytes.size() - kSignatureMagic.size()), kSignatureMagic);
  EXPECT_EQ(ModeOf(path), 0751u);
  EXPECT_EQ(VerifyFileTrust(path), ERROR_SUCCESS);
  // No temporary file is left beside it.
  for (const auto& entry : std::filesystem::directory_iterator(Root())) {
    EXPECT_EQ(entry.path().filename().string().rfind(".signing-", 0), std::string::npos)
        << entry.path();
  }
}

TEST_F(SignTest, SigningASignedFileReplacesItsSignature) {
  const CertificateAndKey intermediate = Issue(Authority("Intermediate"), &TestRoot());
  const CertificateAndKey second = Issue(Publisher("Second Publisher"), &intermediate);
  const std::string first = WriteSigned("tool.exe", "payload", Identity(TestPublisher()));
  const std::string resigned = Root() + "/tool-resigned.exe";

  ASSERT_TRUE(SignFile(first, resigned, Identity(second, intermediate.certificatePem)));
  Result<SignatureInfo> info = ReadSignatureInfo(resigned);
  ASSERT_TRUE(info) << info.error().Text();
  EXPECT_EQ(info->contentLength, 7u);
  EXPECT_EQ(info->signerSubject, "CN=Second Publisher,O=Freshline test");
  EXPECT_EQ(info->signerIssuer, "CN=Intermediate,O=Freshline test");
  EXPECT_EQ(info->certificateCount, 2);
  EXPECT_EQ(info->signatureLength + info->contentLength + kSignatureTrailerSize,
            ReadFile(resigned).size());
  EXPECT_EQ(VerifyFileTrust(resigned), ERROR_SUCCESS);
  EXPECT_EQ(VerifyFileTrust(first), ERROR_SUCCESS) << "the input stays as it was";
}

TEST_F(SignTest, StripGivesBackTheOriginalBytes) {
  const std::string content = std::string("binary\0\xff\r\n", 11) + testing::RandomName(5000);
  const std::string path = WriteSigned("data.bin", content, Identity(TestPublisher()));
  const std::string stripped = Root() + "/stripped.bin";
  ASSERT_TRUE(StripSignature(path, stripped));
  EXPECT_EQ(ReadFile(stripped), content);
  EXPECT_EQ(VerifyFileTrust(stripped), TRUST_E_NOSIGNATURE);

  ASSERT_TRUE(StripSignature(path, path));
  EXPECT_EQ(ReadFile(path), content);
  const Status again = StripSignature(path, stripped);
  EXPECT_EQ(again.code(), TRUST_E_NOSIGNATURE);
}

TEST_F(SignTest, UnsignedAndDamagedFilesHaveNoSignatureInfo) {
  WriteRootFile("plain.exe", "plain");
  EXPECT_EQ(ReadSignatureInfo(Root() + "/plain.exe").code(), TRUST_E_NOSIGNATURE);
  WriteRootFile("garbage.exe", "content" + std::string(20, 'g') + MakeSignatureTrailer(20));
  EXPECT_EQ(ReadSignatureInfo(Root() + "/garbage.exe").code(), TRUST_E_BAD_DIGEST);
  EXPECT_EQ(ReadSignatureInfo(Root() + "/missing.exe").code(), ERROR_FILE_NOT_FOUND);
}

TEST_F(SignTest, BadIdentitiesFailAndLeaveTheFileAlone) {
  const CertificateAndKey other = Issue(Publisher("Other"), &TestRoot());
  struct Case {
    const char* what;
    SigningIdentity identity;
  };
  const std::vector<Case> cases = {
      {"key of another certificate", {TestPublisher().certificatePem, other.privateKeyPem, ""}},
      {"no certificate", {"", TestPublisher().privateKeyPem, ""}},
      {"no key", {TestPublisher().certificatePem, "", ""}},
      {"key where the certificate belongs",
       {TestPublisher().privateKeyPem, TestPublisher().privateKeyPem, ""}},
      {"encrypted key",
       {TestPublisher().certificatePem,
        "-----BEGIN ENCRYPTED PRIVATE KEY-----\nMAA=\n-----END ENCRYPTED PRIVATE KEY-----\n", ""}},
  };
  WriteRootFile("keep.exe", "unchanged");
  const std::string path = Root() + "/keep.exe";
  for (const Case& item : cases) {
    const Status result = SignFile(path, path, item.identity);
    ASSERT_FALSE(result.ok()) << item.what;
    EXPECT_EQ(result.code(), E_INVALIDARG) << item.what << ": " << result.error().Text();
    EXPECT_EQ(ReadFile(path), "unchanged") << item.what;
  }
  const Status missing =
      SignFile(Root() + "/missing.exe", Root() + "/out.exe", Identity(TestPublisher()));
  EXPECT_EQ(missing.code(), ERROR_FILE_NOT_FOUND);
  EXPECT_FALSE(std::filesystem::exists(Root() + "/out.exe"));
}

TEST_F(SignTest, TestPublisherFilesSignVerifiableFiles) {
  const std::string directory = Root() + "/publisher";
  ASSERT_TRUE(MakeTestPublisher(directory));
  EXPECT_EQ(ModeOf(directory + "/" + kTestPublisherKeyFile), 0600u);
  const SigningIdentity identity{ReadFile(directory + "/" + kTestPublisherFile),
                                 ReadFile(directory + "/" + kTestPublisherKeyFile), ""};
  const std::string path = WriteSigned("sample.exe", "sample", identity);
  EXPECT_EQ(VerifyFileTrust(path), CERT_E_UNTRUSTEDROOT);
  WriteRootFile("trust/test-root.pem", ReadFile(directory + "/" + kTestRootFile));
  EXPECT_EQ(VerifyFileTrust(path), ERROR_SUCCESS);
  Result<SignatureInfo> info = ReadSignatureInfo(path);
  ASSERT_TRUE(info);
  EXPECT_EQ(info->signerSubject, "CN=Freshline Test Publisher,O=Freshline test");
  EXPECT_EQ(info->signerIssuer, "CN=Freshline Test Root,O=Freshline test");
}

}  // namespace
}  // namespace platform
