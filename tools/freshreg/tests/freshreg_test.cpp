// freshreg as a program, against the real store.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <string>
#include <vector>

#include "platform/registry/registry.h"
#include "platform/testing/host_root_fixture.h"

// posix_spawn is given this so the child program runs with the test's environment.
extern char** environ;

namespace freshreg {
namespace {

using namespace platform;

// exitCode stays -1 when the spawn itself failed; out and err hold the captured output files.
struct ProgramRun {
  int exitCode = -1;
  std::string out;
  std::string err;
};

// Runs the built program and then checks the store directly through RegistryKey in this process,
// so the tests depend on both reaching the same store under the fixture's root.
class FreshregTest : public platform::testing::HostRootTest {
 protected:
  // Runs freshreg with its output captured in files under the root.
  ProgramRun Freshreg(const std::vector<std::string>& arguments) {
    // O_TRUNC empties both files for each run, so a run never reads output left by an earlier one.
    // Standard input is /dev/null, so any read gets end-of-file instead of waiting.
    const std::string outPath = Root() + "/freshreg.out", errPath = Root() + "/freshreg.err";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    // argv[0] is the program path. const_cast is needed because posix_spawn takes char* const[];
    // the strings belong to `arguments` and live past the spawn.
    std::vector<char*> argv = {const_cast<char*>(FRESHREG_PROGRAM)};
    for (const std::string& argument : arguments)
      argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    ProgramRun run;
    pid_t pid = 0;
    // A child killed by a signal reports 128 plus the signal number, so a crash can never look
    // like exit code 0 or 1.
    if (posix_spawn(&pid, FRESHREG_PROGRAM, &actions, nullptr, argv.data(), environ) == 0) {
      int status = 0;
      ::waitpid(pid, &status, 0);
      run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    posix_spawn_file_actions_destroy(&actions);
    // Both files are read even when the spawn failed, so run.out and run.err are filled in any
    // case.
    run.out = ReadRootFile("freshreg.out");
    run.err = ReadRootFile("freshreg.err");
    return run;
  }
  // Reads a value under HKEY_LOCAL_MACHINE without the program. size goes in as the 256-byte
  // buffer length and comes back as the stored length, which the resize then keeps.
  std::vector<uint8_t> Stored(const std::string& key, const std::string& name, uint32_t* type) {
    RegistryKey handle;
    EXPECT_EQ(handle.Open(HKEY_LOCAL_MACHINE, key), ERROR_SUCCESS);
    std::vector<uint8_t> data(256);
    uint32_t size = uint32_t(data.size());
    EXPECT_EQ(RegQueryValueEx(handle.Get(), name.c_str(), nullptr, type, data.data(), &size),
              ERROR_SUCCESS)
        << name;
    data.resize(size);
    return data;
  }
};

// For each type, the test adds a value, checks the success line, the stored bytes and the stored
// type, and then queries it back. The query uses a differently cased path, which shows that lookup
// ignores case and that the header echoes the path as typed.
TEST_F(FreshregTest, AddedValuesAreStoredAndShownByType) {
  struct Case {
    std::vector<std::string> addOptions;
    uint32_t type;
    std::vector<uint8_t> bytes;
    std::string shown;  // the value line of "query /v"
  };
  const std::vector<Case> cases = {
      {{"/v", "Text", "/d", "hello world"},
       REG_SZ,
       {'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd', 0},
       "    Text    REG_SZ    hello world"},
      {{"/v", "Count", "/t", "REG_DWORD", "/d", "0x1F"},
       REG_DWORD,
       {0x1F, 0, 0, 0},
       "    Count    REG_DWORD    0x1f"},
      {{"/v", "Decimal", "/t", "REG_DWORD", "/d", "42"},
       REG_DWORD,
       {42, 0, 0, 0},
       "    Decimal    REG_DWORD    0x2a"},
      {{"/v", "Blob", "/t", "REG_BINARY", "/d", "00ffAB10"},
       REG_BINARY,
       {0x00, 0xFF, 0xAB, 0x10},
       "    Blob    REG_BINARY    00FFAB10"},
      {{"/v", "List", "/t", "REG_MULTI_SZ", "/d", "one\\0two"},
       REG_MULTI_SZ,
       {'o', 'n', 'e', 0, 't', 'w', 'o', 0, 0},
       "    List    REG_MULTI_SZ    one\\0two"},
      {{"/v", "Path", "/t", "REG_EXPAND_SZ", "/d", "%windir%\\x"},
       REG_EXPAND_SZ,
       {'%', 'w', 'i', 'n', 'd', 'i', 'r', '%', '\\', 'x', 0},
       "    Path    REG_EXPAND_SZ    %windir%\\x"},
      {{"/ve", "/d", "default"},
       REG_SZ,
       {'d', 'e', 'f', 'a', 'u', 'l', 't', 0},
       "    (Default)    REG_SZ    default"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> add = {"add", "HKLM\\Software\\Quorvel\\Types"};
    add.insert(add.end(), c.addOptions.begin(), c.addOptions.end());
    const ProgramRun added = Freshreg(add);
    ASSERT_EQ(added.exitCode, 0) << added.err;
    EXPECT_EQ(added.out, "The operation completed successfully.\n");
    // /ve has no name after it; otherwise the name is the argument after "/v".
    const std::string name = c.addOptions[0] == "/ve" ? "" : c.addOptions[1];
    uint32_t type = 0;
    EXPECT_EQ(Stored("Software\\Quorvel\\Types", name, &type), c.bytes) << name;
    EXPECT_EQ(type, c.type) << name;

    std::vector<std::string> query = {"query", "HKEY_LOCAL_MACHINE\\software\\quorvel\\types"};
    // Copies only the selector: one argument for "/ve", or two for "/v NAME".
    query.insert(query.end(), c.addOptions.begin(), c.addOptions.begin() + (name.empty() ? 1 : 2));
    const ProgramRun queried = Freshreg(query);
    EXPECT_EQ(queried.exitCode, 0) << queried.err;
    // The expected layout is a blank line, the key path, one value line, then a closing blank
    // line.
    EXPECT_EQ(queried.out, "\nHKEY_LOCAL_MACHINE\\software\\quorvel\\types\n" + c.shown + "\n\n");
  }
}

// Builds AZU with a DWORD and a REG_SZ, plus the subkeys Services\Freshline and Alpha, created in
// that order.
TEST_F(FreshregTest, QueryListsValuesAndSubKeysAndRecurses) {
  RegistryKey azu;
  ASSERT_EQ(azu.Create(HKEY_LOCAL_MACHINE, "Software\\QUORVEL\\AZU"), ERROR_SUCCESS);
  azu.SetDword("PollForUpdate", 1);
  // Stored with no terminating NUL, and still shown as "M1", because formatting stops at the end
  // of the data.
  const uint8_t machine[] = {'M', '1'};  // written without a NUL
  ASSERT_EQ(RegSetValueEx(azu.Get(), "Machine", 0, REG_SZ, machine, 2), ERROR_SUCCESS);
  RegistryKey client;
  ASSERT_EQ(client.Create(azu.Get(), "Services\\Freshline"), ERROR_SUCCESS);
  client.SetString("Update Mode", "Auto");
  RegistryKey other;
  ASSERT_EQ(other.Create(azu.Get(), "Alpha"), ERROR_SUCCESS);

  // Without /s, the values appear in the order they were written. A blank line follows, then only
  // the direct subkeys: Alpha comes before Services, the reverse of their creation order.
  const ProgramRun flat = Freshreg({"query", "HKLM\\Software\\QUORVEL\\AZU"});
  EXPECT_EQ(flat.exitCode, 0) << flat.err;
  EXPECT_EQ(flat.out,
            "\nHKEY_LOCAL_MACHINE\\Software\\QUORVEL\\AZU\n"
            "    PollForUpdate    REG_DWORD    0x1\n"
            "    Machine    REG_SZ    M1\n"
            "\n"
            "HKEY_LOCAL_MACHINE\\Software\\QUORVEL\\AZU\\Alpha\n"
            "HKEY_LOCAL_MACHINE\\Software\\QUORVEL\\AZU\\Services\n");

  // With /s, every subkey gets its own block followed by a blank line, even Alpha and Services,
  // which have no values.
  const ProgramRun tree = Freshreg({"query", "HKLM\\Software\\QUORVEL\\AZU", "/s"});
  EXPECT_EQ(tree.exitCode, 0) << tree.err;
  EXPECT_EQ(tree.out,
            "\nHKEY_LOCAL_MACHINE\\Software\\QUORVEL\\AZU\n"
            "    PollForUpdate    REG_DWORD    0x1\n"
            "    Machine    REG_SZ    M1\n"
            "\n"
            "HKEY_LOCAL_MACHINE\\Software\\QUORVEL\\AZU\\Alpha\n"
            "\n"
            "HKEY_LOCAL_MACHINE\\Software\\QUORVEL\\AZU\\Services\n"
            "\n"
            "HKEY_LOCAL_MACHINE\\Software\\QUORVEL\\AZU\\Services\\Freshline\n"
            "    Update Mode    REG_SZ    Auto\n"
            "\n");

  // /v together with /s searches the tree. "update mode" matches "Update Mode", only keys with a
  // match are printed, and a count line ends the output.
  const ProgramRun search =
      Freshreg({"query", "HKLM\\Software\\QUORVEL", "/v", "update mode", "/s"});
  EXPECT_EQ(search.exitCode, 0) << search.err;
  EXPECT_EQ(search.out,
            "\nHKEY_LOCAL_MACHINE\\Software\\QUORVEL\\AZU\\Services\\Freshline\n"
            "    Update Mode    REG_SZ    Auto\n"
            "\n"
            "End of search: 1 match(es) found.\n");
}

// The second add uses "nloglevel" in lower case and still counts as the existing value, so without
// /f it fails. The message starts with "ERROR: " and mentions /f, and the stored 1 stays. With /f
// the value becomes 2. A delete without /f is refused and the value remains.
TEST_F(FreshregTest, ExistingDataIsChangedOnlyWithForce) {
  ASSERT_EQ(
      Freshreg({"add", "HKCU\\Software\\Veltra", "/v", "nLogLevel", "/t", "REG_DWORD", "/d", "1"})
          .exitCode,
      0);
  const ProgramRun refused =
      Freshreg({"add", "HKCU\\Software\\Veltra", "/v", "nloglevel", "/t", "REG_DWORD", "/d", "2"});
  EXPECT_EQ(refused.exitCode, 1);
  EXPECT_EQ(refused.err.rfind("ERROR: ", 0), 0u) << refused.err;
  EXPECT_NE(refused.err.find("/f"), std::string::npos);
  EXPECT_NE(Freshreg({"query", "HKCU\\Software\\Veltra", "/v", "nLogLevel"}).out.find("0x1"),
            std::string::npos);
  EXPECT_EQ(Freshreg({"add", "HKCU\\Software\\Veltra", "/v", "nLogLevel", "/t", "REG_DWORD", "/d",
                      "2", "/f"})
                .exitCode,
            0);
  EXPECT_NE(Freshreg({"query", "HKCU\\Software\\Veltra", "/v", "nLogLevel"}).out.find("0x2"),
            std::string::npos);
  const ProgramRun deleteRefused =
      Freshreg({"delete", "HKCU\\Software\\Veltra", "/v", "nLogLevel"});
  EXPECT_EQ(deleteRefused.exitCode, 1);
  EXPECT_EQ(Freshreg({"query", "HKCU\\Software\\Veltra", "/v", "nLogLevel"}).exitCode, 0);
}

TEST_F(FreshregTest, DeleteRemovesValuesOrWholeTrees) {
  RegistryKey key;
  ASSERT_EQ(key.Create(HKEY_LOCAL_MACHINE, "Software\\Gone\\Child\\Grandchild"), ERROR_SUCCESS);
  RegistryKey gone;
  ASSERT_EQ(gone.Create(HKEY_LOCAL_MACHINE, "Software\\Gone"), ERROR_SUCCESS);
  gone.SetString("a", "1");
  gone.SetString("b", "2");
  gone.SetString("", "default");

  EXPECT_EQ(Freshreg({"delete", "HKLM\\Software\\Gone", "/ve", "/f"}).exitCode, 0);
  // Starts at 99, so a call that never wrote the count would fail the check that follows.
  uint32_t values = 99;
  ASSERT_EQ(RegQueryInfoKey(gone.Get(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                            &values, nullptr, nullptr, nullptr, nullptr),
            ERROR_SUCCESS);
  // /ve removed only the default value, leaving a and b.
  EXPECT_EQ(values, 2u);
  EXPECT_EQ(Freshreg({"delete", "HKLM\\Software\\Gone", "/va", "/f"}).exitCode, 0);
  ASSERT_EQ(RegQueryInfoKey(gone.Get(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                            &values, nullptr, nullptr, nullptr, nullptr),
            ERROR_SUCCESS);
  // /va removed every value of Gone, while its subkey tree, checked next, stays in place.
  EXPECT_EQ(values, 0u);
  RegistryKey still;
  EXPECT_EQ(still.Open(HKEY_LOCAL_MACHINE, "Software\\Gone\\Child\\Grandchild"), ERROR_SUCCESS);

  EXPECT_EQ(Freshreg({"delete", "HKLM\\Software\\Gone"}).exitCode, 1);  // no /f
  // With /f, Gone is removed together with Child and Grandchild, and its parent Software remains.
  const ProgramRun deleted = Freshreg({"delete", "HKLM\\Software\\Gone", "/f"});
  EXPECT_EQ(deleted.exitCode, 0) << deleted.err;
  EXPECT_EQ(still.Open(HKEY_LOCAL_MACHINE, "Software\\Gone"), ERROR_FILE_NOT_FOUND);
  RegistryKey software;
  EXPECT_EQ(software.Open(HKEY_LOCAL_MACHINE, "Software"), ERROR_SUCCESS);
}

// Every case must exit 1, write a message starting with "ERROR: " to stderr and leave stdout
// empty. The cases include the HKEY_DYN_DATA root, a bare root as the key for add or delete, and
// an empty path segment ("HKLM\\\\Software").
TEST_F(FreshregTest, ErrorsGoToStandardErrorWithExitCodeOne) {
  const std::vector<std::vector<std::string>> failing = {
      {},
      {"query", "HKLM\\Software\\Missing"},
      {"query", "HKLM\\Software", "/v", "Missing"},
      {"query", "HKXX\\Software"},
      {"query", "HKEY_DYN_DATA\\PerfStats"},
      {"add", "HKLM\\Software\\X", "/v", "n", "/t", "REG_DWORD", "/d", "ten"},
      {"add", "HKLM\\Software\\X", "/t", "REG_NOPE"},
      {"add", "HKLM", "/v", "n"},
      {"add", "HKLM\\\\Software", "/v", "n"},
      {"delete", "HKLM\\Software\\Missing", "/f"},
      {"delete", "HKLM", "/f"},
  };
  for (const auto& arguments : failing) {
    const ProgramRun run = Freshreg(arguments);
    const std::string shown = arguments.size() > 1 ? arguments[1] : "(no arguments)";
    EXPECT_EQ(run.exitCode, 1) << shown;
    EXPECT_EQ(run.err.rfind("ERROR: ", 0), 0u) << shown << ": " << run.err;
    EXPECT_EQ(run.out, "") << shown;
  }
  // A missing key must also produce this exact phrase in the message.
  EXPECT_NE(Freshreg({"query", "HKLM\\Software\\Missing"})
                .err.find("unable to find the specified registry key"),
            std::string::npos);
}

}  // namespace
}  // namespace freshreg
