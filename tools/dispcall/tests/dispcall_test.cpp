// The dispcall program run for real against the automation test server.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/automation/com_registration.h"
#include "platform/automation/tests/test_server_protocol.h"
#include "platform/paths/paths.h"
#include "platform/process/process.h"
#include "platform/testing/host_root_fixture.h"
#include "platform/ui/json_lines.h"

// Passed to posix_spawn so each child inherits this process's environment, including the variable
// set in SetUp.
extern char** environ;

namespace platform::testing {
namespace {

// exitCode stays -1 when the pipe or the spawn fails.
struct Outcome {
  int exitCode = -1;
  std::vector<std::string> lines;  // standard output
  std::string errors;              // standard error
};

class DispcallTest : public HostRootTest {
 protected:
  // FRESHLINE_TIME_SCALE is set before any spawn so every dispcall child inherits it, and the test
  // server is registered as a local server before each test.
  void SetUp() override {
    HostRootTest::SetUp();
    ::setenv("FRESHLINE_TIME_SCALE", "0.25", 1);
    ASSERT_EQ(RegisterLocalServer({kTestProgId, kTestClsid, "test", AUTOMATION_TEST_SERVER}),
              ERROR_SUCCESS);
  }
  void TearDown() override {
    std::ifstream pids(Root() + "/" + kServerPidsFile);
    // A pid is killed only when its process base name is the test server's, so a pid now used by
    // another process is left alone.
    for (uint32_t pid = 0; pids >> pid;) {
      if (GetProcessBaseName(pid) == "automation_test_server")
        ::kill(static_cast<pid_t>(pid), SIGKILL);
    }
    HostRootTest::TearDown();
  }

  // Runs dispcall with -e for each statement (and `extra` arguments after them).
  Outcome Dispcall(const std::vector<std::string>& statements,
                   const std::vector<std::string>& extra = {}) {
    // The -e pairs come first and extra after them, matching dispcall's rule that a script file
    // runs after the -e statements.
    std::vector<std::string> arguments{DISPCALL_PROGRAM};
    for (const std::string& statement : statements) {
      arguments.push_back("-e");
      arguments.push_back(statement);
    }
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    return Start(arguments);
  }

  Outcome Start(const std::vector<std::string>& arguments) {
    Outcome run;
    int output[2];
    // O_CLOEXEC keeps both pipe ends out of the child; the dup2 copy on standard output does not
    // carry the flag, so only that descriptor stays open there.
    if (::pipe2(output, O_CLOEXEC) != 0) return run;
    const std::string errorFile = Root() + "/dispcall.err";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
    // Standard error goes to a file, so only one pipe has to be drained and the child cannot block
    // on a full second pipe.
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errorFile.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::vector<char*> argv;
    for (const std::string& argument : arguments)
      argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int spawned = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(output[1]);
    // The write end is already closed in this process, so read returns 0 once every holder of the
    // child's standard output has closed it.
    std::string text;
    char buffer[4096];
    for (ssize_t got; (got = ::read(output[0], buffer, sizeof buffer)) != 0;) {
      // An interrupted read retries; any other error keeps what was read so far.
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) break;
      text.append(buffer, static_cast<size_t>(got));
    }
    ::close(output[0]);
    // A failed spawn is checked only after reading, which ends at once because no write end is
    // open; exitCode then stays -1.
    if (spawned != 0) return run;
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A death by signal maps to 128 plus the signal number.
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    // Splits on '\n'; any text after the last newline is not kept as a line.
    for (size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos;
         start = end + 1) {
      run.lines.push_back(text.substr(start, end - start));
    }
    run.errors = ReadRootFile("dispcall.err");
    return run;
  }
};

constexpr char kCreate[] = "v = create(\"Freshline.AutomationTest\")";

TEST_F(DispcallTest, CallsByNameAndIdWithEveryKindOfValue) {
  // 0x10 parses to 16 and -1 stays -1; n is bound to 42 and passed twice; the unnamed NewChild
  // gets "_1" because the earlier NewChild(null) returned no object and used no auto name.
  const Outcome run = Dispcall(
      {kCreate, "v.Add(2, 3)", "v.#1(0x10, -1)", "v.FillOut(out, out, out, 0)", "v.Swap(out, out)",
       "c = v.NewChild(\"kid\")", "c.Rename(\"y\")", "v.ChildName(c)", "v.Echo(null)",
       "v.Echo(\"\")", "v.Echo(\"say \\\"hi\\\"\")", "v.Negate(true)", "v.NewChild(null)",
       "n = v.Add(40, 2)", "v.Add(n, n)", "v.NewChild(\"auto\")", "_1.Name()", "release(c)"});
  ASSERT_EQ(run.exitCode, 0) << run.errors;
  const std::vector<std::string> expected = {
      R"({"call": "create", "result": {"object": "v"}})",
      R"({"call": "v.Add", "result": 5, "out": []})",
      R"({"call": "v.#1", "result": 15, "out": []})",
      R"({"call": "v.FillOut", "result": 0, "out": ["filled", 42, true]})",
      R"({"call": "v.Swap", "out": [null, null]})",
      R"({"call": "v.NewChild", "result": {"object": "c"}, "out": []})",
      R"({"call": "c.Rename", "out": []})",
      R"({"call": "v.ChildName", "result": "y", "out": []})",
      R"({"call": "v.Echo", "result": null, "out": []})",
      R"({"call": "v.Echo", "result": "", "out": []})",
      R"({"call": "v.Echo", "result": "say \"hi\"", "out": []})",
      R"({"call": "v.Negate", "result": false, "out": []})",
      R"({"call": "v.NewChild", "result": null, "out": []})",
      R"({"call": "v.Add", "result": 42, "out": []})",
      R"({"call": "v.Add", "result": 84, "out": []})",
      R"({"call": "v.NewChild", "result": {"object": "_1"}, "out": []})",
      R"({"call": "_1.Name", "result": "auto", "out": []})",
      R"({"call": "release", "result": 0})",
  };
  EXPECT_EQ(run.lines, expected);
}

