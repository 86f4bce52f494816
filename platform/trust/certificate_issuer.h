// Certificates for test publishers: a root certificate authority, intermediates and
// code-signing certificates, each with a fresh P-256 key. Used by `freshsign
// make-test-publisher` (the reference site's sample catalog is signed with one at build
// time) and by tests; keys are made on demand and never stored in the source tree.
// All functions are thread-safe.
#pragma once

#include <ctime>
#include <string>

#include "platform/result.h"

namespace platform {

struct CertificateProfile {
  std::string commonName;
  std::string organization = "Freshline test";
  // A certificate authority (basic constraints CA, may sign certificates) or an end-entity
  // certificate (digital signature key usage).
  bool certificateAuthority = false;
  // End-entity certificates only: the code-signing extended key usage.
  bool codeSigning = true;
  std::time_t notBefore = 0;
  std::time_t notAfter = 0;
};

struct CertificateAndKey {
  std::string certificatePem;
  std::string privateKeyPem;
};

// Issues a certificate with a new key, signed by `issuer`, or self-signed when `issuer` is
// null. Fails with E_INVALIDARG for an unreadable issuer or an empty name.
Result<CertificateAndKey> IssueCertificate(const CertificateProfile& profile,
                                           const CertificateAndKey* issuer);

// The files MakeTestPublisher writes into its directory.
inline constexpr const char* kTestRootFile = "root.pem";            // install into trust/
inline constexpr const char* kTestPublisherFile = "publisher.pem";  // the signer's certificate
inline constexpr const char* kTestPublisherKeyFile = "publisher.key";

// Creates `directory` if needed and writes a new test root and a code-signing publisher
// certificate issued by it, with the publisher's key (mode 0600). The root's key is dropped:
// nothing else can be issued under that root. Both are valid from 2000-01-01, so tests that
// set FRESHLINE_NOW to a past date still verify, until ten years from now.
Status MakeTestPublisher(const std::string& directory);

}  // namespace platform
