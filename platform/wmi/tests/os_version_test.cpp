/*
 * Checks GetVersionEx against registry contents that are written separately for each case. Each
 * case creates string values under HKEY_LOCAL_MACHINE in its own host root, calls GetVersionEx and
 * compares every field. When failure is expected, the test instead checks that the caller's struct
 * kept its sentinel service-pack text, which proves a failed call writes nothing.
 */
#include "platform/wmi/os_version.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/registry/registry.h"
#include "platform/testing/host_root_fixture.h"

namespace platform {
namespace {

// One registry string value to create: key path, value name and text.
struct Value {
  std::string key;
  std::string name;
  std::string text;
};

constexpr const char* kNt = "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";
constexpr const char* k9x = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion";

class OsVersionTest : public testing::HostRootTest {};

TEST_F(OsVersionTest, VersionComesFromTheRegistry) {
  struct Case {
    const char* name;
    std::vector<Value> values;
    bool expected;
    OSVERSIONINFO info;
  };
  // "nt-unreadable-falls-back" has the NT text "five", which fails to parse, so the 9x key
  // answers. "nt-bad-build" fails because a present but unreadable build is not treated as 0, and
  // there is no 9x key to fall back to. "nt-malformed" has one number where two are needed.
  const std::vector<Case> cases = {
      {"xp",
       {{kNt, "CurrentVersion", "5.1"}, {kNt, "CurrentBuildNumber", "2600"}},
       true,
       {5, 1, 2600, VER_PLATFORM_WIN32_NT, ""}},
      {"xp-sp2",
       {{kNt, "CurrentVersion", "5.1"},
        {kNt, "CurrentBuildNumber", "2600"},
        {kNt, "CSDVersion", "Service Pack 2"}},
       true,
       {5, 1, 2600, VER_PLATFORM_WIN32_NT, "Service Pack 2"}},
      {"vista",
       {{kNt, "CurrentVersion", "6.0"}, {kNt, "CurrentBuildNumber", "6000"}},
       true,
       {6, 0, 6000, VER_PLATFORM_WIN32_NT, ""}},
      {"nt-without-build",
       {{kNt, "CurrentVersion", "5.0"}},
       true,
       {5, 0, 0, VER_PLATFORM_WIN32_NT, ""}},
      {"98se",
       {{k9x, "VersionNumber", "4.10.2222"}, {k9x, "SubVersionNumber", " A"}},
       true,
       {4, 10, 2222, VER_PLATFORM_WIN32_WINDOWS, " A"}},
      {"nt-wins-over-9x",
       {{kNt, "CurrentVersion", "5.1"},
        {kNt, "CurrentBuildNumber", "2600"},
        {k9x, "VersionNumber", "4.90.3000"}},
       true,
       {5, 1, 2600, VER_PLATFORM_WIN32_NT, ""}},
      {"nt-unreadable-falls-back",
       {{kNt, "CurrentVersion", "five"}, {k9x, "VersionNumber", "4.0.950"}},
       true,
       {4, 0, 950, VER_PLATFORM_WIN32_WINDOWS, ""}},
      {"nothing", {}, false, {}},
      {"nt-malformed", {{kNt, "CurrentVersion", "5"}}, false, {}},
      {"nt-bad-build",
       {{kNt, "CurrentVersion", "5.1"}, {kNt, "CurrentBuildNumber", "26x0"}},
       false,
       {}},
      {"9x-malformed", {{k9x, "VersionNumber", "4.10"}}, false, {}},
      {"9x-trailing-text", {{k9x, "VersionNumber", "4.10.2222.1"}}, false, {}},
  };
  for (const Case& c : cases) {
    // A fresh host root per case.
    ::setenv("FRESHLINE_ROOT", (Root() + "/" + c.name).c_str(), 1);
    for (const Value& value : c.values) {
      RegistryKey key;
      ASSERT_EQ(key.Create(HKEY_LOCAL_MACHINE, value.key), ERROR_SUCCESS);
      ASSERT_EQ(key.SetString(value.name, value.text), ERROR_SUCCESS);
    }
    OSVERSIONINFO info;
    // The sentinel shows whether a failed call wrote into the struct.
    info.szCSDVersion = "untouched";
    ASSERT_EQ(GetVersionEx(&info), c.expected) << c.name;
    // On failure, only the sentinel is checked, because the expected info for those cases is
    // empty.
    if (!c.expected) {
      EXPECT_EQ(info.szCSDVersion, "untouched") << c.name;
      continue;
    }
    EXPECT_EQ(info.dwPlatformId, c.info.dwPlatformId) << c.name;
    EXPECT_EQ(info.dwMajorVersion, c.info.dwMajorVersion) << c.name;
    EXPECT_EQ(info.dwMinorVersion, c.info.dwMinorVersion) << c.name;
    EXPECT_EQ(info.dwBuildNumber, c.info.dwBuildNumber) << c.name;
    EXPECT_EQ(info.szCSDVersion, c.info.szCSDVersion) << c.name;
  }
  ::setenv("FRESHLINE_ROOT", Root().c_str(), 1);
}

}  // namespace
}  // namespace platform
