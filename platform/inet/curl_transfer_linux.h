// One transfer on libcurl, driven by its caller: reads pull the bytes they ask for, writes
// push theirs, and nothing runs in between.
//
// The transfer runs in its own multi handle. Received data goes into a bounded buffer; when
// the buffer is full the write callback pauses the transfer until a read drains it. An upload
// pauses in its read callback until the next write. Lives on the thread that uses its handle.
#pragma once

#include <curl/curl.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/inet/inet_handles.h"

namespace platform {

// A connection cache shared by the transfers of one FTP connection, so they reuse its login.
// Transfers on several threads may share it; its locks serialise curl's use of it.
class CurlShare {
 public:
  CurlShare();
  ~CurlShare();
  CurlShare(const CurlShare&) = delete;
  CurlShare& operator=(const CurlShare&) = delete;
  CURLSH* Get() const { return m_share; }

 private:
  static void Lock(CURL*, curl_lock_data data, curl_lock_access, void* self);
  static void Unlock(CURL*, curl_lock_data data, void* self);

  CURLSH* m_share = nullptr;
  std::mutex m_locks[CURL_LOCK_DATA_LAST];  // one per kind of shared data
};

struct TransferRequest {
  std::string url;  // fit for the wire (see EncodeUrlForRequest)
  SessionSettings session;
  std::string userName;  // FTP login; empty: anonymous unless the URL names a user
  std::string password;
  bool passive = false;
  bool ascii = false;
  bool upload = false;
  bool noBody = false;               // only connect and log in
  std::string listCommand;           // an FTP directory listing with this command ("MLSD")
  std::vector<std::string> headers;  // extra HTTP request lines
  std::shared_ptr<CurlShare> share;  // kept alive while the transfer runs
};

class CurlTransfer {
 public:
  // Starts the transfer and returns once it is under way: response headers received (HTTP),
  // first data received (downloads), first data asked for (uploads) or the transfer over.
  // Null with the last error set when it could not start or failed at once.
  static std::unique_ptr<CurlTransfer> Start(TransferRequest request);
  ~CurlTransfer();
  CurlTransfer(const CurlTransfer&) = delete;
  CurlTransfer& operator=(const CurlTransfer&) = delete;

  // Exactly `size` bytes while the body lasts, then the rest, then 0. False when the
  // transfer failed before `size` bytes (or the end) were there.
  bool Read(void* buffer, size_t size, size_t* read);
  // Hands all bytes to the upload; false when the transfer ended.
  bool Write(const void* data, size_t size);
  // Ends the upload (or a transfer without body) and waits for the server's answer.
  bool Finish();

  bool IsHttp() const { return m_isHttp; }
  // HTTP only: the status code (0 when none), its text and the raw headers in CR LF lines.
  long StatusCode() const { return m_statusCode; }
  const std::string& StatusText() const { return m_statusText; }
  const std::string& RawHeaders() const { return m_rawHeaders; }

 private:
  explicit CurlTransfer(TransferRequest request);
  bool Configure();
  template <typename Condition>
  void Drive(Condition done);
  void CollectResult();
  bool FailWithResult();
  size_t Buffered() const { return m_received.size() - m_readOffset; }

  static size_t OnData(char* data, size_t size, size_t count, void* self);
  static size_t OnHeader(char* data, size_t size, size_t count, void* self);
  static size_t OnUploadData(char* buffer, size_t size, size_t count, void* self);

  TransferRequest m_request;
  CURL* m_easy = nullptr;
  CURLM* m_multi = nullptr;
  curl_slist* m_headerList = nullptr;
  bool m_isHttp = false;

  std::string m_received;  // bytes from m_readOffset on are not yet read
  size_t m_readOffset = 0;
  size_t m_bufferLimit = 0;
  std::string m_toSend;  // bytes from m_sendOffset on are not yet sent
  size_t m_sendOffset = 0;
  bool m_sendFinished = false;
  bool m_uploadAsked = false;
  bool m_paused = false;

  long m_statusCode = 0;
  std::string m_statusText;
  std::string m_rawHeaders;
  bool m_headersComplete = false;

  // A transfer that gets no callback for m_stallLimit while it is driven has stalled.
  std::chrono::nanoseconds m_stallLimit;
  std::chrono::steady_clock::time_point m_lastActivity;

  bool m_over = false;
  CURLcode m_result = CURLE_OK;
};

// A handle that reads a running transfer: an opened URL or an FTP file opened for reading.
class DownloadHandle : public InternetHandle {
 public:
  explicit DownloadHandle(std::unique_ptr<CurlTransfer> transfer)
      : m_transfer(std::move(transfer)) {}
  bool Read(void* buffer, uint32_t size, uint32_t* read) override;
  const CurlTransfer& Transfer() const { return *m_transfer; }

 private:
  std::unique_ptr<CurlTransfer> m_transfer;
};

// A handle that feeds an upload; closing it ends the upload and answers its result.
class UploadHandle : public InternetHandle {
 public:
  explicit UploadHandle(std::unique_ptr<CurlTransfer> transfer) : m_transfer(std::move(transfer)) {}
  bool Write(const void* buffer, uint32_t size) override { return m_transfer->Write(buffer, size); }
  bool Finish() override { return m_transfer->Finish(); }

 private:
  std::unique_ptr<CurlTransfer> m_transfer;
};

// The Windows error for a libcurl result.
uint32_t WinErrorFromCurl(CURLcode code);

}  // namespace platform
