// Trust verification of published software, and the signing that it checks.
//
// A signed file is its original bytes followed by a detached CMS (PKCS#7) signature of them
// and a fixed trailer (signed_file_format.h). A file is trusted when its signature matches
// its content and the signer's certificate carries the code-signing extended key usage and
// chains to a certificate in the trust directory (<root>/trust; every *.pem and *.crt file
// there, each may hold several certificates). Any certificate of that directory is an anchor:
// a self-signed root, an intermediate, or the publisher's own certificate. Intermediate
// certificates may also travel inside the signature. A signer certificate found in
// <root>/trust/disallowed/ is refused outright. Validity periods are checked against the
// suite's clock (platform/clock: FRESHLINE_NOW applies).
//
// Results keep the Windows values:
//   ERROR_SUCCESS                 trusted
//   ERROR_FILE_NOT_FOUND          no such file (ERROR_ACCESS_DENIED, ERROR_READ_FAULT: unreadable)
//   TRUST_E_NOSIGNATURE           no signature, or a trailer that locates none
//   TRUST_E_BAD_DIGEST            a content byte changed, or the signature block is damaged
//   TRUST_E_SUBJECT_NOT_TRUSTED   the signer's certificate is in trust/disallowed/
//   CERT_E_UNTRUSTEDROOT          the chain ends at a certificate that is not trusted
//   CERT_E_EXPIRED                a certificate of the chain is outside its validity period
//   CERT_E_WRONG_USAGE            the signer certificate is not for code signing
//   TRUST_E_BASIC_CONSTRAINTS     an issuer in the chain is not a certificate authority
//   CERT_E_CHAINING               any other chain fault (a broken certificate signature)
//
// Big files are read in blocks straight from the file, never held in memory. No function
// shows any user interface. All functions are thread-safe.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "platform/result.h"

namespace platform {

// Verifies the file at `path` (a suite path: "\" or "/", drive letters, case-insensitive)
// against the host root's trust directory.
int32_t VerifyFileTrust(const std::string& path);
// The same against another trust directory, a host path (its "disallowed" sub-folder
// included).
int32_t VerifyFileTrust(const std::string& path, const std::string& trustDirectory);
// Verifies a whole signed file held in memory.
int32_t VerifySignedBytes(std::span<const uint8_t> file, const std::string& trustDirectory);

// The Windows shape of the call, for the programs that verify downloaded installers: the
// action for published software, a subject naming a file path, no window, no file handle.
enum class TrustAction : uint32_t { WIN_SPUB_ACTION_PUBLISHED_SOFTWARE = 1 };
enum class TrustSubjectType : uint32_t { WIN_TRUST_SUBJTYPE_PE_IMAGE = 1 };
struct TrustSubject {
  TrustSubjectType type = TrustSubjectType::WIN_TRUST_SUBJTYPE_PE_IMAGE;
  std::string path;
};
// VerifyFileTrust on the subject's path; TRUST_E_ACTION_UNKNOWN or
// TRUST_E_SUBJECT_FORM_UNKNOWN for an action or subject type it does not know.
int32_t WinVerifyTrust(TrustAction action, const TrustSubject& subject);

// The name of a verification result ("TRUST_E_BAD_DIGEST"), or "" for a code it never answers.
const char* TrustResultName(int32_t code);

// What a signer hands to SignFile: PEM texts.
struct SigningIdentity {
  std::string certificatePem;  // the signer's certificate (the first one of the text is used)
  std::string privateKeyPem;   // its private key, not encrypted
  std::string chainPem;        // optional: intermediate certificates to carry in the signature
};

// Signs the file `input` and writes the signed file to `output`, which may be `input` itself
// (the file is replaced atomically, keeping its permission bits). A file that already carries
// a signature is signed anew: its old signature and trailer are left out. Signing does not
// check the certificate's usage or validity; verification does.
Status SignFile(const std::string& input, const std::string& output,
                const SigningIdentity& identity);

// Writes the content of a signed file without its signature (`output` may equal `input`).
// Fails with TRUST_E_NOSIGNATURE when the file carries none.
Status StripSignature(const std::string& input, const std::string& output);

// What a file's signature says, read without verifying anything.
struct SignatureInfo {
  uint64_t contentLength = 0;
  uint64_t signatureLength = 0;
  std::string signerSubject;  // RFC 2253 text, "CN=Freshline Test Publisher,O=Freshline test"
  std::string signerIssuer;
  int certificateCount = 0;  // certificates carried in the signature, the signer's included
};
// TRUST_E_NOSIGNATURE without a signature, TRUST_E_BAD_DIGEST when it does not decode.
Result<SignatureInfo> ReadSignatureInfo(const std::string& path);

}  // namespace platform
