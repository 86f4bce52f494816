// The operating system kind from the emulated version in the real registry store.
#include "machver/operating_system_kind.h"

#include <gtest/gtest.h>

#include "platform/registry/registry.h"
#include "platform/testing/host_root_fixture.h"

namespace machver {
namespace {

// Every test here reads the emulated registry store of the host root set up by HostRootTest, so
// the version values each case writes are the only ones the lookup sees.
class OperatingSystemKindTest : public platform::testing::HostRootTest {};

TEST_F(OperatingSystemKindTest, KindFollowsThePlatformAndVersion) {
  struct Case {
    const char* ntVersion;       // "CurrentVersion" of the NT key, or null
    const char* windowsVersion;  // "VersionNumber" of the Windows key, or null
    OperatingSystemKind kind;
  };
  // The NT cases put the split at major version 5: "3.51" and "4.0" give kOsWindowsNtBefore5,
  // while "5.0" and later give kOsWindows2000OrLater. The Windows-key cases give kOsWindows95Or98
  // for both "4.00" and "4.10" builds, and kOsWindowsMe for "4.90".
  const Case cases[] = {
      {"3.51", nullptr, kOsWindowsNtBefore5},   {"4.0", nullptr, kOsWindowsNtBefore5},
      {"5.0", nullptr, kOsWindows2000OrLater},  {"5.1", nullptr, kOsWindows2000OrLater},
      {"6.0", nullptr, kOsWindows2000OrLater},  {nullptr, "4.00.950", kOsWindows95Or98},
      {nullptr, "4.10.1998", kOsWindows95Or98}, {nullptr, "4.10.2222", kOsWindows95Or98},
      {nullptr, "4.90.3000", kOsWindowsMe},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ntVersion ? c.ntVersion : c.windowsVersion);
    platform::RegistryKey key;
    if (c.ntVersion) {
      ASSERT_EQ(key.Create(platform::HKEY_LOCAL_MACHINE,
                           "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion"),
                platform::ERROR_SUCCESS);
      ASSERT_EQ(key.SetString("CurrentVersion", c.ntVersion), platform::ERROR_SUCCESS);
    } else {
      ASSERT_EQ(
          key.Create(platform::HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion"),
          platform::ERROR_SUCCESS);
      ASSERT_EQ(key.SetString("VersionNumber", c.windowsVersion), platform::ERROR_SUCCESS);
    }
    key.Close();
    // kOsWin32s is expected by no case, so a call that succeeds but never writes the output fails
    // the comparison.
    OperatingSystemKind kind = kOsWin32s;
    ASSERT_TRUE(GetOperatingSystemKind(&kind));
    EXPECT_EQ(kind, c.kind);
    // Removing the key after each case means the next case sees only the one key it writes itself.
    platform::RegDeleteKey(platform::HKEY_LOCAL_MACHINE,
                           c.ntVersion ? "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion"
                                       : "SOFTWARE\\Microsoft\\Windows\\CurrentVersion");
  }
}

TEST_F(OperatingSystemKindTest, NoReadableVersionIsAFailure) {
  // Seeding the output with a real kind shows that a failed lookup leaves it untouched.
  OperatingSystemKind kind = kOsWindowsMe;
  EXPECT_FALSE(GetOperatingSystemKind(&kind));
  EXPECT_EQ(kind, kOsWindowsMe);
}

}  // namespace
}  // namespace machver
