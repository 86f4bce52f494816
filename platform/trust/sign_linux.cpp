#include <string>
#include <vector>

#include "platform/trust/openssl_objects.h"
#include "platform/trust/signed_file_io.h"
#include "platform/trust/trust.h"
#include "platform/win_codes.h"

namespace platform {
namespace {

using namespace trust_detail;

// A signature ready to take its content: the signer, its key and the carried chain are set.
Result<UniqueCms> StartSignature(const SigningIdentity& identity) {
  UniqueCertificates signer = ReadCertificates(identity.certificatePem);
  if (sk_X509_num(signer.get()) < 1) {
    return MakeError(E_INVALIDARG, "the signer certificate text holds no certificate");
  }
  UniqueKey key = ReadPrivateKey(identity.privateKeyPem);
  if (!key) {
    return MakeError(E_INVALIDARG,
                     "the signer key text holds no readable private key (encrypted keys are not "
                     "supported)");
  }
  UniqueCertificates chain = ReadCertificates(identity.chainPem);
  // Signed attributes carry the content's digest; the S/MIME capabilities mean nothing here.
  UniqueCms cms(CMS_sign(sk_X509_value(signer.get(), 0), key.get(), chain.get(), nullptr,
                         CMS_DETACHED | CMS_BINARY | CMS_PARTIAL | CMS_NOSMIMECAP));
  if (!cms) {
    return MakeError(E_INVALIDARG,
                     "cannot sign with this certificate and key: " + TakeOpenSslError());
  }
  return cms;
}

// Copies the content of `reader` into `output` through the signature's digest, and appends the
// finished signature and the trailer.
Status WriteSigned(const SignedFileReader& reader, CMS_ContentInfo* cms, ReplacementFile* output) {
  UniqueBio digest(CMS_dataInit(cms, nullptr));
  if (!digest) return MakeError(E_FAIL, "cannot start the signature: " + TakeOpenSslError());
  if (Status copied = output->CopyFrom(reader.Content(), digest.get()); !copied) {
    return copied;
  }
  if (BIO_flush(digest.get()) != 1 || CMS_dataFinal(cms, digest.get()) != 1) {
    return MakeError(E_FAIL, "cannot finish the signature: " + TakeOpenSslError());
  }
  const int length = i2d_CMS_ContentInfo(cms, nullptr);
  if (length <= 0 || static_cast<uint64_t>(length) > kMaxSignatureLength) {
    return MakeError(E_FAIL, "the signature cannot be encoded in at most " +
                                 std::to_string(kMaxSignatureLength) + " bytes");
  }
  std::vector<uint8_t> der(static_cast<size_t>(length));
  unsigned char* cursor = der.data();
  if (i2d_CMS_ContentInfo(cms, &cursor) != length) {
    return MakeError(E_FAIL, "cannot encode the signature: " + TakeOpenSslError());
  }
  if (Status written = output->Write(der.data(), der.size()); !written) return written;
  const std::string trailer = MakeSignatureTrailer(der.size());
  return output->Write(trailer.data(), trailer.size());
}

}  // namespace

Status SignFile(const std::string& input, const std::string& output,
                const SigningIdentity& identity) {
  const OpenSslErrorScope errorScope;
  Result<UniqueCms> cms = StartSignature(identity);
  if (!cms) return cms.error();
  Result<SignedFileReader> reader = SignedFileReader::Open(input);
  if (!reader) return reader.error();
  Result<ReplacementFile> file = ReplacementFile::Create(output, reader->Mode());
  if (!file) return file.error();
  if (Status written = WriteSigned(*reader, cms->get(), &*file); !written) return written;
  return file->Commit();
}

Status StripSignature(const std::string& input, const std::string& output) {
  Result<SignedFileReader> reader = SignedFileReader::Open(input);
  if (!reader) return reader.error();
  if (!reader->IsSigned()) {
    return MakeError(TRUST_E_NOSIGNATURE, reader->HostPath() + " carries no signature");
  }
  Result<ReplacementFile> file = ReplacementFile::Create(output, reader->Mode());
  if (!file) return file.error();
  if (Status copied = file->CopyFrom(reader->Content(), nullptr); !copied) return copied;
  return file->Commit();
}

Result<SignatureInfo> ReadSignatureInfo(const std::string& path) {
  const OpenSslErrorScope errorScope;
  Result<SignedFileReader> reader = SignedFileReader::Open(path);
  if (!reader) return reader.error();
  if (!reader->IsSigned()) {
    return MakeError(TRUST_E_NOSIGNATURE, reader->HostPath() + " carries no signature");
  }
  Result<std::vector<uint8_t>> signature = reader->ReadSignature();
  if (!signature) return signature.error();
  UniqueCms cms = DecodeSignature(*signature);
  X509* signer = cms ? FindSignerCertificate(cms.get()) : nullptr;
  if (!signer) {
    return MakeError(TRUST_E_BAD_DIGEST, "the signature of " + reader->HostPath() +
                                             " is damaged or names no certificate it carries");
  }
  SignatureInfo info;
  info.contentLength = reader->Location().contentLength;
  info.signatureLength = reader->Location().signatureLength;
  info.signerSubject = NameText(X509_get_subject_name(signer));
  info.signerIssuer = NameText(X509_get_issuer_name(signer));
  UniqueCertificates carried(CMS_get1_certs(cms.get()));
  info.certificateCount = carried ? sk_X509_num(carried.get()) : 0;
  return info;
}

}  // namespace platform
