// WMI queries over a DMI directory written under the test's host root.
#include "platform/wmi/wmi.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <string>

#include "platform/paths/paths.h"
#include "platform/testing/child_process.h"
#include "platform/testing/host_root_fixture.h"
#include "platform/win_codes.h"

namespace platform {
namespace {

// The files of a typical notebook, as the kernel writes them.
const std::map<std::string, std::string> kNotebook = {
    {"product_uuid", "4c4c4544-0042-3510-8052-b4c04f564831\n"},
    {"product_serial", "5B2QVH1\n"},
    {"product_name", "Latitude E7450\n"},
    {"sys_vendor", "Dell Inc.\n"},
    {"product_version", "01\n"},
    {"bios_version", "A19\n"},
    {"bios_vendor", "Dell Inc.\n"},
    {"bios_date", "03/15/2018\n"},
    {"board_name", "0G8RPD\n"},
};

class WmiTest : public testing::HostRootTest {
 protected:
  // Files go to the root's dmi/ directory, which DmiDirectory prefers over the kernel's.
  void WriteDmi(const std::map<std::string, std::string>& files) {
    for (const auto& [name, content] : files) WriteRootFile("dmi/" + name, content);
  }

  // The one object of "Select * from <className>"; fails the test when the query fails.
  WmiObject Query(const std::string& className) {
    Result<WmiConnection> connection = WmiConnection::Connect("root\\cimv2");
    EXPECT_TRUE(connection.ok());
    Result<WmiEnumerator> objects = connection->ExecQuery("WQL", "Select * from " + className);
    EXPECT_TRUE(objects.ok()) << className << ": " << objects.code();
    // An empty WmiObject keeps the test running after the failure is recorded; a Get on it then
    // fails.
    if (!objects.ok()) return WmiObject();
    // On a fresh enumerator, whose m_next starts at 0, Reset changes nothing.
    objects->Reset();
    Result<WmiObject> object = objects->Next();
    EXPECT_TRUE(object.ok());
    return object.ok() ? *object : WmiObject();
  }

