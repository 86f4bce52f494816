/*
 * Decides whether a signed file or a signed byte buffer is trusted, answering the Windows codes
 * the header lists. The public entry points locate the detached CMS signature and serve the
 * content through a BIO. VerifySignatureOf then checks the content digest, refuses a disallowed
 * signer, builds the chain against a TrustStore and checks code-signing usage, in that order, and
 * the first failing step gives the answer. A TrustStore is loaded afresh from the trust directory
 * on every call, so calls share no state.
 */
#include <openssl/x509v3.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/clock/clock.h"
#include "platform/paths/paths.h"
#include "platform/trust/openssl_objects.h"
#include "platform/trust/signed_file_io.h"
#include "platform/trust/trust.h"
#include "platform/win_codes.h"

namespace platform {
namespace {

using namespace trust_detail;

// Every certificate of the *.pem and *.crt files directly in `directory` (none when it does not
// exist). Files that hold no readable certificate add nothing.
UniqueCertificates LoadCertificateFiles(const std::string& directory) {
  UniqueCertificates all(sk_X509_new_null());
  std::error_code error;
  // The error_code overloads never throw: a missing directory or a failure while listing just ends
  // the walk and keeps what was gathered so far.
  for (std::filesystem::directory_iterator entry(directory, error), end; !error && entry != end;
       entry.increment(error)) {
    const std::string extension = ToLowerAscii(entry->path().extension().string());
    // The extension match ignores case, so ".PEM" counts. is_regular_file follows symbolic links.
    // Sub-folders such as "disallowed" are skipped, which keeps refused certificates out of the
    // anchors.
    if ((extension != ".pem" && extension != ".crt") || !entry->is_regular_file(error)) continue;
    std::ifstream file(entry->path(), std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    UniqueCertificates found = ReadCertificates(text.str());
    // Each shifted certificate's ownership passes to `all`, and one whose push fails is freed
    // here. When `all` could not be allocated, the loop never runs and a null stack is returned.
    while (all && sk_X509_num(found.get()) > 0) {
      X509* certificate = sk_X509_shift(found.get());
      if (!sk_X509_push(all.get(), certificate)) X509_free(certificate);
    }
  }
  return all;
}

// The certificates of one trust directory: the anchors in its own files and the refused
// signers in its "disallowed" sub-folder.
class TrustStore {
 public:
  // The store takes its own reference to each anchor it is given, so the temporary `anchors` stack
  // can be freed when the constructor ends.
  explicit TrustStore(const std::string& directory)
      : m_anchors(X509_STORE_new()), m_disallowed(LoadCertificateFiles(directory + "/disallowed")) {
    UniqueCertificates anchors = LoadCertificateFiles(directory);
    for (int i = 0; m_anchors && anchors && i < sk_X509_num(anchors.get()); ++i) {
      X509_STORE_add_cert(m_anchors.get(), sk_X509_value(anchors.get(), i));
    }
  }

  X509_STORE* Anchors() const { return m_anchors.get(); }

  // X509_cmp compares whole encoded certificates, so a match means the very same certificate, not
  // just the same subject or key. An empty or absent disallowed folder refuses nothing.
  bool IsDisallowed(X509* certificate) const {
    for (int i = 0; m_disallowed && i < sk_X509_num(m_disallowed.get()); ++i) {
      if (X509_cmp(sk_X509_value(m_disallowed.get(), i), certificate) == 0) return true;
    }
    return false;
  }

 private:
  UniqueStore m_anchors;
  UniqueCertificates m_disallowed;
};

// For example, an intermediate without the certificate-authority constraint gives
// X509_V_ERR_INVALID_CA and so TRUST_E_BASIC_CONSTRAINTS. A self-signed signer absent from the
// trust directory gives X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT and so CERT_E_UNTRUSTEDROOT.
int32_t ChainResult(int verifyError) {
  switch (verifyError) {
    case X509_V_ERR_CERT_HAS_EXPIRED:
    case X509_V_ERR_CERT_NOT_YET_VALID:
      return CERT_E_EXPIRED;
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
    case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
    case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
    case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
      return CERT_E_UNTRUSTEDROOT;
    case X509_V_ERR_INVALID_CA:
    case X509_V_ERR_PATH_LENGTH_EXCEEDED:
      return TRUST_E_BASIC_CONSTRAINTS;
    case X509_V_ERR_INVALID_PURPOSE:
      return CERT_E_WRONG_USAGE;
    default:
      return CERT_E_CHAINING;
  }
}

// Builds the signer's chain from the certificates carried in the signature up to any
// certificate of the trust directory, checking validity periods against the suite's clock.
int32_t VerifyChain(X509* signer, CMS_ContentInfo* cms, const TrustStore& store) {
  // The carried certificates serve only as untrusted intermediates, never as anchors.
  UniqueCertificates carried(CMS_get1_certs(cms));
  UniqueStoreContext context(X509_STORE_CTX_new());
  if (!context || !store.Anchors() ||
      X509_STORE_CTX_init(context.get(), store.Anchors(), signer, carried.get()) != 1) {
    // A failed allocation or context set-up is reported as out of memory, not as a chain fault.
    return ERROR_NOT_ENOUGH_MEMORY;
  }
  X509_VERIFY_PARAM* parameters = X509_STORE_CTX_get0_param(context.get());
  // PARTIAL_CHAIN lets any certificate of the store end the chain, not only a self-signed root.
  // This is what lets an intermediate or the publisher's own certificate act as an anchor.
  X509_VERIFY_PARAM_set_flags(parameters, X509_V_FLAG_PARTIAL_CHAIN);
  // An explicit time makes every validity period be checked against the suite's clock instead of
  // the system time.
  X509_VERIFY_PARAM_set_time(parameters, NowUnixSeconds());
  if (X509_verify_cert(context.get()) == 1) return ERROR_SUCCESS;
  return ChainResult(X509_STORE_CTX_get_error(context.get()));
}

// The signer certificate must name code signing among its extended key usages, and allow
// digital signatures when it restricts its key usage at all.
int32_t CheckCodeSigningUsage(X509* signer) {
  // A certificate with no extended key usage extension is refused. A missing key usage extension,
  // by contrast, places no limit.
  const uint32_t extensions = X509_get_extension_flags(signer);
  if (!(extensions & EXFLAG_XKUSAGE) || !(X509_get_extended_key_usage(signer) & XKU_CODE_SIGN)) {
    return CERT_E_WRONG_USAGE;
  }
  if ((extensions & EXFLAG_KUSAGE) && !(X509_get_key_usage(signer) & KU_DIGITAL_SIGNATURE)) {
    return CERT_E_WRONG_USAGE;
  }
  return ERROR_SUCCESS;
}

int32_t VerifySignatureOf(BIO* content, std::span<const uint8_t> signature,
                          const std::string& trustDirectory) {
  // A signature block that does not decode counts as damaged and answers the same code as a
  // changed content byte.
  UniqueCms cms = DecodeSignature(signature);
  if (!cms) return TRUST_E_BAD_DIGEST;
  // The digest of the content and the signature over it come first; the signer's certificate
  // is judged afterwards, so that each fault of it answers its own code.
  if (CMS_verify(cms.get(), nullptr, nullptr, content, nullptr,
                 CMS_BINARY | CMS_NO_SIGNER_CERT_VERIFY) != 1) {
    // This is also reached when the signer's certificate is not among the carried ones, since no
    // other certificates are passed in. CMS_BINARY digests the content bytes exactly as read.
    return TRUST_E_BAD_DIGEST;
  }
  // The certificate whose key the signature was just verified with.
  X509* signer = nullptr;
  // Only the first signer of the signature is judged.
  CMS_SignerInfo_get0_algs(sk_CMS_SignerInfo_value(CMS_get0_SignerInfos(cms.get()), 0), nullptr,
                           &signer, nullptr, nullptr);
  if (!signer) return TRUST_E_BAD_DIGEST;

  // The store is read from disk here on every call, so a change to the trust directory takes
  // effect at the next verification.
  const TrustStore store(trustDirectory);
  // The disallowed check runs before the chain, so a refused signer answers
  // TRUST_E_SUBJECT_NOT_TRUSTED even when its chain would fail too. Usage is judged last, and only
  // for a signer whose chain holds.
  if (store.IsDisallowed(signer)) return TRUST_E_SUBJECT_NOT_TRUSTED;
  if (const int32_t chain = VerifyChain(signer, cms.get(), store); chain != ERROR_SUCCESS) {
    return chain;
  }
  return CheckCodeSigningUsage(signer);
}

}  // namespace

int32_t VerifyFileTrust(const std::string& path) { return VerifyFileTrust(path, TrustDirectory()); }

int32_t VerifyFileTrust(const std::string& path, const std::string& trustDirectory) {
  const OpenSslErrorScope errorScope;
  Result<SignedFileReader> reader = SignedFileReader::Open(path);
  // Open's own failure code, such as ERROR_FILE_NOT_FOUND or ERROR_ACCESS_DENIED, is returned
  // unchanged.
  if (!reader) return reader.code();
  if (!reader->IsSigned()) return TRUST_E_NOSIGNATURE;
  Result<std::vector<uint8_t>> signature = reader->ReadSignature();
  if (!signature) return signature.code();
  ContentRange range = reader->Content();
  UniqueBio content = NewContentBio(&range);
  if (!content) return ERROR_NOT_ENOUGH_MEMORY;
  const int32_t result = VerifySignatureOf(content.get(), *signature, trustDirectory);
  // A read error ends the content early and so fails the digest; say what really happened.
  return range.failed ? ERROR_READ_FAULT : result;
}

int32_t VerifySignedBytes(std::span<const uint8_t> file, const std::string& trustDirectory) {
  const OpenSslErrorScope errorScope;
  // Any layout other than a fully signed one, including a trailer that locates no signature,
  // answers TRUST_E_NOSIGNATURE.
  const SignatureLocation location = LocateSignature(file, file.size());
  if (location.kind != SignatureLocation::Kind::kSigned) return TRUST_E_NOSIGNATURE;
  const size_t contentLength = static_cast<size_t>(location.contentLength);
  ContentRange range{-1, file.data(), 0, contentLength};
  UniqueBio content = NewContentBio(&range);
  if (!content) return ERROR_NOT_ENOUGH_MEMORY;
  // The signature is passed as a view into the caller's bytes, not as a copy.
  return VerifySignatureOf(content.get(), file.subspan(contentLength, location.signatureLength),
                           trustDirectory);
}

int32_t WinVerifyTrust(TrustAction action, const TrustSubject& subject) {
  // The action is checked before the subject type, so a call wrong in both answers
  // TRUST_E_ACTION_UNKNOWN.
  if (action != TrustAction::WIN_SPUB_ACTION_PUBLISHED_SOFTWARE) return TRUST_E_ACTION_UNKNOWN;
  if (subject.type != TrustSubjectType::WIN_TRUST_SUBJTYPE_PE_IMAGE) {
    return TRUST_E_SUBJECT_FORM_UNKNOWN;
  }
  return VerifyFileTrust(subject.path);
}

const char* TrustResultName(int32_t code) {
  // Also names ERROR_PATH_NOT_FOUND, ERROR_INVALID_NAME and ERROR_NOT_ENOUGH_MEMORY. Any code not
  // listed here gets an empty string, never null.
  switch (code) {
    case ERROR_SUCCESS:
      return "ERROR_SUCCESS";
    case ERROR_FILE_NOT_FOUND:
      return "ERROR_FILE_NOT_FOUND";
    case ERROR_PATH_NOT_FOUND:
      return "ERROR_PATH_NOT_FOUND";
    case ERROR_ACCESS_DENIED:
      return "ERROR_ACCESS_DENIED";
    case ERROR_NOT_ENOUGH_MEMORY:
      return "ERROR_NOT_ENOUGH_MEMORY";
    case ERROR_READ_FAULT:
      return "ERROR_READ_FAULT";
    case ERROR_INVALID_NAME:
      return "ERROR_INVALID_NAME";
    case TRUST_E_ACTION_UNKNOWN:
      return "TRUST_E_ACTION_UNKNOWN";
    case TRUST_E_SUBJECT_FORM_UNKNOWN:
      return "TRUST_E_SUBJECT_FORM_UNKNOWN";
    case TRUST_E_SUBJECT_NOT_TRUSTED:
      return "TRUST_E_SUBJECT_NOT_TRUSTED";
    case TRUST_E_NOSIGNATURE:
      return "TRUST_E_NOSIGNATURE";
    case CERT_E_EXPIRED:
      return "CERT_E_EXPIRED";
    case CERT_E_UNTRUSTEDROOT:
      return "CERT_E_UNTRUSTEDROOT";
    case CERT_E_CHAINING:
      return "CERT_E_CHAINING";
    case CERT_E_WRONG_USAGE:
      return "CERT_E_WRONG_USAGE";
    case TRUST_E_BAD_DIGEST:
      return "TRUST_E_BAD_DIGEST";
    case TRUST_E_BASIC_CONSTRAINTS:
      return "TRUST_E_BASIC_CONSTRAINTS";
    default:
      return "";
  }
}

}  // namespace platform
