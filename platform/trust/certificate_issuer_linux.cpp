/*
 * Builds X.509 v3 certificates with new P-256 keys through OpenSSL and writes a test root and
 * publisher to disk. IssueCertificate reads the issuer's PEM, then sets serial, validity, key,
 * subject, issuer name and extensions. It signs with SHA-256 and renders certificate and key back
 * to PEM through PemText. MakeTestPublisher calls it twice, the second time with the first result
 * as issuer, and writes three files through ReplacementFile.
 */
#include <openssl/bn.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509v3.h>

#include <tuple>

#include "platform/clock/clock.h"
#include "platform/paths/paths.h"
#include "platform/trust/certificate_issuer.h"
#include "platform/trust/openssl_objects.h"
#include "platform/trust/signed_file_io.h"
#include "platform/win_codes.h"

namespace platform {
namespace {

using namespace trust_detail;

constexpr std::time_t kTestValidFrom = 946684800;  // 2000-01-01 00:00:00 UTC
// Counts 366-day years, so this is 3660 days, a little more than ten calendar years.
constexpr std::time_t kTenYears = 10 * 366 * 24 * 3600;

// What a PEM writer of OpenSSL puts into a memory BIO, as text.
template <typename Writer>
std::string PemText(Writer write) {
  UniqueBio bio(BIO_new(BIO_s_mem()));
  // An empty result means failure, and IssueCertificate rejects empty PEM text.
  if (!bio || write(bio.get()) != 1) return "";
  char* text = nullptr;
  const long length = BIO_get_mem_data(bio.get(), &text);
  // The BIO owns the data pointer, so the text is copied before the BIO is freed.
  return length > 0 ? std::string(text, static_cast<size_t>(length)) : std::string();
}

bool AddExtension(X509* certificate, X509* issuer, int nid, const char* value) {
  X509V3_CTX context;
  // The context names both issuer and subject so that values such as "keyid" and "hash" can read
  // the issuer's key identifier or the subject's public key.
  X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
  X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
  if (!extension) return false;
  // X509_add_ext adds a copy, so the extension is freed whether or not it was added.
  const bool added = X509_add_ext(certificate, extension, -1) == 1;
  X509_EXTENSION_free(extension);
  return added;
}

bool SetRandomSerial(X509* certificate) {
  unsigned char bytes[16];
  if (RAND_bytes(bytes, sizeof bytes) != 1) return false;
  // Clearing the top bit keeps the DER integer positive, so the serial has at most 127 random
  // bits.
  bytes[0] &= 0x7F;  // a positive number
  std::unique_ptr<BIGNUM, OpenSslFree<BN_free>> serial(BN_bin2bn(bytes, sizeof bytes, nullptr));
  return serial && BN_to_ASN1_INTEGER(serial.get(), X509_get_serialNumber(certificate));
}

bool SetSubject(X509* certificate, const CertificateProfile& profile) {
  X509_NAME* name = X509_get_subject_name(certificate);
  const auto add = [name](const char* field, const std::string& value) {
    // An empty field is left out rather than added. IssueCertificate already refuses an empty
    // commonName.
    return value.empty() ||
           X509_NAME_add_entry_by_txt(name, field, MBSTRING_UTF8,
                                      reinterpret_cast<const unsigned char*>(value.c_str()), -1, -1,
                                      0) == 1;
  };
  return add("O", profile.organization) && add("CN", profile.commonName);
}

bool AddProfileExtensions(X509* certificate, X509* issuer, const CertificateProfile& profile) {
  const bool authority = profile.certificateAuthority;
  // The subject key identifier is added before the authority key identifier. For a self-signed
  // certificate the issuer is the certificate itself, so "keyid" copies the identifier added just
  // before.
  if (!AddExtension(certificate, issuer, NID_basic_constraints,
                    authority ? "critical,CA:TRUE" : "critical,CA:FALSE") ||
      !AddExtension(certificate, issuer, NID_key_usage,
                    authority ? "critical,keyCertSign,cRLSign" : "critical,digitalSignature") ||
      !AddExtension(certificate, issuer, NID_subject_key_identifier, "hash") ||
      !AddExtension(certificate, issuer, NID_authority_key_identifier, "keyid")) {
    return false;
  }
  // Authorities, and end-entity certificates without codeSigning, get no extended key usage.
  return authority || !profile.codeSigning ||
         AddExtension(certificate, issuer, NID_ext_key_usage, "codeSigning");
}

Status WriteFile(const std::string& path, const std::string& text, mode_t mode) {
  Result<ReplacementFile> file = ReplacementFile::Create(path, mode);
  if (!file) return file.error();
  // A failed write returns before Commit.
  if (Status written = file->Write(text.data(), text.size()); !written) return written;
  return file->Commit();
}

}  // namespace

Result<CertificateAndKey> IssueCertificate(const CertificateProfile& profile,
                                           const CertificateAndKey* issuer) {
  const OpenSslErrorScope errorScope;
  if (profile.commonName.empty()) return MakeError(E_INVALIDARG, "a certificate needs a name");
  UniqueCertificate issuerCertificate;
  UniqueKey issuerKey;
  if (issuer) {
    UniqueCertificates certificates = ReadCertificates(issuer->certificatePem);
    issuerKey = ReadPrivateKey(issuer->privateKeyPem);
    if (sk_X509_num(certificates.get()) < 1 || !issuerKey) {
      return MakeError(E_INVALIDARG, "the issuer's certificate or key cannot be read");
    }
    // Only the first certificate of the issuer's PEM is used. Shifting it off the stack moves its
    // ownership, and the rest is freed with the stack.
    issuerCertificate.reset(sk_X509_shift(certificates.get()));
  }

  UniqueKey key(EVP_EC_gen("P-256"));
  UniqueCertificate certificate(X509_new());
  if (!key || !certificate)
    return MakeError(E_OUTOFMEMORY, "cannot make a key: " + TakeOpenSslError());
  X509* made = certificate.get();
  // Without an issuer the certificate names itself as issuer and is signed with its own new key.
  X509* signer = issuerCertificate ? issuerCertificate.get() : made;
  // The && chain stops at the first failure. SetSubject runs before X509_set_issuer_name, so a
  // self-signed certificate copies its own finished subject as its issuer name.
  const bool built = X509_set_version(made, X509_VERSION_3) == 1 && SetRandomSerial(made) &&
                     ASN1_TIME_set(X509_getm_notBefore(made), profile.notBefore) &&
                     ASN1_TIME_set(X509_getm_notAfter(made), profile.notAfter) &&
                     X509_set_pubkey(made, key.get()) == 1 && SetSubject(made, profile) &&
                     X509_set_issuer_name(made, X509_get_subject_name(signer)) == 1 &&
                     AddProfileExtensions(made, signer, profile) &&
                     X509_sign(made, issuerKey ? issuerKey.get() : key.get(), EVP_sha256()) > 0;
  if (!built) return MakeError(E_FAIL, "cannot issue the certificate: " + TakeOpenSslError());

  CertificateAndKey issued;
  issued.certificatePem = PemText([made](BIO* bio) { return PEM_write_bio_X509(bio, made); });
  issued.privateKeyPem = PemText([&key](BIO* bio) {
    return PEM_write_bio_PrivateKey(bio, key.get(), nullptr, nullptr, 0, nullptr, nullptr);
  });
  if (issued.certificatePem.empty() || issued.privateKeyPem.empty()) {
    return MakeError(E_FAIL, "cannot write the certificate: " + TakeOpenSslError());
  }
  return issued;
}

Status MakeTestPublisher(const std::string& directory) {
  const std::string hostDirectory = ResolvePath(directory);
  if (!EnsureDirectory(hostDirectory)) {
    return MakeError(ERROR_PATH_NOT_FOUND, "cannot create the directory " + hostDirectory);
  }
  CertificateProfile profile;
  profile.notBefore = kTestValidFrom;
  // The profile is reused, so root and publisher share this validity.
  profile.notAfter = NowUnixSeconds() + kTenYears;
  profile.commonName = "Freshline Test Root";
  profile.certificateAuthority = true;
  Result<CertificateAndKey> root = IssueCertificate(profile, nullptr);
  if (!root) return root.error();
  // The root's key is only in memory and is dropped when this function returns.
  profile.commonName = "Freshline Test Publisher";
  profile.certificateAuthority = false;
  profile.codeSigning = true;
  Result<CertificateAndKey> publisher = IssueCertificate(profile, &*root);
  if (!publisher) return publisher.error();

  // The first failed write ends the loop, and files already written stay.
  for (const auto& [name, text, mode] :
       {std::tuple{kTestRootFile, root->certificatePem, 0644},
        std::tuple{kTestPublisherFile, publisher->certificatePem, 0644},
        std::tuple{kTestPublisherKeyFile, publisher->privateKeyPem, 0600}}) {
    if (Status written = WriteFile(hostDirectory + "/" + name, text, mode); !written) {
      return written;
    }
  }
  return Ok{};
}

}  // namespace platform
