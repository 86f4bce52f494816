/*
 * Provides loopback servers and helpers for network tests. TestHttpServer runs a cpp-httplib
 * server, plain or TLS, on its own thread; routes added before Start take precedence over the
 * catch-all handlers Start adds, which answer 500 and record the request so the destructor fails
 * the test. HeldHttpServer adds one route whose answer or body waits until Release. TestFtpServer
 * runs pyftpdlib under python3 as a child process on a port from FreeLoopbackPort and polls until
 * it greets. MakeTestCertificates writes the CA and server files a TLS server loads.
 */
#include "platform/testing/test_servers.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>

#include "platform/last_error.h"

namespace platform::testing {
namespace {

int ConnectLoopback(uint16_t port) {
  const int descriptor = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Returns -1 when nothing accepts on the port, so a caller can treat a closed port as not ready
  // yet.
  if (::connect(descriptor, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(descriptor);
    return -1;
  }
  return descriptor;
}

// True when a server on `port` sends a line beginning with "220" (an FTP greeting).
bool Greets(uint16_t port) {
  const int descriptor = ConnectLoopback(port);
  if (descriptor < 0) return false;
  // Four bytes with the last left zero, so the three received bytes form a terminated string; a
  // read of fewer than three fails this attempt.
  char greeting[4] = {};
  pollfd ready{descriptor, POLLIN, 0};
  // Waits at most 5 s for data, so a server that accepts but never speaks does not stall the
  // caller.
  const bool greeted = ::poll(&ready, 1, 5000) == 1 && ::recv(descriptor, greeting, 3, 0) == 3 &&
                       std::string(greeting) == "220";
  ::close(descriptor);
  return greeted;
}

// One deleter overloaded for each owned type, so OpenSslPointer<T> frees with the matching
// function.
struct OpenSslDeleter {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
  void operator()(X509* certificate) const { X509_free(certificate); }
  void operator()(FILE* file) const { std::fclose(file); }
};
template <typename T>
using OpenSslPointer = std::unique_ptr<T, OpenSslDeleter>;

bool AddExtension(X509* certificate, X509* issuer, int nid, const char* value) {
  X509V3_CTX context;
  X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
  X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
  if (!extension) return false;
  // X509_add_ext stores a copy, so the extension made here is freed whether or not adding
  // succeeded.
  const bool added = X509_add_ext(certificate, extension, -1) == 1;
  X509_EXTENSION_free(extension);
  return added;
}

// A certificate for `name` (and, issued by a CA, its alternative names), valid from an hour ago for
// a day, signed by the issuer's key (self-signed when there is no issuer).
OpenSslPointer<X509> MakeCertificate(const char* name, const char* alternativeNames, EVP_PKEY* key,
                                     X509* issuer, EVP_PKEY* issuerKey, long serial) {
  OpenSslPointer<X509> certificate(X509_new());
  X509* c = certificate.get();
  // Version value 2 selects X.509 v3, which the extensions below require.
  X509_set_version(c, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(c), serial);
  X509_gmtime_adj(X509_getm_notBefore(c), -3600);
  X509_gmtime_adj(X509_getm_notAfter(c), 24 * 3600);
  X509_set_pubkey(c, key);
  X509_NAME* subject = X509_get_subject_name(c);
  X509_NAME_add_entry_by_txt(subject, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>(name), -1, -1, 0);
  // Without an issuer the certificate names itself as issuer and is signed with its own key.
  X509_set_issuer_name(c, issuer ? X509_get_subject_name(issuer) : subject);
  X509* signer = issuer ? issuer : c;
  // A server certificate gets CA:FALSE, the alternative names and serverAuth; the CA gets CA:TRUE
  // with certificate and CRL signing. The first failing extension stops the chain and no
  // certificate is returned.
  const bool extended =
      issuer ? AddExtension(c, signer, NID_basic_constraints, "critical,CA:FALSE") &&
                   AddExtension(c, signer, NID_subject_alt_name, alternativeNames) &&
                   AddExtension(c, signer, NID_ext_key_usage, "serverAuth")
             : AddExtension(c, signer, NID_basic_constraints, "critical,CA:TRUE") &&
                   AddExtension(c, signer, NID_key_usage, "critical,keyCertSign,cRLSign");
  // X509_sign returns 0 on failure; on any failure the unique_ptr frees the half-built
  // certificate.
  if (!extended || X509_sign(c, issuerKey ? issuerKey : key, EVP_sha256()) == 0) return nullptr;
  return certificate;
}

bool WritePem(const std::string& path, X509* certificate, EVP_PKEY* key) {
  OpenSslPointer<FILE> file(std::fopen(path.c_str(), "w"));
  if (!file) return false;
  // With a certificate it writes that; otherwise it writes the key unencrypted (no cipher, no
  // password). The deleter closes the file on every path.
  return certificate
             ? PEM_write_X509(file.get(), certificate) == 1
             : PEM_write_PrivateKey(file.get(), key, nullptr, nullptr, 0, nullptr, nullptr) == 1;
}

}  // namespace

TestHttpServer::TestHttpServer()
    : m_server(std::make_unique<httplib::Server>()), m_scheme("http") {}

TestHttpServer::TestHttpServer(const std::string& certificatePath, const std::string& keyPath)
    : m_server(std::make_unique<httplib::SSLServer>(certificatePath.c_str(), keyPath.c_str())),
      m_scheme("https") {}

TestHttpServer::~TestHttpServer() {
  // Stop comes before join: listen_after_bind on the thread returns only once the server stops.
  m_server->stop();
  if (m_thread.joinable()) m_thread.join();
  // GoogleTest evaluates the streamed message only when the expectation fails, so front() is only
  // read from a non-empty list.
  EXPECT_TRUE(Unexpected().empty()) << "unexpected request: " << Unexpected().front();
}

bool TestHttpServer::Start() {
  // Registered after the caller's routes; cpp-httplib takes the first matching handler, so these
  // catch only requests no earlier route matched.
  auto refuse = [this](const httplib::Request& request, httplib::Response& response) {
    std::lock_guard<std::mutex> lock(m_unexpectedLock);
    m_unexpected.push_back(request.method + " " + request.target);
    response.status = 500;
  };
  m_server->Get(".*", refuse);
  m_server->Post(".*", refuse);
  m_server->Put(".*", refuse);
  // Binds to a port the system picks; zero or less means binding failed.
  m_port = m_server->bind_to_any_port("127.0.0.1");
  if (m_port <= 0) return false;
  // The socket listens from here on; requests wait in its queue until the loop runs.
  m_thread = std::thread([this] { m_server->listen_after_bind(); });
  return true;
}

std::string TestHttpServer::Url(const std::string& path) const {
  return m_scheme + "://127.0.0.1:" + std::to_string(m_port) + path;
}

std::vector<std::string> TestHttpServer::Unexpected() const {
  std::lock_guard<std::mutex> lock(m_unexpectedLock);
  // Returns a copy taken under the lock, since handler threads may append at the same time.
  return m_unexpected;
}

HeldHttpServer::HeldHttpServer(const std::string& pattern, std::string body, Held held)
    : m_body(std::move(body)), m_released(m_release.get_future().share()) {
  m_server.Routes().Get(pattern,
                        [this, held](const httplib::Request&, httplib::Response& response) {
                          ++m_requests;
                          // kAnswer holds the whole response until release; otherwise the headers
                          // go out at once as chunked content and only the body waits.
                          if (held == Held::kAnswer) {
                            m_released.wait();
                            response.set_content(m_body, "application/octet-stream");
                            return;
                          }
                          response.set_chunked_content_provider(
                              "application/octet-stream", [this](size_t, httplib::DataSink& sink) {
                                m_released.wait();
                                // An empty body skips the write and just ends the stream; a failed
                                // write returns false, which aborts the response.
                                if (!m_body.empty() && !sink.write(m_body.data(), m_body.size()))
                                  return false;
                                sink.done();
                                return true;
                              });
                        });
}

void HeldHttpServer::Release() {
  // The exchange lets only the first call set the promise; a second set_value would throw.
  if (!m_releasedOnce.exchange(true)) m_release.set_value();
}

TestFtpServer::TestFtpServer(const std::string& directory, const std::string& user,
                             const std::string& password, bool knowsMlsd)
    : m_port(FreeLoopbackPort()) {
  // pyftpdlib's own command-line program, told first to answer a refused login at once
  // (it waits 3 s by default) and, when asked, to forget MLSD.
  std::string program =
      "import pyftpdlib.handlers as handlers, pyftpdlib.__main__ as server\n"
      "handlers.FTPHandler.auth_failed_timeout = 0\n";
  if (!knowsMlsd) program += "handlers.FTPHandler.proto_cmds.pop('MLSD')\n";
  program += "server.main()\n";
  // The script goes to python3 through -c, and the remaining entries become the arguments
  // pyftpdlib's main parses.
  std::vector<std::string> arguments = {
      "-c", program, "-i", "127.0.0.1", "-p", std::to_string(m_port), "-d", directory};
  if (!user.empty()) arguments.insert(arguments.end(), {"-u", user, "-P", password, "-w"});
  m_process = std::make_unique<ChildProcess>("/usr/bin/python3", arguments);
  // When python3 cannot be started, m_ready stays false.
  if (!m_process->Started()) return;
  // Python needs a moment to start; the long limit only keeps a broken setup from hanging.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  // Polls every 20 ms for up to 20 s; m_ready records whether the greeting came.
  while (!m_ready && std::chrono::steady_clock::now() < deadline) {
    m_ready = Greets(m_port);
    if (!m_ready) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

uint16_t FreeLoopbackPort() {
  const int descriptor = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  uint16_t port = 0;
  // Port 0 in the zeroed address lets the system choose a free port, which getsockname reports;
  // closing the socket releases it for the server. Returns 0 when either call fails.
  if (::bind(descriptor, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      ::getsockname(descriptor, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
    port = ntohs(address.sin_port);
  }
  ::close(descriptor);
  return port;
}

bool MakeTestCertificates(const std::string& directory, const char* names) {
  // Both keys are P-256 EC keys; the CA gets serial 1 and the server serial 2.
  OpenSslPointer<EVP_PKEY> caKey(EVP_EC_gen("P-256"));
  OpenSslPointer<EVP_PKEY> serverKey(EVP_EC_gen("P-256"));
  if (!caKey || !serverKey) return false;
  OpenSslPointer<X509> ca =
      MakeCertificate("Freshline Test CA", nullptr, caKey.get(), nullptr, nullptr, 1);
  if (!ca) return false;
  OpenSslPointer<X509> server =
      MakeCertificate("Freshline test server", names, serverKey.get(), ca.get(), caKey.get(), 2);
  return server && WritePem(directory + "/ca.pem", ca.get(), nullptr) &&
         WritePem(directory + "/server.pem", server.get(), nullptr) &&
         WritePem(directory + "/server.key", nullptr, serverKey.get());
}

BlockRead ReadInBlocks(HINTERNET file, uint32_t blockSize) {
  BlockRead result;
  std::vector<char> block(blockSize);
  for (;;) {
    uint32_t read = 0;
    // On failure the error code is kept alongside the body and counts gathered so far.
    if (!InternetReadFile(file, block.data(), blockSize, &read)) {
      result.failure = GetLastError();
      return result;
    }
    // Each call's count is recorded, including the final 0 that ends the loop: 10 bytes in blocks
    // of 4, with each call filling its block, gives 4, 4, 2, 0.
    result.counts.push_back(read);
    result.body.append(block.data(), read);
    if (read == 0) return result;
  }
}

std::string PatternBody(size_t size) {
  std::string body(size, '\0');
  // Byte i is (7i + i/251) mod 256; the i/251 term keeps the pattern from repeating every 256
  // bytes: byte 0 is 0, byte 251 is 222 and byte 256 is 1.
  for (size_t i = 0; i < size; ++i) body[i] = static_cast<char>((i * 7 + i / 251) & 0xff);
  return body;
}

}  // namespace platform::testing
