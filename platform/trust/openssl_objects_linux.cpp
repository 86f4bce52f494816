/*
 * Gives OpenSSL read-only input: a custom BIO method over a ContentRange in memory or in a file
 * read with pread, and memory BIOs over PEM text. On top of these it reads certificates and keys
 * from PEM and decodes a detached single-signer CMS signature. It also finds the certificate that
 * the signer names and turns OpenSSL errors and names into text. The BIO_METHOD is built once and
 * shared, and each content BIO only points at a ContentRange that its caller keeps alive.
 */
#include <openssl/err.h>
#include <openssl/pem.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

#include "platform/trust/openssl_objects.h"

namespace platform::trust_detail {
namespace {

int ReadContent(BIO* bio, char* out, int size) {
  auto* range = static_cast<ContentRange*>(BIO_get_data(bio));
  // Returns 0, which means end, when size is not positive or the range is used up.
  if (size <= 0 || range->position >= range->end) return 0;
  // wanted never exceeds size, which is an int, so the casts back to int below are exact.
  const size_t wanted = static_cast<size_t>(
      std::min<uint64_t>(static_cast<uint64_t>(size), range->end - range->position));
  if (range->bytes) {
    std::memcpy(out, range->bytes + range->position, wanted);
    range->position += wanted;
    return static_cast<int>(wanted);
  }
  ssize_t got;
  do {
    // A read interrupted by a signal is retried. pread leaves the shared file offset untouched.
    got = ::pread(range->fd, out, wanted, static_cast<off_t>(range->position));
  } while (got < 0 && errno == EINTR);
  if (got < 0) {
    range->failed = true;
    return -1;
  }
  // A file cut short meanwhile simply ends early: its digest no longer matches.
  range->position += static_cast<uint64_t>(got);
  return static_cast<int>(got);
}

// Only EOF and FLUSH are answered. Every other command gets 0.
long ControlContent(BIO* bio, int command, long, void*) {
  const auto* range = static_cast<const ContentRange*>(BIO_get_data(bio));
  switch (command) {
    case BIO_CTRL_EOF:
      return range->position >= range->end ? 1 : 0;
    case BIO_CTRL_FLUSH:
      return 1;
    default:
      return 0;
  }
}

int CreateContent(BIO* bio) {
  BIO_set_init(bio, 1);
  return 1;
}

const BIO_METHOD* ContentMethod() {
  // Made once, on first use, and never changed afterwards: every thread may share it.
  static const std::unique_ptr<BIO_METHOD, OpenSslFree<BIO_meth_free>> method = [] {
    // A new type index marks these BIOs as source/sink. If BIO_meth_new fails the method stays
    // null, and NewContentBio then returns null.
    BIO_METHOD* made =
        BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "freshline content");
    if (made) {
      BIO_meth_set_read(made, ReadContent);
      BIO_meth_set_ctrl(made, ControlContent);
      BIO_meth_set_create(made, CreateContent);
    }
    return std::unique_ptr<BIO_METHOD, OpenSslFree<BIO_meth_free>>(made);
  }();
  return method.get();
}

// A read-only BIO over a text in memory, which must outlive it.
UniqueBio NewTextBio(std::string_view text) {
  static const char kNothing = 0;
  // BIO_new_mem_buf takes an int length, so larger text is refused.
  if (text.size() > static_cast<size_t>(INT_MAX)) return nullptr;
  // An empty view may carry a null data pointer, so the static byte gives the buffer a real
  // address with length 0.
  const void* data = text.empty() ? static_cast<const void*>(&kNothing) : text.data();
  return UniqueBio(BIO_new_mem_buf(data, static_cast<int>(text.size())));
}

// Declines every passphrase request, so reading an encrypted key fails instead of prompting.
int NoPassphrase(char*, int, int, void*) { return -1; }

}  // namespace

std::string TakeOpenSslError() {
  const unsigned long code = ERR_get_error();
  // Any later errors in the queue are discarded.
  ERR_clear_error();
  if (code == 0) return "";
  if (const char* reason = ERR_reason_error_string(code)) return reason;
  char text[256];
  ERR_error_string_n(code, text, sizeof text);
  return text;
}

OpenSslErrorScope::~OpenSslErrorScope() { ERR_clear_error(); }

