// MachverTest: a host root per test (HostRootTest) with the real registry, real files, a DMI
// directory, and the scripted UI host logging every message box to logs/ui.log; plus a way
// to run a case in a fresh process, for what lives once per process (the identity cache).
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "platform/registry/registry.h"
#include "platform/testing/host_root_fixture.h"

namespace machver::testing {

class MachverTest : public platform::testing::HostRootTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Stores a value with exactly these bytes, creating the key.
  static void SetValue(platform::HKEY root, const std::string& key, const std::string& name,
                       uint32_t type, const std::vector<uint8_t>& bytes);
  // REG_SZ with its terminating NUL.
  static void SetString(platform::HKEY root, const std::string& key, const std::string& name,
                        const std::string& text);
  static void SetDword(platform::HKEY root, const std::string& key, const std::string& name,
                       uint32_t number);
  // A REG_SZ override value under HKLM "Software\QUORVEL\AZU".
  static void SetOverride(const std::string& name, const std::string& text);
  // Sets HKLM "SOFTWARE\Microsoft\Windows NT\CurrentVersion" as the setup does.
  static void SetNtVersion(const std::string& version, const std::string& build);

  // Writes a PE file with a version resource of `version` (or none when `withVersion` is
  // false) under the root; answers the file's full path.
  std::string WritePeFile(const std::string& relative, std::array<uint16_t, 4> version,
                          bool withVersion = true);

  // Creates the root's dmi/ directory (so the host's own firmware is never read) holding
  // these files.
  void WriteDmi(const std::map<std::string, std::string>& files);

  // The texts of the message boxes logged so far, in order.
  std::vector<std::string> MessageBoxTexts() const;

  // Runs the disabled test MachverChild.DISABLED_<name> of this binary in a new process
  // sharing this test's root; answers its exit code (0 when it passed).
  static int RunChildTest(const std::string& name);
};

// The files of a notebook's DMI directory.
std::map<std::string, std::string> NotebookDmi();

}  // namespace machver::testing
