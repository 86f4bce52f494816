/*
 * Implements CurlTransfer on libcurl's multi interface, with no thread of its own. Start
 * configures one easy handle in a private multi handle and drives it until the transfer is under
 * way. After that, Read, Write and Finish each call Drive, which runs curl_multi_perform and polls
 * until its condition holds, the transfer ends, or it stalls. The three callbacks update shared
 * state: OnData fills m_received and pauses at the buffer limit, OnHeader collects the HTTP status
 * and headers, and OnUploadData hands out m_toSend and pauses when it is empty. CurlShare shares
 * connections and DNS between transfers, and WinErrorFromCurl turns the final CURLcode into a
 * Windows error.
 */
#include "platform/inet/curl_transfer_linux.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "platform/clock/clock.h"
#include "platform/paths/paths.h"
#include "platform/win_codes.h"

namespace platform {
namespace {

// Received bytes held for the reader before the transfer pauses. A reader asking for more
// raises the limit for its read.
constexpr size_t kBufferLimit = 1024 * 1024;
// libcurl's receive buffer: large reads from the socket keep loopback and LAN copies fast.
constexpr long kCurlBufferSize = 256 * 1024;
// Response headers longer than this end the transfer: a server cannot fill the memory.
constexpr size_t kMaxHeaderBytes = 256 * 1024;
// How long one wait for the sockets lasts at most; libcurl's own timers shorten it.
constexpr int kPollMilliseconds = 1000;

// curl_global_init must precede other libcurl use and is not thread-safe, so call_once runs it
// once per process, whether CurlShare or Start comes first.
void InitialiseCurlOnce() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// The result is at least 1 ms, so a zero setting never reaches libcurl, where 0 means its default
// timeout.
long RealMilliseconds(uint32_t milliseconds) {
  const auto real =
      std::chrono::duration_cast<std::chrono::milliseconds>(RealDuration(milliseconds));
  return std::max<long>(1, static_cast<long>(real.count()));
}

std::string UrlScheme(std::string_view url) {
  const size_t end = url.find("://");
  return ToLowerAscii(url.substr(0, end == std::string_view::npos ? 0 : end));
}

}  // namespace

CurlShare::CurlShare() {
  InitialiseCurlOnce();
  m_share = curl_share_init();
  if (!m_share) return;
  // libcurl calls the lock callbacks with the USERDATA pointer, which is this object.
  curl_share_setopt(m_share, CURLSHOPT_LOCKFUNC, &CurlShare::Lock);
  curl_share_setopt(m_share, CURLSHOPT_UNLOCKFUNC, &CurlShare::Unlock);
  curl_share_setopt(m_share, CURLSHOPT_USERDATA, this);
  // Both the connection cache and the DNS cache are shared.
  curl_share_setopt(m_share, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT);
  curl_share_setopt(m_share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
}

CurlShare::~CurlShare() {
  if (m_share) curl_share_cleanup(m_share);
}

void CurlShare::Lock(CURL*, curl_lock_data data, curl_lock_access, void* self) {
  // There is one mutex per curl_lock_data value. The access kind is ignored, so shared and
  // exclusive requests both take the mutex.
  static_cast<CurlShare*>(self)->m_locks[data].lock();
}

void CurlShare::Unlock(CURL*, curl_lock_data data, void* self) {
  static_cast<CurlShare*>(self)->m_locks[data].unlock();
}

CurlTransfer::CurlTransfer(TransferRequest request)
    : m_request(std::move(request)),
      m_bufferLimit(kBufferLimit),
      m_stallLimit(RealDuration(m_request.session.receiveTimeoutMs)) {}

CurlTransfer::~CurlTransfer() {
  // The easy handle is removed from the multi handle before either is cleaned up.
  if (m_multi && m_easy) curl_multi_remove_handle(m_multi, m_easy);
  if (m_easy) curl_easy_cleanup(m_easy);
  if (m_multi) curl_multi_cleanup(m_multi);
  curl_slist_free_all(m_headerList);
}

std::unique_ptr<CurlTransfer> CurlTransfer::Start(TransferRequest request) {
  InitialiseCurlOnce();
  std::unique_ptr<CurlTransfer> transfer(new CurlTransfer(std::move(request)));
  // Configure sets the last error through Fail. The unique_ptr then destroys the half-built
  // transfer, and its destructor frees whatever handles exist.
  if (!transfer->Configure()) return nullptr;
  if (curl_multi_add_handle(transfer->m_multi, transfer->m_easy) != CURLM_OK) {
    SetLastError(ERROR_INTERNET_INTERNAL_ERROR);
    return nullptr;
  }
  CurlTransfer& t = *transfer;
  // Under way means final headers, buffered body bytes, or a first request for upload data. Drive
  // also returns once the transfer is over.
  const auto underWay = [&t] { return t.m_headersComplete || t.Buffered() > 0 || t.m_uploadAsked; };
  t.Drive(underWay);
  // A failure after the transfer got under way is the reads' or writes' to report.
  if (!underWay() && t.m_result != CURLE_OK) {
    t.FailWithResult();
    return nullptr;
  }
  return transfer;
}

bool CurlTransfer::Configure() {
  m_easy = curl_easy_init();
  m_multi = curl_multi_init();
  if (!m_easy || !m_multi) return Fail(ERROR_NOT_ENOUGH_MEMORY);
  const TransferRequest& r = m_request;
  const std::string scheme = UrlScheme(r.url);
  m_isHttp = scheme == "http" || scheme == "https";

  CURL* e = m_easy;
  curl_easy_setopt(e, CURLOPT_URL, r.url.c_str());
  // Only http, https and ftp are allowed. Redirects are not followed, so callers see the 3xx
  // status and its Location header.
  curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https,ftp");
  // NOSIGNAL keeps libcurl from using signals for its timeouts, which threaded programs need.
  curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);
  // HTTP/1.1 keeps header names as the server wrote them ("Location: "), which callers read.
  curl_easy_setopt(e, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  curl_easy_setopt(e, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  if (!r.session.agent.empty()) curl_easy_setopt(e, CURLOPT_USERAGENT, r.session.agent.c_str());
  // The peer certificate and the host name are both verified. A non-empty FRESHLINE_CA_FILE
  // replaces the CA bundle used for that.
  curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
  if (const char* caFile = std::getenv("FRESHLINE_CA_FILE"); caFile && *caFile) {
    curl_easy_setopt(e, CURLOPT_CAINFO, caFile);
  }

  curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, RealMilliseconds(r.session.connectTimeoutMs));
  // The accept timeout covers active FTP, where the server connects back to us; it uses the same
  // limit as connecting.
  curl_easy_setopt(e, CURLOPT_ACCEPTTIMEOUT_MS, RealMilliseconds(r.session.connectTimeoutMs));

  const std::string proxy =
      r.session.proxy.useProxy ? ProxyForScheme(r.session.proxy.servers, scheme) : "";
  curl_easy_setopt(e, CURLOPT_PROXY, proxy.c_str());  // "" also keeps libcurl off the environment
  if (!proxy.empty()) {
    // The bypass list turns into libcurl's NOPROXY host list only when a proxy is in use.
    curl_easy_setopt(e, CURLOPT_NOPROXY, BypassAsHostList(r.session.proxy.bypass).c_str());
  }

  curl_easy_setopt(e, CURLOPT_BUFFERSIZE, kCurlBufferSize);
  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &CurlTransfer::OnData);
  curl_easy_setopt(e, CURLOPT_WRITEDATA, this);
  curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &CurlTransfer::OnHeader);
  curl_easy_setopt(e, CURLOPT_HEADERDATA, this);
  for (const std::string& header : r.headers) {
    // A failed append returns null and leaves the old list in m_headerList, where the destructor
    // frees it.
    curl_slist* extended = curl_slist_append(m_headerList, header.c_str());
    if (!extended) return Fail(ERROR_NOT_ENOUGH_MEMORY);
    m_headerList = extended;
  }
  if (m_headerList) curl_easy_setopt(e, CURLOPT_HTTPHEADER, m_headerList);