UniqueBio NewContentBio(ContentRange* range) {
  const BIO_METHOD* method = ContentMethod();
  if (!method) return nullptr;
  UniqueBio bio(BIO_new(method));
  // The BIO stores only the range pointer and sets no destroy callback, so the range is never
  // freed here.
  if (bio) BIO_set_data(bio.get(), range);
  return bio;
}

UniqueCertificates ReadCertificates(std::string_view pem) {
  UniqueCertificates certificates(sk_X509_new_null());
  UniqueBio bio = NewTextBio(pem);
  if (!certificates || !bio) return certificates;
  for (;;) {
    char* name = nullptr;
    char* header = nullptr;
    unsigned char* data = nullptr;
    long length = 0;
    // Reads one PEM block at a time. Blocks named CERTIFICATE or X509 CERTIFICATE are decoded, a
    // block that fails to decode is skipped, and each block's buffers are freed before the next is
    // read.
    if (PEM_read_bio(bio.get(), &name, &header, &data, &length) != 1) break;
    if (std::strcmp(name, PEM_STRING_X509) == 0 || std::strcmp(name, PEM_STRING_X509_OLD) == 0) {
      const unsigned char* cursor = data;
      if (X509* certificate = d2i_X509(nullptr, &cursor, length)) {
        // If the push fails, the certificate is freed here because the stack did not take it.
        if (!sk_X509_push(certificates.get(), certificate)) X509_free(certificate);
      }
    }
    OPENSSL_free(name);
    OPENSSL_free(header);
    OPENSSL_free(data);
  }
  ERR_clear_error();  // the end of the text reads as an error
  return certificates;
}

UniqueKey ReadPrivateKey(std::string_view pem) {
  UniqueBio bio = NewTextBio(pem);
  if (!bio) return nullptr;
  return UniqueKey(PEM_read_bio_PrivateKey(bio.get(), nullptr, NoPassphrase, nullptr));
}

UniqueCms DecodeSignature(std::span<const uint8_t> der) {
  if (der.empty() || der.size() > static_cast<size_t>(LONG_MAX)) return nullptr;
  const unsigned char* cursor = der.data();
  UniqueCms cms(d2i_CMS_ContentInfo(nullptr, &cursor, static_cast<long>(der.size())));
  // d2i takes a long length. Bytes left after the DER structure make the block unacceptable.
  if (!cms || cursor != der.data() + der.size()) return nullptr;
  if (OBJ_obj2nid(CMS_get0_type(cms.get())) != NID_pkcs7_signed ||
      OBJ_obj2nid(CMS_get0_eContentType(cms.get())) != NID_pkcs7_data ||
      CMS_is_detached(cms.get()) != 1) {
    return nullptr;
  }
  STACK_OF(CMS_SignerInfo)* signers = CMS_get0_SignerInfos(cms.get());
  if (!signers || sk_CMS_SignerInfo_num(signers) != 1) return nullptr;
  return cms;
}

X509* FindSignerCertificate(CMS_ContentInfo* cms) {
  // Index 0 is the only signer, because DecodeSignature requires exactly one.
  CMS_SignerInfo* signer = sk_CMS_SignerInfo_value(CMS_get0_SignerInfos(cms), 0);
  // The stack holds extra references; the certificates stay owned by `cms` once it is freed.
  UniqueCertificates certificates(CMS_get1_certs(cms));
  if (!signer || !certificates) return nullptr;
  for (int i = 0; i < sk_X509_num(certificates.get()); ++i) {
    X509* certificate = sk_X509_value(certificates.get(), i);
    // Compares the signer's identifier, either issuer and serial or subject key identifier, with
    // each carried certificate.
    if (CMS_SignerInfo_cert_cmp(signer, certificate) == 0) return certificate;
  }
  return nullptr;
}

std::string NameText(const X509_NAME* name) {
  UniqueBio bio(BIO_new(BIO_s_mem()));
  // X509_NAME_print_ex returns a negative value on error. The text is copied before the BIO is
  // freed.
  if (!bio || X509_NAME_print_ex(bio.get(), name, 0, XN_FLAG_RFC2253) < 0) return "";
  char* text = nullptr;
  const long length = BIO_get_mem_data(bio.get(), &text);
  return length > 0 ? std::string(text, static_cast<size_t>(length)) : std::string();
}

}  // namespace platform::trust_detail
