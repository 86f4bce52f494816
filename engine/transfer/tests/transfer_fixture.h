// The fixture of the transfer layer's tests: a fresh host root with no proxy and a connected
// network state, a transfer layer tracing into memory, and a task that records every event it
// is told and answers "stop" where a test says so.
#pragma once

#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/transfer/notify_codes.h"
#include "engine/transfer/task_notify.h"
#include "engine/transfer/transfer_layer.h"
#include "platform/testing/host_root_fixture.h"
#include "platform/testing/test_servers.h"
#include "platform/trace/trace.h"

namespace engine::testing {

// A task as the transfers see it: records (code, value) of every event and each SetError.
class CRecordingTask : public CTaskNotifyTarget {
 public:
  void SetError(int32_t endError) override { m_errors.push_back(endError); }

  // The hook that the tests hand the transfers together with the task.
  static int32_t Hook(CTaskNotifyTarget* task, uint32_t code, int32_t value);

  // Decides the answer to each event (default: continue).
  void AnswerWith(std::function<bool(uint32_t code, int32_t value)> answer) {
    m_answer = std::move(answer);
  }

  const std::vector<std::pair<uint32_t, int32_t>>& Events() const { return m_events; }
  std::vector<uint32_t> Codes() const;
  // The values of every event with `code`, in order.
  std::vector<int32_t> ValuesOf(uint32_t code) const;
  size_t Count(uint32_t code) const { return ValuesOf(code).size(); }
  const std::vector<int32_t>& Errors() const { return m_errors; }

 private:
  std::vector<std::pair<uint32_t, int32_t>> m_events;
  std::vector<int32_t> m_errors;
  std::function<bool(uint32_t, int32_t)> m_answer;
};

// Names for event lists in failure messages ("VRE_notifyStart, VRE_notifyFileGet, ...").
std::string DescribeCodes(const std::vector<uint32_t>& codes);

// The events of a download that failed before its source answered (end error 3).
inline const std::vector<uint32_t> kFailureBeforeConnecting = {
    VRE_notifyStart, VRE_notifyFileGet, VRE_notifyStartSession, VRE_notifyEndError, VRE_notifyEnd};

class TransferTest : public platform::testing::HostRootTest {
 protected:
  void SetUp() override;

  // Paths under the root ("/" separated).
  bool Exists(const std::string& relative) const;
  // Names of the entries of a directory under the root, sorted.
  // Sets a file's last-write time.
  void SetFileTime(const std::string& relative, std::time_t moment) const;
  std::time_t FileTime(const std::string& relative) const;
  std::vector<std::string> TraceLines() const { return m_traceSink->Lines(); }
  // Writes a value of HKEY_CURRENT_USER "...\\Internet Settings" (proxy, offline state).
  void SetInternetSetting(const char* name, uint32_t number) const;
  void SetInternetSetting(const char* name, const std::string& text) const;

  std::shared_ptr<platform::MemoryTraceSink> m_traceSink;
  std::unique_ptr<CTransferLayer> m_layer;
  CRecordingTask m_task;
};

// An FTP server (pyftpdlib) serving the root's "ftp" directory on a loopback port.
class FtpTest : public TransferTest {
 protected:
  static constexpr std::time_t kServedTime = 1704164645;  // 2024-01-02 03:04:05 UTC
  static constexpr const char* kUser = "fresh";
  static constexpr const char* kPassword = "line pass";

  // Anonymous and read-only without a user; with one, only that user, who may write.
  void StartServer(const std::string& user = "", const std::string& password = "");
  void WriteServedFile(const std::string& name, const std::string& content,
                       std::time_t lastWrite = kServedTime);
  std::string ReadServedFile(const std::string& name) const { return ReadRootFile("ftp/" + name); }
  // "127.0.0.1:<port>" and "ftp://127.0.0.1:<port>/" + path.
  std::string Server() const;
  std::string Url(const std::string& path) const { return "ftp://" + Server() + "/" + path; }

  std::unique_ptr<platform::testing::TestFtpServer> m_ftpServer;
};

}  // namespace engine::testing