  if (!r.userName.empty()) {
    curl_easy_setopt(e, CURLOPT_USERNAME, r.userName.c_str());
    curl_easy_setopt(e, CURLOPT_PASSWORD, r.password.c_str());
  }
  // "-": the data connection listens on the address of the control connection.
  curl_easy_setopt(e, CURLOPT_FTPPORT, r.passive ? nullptr : "-");
  if (r.ascii) curl_easy_setopt(e, CURLOPT_TRANSFERTEXT, 1L);
  if (!r.listCommand.empty()) curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, r.listCommand.c_str());
  if (r.noBody) curl_easy_setopt(e, CURLOPT_NOBODY, 1L);
  if (r.upload) {
    curl_easy_setopt(e, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(e, CURLOPT_READFUNCTION, &CurlTransfer::OnUploadData);
    curl_easy_setopt(e, CURLOPT_READDATA, this);
  }
  // The share stays alive because m_request holds its shared_ptr for as long as the transfer
  // exists.
  if (r.share && r.share->Get()) curl_easy_setopt(e, CURLOPT_SHARE, r.share->Get());
  return true;
}

template <typename Condition>
void CurlTransfer::Drive(Condition done) {
  // The time the caller spent since its last call is not the server's silence.
  m_lastActivity = std::chrono::steady_clock::now();
  while (!m_over && !done()) {
    // Only called when the caller needs more: a full buffer was read from or data to send
    // arrived, so a paused transfer can go on.
    if (m_paused) {
      m_paused = false;
      curl_easy_pause(m_easy, CURLPAUSE_CONT);
    }
    int running = 0;
    // A multi-handle failure ends the transfer as CURLE_FAILED_INIT, which maps to
    // ERROR_INTERNET_INTERNAL_ERROR.
    if (curl_multi_perform(m_multi, &running) != CURLM_OK) {
      m_over = true;
      m_result = CURLE_FAILED_INIT;
      return;
    }
    CollectResult();
    // There is no poll after a pause. A pause comes from a full buffer or an empty upload queue,
    // which normally satisfies done; otherwise the next round resumes the transfer at once.
    if (m_over || done() || m_paused) continue;
    const auto idle = std::chrono::steady_clock::now() - m_lastActivity;
    // Idle time runs from the last callback or from the start of this Drive. With a 30 s receive
    // timeout and 31 s of silence, the transfer ends with CURLE_OPERATION_TIMEDOUT.
    if (idle >= m_stallLimit) {
      m_over = true;
      m_result = CURLE_OPERATION_TIMEDOUT;
      return;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(m_stallLimit - idle);
    // A wait lasts at most 1 s, or the stall time left plus 1 ms. For example, 250 ms left gives a
    // 251 ms poll, so the next check sees the limit passed.
    curl_multi_poll(m_multi, nullptr, 0,
                    static_cast<int>(std::min<int64_t>(kPollMilliseconds, left.count() + 1)),
                    nullptr);
  }
}

void CurlTransfer::CollectResult() {
  int left = 0;
  // All queued messages are drained; only CURLMSG_DONE ends the transfer and records its result.
  while (CURLMsg* message = curl_multi_info_read(m_multi, &left)) {
    if (message->msg == CURLMSG_DONE) {
      m_over = true;
      m_result = message->data.result;
    }
  }
}

bool CurlTransfer::FailWithResult() {
  // A transfer that ended with CURLE_OK but still cannot satisfy the call reports a connection
  // abort.
  return Fail(m_result == CURLE_OK ? ERROR_INTERNET_CONNECTION_ABORTED
                                   : WinErrorFromCurl(m_result));
}

bool CurlTransfer::Read(void* buffer, size_t size, size_t* read) {
  *read = 0;
  if (Buffered() < size) {
    // The limit must let `size` bytes gather before a pause, so a 4 MiB read raises it to 4 MiB,
    // while a 100-byte read keeps 1 MiB.
    m_bufferLimit = std::max(kBufferLimit, size);
    Drive([this, size] { return Buffered() >= size; });
  }
  // A short block means the end of the body, so a broken transfer fails instead.
  if (Buffered() < size && m_result != CURLE_OK) return FailWithResult();
  const size_t count = std::min(size, Buffered());
  if (count > 0) std::memcpy(buffer, m_received.data() + m_readOffset, count);
  m_readOffset += count;
  // Once everything is read, the buffer empties so it does not keep growing.
  if (m_readOffset == m_received.size()) {
    m_received.clear();
    m_readOffset = 0;
  }
  *read = count;
  return true;
}

bool CurlTransfer::Write(const void* data, size_t size) {
  // A write after the transfer ended fails at once with that transfer's result.
  if (m_over) return FailWithResult();
  m_toSend.append(static_cast<const char*>(data), size);
  // Done when libcurl has taken every queued byte. OnUploadData resets both the queue and the
  // offset to 0 when it drains them, so the sides are then equal.
  Drive([this] { return m_sendOffset == m_toSend.size(); });
  return m_sendOffset == m_toSend.size() || FailWithResult();
}

bool CurlTransfer::Finish() {
  m_sendFinished = true;
  // The transfer is driven until it is over. m_sendFinished makes OnUploadData return 0, which
  // ends the upload.
  Drive([] { return false; });
  return m_result == CURLE_OK || FailWithResult();
}

size_t CurlTransfer::OnData(char* data, size_t size, size_t count, void* self) {
  CurlTransfer& t = *static_cast<CurlTransfer*>(self);
  const size_t length = size * count;
  // The check comes before the append, so one chunk may carry the buffer past the limit. After a
  // pause, libcurl delivers the refused chunk again on resume.
  if (t.Buffered() >= t.m_bufferLimit) {
    t.m_paused = true;
    return CURL_WRITEFUNC_PAUSE;
  }
  t.m_lastActivity = std::chrono::steady_clock::now();
  // The read prefix is dropped once it is at least half the buffer. With 1000 bytes held and 600
  // read, 600 are erased before the append, so the buffer stays bounded without erasing on every
  // chunk.
  if (t.m_readOffset > 0 && t.m_readOffset >= t.m_received.size() / 2) {
    t.m_received.erase(0, t.m_readOffset);
    t.m_readOffset = 0;
  }
  t.m_received.append(data, length);
  return length;
}

size_t CurlTransfer::OnHeader(char* data, size_t size, size_t count, void* self) {
  CurlTransfer& t = *static_cast<CurlTransfer*>(self);
  const size_t length = size * count;
  t.m_lastActivity = std::chrono::steady_clock::now();
  // Returning the full length lets an FTP transfer go on while its server replies are ignored.
  if (!t.m_isHttp) return length;  // FTP server answers are not headers
  std::string_view line(data, length);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  // From "HTTP/1.1 404 Not Found", rest is "404 Not Found", the code is 404 and the text is "Not
  // Found".
  if (line.substr(0, 5) == "HTTP/") {
    // A new response (after a 1xx answer): its headers replace what came before.
    t.m_rawHeaders.clear();
    t.m_headersComplete = false;
    const size_t codeStart = std::min(line.find(' '), line.size());
    const std::string_view rest = line.substr(std::min(codeStart + 1, line.size()));
    t.m_statusCode = std::strtol(std::string(rest.substr(0, 3)).c_str(), nullptr, 10);
    t.m_statusText = std::string(rest.substr(std::min<size_t>(4, rest.size())));
  } else if (t.m_headersComplete) {
    return length;  // trailers after the body are no response headers
  }
  // Returning less than length aborts the transfer with CURLE_WRITE_ERROR, which WinErrorFromCurl
  // maps to an invalid server response.
  if (t.m_rawHeaders.size() + line.size() > kMaxHeaderBytes) return 0;  // ends the transfer
  t.m_rawHeaders.append(line).append("\r\n");
  // Only a final status completes the headers. After "HTTP/1.1 100 Continue" and its blank line
  // they stay incomplete, and the next status line replaces them.
  if (line.empty() && t.m_statusCode >= 200) t.m_headersComplete = true;
  return length;
}

size_t CurlTransfer::OnUploadData(char* buffer, size_t size, size_t count, void* self) {
  CurlTransfer& t = *static_cast<CurlTransfer*>(self);
  // This flag is what Start waits for on an upload.
  t.m_uploadAsked = true;
  const size_t available = t.m_toSend.size() - t.m_sendOffset;
  if (available == 0) {
    // Zero tells libcurl the upload is over. Before Finish, an empty queue pauses the transfer
    // until Write queues more.
    if (t.m_sendFinished) return 0;
    t.m_paused = true;
    return CURL_READFUNC_PAUSE;
  }
  t.m_lastActivity = std::chrono::steady_clock::now();
  const size_t length = std::min(size * count, available);
  std::memcpy(buffer, t.m_toSend.data() + t.m_sendOffset, length);
  t.m_sendOffset += length;
  if (t.m_sendOffset == t.m_toSend.size()) {
    t.m_toSend.clear();
    t.m_sendOffset = 0;
  }
  return length;
}

bool DownloadHandle::Read(void* buffer, uint32_t size, uint32_t* read) {
  size_t count = 0;
  if (!m_transfer->Read(buffer, size, &count)) return false;
  *read = static_cast<uint32_t>(count);
  return true;
}

uint32_t WinErrorFromCurl(CURLcode code) {
  // Any code not listed maps to ERROR_INTERNET_INTERNAL_ERROR.
  switch (code) {
    case CURLE_OK:
      return ERROR_SUCCESS;
    case CURLE_UNSUPPORTED_PROTOCOL:
      return ERROR_INTERNET_UNRECOGNIZED_SCHEME;
    case CURLE_URL_MALFORMAT:
      return ERROR_INTERNET_INVALID_URL;
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_RESOLVE_HOST:
      return ERROR_INTERNET_NAME_NOT_RESOLVED;
    case CURLE_COULDNT_CONNECT:
    case CURLE_FTP_ACCEPT_FAILED:
    case CURLE_FTP_ACCEPT_TIMEOUT:
    case CURLE_FTP_CANT_GET_HOST:
      return ERROR_INTERNET_CANNOT_CONNECT;
    case CURLE_OPERATION_TIMEDOUT:
      return ERROR_INTERNET_TIMEOUT;
    case CURLE_LOGIN_DENIED:
      return ERROR_INTERNET_LOGIN_FAILURE;
    case CURLE_REMOTE_ACCESS_DENIED:
    case CURLE_FTP_COULDNT_RETR_FILE:
    case CURLE_REMOTE_FILE_NOT_FOUND:
    case CURLE_UPLOAD_FAILED:
    case CURLE_QUOTE_ERROR:
    case CURLE_FTP_WEIRD_PASV_REPLY:
    case CURLE_FTP_WEIRD_227_FORMAT:
    case CURLE_FTP_PORT_FAILED:
    case CURLE_FTP_COULDNT_SET_TYPE:
    case CURLE_FTP_COULDNT_USE_REST:
    case CURLE_WEIRD_SERVER_REPLY:
      return ERROR_INTERNET_EXTENDED_ERROR;
    case CURLE_PEER_FAILED_VERIFICATION:
      return ERROR_INTERNET_INVALID_CA;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_USE_SSL_FAILED:
      return ERROR_INTERNET_SECURITY_CHANNEL_ERROR;
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
      return ERROR_INTERNET_CONNECTION_RESET;
    case CURLE_PARTIAL_FILE:
    case CURLE_GOT_NOTHING:
      return ERROR_INTERNET_CONNECTION_ABORTED;
    case CURLE_WRITE_ERROR:  // only the header callback refuses, when headers are too long
      return ERROR_HTTP_INVALID_SERVER_RESPONSE;
    case CURLE_OUT_OF_MEMORY:
      return ERROR_NOT_ENOUGH_MEMORY;
    default:
      return ERROR_INTERNET_INTERNAL_ERROR;
  }
}

}  // namespace platform
