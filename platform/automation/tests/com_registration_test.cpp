/*
 * Tests registering and unregistering a local server under HKEY_CLASSES_ROOT, with each test
 * starting from the HostRootTest fixture. Each test either registers through RegisterLocalServer
 * or seeds keys with CreateKey, then reads the result back through KeyExists and DefaultValue or
 * through ClsidFromProgId and LocalServerCommand. The tests cover the keys and default values
 * written, the refusal of malformed input before any write, and UnregisterProgId removing only the
 * keys that belong to the server.
 */
#include "platform/automation/com_registration.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/registry/registry.h"
#include "platform/testing/host_root_fixture.h"

namespace platform {
namespace {

using RegistrationTest = testing::HostRootTest;

constexpr char kClsid[] = "{AA804D23-EBA5-11CF-ADDC-0020AFD48852}";

bool KeyExists(const std::string& path) {
  RegistryKey key;
  return key.Open(HKEY_CLASSES_ROOT, path) == ERROR_SUCCESS;
}

// Returns distinct markers instead of an empty string, so a failed expectation shows whether the
// key or its default value was missing.
std::string DefaultValue(const std::string& path) {
  RegistryKey key;
  std::string value;
  if (key.Open(HKEY_CLASSES_ROOT, path) != ERROR_SUCCESS) return "<no key>";
  if (key.QueryString("", &value) != ERROR_SUCCESS) return "<no value>";
  return value;
}

void CreateKey(const std::string& path) {
  RegistryKey key;
  // An ASSERT inside a void helper only returns from the helper; the calling test goes on running.
  ASSERT_EQ(key.Create(HKEY_CLASSES_ROOT, path), ERROR_SUCCESS) << path;
}

TEST_F(RegistrationTest, WritesTheStandardKeysOfALocalServer) {
  // The class identifier is passed in lower case, yet the expectations below compare with the
  // upper-case kClsid, so registration stores it in upper case.
  ASSERT_EQ(RegisterLocalServer({"VELTRA", "{aa804d23-eba5-11cf-addc-0020afd48852}",
                                 "VELTRA Document", "/opt/freshline/VELTRA.EXE"}),
            ERROR_SUCCESS);
  EXPECT_EQ(DefaultValue("VELTRA"), "VELTRA Document");
  EXPECT_EQ(DefaultValue("VELTRA\\CLSID"), kClsid);
  EXPECT_EQ(DefaultValue(std::string("CLSID\\") + kClsid), "VELTRA Document");
  EXPECT_EQ(DefaultValue(std::string("CLSID\\") + kClsid + "\\ProgID"), "VELTRA");
  EXPECT_EQ(DefaultValue(std::string("CLSID\\") + kClsid + "\\LocalServer32"),
            "/opt/freshline/VELTRA.EXE");
  // The lookup ignores case: "veltra" finds the ProgID registered as "VELTRA".
  EXPECT_EQ(*ClsidFromProgId("veltra"), kClsid);
  EXPECT_EQ(*LocalServerCommand(kClsid), "/opt/freshline/VELTRA.EXE");
}

TEST_F(RegistrationTest, APathWithABlankIsQuotedForTheCommandLine) {
  ASSERT_EQ(RegisterLocalServer({"P", kClsid, "d", "/opt/fresh line/VELTRA.EXE"}), ERROR_SUCCESS);
  // A path containing a blank is wrapped in double quotes so that the command line keeps it as one
  // argument.
  EXPECT_EQ(*LocalServerCommand(kClsid), "\"/opt/fresh line/VELTRA.EXE\"");
}

TEST_F(RegistrationTest, RefusesMalformedRegistrations) {
  // Each entry breaks one rule: an empty ProgID, a backslash in the ProgID, braces missing, one
  // digit short, '+' as a separator, a non-hex digit, and an empty server path.
  const std::vector<ServerRegistration> bad = {
      {"", kClsid, "d", "/p"},
      {"A\\B", kClsid, "d", "/p"},
      {"P", "AA804D23-EBA5-11CF-ADDC-0020AFD48852", "d", "/p"},
      {"P", "{AA804D23-EBA5-11CF-ADDC-0020AFD4885}", "d", "/p"},
      {"P", "{AA804D23+EBA5-11CF-ADDC-0020AFD48852}", "d", "/p"},
      {"P", "{GA804D23-EBA5-11CF-ADDC-0020AFD48852}", "d", "/p"},
      {"P", kClsid, "d", ""},
  };
  for (const ServerRegistration& registration : bad) {
    EXPECT_EQ(RegisterLocalServer(registration), ERROR_INVALID_PARAMETER)
        << registration.progId << " " << registration.clsid;
  }
  // Not even the CLSID parent exists, so validation fails before any key is written.
  EXPECT_FALSE(KeyExists("CLSID"));
  EXPECT_EQ(ClsidFromProgId("P").code(), REGDB_E_CLASSNOTREG);
}

TEST_F(RegistrationTest, UnregistrationRemovesExactlyTheServersKeys) {
  ASSERT_EQ(RegisterLocalServer({"VELTRA", kClsid, "d", "/p"}), ERROR_SUCCESS);
  const std::string classKey = std::string("CLSID\\") + kClsid;
  CreateKey(classKey + "\\InprocHandler32");
  // A neighbouring class and a ProgID sharing the "VELTRA." prefix show that removal goes by exact
  // name, not by prefix.
  CreateKey("CLSID\\{46502560-E6F4-11CF-ADDC-0020AFD48852}\\LocalServer32");  // another class
  CreateKey("VELTRA.Other");

  EXPECT_EQ(UnregisterProgId("VELTRA"), ERROR_SUCCESS);
  for (const std::string& gone :
       {classKey + "\\LocalServer32", classKey + "\\InprocHandler32", classKey + "\\ProgID",
        classKey, std::string("VELTRA\\CLSID"), std::string("VELTRA")}) {
    EXPECT_FALSE(KeyExists(gone)) << gone;
  }
  EXPECT_TRUE(KeyExists("CLSID"));
  EXPECT_TRUE(KeyExists("CLSID\\{46502560-E6F4-11CF-ADDC-0020AFD48852}\\LocalServer32"));
  EXPECT_TRUE(KeyExists("VELTRA.Other"));
  EXPECT_EQ(ClsidFromProgId("VELTRA").code(), REGDB_E_CLASSNOTREG);
}

TEST_F(RegistrationTest, UnregistrationWithoutAClassIdentifierRemovesNothing) {
  CreateKey("VELTRA");
  CreateKey(std::string("CLSID\\") + kClsid + "\\LocalServer32");
  // Without a CLSID subkey under the ProgID, nothing is removed, not even the LocalServer32 key
  // under kClsid.
  EXPECT_EQ(UnregisterProgId("VELTRA"), ERROR_FILE_NOT_FOUND);
  EXPECT_TRUE(KeyExists("VELTRA"));
  EXPECT_TRUE(KeyExists(std::string("CLSID\\") + kClsid + "\\LocalServer32"));
  EXPECT_EQ(UnregisterProgId("Never.Registered"), ERROR_FILE_NOT_FOUND);
}

TEST_F(RegistrationTest, UnregistrationKeepsKeysThatStillHaveOtherSubKeys) {
  ASSERT_EQ(RegisterLocalServer({"VELTRA", kClsid, "d", "/p"}), ERROR_SUCCESS);
  const std::string classKey = std::string("CLSID\\") + kClsid;
  CreateKey(classKey + "\\InprocServer32");  // not one of the keys it removes
  // The unexpected InprocServer32 subkey keeps the class key from being deleted, and that failure
  // is the result reported.
  EXPECT_EQ(UnregisterProgId("VELTRA"), ERROR_ACCESS_DENIED);
  EXPECT_TRUE(KeyExists(classKey + "\\InprocServer32"));
  EXPECT_FALSE(KeyExists(classKey + "\\LocalServer32"));
  EXPECT_FALSE(KeyExists(classKey + "\\ProgID"));
  EXPECT_FALSE(KeyExists("VELTRA"));  // the steps after a failed one still run
}

}  // namespace
}  // namespace platform
