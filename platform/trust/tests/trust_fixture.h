// TrustTest: a fresh host root whose trust directory holds a new test root certificate, a
// code-signing publisher issued by it, and helpers to issue more certificates and to write
// signed files. Every key is made at run time.
#pragma once

#include <fstream>
#include <sstream>
#include <string>

#include "platform/clock/clock.h"
#include "platform/testing/host_root_fixture.h"
#include "platform/trust/certificate_issuer.h"
#include "platform/trust/trust.h"

namespace platform::testing {

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

inline void ReplaceFile(const std::string& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
  ASSERT_TRUE(out.good()) << path;
}

class TrustTest : public HostRootTest {
 protected:
  void SetUp() override {
    HostRootTest::SetUp();
    m_root = Issue(Authority("Test Root"), nullptr);
    m_publisher = Issue(Publisher("Test Publisher"), &m_root);
    WriteRootFile("trust/root.pem", m_root.certificatePem);
  }

  // A profile valid from a day ago for a year, by the suite's clock.
  static CertificateProfile Publisher(const std::string& name) {
    CertificateProfile profile;
    profile.commonName = name;
    profile.notBefore = NowUnixSeconds() - 24 * 3600;
    profile.notAfter = NowUnixSeconds() + 365 * 24 * 3600;
    return profile;
  }
  static CertificateProfile Authority(const std::string& name) {
    CertificateProfile profile = Publisher(name);
    profile.certificateAuthority = true;
    return profile;
  }

  CertificateAndKey Issue(const CertificateProfile& profile, const CertificateAndKey* issuer) {
    Result<CertificateAndKey> issued = IssueCertificate(profile, issuer);
    EXPECT_TRUE(issued) << issued.error().Text();
    return issued ? *issued : CertificateAndKey{};
  }

  static SigningIdentity Identity(const CertificateAndKey& signer, std::string chainPem = "") {
    return SigningIdentity{signer.certificatePem, signer.privateKeyPem, std::move(chainPem)};
  }

  // Writes `content` under the root and signs it in place; answers the host path.
  std::string WriteSigned(const std::string& relative, const std::string& content,
                          const SigningIdentity& identity) {
    WriteRootFile(relative, content);
    const std::string path = Root() + "/" + relative;
    const Status signedFile = SignFile(path, path, identity);
    EXPECT_TRUE(signedFile) << signedFile.error().Text();
    return path;
  }

  const CertificateAndKey& TestRoot() const { return m_root; }
  const CertificateAndKey& TestPublisher() const { return m_publisher; }

 private:
  CertificateAndKey m_root;
  CertificateAndKey m_publisher;
};

}  // namespace platform::testing
