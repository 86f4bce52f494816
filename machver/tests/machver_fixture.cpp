/*
 * Sets up each MachverTest and provides helpers that write registry values, DMI files and PE
 * images under the test's host root, read back the logged message boxes, and re-run one disabled
 * MachverChild case in a new process. SetUp points the scripted UI at an empty script and resets
 * the process DMI record, and TearDown unsets the variable before the root goes away. SetString,
 * SetDword and SetOverride all pass through SetValue, which creates the key as needed.
 */
#include "machver/tests/machver_fixture.h"

#include <cstdlib>
#include <sstream>

#include "machver/dmi_record.h"
#include "platform/paths/paths.h"
#include "platform/testing/child_process.h"
#include "platform/testing/program_images.h"
#include "platform/ui/json_lines.h"

namespace machver::testing {

void MachverTest::SetUp() {
  // The base SetUp runs first so that Root() exists before the script file is written under it.
  HostRootTest::SetUp();
  // An empty script: every box is answered with its default and logged.
  WriteRootFile("ui.script", "");
  ::setenv("FRESHLINE_UI", ("script:" + Root() + "/ui.script").c_str(), 1);
  // The process DMI record outlives a test; each one starts from an empty record.
  SetProcessDmiRecord(DmiRecord{});
}

void MachverTest::TearDown() {
  ::unsetenv("FRESHLINE_UI");
  HostRootTest::TearDown();
}

void MachverTest::SetValue(platform::HKEY root, const std::string& key, const std::string& name,
                           uint32_t type, const std::vector<uint8_t>& bytes) {
  platform::RegistryKey created;
  // A fatal ASSERT inside this void helper ends only the helper, not the calling test.
  ASSERT_EQ(created.Create(root, key), platform::ERROR_SUCCESS) << key;
  ASSERT_EQ(platform::RegSetValueEx(created.Get(), name.c_str(), 0, type, bytes.data(),
                                    static_cast<uint32_t>(bytes.size())),
            platform::ERROR_SUCCESS)
      << key << "\\" << name;
}

void MachverTest::SetString(platform::HKEY root, const std::string& key, const std::string& name,
                            const std::string& text) {
  std::vector<uint8_t> bytes(text.begin(), text.end());
  // The NUL is stored with the text, so "QV" becomes 3 bytes; this is why PublishedValue results
  // end in '\0'.
  bytes.push_back(0);
  SetValue(root, key, name, platform::REG_SZ, bytes);
}

void MachverTest::SetDword(platform::HKEY root, const std::string& key, const std::string& name,
                           uint32_t number) {
  // Little-endian byte order: 7 is stored as 07 00 00 00.
  SetValue(root, key, name, platform::REG_DWORD,
           {static_cast<uint8_t>(number), static_cast<uint8_t>(number >> 8),
            static_cast<uint8_t>(number >> 16), static_cast<uint8_t>(number >> 24)});
}

void MachverTest::SetOverride(const std::string& name, const std::string& text) {
  SetString(platform::HKEY_LOCAL_MACHINE, "Software\\QUORVEL\\AZU", name, text);
}

void MachverTest::SetNtVersion(const std::string& version, const std::string& build) {
  const std::string key = "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";
  SetString(platform::HKEY_LOCAL_MACHINE, key, "CurrentVersion", version);
  SetString(platform::HKEY_LOCAL_MACHINE, key, "CurrentBuildNumber", build);
}

std::string MachverTest::WritePeFile(const std::string& relative, std::array<uint16_t, 4> version,
                                     bool withVersion) {
  using namespace platform::testing;
  const Bytes block = withVersion ? VersionBlock(version, version) : Bytes();
  const Bytes image = BuildPeImage(false, ProgramResources(block));
  WriteRootFile(relative, std::string(image.begin(), image.end()));
  return Root() + "/" + relative;
}

void MachverTest::WriteDmi(const std::map<std::string, std::string>& files) {
  // The directory is created even for an empty map, which is how the no-firmware case gets a
  // present but empty dmi directory.
  ASSERT_TRUE(platform::EnsureDirectory(Root() + "/dmi"));
  for (const auto& [name, content] : files) WriteRootFile("dmi/" + name, content);
}

std::vector<std::string> MachverTest::MessageBoxTexts() const {
  std::vector<std::string> texts;
  // Each log line must parse as JSON; lines without a "text" member are skipped.
  std::istringstream lines(ReadRootFile("logs/ui.log"));
  std::string line;
  while (std::getline(lines, line)) {
    platform::Result<platform::JsonValue> entry = platform::ParseJson(line);
    EXPECT_TRUE(entry) << line;
    if (!entry) continue;
    const platform::JsonValue* text = entry->Find("text");
    if (text) texts.push_back(text->text);
  }
  return texts;
}

int MachverTest::RunChildTest(const std::string& name) {
  // A filter naming a DISABLED_ case runs nothing unless disabled tests are also allowed, hence
  // both flags.
  platform::testing::ChildProcess child(
      platform::ProgramPath(),
      {"--gtest_also_run_disabled_tests", "--gtest_filter=MachverChild.DISABLED_" + name});
  return child.Wait();
}

// The values below reappear in the expectations: each file's trailing newline is dropped on read,
// product_serial and product_version each feed two record fields, and board_name must exist for
// the read to succeed.
std::map<std::string, std::string> NotebookDmi() {
  return {
      {"product_uuid", "4c4c4544-0042-3510-8052-b4c04f564831\n"},
      {"product_serial", "5B2QVH1\n"},
      {"product_name", "Satellite Pro A40\n"},
      {"sys_vendor", "QUORVEL\n"},
      {"product_version", "PSA40U-0KL01Q\n"},
      {"bios_version", "Version 1.70\n"},
      {"bios_vendor", "Phoenix Technologies LTD\n"},
      {"bios_date", "03/15/2004\n"},
      {"board_name", "A40-BOARD\n"},
  };
}

}  // namespace machver::testing
