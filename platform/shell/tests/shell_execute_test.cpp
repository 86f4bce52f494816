/*
 * Tests ShellExecute and RunStartupLinks against real files under a test root. One helper program
 * is copied twice: once as the configured opener and once as the "program.exe" to start. Each run
 * of the helper leaves a report of its arguments and directory in a shared folder. Tests either
 * wait for reports from programs started in the background, or read reports at once when the
 * opener has already been waited for.
 */
#include "platform/shell/shell_execute.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "platform/process/process.h"
#include "platform/process/tests/helper_report.h"
#include "platform/shell/shell_link.h"
#include "platform/testing/host_root_fixture.h"

namespace platform {
namespace {

using testing::CopyHelper;
using testing::HelperReport;
using testing::ReadHelperReport;
using Arguments = std::vector<std::string>;

// Programs write their reports into one folder; the opener is a recording helper.
class ShellExecuteTest : public testing::HostRootTest {
 protected:
  void SetUp() override {
    HostRootTest::SetUp();
    m_reports = Root() + "/reports";
    std::filesystem::create_directories(m_reports);
    ::setenv("FRESHLINE_HELPER_REPORT", m_reports.c_str(), 1);
    ::unsetenv("FRESHLINE_HELPER_EXIT");
    m_opener = Root() + "/bin/opener";
    m_program = Root() + "/bin/program.exe";
    ASSERT_TRUE(CopyHelper(m_opener));
    ASSERT_TRUE(CopyHelper(m_program));
    ::setenv("FRESHLINE_OPENER", m_opener.c_str(), 1);
  }

  std::vector<HelperReport> Reports() const { return testing::ReadHelperReports(m_reports); }
  bool WaitForReports(size_t count) const { return testing::WaitForReports(m_reports, count); }

  // The one report of a program started in the background.
  HelperReport WaitForReport() const {
    // A failed wait is recorded as a test failure, but an empty report is still returned so the
    // test can go on.
    EXPECT_TRUE(WaitForReports(1));
    std::vector<HelperReport> reports = Reports();
    return reports.empty() ? HelperReport{} : reports.front();
  }

  std::string m_reports;
  std::string m_opener;
  std::string m_program;
};

TEST_F(ShellExecuteTest, ProgramStartsWithItsParametersSplit) {
  std::filesystem::create_directories(Root() + "/Work");
  // The parameters split into "a b", c"d and an empty word. The directory is given as "/work", and
  // the test expects the existing "Work" folder to be used.
  const intptr_t result = ShellExecute(0, "open", m_program.c_str(), R"("a b" c\"d "")",
                                       (Root() + "/work").c_str(), SW_SHOWNORMAL);
  EXPECT_GT(result, 32);
  HelperReport report = WaitForReport();
  EXPECT_EQ(report.arguments, (Arguments{m_program, "a b", "c\"d", ""}));
  EXPECT_EQ(report.directory, Root() + "/Work");
}

TEST_F(ShellExecuteTest, RelativeAndBareNamesAreFound) {
  // A null verb means "open". The relative name uses backslashes and different case and is taken
  // from the root.
  EXPECT_GT(ShellExecute(0, nullptr, "BIN\\Program.EXE", "relative", Root().c_str(), SW_SHOW), 32);
  ASSERT_TRUE(WaitForReports(1));
  ASSERT_TRUE(PrependToPath(Root() + "/bin"));
  // A bare name that is not in the current directory is found through PATH after the root's bin
  // folder has been prepended.
  EXPECT_GT(ShellExecute(0, nullptr, "program.exe", "bare", nullptr, SW_SHOW), 32);
  ASSERT_TRUE(WaitForReports(2));
  std::vector<HelperReport> reports = Reports();
  ASSERT_EQ(reports.size(), 2u);
  EXPECT_EQ(reports[0].arguments, (Arguments{m_program, "bare"}));
  EXPECT_EQ(reports[1].arguments, (Arguments{m_program, "relative"}));
}

TEST_F(ShellExecuteTest, UrlGoesToTheOpenerAsOneArgument) {
  // Blanks, quotes, ";", "&" and backticks must reach the opener unchanged as one argument, since
  // no shell is involved.
  const std::string url = R"(http://example.com/a b?x=1&y="2";z=`id`)";
  EXPECT_GT(ShellExecute(0, "open", url.c_str(), nullptr, nullptr, SW_SHOWNORMAL), 32);
  // The opener has ended when ShellExecute answers.
  std::vector<HelperReport> reports = Reports();
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].arguments, (Arguments{m_opener, url}));
}