TEST_F(DispcallTest, AutomationErrorsAreLinesAndTheScriptGoesOn) {
  // Each automation failure prints an error line and the script goes on, and the final Add shows v
  // still works. In Add(1, "x") the string is the second argument, so the reported index is 1.
  const Outcome run = Dispcall({kCreate, "v.Nothing()", "v.#99()", "v.Add(1)", "v.Add(1, \"x\")",
                                "v.Throw()", "x = create(\"No.Such.Class\")", "v.Add(1, 1)"});
  ASSERT_EQ(run.exitCode, 0) << run.errors;
  const std::vector<std::string> expected = {
      R"({"call": "create", "result": {"object": "v"}})",
      R"({"call": "v.Nothing", "error": {"code": 2147614726, "text": "DISP_E_UNKNOWNNAME"}})",
      R"({"call": "v.#99", "error": {"code": 2147614723, "text": "DISP_E_MEMBERNOTFOUND"}})",
      R"({"call": "v.Add", "error": {"code": 2147614734, "text": "DISP_E_BADPARAMCOUNT"}})",
      R"({"call": "v.Add", "error": {"code": 2147614725, "text": "DISP_E_TYPEMISMATCH", "argument": 1}})",
      R"({"call": "v.Throw", "error": {"code": 2147614729, "text": "DISP_E_EXCEPTION"}})",
      R"({"call": "create", "error": {"code": 2147746132, "text": "REGDB_E_CLASSNOTREG"}})",
      R"({"call": "v.Add", "result": 2, "out": []})",
  };
  EXPECT_EQ(run.lines, expected);
}

TEST_F(DispcallTest, AWindowReportsWhatTheServerPostsAndWaitTakesIt) {
  const Outcome run =
      Dispcall({kCreate, "w = window()", "v.PostTo(w, 1025, 1028, 512)", "v.PostTo(w, 1026, 7, -1)",
                "wait(w, 1026, *, 20000)", "wait(w, 1025, 1028, 20000)"});
  ASSERT_EQ(run.exitCode, 0) << run.errors;
  // Six call lines plus one line for each of the two posted messages.
  ASSERT_EQ(run.lines.size(), 8u);
  Result<JsonValue> window = ParseJson(run.lines[1]);
  ASSERT_TRUE(window.ok());
  const std::optional<int32_t> handle = window->Find("result")->AsInt32();
  // The window statement's result is its handle, which must be a nonzero integer.
  ASSERT_TRUE(handle && *handle != 0);
  // Window lines come when the messages arrive, between statements or during a wait, and
  // always before the wait that takes them; the statements' lines keep their order.
  auto at = [&run](const std::string& line) {
    return std::find(run.lines.begin(), run.lines.end(), line) - run.lines.begin();
  };
  const auto first = at(R"({"window": "w", "msg": 1025, "wParam": 1028, "lParam": 512})");
  const auto second = at(R"({"window": "w", "msg": 1026, "wParam": 7, "lParam": -1})");
  std::vector<std::string> calls;
  std::copy_if(run.lines.begin(), run.lines.end(), std::back_inserter(calls),
               [](const std::string& line) { return line.starts_with(R"({"call")"); });
  const std::vector<std::string> expected = {
      R"({"call": "create", "result": {"object": "v"}})",
      run.lines[1],
      R"({"call": "v.PostTo", "result": 1, "out": []})",
      R"({"call": "v.PostTo", "result": 1, "out": []})",
      R"({"call": "wait", "result": 0})",
      R"({"call": "wait", "result": 0})",
  };
  EXPECT_EQ(calls, expected);
  // Index 2 is the first PostTo's line, so the first message line comes after the call that posted
  // it.
  EXPECT_GT(first, 2);
  EXPECT_LT(first, second);  // messages of one sender keep their order
  EXPECT_LT(second, 6);      // both came before the first wait ended
}

