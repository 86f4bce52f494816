// Key security against the real store: inheritance, checks at open, the permission tool's
// descriptor, hive file modes, and a plain user in another process.
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/registry/registry.h"
#include "platform/registry/sddl.h"
#include "platform/testing/child_process.h"
#include "platform/testing/host_root_fixture.h"

namespace platform {
namespace {

// Tests key security descriptors, written in SDDL, against the real store, partly by running
// registry_test_writer as the user "nobody". Create passes an optional descriptor to
// RegCreateKeyEx. Descriptor reads a key's full SDDL back, and Dacl keeps only the part from "D:".
// The tests cover inheritance from a parent's entries, the checks made when a key is opened,
// SetNamedKeySecurity applying kPermissionToolSddl to a whole tree, hive file modes under a tight
// umask, and a plain user stopped either by file modes or by descriptors. Tests that switch user
// skip unless run as root on a system with a "nobody" account.
constexpr const char* kPermissionToolSddl =
    "D:P(A;OICI;KA;;;SY)(A;OICI;KA;;;LA)(A;OICI;KA;;;BA)(A;OICI;KA;;;CO)(A;OICI;KR;;;BU)";

class RegistrySecurityTest : public testing::HostRootTest {
 protected:
  // The effective user's SID; expected descriptors name the creating user by it.
  std::string Me() const { return UserSid(::geteuid()); }

