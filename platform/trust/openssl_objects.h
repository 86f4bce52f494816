// Inside the trust facility: OpenSSL objects with owners, and the readers of certificates,
// keys and signature blocks that verification, signing and issuing share. Thread-safe.
#pragma once

#include <openssl/bio.h>
#include <openssl/cms.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace platform::trust_detail {

template <auto Free>
struct OpenSslFree {
  template <typename T>
  void operator()(T* object) const {
    Free(object);
  }
};
struct CertificateStackFree {
  void operator()(STACK_OF(X509) * stack) const { sk_X509_pop_free(stack, X509_free); }
};

using UniqueBio = std::unique_ptr<BIO, OpenSslFree<BIO_free_all>>;
using UniqueCms = std::unique_ptr<CMS_ContentInfo, OpenSslFree<CMS_ContentInfo_free>>;
using UniqueCertificate = std::unique_ptr<X509, OpenSslFree<X509_free>>;
using UniqueCertificates = std::unique_ptr<STACK_OF(X509), CertificateStackFree>;
using UniqueKey = std::unique_ptr<EVP_PKEY, OpenSslFree<EVP_PKEY_free>>;
using UniqueStore = std::unique_ptr<X509_STORE, OpenSslFree<X509_STORE_free>>;
using UniqueStoreContext = std::unique_ptr<X509_STORE_CTX, OpenSslFree<X509_STORE_CTX_free>>;

// The oldest queued OpenSSL error as text ("" when none), and the thread's queue emptied.
std::string TakeOpenSslError();

// Empties the thread's OpenSSL error queue when the scope ends, so that no operation leaves
// errors behind for the next one to misread.
class OpenSslErrorScope {
 public:
  OpenSslErrorScope() = default;
  OpenSslErrorScope(const OpenSslErrorScope&) = delete;
  OpenSslErrorScope& operator=(const OpenSslErrorScope&) = delete;
  ~OpenSslErrorScope();
};

// Bytes [position, end) of the content to digest: of an open file, read with pread so that
// several readers may share the descriptor, or of `bytes` in memory when that is set. `failed`
// records a read error, which the BIO reports to OpenSSL as an end.
struct ContentRange {
  int fd = -1;
  const uint8_t* bytes = nullptr;
  uint64_t position = 0;
  uint64_t end = 0;
  bool failed = false;
};
// A read-only BIO over `range`, which must outlive it. Verification reads content through it
// rather than through OpenSSL's memory BIO, whose special handling in CMS_verify loses a BIO
// when the signature names a digest it does not know.
UniqueBio NewContentBio(ContentRange* range);

// Every certificate of a PEM text, in order; other PEM blocks are skipped. Never null.
UniqueCertificates ReadCertificates(std::string_view pem);
// The first private key of a PEM text; null when there is none or it is encrypted (nothing
// ever prompts for a passphrase).
UniqueKey ReadPrivateKey(std::string_view pem);

// A signature block decoded: a DER SignedData without embedded content and with exactly one
// signer, the whole block and nothing after it. Null for anything else.
UniqueCms DecodeSignature(std::span<const uint8_t> der);
// The certificate carried in `cms` that its signer names, owned by `cms`; null when absent.
// Before verification this is only what the signature claims.
X509* FindSignerCertificate(CMS_ContentInfo* cms);

// A distinguished name as RFC 2253 text, control and non-ASCII bytes escaped.
std::string NameText(const X509_NAME* name);

}  // namespace platform::trust_detail