TEST_F(DispcallTest, ExitCodesTellWhatStopped) {
  // The second statement ends right after the comma, so the fault is at column 9, one past its
  // last character.
  const Outcome syntax = Dispcall({kCreate, "v.Add(1,"});
  EXPECT_EQ(syntax.exitCode, 2);
  EXPECT_TRUE(syntax.lines.empty());  // nothing ran, not even the valid first statement
  EXPECT_NE(syntax.errors.find("-e 2: column 9"), std::string::npos) << syntax.errors;
  // No server pids file means create never ran, because every statement is parsed before the first
  // one runs.
  EXPECT_FALSE(PathExists(Root() + "/" + kServerPidsFile));

  // The wait times out, so sleep(1) never runs: only the window and wait lines appear, and the
  // exit code is 3.
  const Outcome timeout = Dispcall({"w = window()", "wait(w, 1025, *, 100)", "sleep(1)"});
  EXPECT_EQ(timeout.exitCode, 3);
  ASSERT_EQ(timeout.lines.size(), 2u);
  EXPECT_EQ(timeout.lines[1],
            R"({"call": "wait", "error": {"code": 258, "text": "WAIT_TIMEOUT"}})");

  // Exit code 4 for an unbound object, an unbound argument name, a release of an unbound name, and
  // a wait on an unbound window.
  EXPECT_EQ(Dispcall({"x.Add(1, 2)"}).exitCode, 4);
  EXPECT_EQ(Dispcall({kCreate, "v.Add(y, 2)"}).exitCode, 4);
  EXPECT_EQ(Dispcall({"release(nothing)"}).exitCode, 4);
  EXPECT_EQ(Dispcall({"wait(v, 1, 1, 1)"}).exitCode, 4);
  // An unknown option and an unreadable script exit with 2; no statements at all is success.
  EXPECT_EQ(Dispcall({}, {"-x"}).exitCode, 2);
  EXPECT_EQ(Dispcall({}, {Root() + "/missing-script"}).exitCode, 2);
  EXPECT_EQ(Dispcall({}).exitCode, 0);
}

TEST_F(DispcallTest, RunsAScriptFileAfterTheStatementsOfTheCommandLine) {
  // The file mixes CRLF and LF endings with a blank line and an indented comment, all of which are
  // skipped; it runs after the -e create, so v is already bound.
  WriteRootFile("script.txt",
                "# a script\r\n"
                "c = v.NewChild(\"from file\")\r\n"
                "\r\n"
                "   # indented comment\n"
                "c.Name()\n");
  const Outcome run = Dispcall({kCreate}, {Root() + "/script.txt"});
  ASSERT_EQ(run.exitCode, 0) << run.errors;
  // One line for create and one for each of the two script statements.
  ASSERT_EQ(run.lines.size(), 3u);
  EXPECT_EQ(run.lines[2], R"({"call": "c.Name", "result": "from file", "out": []})");

  // Skipped lines still count, so the unclosed "sleep(" is reported as bad.txt:3, column 7, just
  // past its end.
  WriteRootFile("bad.txt", "sleep(1)\n\nsleep(\n");
  const Outcome bad = Dispcall({}, {Root() + "/bad.txt"});
  EXPECT_EQ(bad.exitCode, 2);
  EXPECT_NE(bad.errors.find("bad.txt:3: column 7"), std::string::npos) << bad.errors;
}

}  // namespace
}  // namespace platform::testing