TEST_F(ShellExecuteTest, DocumentGoesToTheOpenerWithItsFullPath) {
  WriteRootFile("Docs/Read Me.TXT", "text");
  // An execute permission does not make a page a program.
  WriteRootFile("Docs/page.htm", "<html>");
  ::chmod((Root() + "/Docs/page.htm").c_str(), 0755);
  // A relative document with a blank in its name, opened with different case, must reach the
  // opener as its full path with the case on disk.
  EXPECT_GT(ShellExecute(0, nullptr, "docs\\read me.txt", nullptr, Root().c_str(), SW_SHOW), 32);
  // page.htm has mode 0755 but starts with "<html>" and can be read, so it goes to the opener.
  EXPECT_GT(ShellExecute(0, nullptr, (Root() + "/docs/PAGE.HTM").c_str(), nullptr, nullptr, 1), 32);
  // A folder is not a regular file, so it is no program and is passed to the opener.
  EXPECT_GT(ShellExecute(0, nullptr, (Root() + "/Docs").c_str(), nullptr, nullptr, 1), 32);
  std::vector<HelperReport> reports = Reports();
  ASSERT_EQ(reports.size(), 3u);
  EXPECT_EQ(reports[0].arguments, (Arguments{m_opener, Root() + "/Docs"}));
  EXPECT_EQ(reports[1].arguments, (Arguments{m_opener, Root() + "/Docs/Read Me.TXT"}));
  EXPECT_EQ(reports[2].arguments, (Arguments{m_opener, Root() + "/Docs/page.htm"}));
}

TEST_F(ShellExecuteTest, OpenerAnswersMapToResults) {
  WriteRootFile("doc.txt", "text");
  struct Case {
    const char* exitCode;
    intptr_t result;
  };
  // For each case the helper's exit code is set. Exit code 2 maps to SE_ERR_FNF, and every other
  // nonzero code maps to SE_ERR_NOASSOC.
  for (const Case& c :
       {Case{"2", SE_ERR_FNF}, Case{"3", SE_ERR_NOASSOC}, Case{"4", SE_ERR_NOASSOC}}) {
    ::setenv("FRESHLINE_HELPER_EXIT", c.exitCode, 1);
    EXPECT_EQ(ShellExecute(0, nullptr, (Root() + "/doc.txt").c_str(), nullptr, nullptr, 1),
              c.result)
        << "opener exit code " << c.exitCode;
  }
}

TEST_F(ShellExecuteTest, WithoutAnOpenerNothingOpens) {
  ::setenv("FRESHLINE_OPENER", (Root() + "/missing-opener").c_str(), 1);
  // A configured opener that does not exist answers SE_ERR_NOASSOC.
  EXPECT_EQ(ShellExecute(0, nullptr, "http://example.com/", nullptr, nullptr, 1), SE_ERR_NOASSOC);
  ::unsetenv("FRESHLINE_OPENER");
  std::filesystem::create_directories(Root() + "/empty");
  ::setenv("PATH", (Root() + "/empty").c_str(), 1);
  // With no configured opener and a PATH holding only an empty folder, xdg-open is not found
  // either.
  EXPECT_EQ(ShellExecute(0, nullptr, "http://example.com/", nullptr, nullptr, 1), SE_ERR_NOASSOC);
  EXPECT_TRUE(Reports().empty());
}

TEST_F(ShellExecuteTest, FailuresAnswerWindowsCodes) {
  WriteRootFile("garbage.exe", "#!/no/such/interpreter\n");
  // missing.exe sits in an existing folder, so the answer is file-not-found.
  EXPECT_EQ(ShellExecute(0, "open", (Root() + "/missing.exe").c_str(), nullptr, nullptr, 1),
            SE_ERR_FNF);
  // The parent folder /no/dir is missing too, so the answer is path-not-found.
  EXPECT_EQ(ShellExecute(0, "open", (Root() + "/no/dir/x.exe").c_str(), nullptr, nullptr, 1),
            SE_ERR_PNF);
  // A bare name missing from both the current directory and PATH answers file-not-found.
  EXPECT_EQ(ShellExecute(0, "open", "no-such-program.exe", nullptr, nullptr, 1), SE_ERR_FNF);
  EXPECT_EQ(ShellExecute(0, "open", nullptr, nullptr, nullptr, 1), SE_ERR_FNF);
  // Only "open" is supported, even for a real program.
  EXPECT_EQ(ShellExecute(0, "print", m_program.c_str(), nullptr, nullptr, 1), SE_ERR_NOASSOC);
  // The "#!" start makes garbage.exe a program, and starting it with a missing interpreter is
  // expected to answer SE_ERR_FNF.
  EXPECT_EQ(ShellExecute(0, "open", (Root() + "/garbage.exe").c_str(), nullptr, nullptr, 1),
            SE_ERR_FNF);
  EXPECT_TRUE(Reports().empty());
}