  // Answers the query's code only, and 0 when it succeeds.
  int32_t QueryError(std::string_view language, std::string_view query) {
    Result<WmiEnumerator> objects =
        WmiConnection::Connect("root\\cimv2")->ExecQuery(language, query);
    return objects.code();
  }
};

TEST_F(WmiTest, EveryPropertyComesFromItsFile) {
  WriteDmi(kNotebook);
  struct Case {
    std::string className;
    std::string property;
    std::string value;
  };
  const Case cases[] = {
      {"Win32_ComputerSystemProduct", "UUID", "4c4c4544-0042-3510-8052-b4c04f564831"},
      {"Win32_ComputerSystemProduct", "IdentifyingNumber", "5B2QVH1"},
      {"Win32_ComputerSystemProduct", "Name", "Latitude E7450"},
      {"Win32_ComputerSystemProduct", "Vendor", "Dell Inc."},
      {"Win32_ComputerSystemProduct", "Version", "01"},
      {"Win32_ComputerSystemProduct", "Caption", "Computer System Product"},
      {"Win32_ComputerSystemProduct", "Description", "Computer System Product"},
      {"Win32_BIOS", "SMBIOSBIOSVersion", "A19"},
      {"Win32_BIOS", "Manufacturer", "Dell Inc."},
      {"Win32_BIOS", "ReleaseDate", "20180315000000.000000+000"},
      {"Win32_BaseBoard", "Product", "0G8RPD"},
  };
  // Each property runs its own query, so each file is read again every time.
  for (const Case& c : cases) {
    Result<std::string> value = Query(c.className).Get(c.property);
    ASSERT_TRUE(value.ok()) << c.className << "." << c.property << ": " << value.code();
    EXPECT_EQ(*value, c.value) << c.className << "." << c.property;
  }
}

TEST_F(WmiTest, ClassAndPropertyNamesIgnoreCase) {
  WriteDmi(kNotebook);
  EXPECT_EQ(Query("win32_bios").Get("smbiosbiosversion").value(), "A19");
  EXPECT_EQ(Query("WIN32_BASEBOARD").Get("PRODUCT").value(), "0G8RPD");
}

// The value is the first line without trimming: surrounding spaces stay, an empty file gives "",
// and a missing final newline does not matter.
TEST_F(WmiTest, ValueIsTheFirstLineAsWritten) {
  WriteDmi({{"product_name", "  Model 7 \nsecond line\n"},
            {"product_version", ""},
            {"sys_vendor", "No newline"}});
  WmiObject product = Query("Win32_ComputerSystemProduct");
  EXPECT_EQ(product.Get("Name").value(), "  Model 7 ");
  EXPECT_EQ(product.Get("Version").value(), "");
  EXPECT_EQ(product.Get("Vendor").value(), "No newline");
}

// An ISO date in bios_date cannot be converted, so ReleaseDate fails like a missing file while the
// class's other properties still read.
TEST_F(WmiTest, MissingFileFailsOnlyItsProperty) {
  std::map<std::string, std::string> files = kNotebook;
  files.erase("product_uuid");
  files["bios_date"] = "2018-03-15\n";
  WriteDmi(files);
  WmiObject product = Query("Win32_ComputerSystemProduct");
  EXPECT_EQ(product.Get("UUID").code(), WBEM_E_NOT_AVAILABLE);
  EXPECT_EQ(product.Get("Name").value(), "Latitude E7450");
  EXPECT_EQ(product.Get("NoSuchProperty").code(), WBEM_E_NOT_FOUND);
  WmiObject bios = Query("Win32_BIOS");
  EXPECT_EQ(bios.Get("ReleaseDate").code(), WBEM_E_NOT_AVAILABLE) << "not a firmware date";
  EXPECT_EQ(bios.Get("SMBIOSBIOSVersion").value(), "A19");
}

// board_name is Win32_BaseBoard's only file, so removing it fails that query with WBEM_E_NOT_FOUND
// while other classes still answer.
TEST_F(WmiTest, ClassWithoutAnyFileFailsTheQuery) {
  std::map<std::string, std::string> files = kNotebook;
  files.erase("board_name");
  WriteDmi(files);
  EXPECT_EQ(QueryError("WQL", "Select * from Win32_BaseBoard"), WBEM_E_NOT_FOUND);
  EXPECT_EQ(Query("Win32_BIOS").Get("Manufacturer").value(), "Dell Inc.");
}

TEST_F(WmiTest, BadQueriesFail) {
  WriteDmi(kNotebook);
  EXPECT_EQ(QueryError("WQL", "Select * from Win32_Processor"), WBEM_E_INVALID_CLASS);
  EXPECT_EQ(QueryError("WQL", "Select Name from Win32_BIOS"), WBEM_E_INVALID_QUERY);
  EXPECT_EQ(QueryError("SQL", "Select * from Win32_BIOS"), WBEM_E_INVALID_QUERY_TYPE);
  // The language name and the keywords ignore case, and success reads back as 0.
  EXPECT_EQ(QueryError("wql", "select * from win32_bios"), 0);
}

TEST_F(WmiTest, EnumeratorGivesTheObjectOnceUntilReset) {
  WriteDmi(kNotebook);
  Result<WmiEnumerator> objects =
      WmiConnection::Connect("root\\cimv2")->ExecQuery("WQL", "Select * from Win32_BIOS");
  ASSERT_TRUE(objects.ok());
  EXPECT_TRUE(objects->Next().ok());
  // With only one object, the second Next answers WBEM_S_FALSE (1), which is a success code and
  // not a failure.
  EXPECT_EQ(objects->Next().code(), WBEM_S_FALSE);
  objects->Reset();
  EXPECT_EQ(objects->Next()->Get("SMBIOSBIOSVersion").value(), "A19");
}

TEST_F(WmiTest, OnlyTheStandardNamespaceExists) {
  // The same namespace in upper case, after "\\.\" or with "/" is accepted; a parent, sibling or
  // bare "cimv2" is not.
  for (std::string_view name : {"root\\cimv2", "ROOT\\CIMV2", "\\\\.\\root\\cimv2", "root/cimv2"}) {
    EXPECT_TRUE(WmiConnection::Connect(name).ok()) << name;
  }
  for (std::string_view name : {"root\\default", "root", "", "cimv2"}) {
    EXPECT_EQ(WmiConnection::Connect(name).code(), WBEM_E_INVALID_NAMESPACE) << name;
  }
}

// Run as a plain user by UnreadableFileGivesAnEmptyValue; FRESHLINE_ROOT is inherited.
TEST(WmiChild, DISABLED_UnreadableFileGivesAnEmptyValue) {
  // Drops root's rights so the file's permission bits apply. setgid comes first because, once
  // setuid has given up root, the group can no longer be changed.
  if (::getuid() == 0) {
    ASSERT_EQ(::setgid(65534), 0);
    ASSERT_EQ(::setuid(65534), 0);
  }
  Result<WmiEnumerator> objects =
      WmiConnection::Connect("root\\cimv2")
          ->ExecQuery("WQL", "Select * from Win32_ComputerSystemProduct");
  ASSERT_TRUE(objects.ok());
  Result<WmiObject> product = objects->Next();
  ASSERT_TRUE(product.ok());
  // The unreadable file gives an empty value rather than a failure, while a readable sibling keeps
  // its value.
  EXPECT_EQ(product->Get("UUID").value(), "");
  EXPECT_EQ(product->Get("Name").value(), "Latitude E7450");
}

TEST_F(WmiTest, UnreadableFileGivesAnEmptyValue) {
  WriteDmi({{"product_uuid", "4c4c4544\n"}, {"product_name", "Latitude E7450\n"}});
  // Mode 0 removes every permission bit, so the child's plain user cannot open the file.
  ASSERT_EQ(::chmod((Root() + "/dmi/product_uuid").c_str(), 0), 0);
  // A root owner lets the plain user of the child reach the files.
  ASSERT_EQ(::chmod(Root().c_str(), 0755), 0);
  // Reruns this test program with only the WmiChild test, which the DISABLED_ prefix keeps out of
  // normal runs. The flag lets the child run it anyway.
  testing::ChildProcess child(ProgramPath(),
                              {"--gtest_also_run_disabled_tests", "--gtest_filter=WmiChild.*"});
  // An exit status of 0 means every assertion in the child passed.
  EXPECT_EQ(child.Wait(), 0);
}

}  // namespace
}  // namespace platform
