// SvcMgrTest: a fresh host root with the real registry store, the client registry and schedule
// writing their trace into memory, and helpers that lay out client keys the way an
// installation and the other programs of the suite write them.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/clock/date_text.h"
#include "platform/testing/host_root_fixture.h"
#include "platform/trace/trace.h"
#include "svcmgr/client_registry.h"
#include "svcmgr/client_schedule.h"

namespace svcmgr::testing {

// A value of a client key: its name and its text.
using ClientValues = std::vector<std::pair<std::string, std::string>>;

class SvcMgrTest : public platform::testing::HostRootTest {
 protected:
  void SetUp() override;

  void CreateServicesKey();
  // Creates the client key (and the services key) with the given REG_SZ values.
  void AddClient(const std::string& client, const ClientValues& values = {});
  // Stores raw bytes with a type in the key at `keyPath`, which must exist.
  void SetRawValue(const std::string& keyPath, const std::string& valueName, uint32_t type,
                   const std::string& bytes);
  void SetServicesDword(const std::string& valueName, uint32_t value);
  // Leaves the key readable by everyone and writable by nobody, the superuser included.
  void DenyWrites(const std::string& keyPath);

  bool KeyExists(const std::string& keyPath) const;
  // The REG_SZ text of a value (nullopt when missing or of another type).
  std::optional<std::string> StringValue(const std::string& keyPath,
                                         const std::string& valueName) const;
  std::optional<std::string> ServicesValue(const std::string& valueName) const;
  std::optional<std::string> LastUpdate(const std::string& client) const;
  std::optional<uint32_t> ServicesDword(const std::string& valueName) const;

  std::vector<std::string> TraceLines() const { return m_sink->Lines(); }
  bool Traced(const std::string& line) const;

  // A date-time from its stored text (the test fails on a malformed one).
  static platform::LocalDateTime At(const std::string& text);

  std::shared_ptr<platform::MemoryTraceSink> m_sink = std::make_shared<platform::MemoryTraceSink>();
  platform::Tracer m_trace{m_sink};
  CClientRegistry m_registry{m_trace};
  CClientSchedule m_schedule{m_registry};
};

}  // namespace svcmgr::testing
