#include "engine/transfer/tests/transfer_fixture.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "platform/registry/registry.h"

namespace engine::testing {

int32_t CRecordingTask::Hook(CTaskNotifyTarget* task, uint32_t code, int32_t value) {
  auto* recording = static_cast<CRecordingTask*>(task);
  recording->m_events.emplace_back(code, value);
  return !recording->m_answer || recording->m_answer(code, value) ? 1 : 0;
}

std::vector<uint32_t> CRecordingTask::Codes() const {
  std::vector<uint32_t> codes;
  for (const auto& event : m_events) codes.push_back(event.first);
  return codes;
}

std::vector<int32_t> CRecordingTask::ValuesOf(uint32_t code) const {
  std::vector<int32_t> values;
  for (const auto& event : m_events) {
    if (event.first == code) values.push_back(event.second);
  }
  return values;
}

std::string DescribeCodes(const std::vector<uint32_t>& codes) {
  std::string text;
  for (uint32_t code : codes) {
    const char* name = NotifyCodeName(code);
    text += (text.empty() ? "" : ", ") + std::string(name ? name : std::to_string(code));
  }
  return text;
}

void TransferTest::SetUp() {
  platform::testing::HostRootTest::SetUp();
  // Loopback peers only: no proxy from the environment, and the network counts as connected
  // whatever interfaces the machine has.
  for (const char* name : {"http_proxy", "https_proxy", "HTTPS_PROXY", "ftp_proxy", "no_proxy",
                           "NO_PROXY", "FRESHLINE_CA_FILE"}) {
    ::unsetenv(name);
  }
  ::setenv("FRESHLINE_CONNECTED", "1", 1);
  m_traceSink = std::make_shared<platform::MemoryTraceSink>();
  auto tracer = std::make_shared<platform::Tracer>(m_traceSink);
  tracer->SetLevel(platform::TraceLevel::kVerbose);
  m_layer = std::make_unique<CTransferLayer>(tracer, "Veltra Engine");
}

bool TransferTest::Exists(const std::string& relative) const {
  return std::filesystem::exists(PathOf(relative));
}

void TransferTest::SetFileTime(const std::string& relative, std::time_t moment) const {
  const timespec times[2] = {{moment, 0}, {moment, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, PathOf(relative).c_str(), times, 0), 0) << relative;
}

std::time_t TransferTest::FileTime(const std::string& relative) const {
  struct stat status {};
  if (::stat(PathOf(relative).c_str(), &status) != 0) return -1;
  return status.st_mtim.tv_sec;
}

namespace {

void WriteInternetSetting(const char* name, uint32_t type, const void* data, size_t size) {
  platform::HKEY key = nullptr;
  ASSERT_EQ(
      platform::RegCreateKeyEx(platform::HKEY_CURRENT_USER,
                               "Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings", 0,
                               nullptr, 0, platform::KEY_ALL_ACCESS, nullptr, &key, nullptr),
      0);
  EXPECT_EQ(platform::RegSetValueEx(key, name, 0, type, static_cast<const uint8_t*>(data),
                                    static_cast<uint32_t>(size)),
            0);
  platform::RegCloseKey(key);
}

}  // namespace

void TransferTest::SetInternetSetting(const char* name, uint32_t number) const {
  WriteInternetSetting(name, platform::REG_DWORD, &number, sizeof number);
}

void TransferTest::SetInternetSetting(const char* name, const std::string& text) const {
  WriteInternetSetting(name, platform::REG_SZ, text.c_str(), text.size() + 1);
}

void FtpTest::StartServer(const std::string& user, const std::string& password) {
  std::filesystem::create_directories(PathOf("ftp"));
  m_ftpServer = std::make_unique<platform::testing::TestFtpServer>(PathOf("ftp"), user, password);
  ASSERT_TRUE(m_ftpServer->Ready());
}

void FtpTest::WriteServedFile(const std::string& name, const std::string& content,
                              std::time_t lastWrite) {
  WriteRootFile("ftp/" + name, content);
  SetFileTime("ftp/" + name, lastWrite);
}

std::string FtpTest::Server() const { return "127.0.0.1:" + std::to_string(m_ftpServer->Port()); }

}  // namespace engine::testing