  // Returns the raw handle, or null on failure. It uses EXPECT, so the test goes on, and the
  // caller wraps the handle in a RegistryKey.
  HKEY Create(HKEY parent, const std::string& path, const char* sddl = nullptr) {
    HKEY key = nullptr;
    EXPECT_EQ(
        RegCreateKeyEx(parent, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, sddl, &key, nullptr),
        ERROR_SUCCESS)
        << path;
    return key;
  }
  void CreateWithValue(const std::string& path, const std::string& value) {
    RegistryKey key(Create(HKEY_LOCAL_MACHINE, path));
    ASSERT_EQ(key.SetString(value, "set by the owner"), ERROR_SUCCESS);
  }
  std::string Descriptor(const std::string& path) {
    RegistryKey key;
    // READ_CONTROL alone is enough for RegGetKeySecurity; a handle without it is refused.
    EXPECT_EQ(key.Open(HKEY_LOCAL_MACHINE, path, READ_CONTROL), ERROR_SUCCESS) << path;
    std::string sddl;
    EXPECT_EQ(RegGetKeySecurity(key.Get(), &sddl), ERROR_SUCCESS) << path;
    return sddl;
  }
  std::string Dacl(const std::string& path) {
    const std::string sddl = Descriptor(path);
    // Drops the owner and group, which depend on who created the key, so DACLs can be compared on
    // their own.
    return sddl.substr(sddl.find("D:"));
  }
  // Runs the test writer as "nobody"; its exit code is the registry's answer.
  int AsNobody(const std::vector<std::string>& command) {
    // The helper first switches to "nobody", then runs the given command.
    std::vector<std::string> arguments = {"as-user", "nobody"};
    arguments.insert(arguments.end(), command.begin(), command.end());
    testing::ChildProcess child(testing::TestBinaryDirectory() + "/registry_test_writer",
                                arguments);
    // Returns -1 if the child never started, which matches no registry result.
    return child.Started() ? child.Wait() : -1;
  }
  // Lets other users into the host root (tests make it private).
  void OpenRootToOtherUsers() {
    // Other users need search permission on both directories to reach the hive files.
    ASSERT_EQ(::chmod(Root().c_str(), 0755), 0);
    ASSERT_EQ(::chmod((Root() + "/registry").c_str(), 0755), 0);
  }
  // Switching user needs root and an account named nobody.
  bool CanRunAsNobody() const { return ::geteuid() == 0 && ::getpwnam("nobody") != nullptr; }
};

unsigned ModeOf(const std::string& path) {
  // Keeps the permission and special bits. It returns 0 if stat fails, which matches no expected
  // mode.
  struct stat status {};
  return ::stat(path.c_str(), &status) == 0 ? (status.st_mode & 07777) : 0;
}

TEST_F(RegistrySecurityTest, NewHivesTakeTheirFileModesWhateverTheUmask) {
  // A umask of 0077 would clear group and other bits on files created without a fixed mode.
  // Expecting 0664 therefore shows the store sets the modes itself.
  const mode_t saved = ::umask(0077);
  CreateWithValue("Software\\Quorvel", "Machine");
  RegistryKey user(Create(HKEY_CURRENT_USER, "Software\\Quorvel"));
  ASSERT_EQ(user.SetString("v", "1"), ERROR_SUCCESS);
  ::umask(saved);
  const std::string machine = Root() + "/registry/machine.db";
  // SQLite's WAL and shared-memory files must carry the same mode as the database.
  for (const std::string& file : {machine, machine + "-wal", machine + "-shm"}) {
    EXPECT_EQ(ModeOf(file), 0664u) << file;  // and the administrators group
  }
  // The user's own hive is readable and writable by its owner alone.
  EXPECT_EQ(ModeOf(Root() + "/registry/user-" + CurrentIdentity().login + ".db"), 0600u);
}

TEST_F(RegistrySecurityTest, NewKeysInheritAndExplicitDescriptorsReplace) {
  // The parent's four entries carry different inheritance flags, so the children show which
  // entries pass down and in what form.
  RegistryKey parent(Create(HKEY_LOCAL_MACHINE, "Software\\Parent",
                            "O:SYD:P(A;OICI;KA;;;WD)(A;CI;KR;;;BU)(A;;KA;;;AU)(A;OICI;KA;;;CO)"));
  // With no group given, the creator's SID fills it.
  EXPECT_EQ(Descriptor("Software\\Parent"),
            "O:SYG:" + Me() + "D:P(A;OICI;KA;;;WD)(A;CI;KR;;;BU)(A;;KA;;;AU)(A;OICI;KA;;;CO)");
  // One call creates both Inherits and Deeper.
  RegistryKey(Create(parent.Get(), "Inherits\\Deeper"));
  // The entry without inheritance flags does not reach the child. The CREATOR OWNER entry becomes
  // one for the creator's SID plus an inherit-only copy. Every inherited entry gains ID, and the
  // owner is the creator rather than SY.
  EXPECT_EQ(Descriptor("Software\\Parent\\Inherits"),
            "O:" + Me() + "G:" + Me() + "D:(A;OICIID;KA;;;WD)(A;CIID;KR;;;BU)(A;ID;KA;;;" + Me() +
                ")(A;OICIIOID;KA;;;CO)");
  // A grandchild inherits the same entries again.
  EXPECT_EQ(Dacl("Software\\Parent\\Inherits\\Deeper"),
            "D:(A;OICIID;KA;;;WD)(A;CIID;KR;;;BU)(A;ID;KA;;;" + Me() + ")(A;OICIIOID;KA;;;CO)");
  // A protected explicit DACL replaces inheritance entirely; the owner and group still come from
  // the creator.
  RegistryKey(Create(parent.Get(), "Explicit", "D:P(A;;KR;;;WD)"));
  EXPECT_EQ(Descriptor("Software\\Parent\\Explicit"),
            "O:" + Me() + "G:" + Me() + "D:P(A;;KR;;;WD)");
  HKEY key = nullptr;
  // Malformed SDDL fails the create outright.
  EXPECT_EQ(
      RegCreateKeyEx(parent.Get(), "Bad", 0, nullptr, 0, KEY_ALL_ACCESS, "D:(bad)", &key, nullptr),
      ERROR_INVALID_SECURITY_DESCR);
}

TEST_F(RegistrySecurityTest, OpenGrantsOnlyWhatTheDescriptorAllows) {
  // The creator holds what it asked for, whatever the new key's descriptor says.
  RegistryKey creator(Create(HKEY_LOCAL_MACHINE, "Software\\ReadOnly", "D:P(A;;KR;;;WD)"));
  EXPECT_EQ(creator.SetString("v", "1"), ERROR_SUCCESS);

  struct Case {
    uint32_t access;
    int32_t expected;
  };
  // The DACL grants everyone read only. KEY_WOW64_64KEY does not change the check. Generic read
  // maps onto granted rights and generic write does not. WRITE_DAC succeeds because the opener
  // owns the key. MAXIMUM_ALLOWED opens with whatever is granted.
  for (const Case& c : std::vector<Case>{{KEY_READ, ERROR_SUCCESS},
                                         {KEY_QUERY_VALUE, ERROR_SUCCESS},
                                         {KEY_READ | KEY_WOW64_64KEY, ERROR_SUCCESS},
                                         {KEY_SET_VALUE, ERROR_ACCESS_DENIED},
                                         {KEY_ALL_ACCESS, ERROR_ACCESS_DENIED},
                                         {DELETE_ACCESS, ERROR_ACCESS_DENIED},
                                         {kGenericRead, ERROR_SUCCESS},
                                         {kGenericWrite, ERROR_ACCESS_DENIED},
                                         {WRITE_DAC, ERROR_SUCCESS},  // the owner's right
                                         {MAXIMUM_ALLOWED, ERROR_SUCCESS}}) {
    HKEY key = nullptr;
    EXPECT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, "Software\\ReadOnly", 0, c.access, &key), c.expected)
        << std::hex << c.access;
    // key starts null each round, so only handles an open set are closed.
    if (key) RegCloseKey(key);
  }
  // A handle holds only the rights it was opened with.
  RegistryKey reader;
  // MAXIMUM_ALLOWED gives read plus the owner's rights, but not write.
  ASSERT_EQ(reader.Open(HKEY_LOCAL_MACHINE, "Software\\ReadOnly", MAXIMUM_ALLOWED), ERROR_SUCCESS);
  EXPECT_EQ(reader.SetString("v", "2"), ERROR_ACCESS_DENIED);
  HKEY child = nullptr;
  EXPECT_EQ(
      RegCreateKeyEx(reader.Get(), "Child", 0, nullptr, 0, KEY_READ, nullptr, &child, nullptr),
      ERROR_ACCESS_DENIED);
  // The descriptor does not grant DELETE.
  EXPECT_EQ(RegDeleteKey(HKEY_LOCAL_MACHINE, "Software\\ReadOnly"), ERROR_ACCESS_DENIED);
  // The owner may rewrite the list, and then write.
  ASSERT_EQ(RegSetKeySecurity(reader.Get(), "D:P(A;;KA;;;WD)"), ERROR_SUCCESS);
  // The rewritten DACL grants everyone full access, so opening for KEY_WRITE now succeeds.
  RegistryKey writer;
  ASSERT_EQ(writer.Open(HKEY_LOCAL_MACHINE, "Software\\ReadOnly", KEY_WRITE), ERROR_SUCCESS);
  EXPECT_EQ(writer.SetString("v", "3"), ERROR_SUCCESS);
  // Opened for KEY_QUERY_VALUE alone although the DACL allows all, so the handle's rights, not the
  // DACL, decide the next call.
  RegistryKey getter;
  ASSERT_EQ(getter.Open(HKEY_LOCAL_MACHINE, "Software\\ReadOnly", KEY_QUERY_VALUE), ERROR_SUCCESS);
  std::string sddl;
  EXPECT_EQ(RegGetKeySecurity(getter.Get(), &sddl), ERROR_ACCESS_DENIED);  // no READ_CONTROL
}