TEST_F(ShellExecuteTest, LinkOpensItsTargetWithItsArgumentsAndDirectory) {
  std::filesystem::create_directories(Root() + "/work");
  ShellLink link;
  link.target = m_program;
  link.arguments = R"("x y" z)";
  link.workingDirectory = Root() + "/work";
  ASSERT_TRUE(SaveShellLink(Root() + "/Program.lnk", link));
  ShellLink outer;
  // "program.LNK" is resolved against the folder of outer.lnk and is expected to match Program.lnk
  // ignoring case.
  outer.target = "program.LNK";  // relative: beside the link
  ASSERT_TRUE(SaveShellLink(Root() + "/outer.lnk", outer));
  // Opening the outer link opens the inner one. The inner link's arguments come before "more", and
  // its working directory is used.
  EXPECT_GT(ShellExecute(0, "open", (Root() + "/OUTER.LNK").c_str(), "more", nullptr, 1), 32);
  HelperReport report = WaitForReport();
  EXPECT_EQ(report.arguments, (Arguments{m_program, "x y", "z", "more"}));
  EXPECT_EQ(report.directory, Root() + "/work");
}

TEST_F(ShellExecuteTest, LinkToAUrlGoesToTheOpener) {
  ShellLink link;
  link.target = "https://example.com/support";
  ASSERT_TRUE(SaveShellLink(Root() + "/support.lnk", link));
  // A URL target is not made relative to the link's folder and goes to the opener unchanged.
  EXPECT_GT(ShellExecute(0, nullptr, (Root() + "/support.lnk").c_str(), nullptr, nullptr, 1), 32);
  std::vector<HelperReport> reports = Reports();
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].arguments, (Arguments{m_opener, link.target}));
}

TEST_F(ShellExecuteTest, BrokenLinksFail) {
  WriteRootFile("malformed.lnk", "not a link");
  ShellLink self;
  self.target = Root() + "/self.lnk";
  ASSERT_TRUE(SaveShellLink(self.target, self));
  ShellLink dangling;
  dangling.target = Root() + "/gone.exe";
  ASSERT_TRUE(SaveShellLink(Root() + "/dangling.lnk", dangling));
  EXPECT_EQ(ShellExecute(0, nullptr, (Root() + "/malformed.lnk").c_str(), nullptr, nullptr, 1),
            SE_ERR_BAD_FORMAT);
  // The self-link re-enters itself until the nesting limit of 8 is reached, which answers
  // SE_ERR_BAD_FORMAT.
  EXPECT_EQ(ShellExecute(0, nullptr, self.target.c_str(), nullptr, nullptr, 1), SE_ERR_BAD_FORMAT);
  // The dangling link parses, but its target is missing, which answers file-not-found.
  EXPECT_EQ(ShellExecute(0, nullptr, (Root() + "/dangling.lnk").c_str(), nullptr, nullptr, 1),
            SE_ERR_FNF);
}

TEST_F(ShellExecuteTest, StartupLinksOpenInNameOrder) {
  const std::string startup = Root() + "/Start Menu/Programs/Startup";
  std::filesystem::create_directories(startup);
  for (const char* name : {"b.lnk", "A.LNK", "c2.Lnk"}) {
    ShellLink link;
    link.target = m_program;
    link.arguments = name;
    ASSERT_TRUE(SaveShellLink(startup + "/" + name, link));
  }
  WriteRootFile("Start Menu/Programs/Startup/c1.lnk", "malformed");
  WriteRootFile("Start Menu/Programs/Startup/notes.txt", "not a link");
  const std::vector<StartupLinkResult> results =
      RunStartupLinks(Root() + "\\start menu\\programs\\startup");
  // notes.txt is skipped, so four links remain: three valid ones and the malformed c1.lnk.
  ASSERT_EQ(results.size(), 4u);
  // The names are sorted ignoring case, so "A.LNK" comes before "b.lnk" and "c1.lnk" before
  // "c2.Lnk".
  const std::vector<std::string> order = {"A.LNK", "b.lnk", "c1.lnk", "c2.Lnk"};
  for (size_t i = 0; i < order.size(); ++i) {
    EXPECT_EQ(results[i].path, startup + "/" + order[i]);
    if (order[i] == "c1.lnk") {
      EXPECT_EQ(results[i].result, SE_ERR_BAD_FORMAT);
    } else {
      EXPECT_GT(results[i].result, 32) << order[i];
    }
  }
  // Only the three valid links start the helper; the malformed c1.lnk starts nothing.
  ASSERT_TRUE(WaitForReports(3));
  std::vector<HelperReport> reports = Reports();
  ASSERT_EQ(reports.size(), 3u);
  EXPECT_EQ(reports[0].arguments, (Arguments{m_program, "A.LNK"}));
  EXPECT_EQ(reports[1].arguments, (Arguments{m_program, "b.lnk"}));
  EXPECT_EQ(reports[2].arguments, (Arguments{m_program, "c2.Lnk"}));
  // A folder that does not exist gives an empty list instead of an error.
  EXPECT_TRUE(RunStartupLinks(Root() + "/no such folder").empty());
}

}  // namespace
}  // namespace platform