TEST_F(RegistrySecurityTest, PermissionToolDescriptorReplacesTheInheritedEntries) {
  // QUORVEL and Quorvel name the same key because names ignore case, giving AZU, Freshline and
  // KELPA beneath it.
  CreateWithValue("Software\\QUORVEL\\AZU\\Freshline", "Update Mode");
  CreateWithValue("Software\\Quorvel\\KELPA", "BV");
  // Own holds a protected DACL, which the tool's entries must not reach.
  RegistryKey(Create(HKEY_LOCAL_MACHINE, "Software\\Quorvel\\Own", "D:P(A;;KA;;;WD)"));
  const std::string ownerAndGroup = "O:" + Me() + "G:" + Me();

  for (int run = 0; run < 2; ++run) {  // running it again changes nothing
    // The path starts with the root name MACHINE, in any case. The descriptor goes on that key,
    // and its inheritable entries replace the inherited ones in every descendant.
    ASSERT_EQ(SetNamedKeySecurity("MACHINE\\software\\quorvel", kPermissionToolSddl),
              ERROR_SUCCESS);
    // The key itself gets exactly the tool's DACL, with the creator as owner and group.
    EXPECT_EQ(Descriptor("Software\\Quorvel"), ownerAndGroup + kPermissionToolSddl);
    // The tool's inheritable entries marked ID, with the CREATOR OWNER entry expanded to the
    // creator's SID ahead of its inherit-only copy.
    const std::string inherited =
        "D:(A;OICIID;KA;;;SY)(A;OICIID;KA;;;LA)(A;OICIID;KA;;;BA)(A;ID;KA;;;" + Me() +
        ")(A;OICIIOID;KA;;;CO)(A;OICIID;KR;;;BU)";
    for (const char* path : {"Software\\Quorvel\\AZU", "Software\\Quorvel\\AZU\\Freshline",
                             "Software\\Quorvel\\KELPA"}) {
      EXPECT_EQ(Dacl(path), inherited) << path;
    }
    EXPECT_EQ(Dacl("Software\\Quorvel\\Own"), "D:P(A;;KA;;;WD)");
  }
  // A missing key, malformed SDDL and an unknown root name each fail with their own code.
  EXPECT_EQ(SetNamedKeySecurity("MACHINE\\software\\missing", kPermissionToolSddl),
            ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(SetNamedKeySecurity("MACHINE\\software\\quorvel", "D:P(A;"),
            ERROR_INVALID_SECURITY_DESCR);
  EXPECT_EQ(SetNamedKeySecurity("NOWHERE\\software", kPermissionToolSddl), ERROR_INVALID_PARAMETER);
}

TEST_F(RegistrySecurityTest, PlainUserReadsTheMachineHiveButCannotWriteIt) {
  if (!CanRunAsNobody()) GTEST_SKIP() << "needs root to run a child as nobody";
  // Another process writes the hive and ends, so no connection holds it open when the
  // plain user reads.
  testing::ChildProcess writer(testing::TestBinaryDirectory() + "/registry_test_writer",
                               {"write", "k", "1", "-", "Software\\Quorvel\\KELPA"});
  ASSERT_EQ(writer.Wait(), 0);
  // Needed before "nobody" can reach the hive files at all.
  OpenRootToOtherUsers();
  // The helper's exit code is the registry result, so it compares directly with ERROR_ codes.
  EXPECT_EQ(AsNobody({"read", "Software\\Quorvel\\KELPA", "k-0"}), ERROR_SUCCESS);
  EXPECT_EQ(AsNobody({"read", "Software\\Quorvel\\KELPA", "Missing"}), ERROR_FILE_NOT_FOUND);
  // The machine hive is mode 0664, so another user can read the file but not write to it.
  EXPECT_EQ(AsNobody({"set", "Software\\Quorvel\\KELPA", "k-0", "x"}), ERROR_ACCESS_DENIED);
  EXPECT_EQ(AsNobody({"create", "Software\\Quorvel\\New"}), ERROR_ACCESS_DENIED);
  // The descriptor lets everyone write here; the hive file's mode still refuses.
  RegistryKey(Create(HKEY_LOCAL_MACHINE, "Software\\Open", "D:(A;OICI;KA;;;WD)"));
  // A descriptor that grants everything still does not beat a file mode that refuses the write.
  EXPECT_EQ(AsNobody({"set", "Software\\Open", "v", "x"}), ERROR_ACCESS_DENIED);
}

TEST_F(RegistrySecurityTest, PermissionToolKeepsPlainUsersFromWritingTheTree) {
  if (!CanRunAsNobody()) GTEST_SKIP() << "needs root to run a child as nobody";
  CreateWithValue("Software\\Quorvel\\AZU", "Update Mode");
  CreateWithValue("Software\\Quorvel\\KELPA", "BV");
  RegistryKey(Create(HKEY_LOCAL_MACHINE, "Software\\Open", "D:(A;OICI;KA;;;WD)"));
  // Applied before the files are opened up, so every key in the tree is covered.
  ASSERT_EQ(SetNamedKeySecurity("MACHINE\\software\\quorvel", kPermissionToolSddl), ERROR_SUCCESS);
  // Hive files everyone may write: only the descriptors stand in the way.
  OpenRootToOtherUsers();
  const std::string machine = Root() + "/registry/machine.db";
  // Mode 0666 removes the file-mode barrier, so any refusal below comes from a descriptor.
  for (const std::string& file : {machine, machine + "-wal", machine + "-shm"}) {
    ASSERT_EQ(::chmod(file.c_str(), 0666), 0) << file;
  }

  // The tool's DACL lets plain users read the tree.
  EXPECT_EQ(AsNobody({"read", "Software\\Quorvel\\AZU", "Update Mode"}), ERROR_SUCCESS);
  EXPECT_EQ(AsNobody({"read", "Software\\Quorvel\\KELPA", "BV"}), ERROR_SUCCESS);
  // The tree's root and both children refuse the write, and creating a key under AZU is refused
  // too.
  for (const char* key :
       {"Software\\Quorvel", "Software\\Quorvel\\AZU", "Software\\Quorvel\\KELPA"}) {
    EXPECT_EQ(AsNobody({"set", key, "BV", "forged"}), ERROR_ACCESS_DENIED) << key;
  }
  EXPECT_EQ(AsNobody({"create", "Software\\Quorvel\\AZU\\Forged"}), ERROR_ACCESS_DENIED);
  // The same user can write outside the tree, so the refusals above come from the tool's entries.
  EXPECT_EQ(AsNobody({"set", "Software\\Open", "v", "allowed"}), ERROR_SUCCESS);

  // The refused writes left the owner's value as it was.
  RegistryKey kelpa;
  ASSERT_EQ(kelpa.Open(HKEY_LOCAL_MACHINE, "Software\\Quorvel\\KELPA"), ERROR_SUCCESS);
  std::string text;
  EXPECT_EQ(kelpa.QueryString("BV", &text), ERROR_SUCCESS);
  EXPECT_EQ(text, "set by the owner");
}

}  // namespace
}  // namespace platform
