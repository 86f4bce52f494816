/*
 * Tests that a ShellLink is saved as a header line followed by "Key=value" lines and read back
 * unchanged. Saving writes exact text, and loading finds the file despite differences in case and
 * separator. Parsing tolerates format variants but answers ERROR_BAD_FORMAT for malformed text.
 * Saving refuses values the format cannot hold with ERROR_INVALID_PARAMETER. Each test works under
 * the fixture's Root() directory.
 */
#include "platform/shell/shell_link.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/testing/host_root_fixture.h"

namespace platform {
namespace {

using ShellLinkTest = testing::HostRootTest;

// Every field carries something the format must keep verbatim: spaces, quotes, '=', backslashes,
// edge spaces, non-ASCII text and a non-default show command.
ShellLink FullLink() {
  ShellLink link;
  link.target = "/opt/fresh line/stagerun.exe";
  link.arguments = R"(/auto "a b" x=y)";
  link.workingDirectory = "C:\\Program Files\\Fresh";
  link.description = "  Runs the staged installers = ünïcödé  ";
  link.showCommand = SW_SHOWMINIMIZED;
  return link;
}

TEST_F(ShellLinkTest, SavedLinkReadsBackTheSame) {
  EXPECT_EQ(SaveShellLink(Root() + "/Startup/stagerun.lnk", FullLink()).code(),
            ERROR_PATH_NOT_FOUND);
  std::filesystem::create_directories(Root() + "/Startup");
  ASSERT_TRUE(SaveShellLink(Root() + "/Startup/stagerun.lnk", FullLink()));
  EXPECT_EQ(ReadRootFile("Startup/stagerun.lnk"),
            "FreshlineShellLink 1\n"
            "Target=/opt/fresh line/stagerun.exe\n"
            "Arguments=/auto \"a b\" x=y\n"
            "WorkingDirectory=C:\\Program Files\\Fresh\n"
            "Description=  Runs the staged installers = ünïcödé  \n"
            "ShowCommand=2\n");
  Result<ShellLink> loaded = LoadShellLink(Root() + "\\STARTUP\\StageRun.LNK");
  ASSERT_TRUE(loaded) << loaded.error().Text();
  EXPECT_EQ(*loaded, FullLink());
}

TEST_F(ShellLinkTest, SavingReplacesTheWholeFile) {
  std::filesystem::create_directories(Root() + "/drives/c/startup");
  WriteRootFile("drives/c/startup/x.lnk", std::string(100000, 'x'));
  ShellLink link;
  link.target = "t";
  ASSERT_TRUE(SaveShellLink("c:\\startup\\x.lnk", link));
  Result<ShellLink> loaded = LoadShellLink(Root() + "/drives/c/startup/x.lnk");
  ASSERT_TRUE(loaded);
  EXPECT_EQ(*loaded, link);
  // Exactly one entry means no temporary or backup file is left beside the link.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(Root() + "/drives/c/startup"),
                          std::filesystem::directory_iterator()),
            1);
}

TEST_F(ShellLinkTest, AcceptsTheVariantsOfTheFormat) {
  // Accepted variants here are CRLF endings, blank lines, keys in any case and unknown keys.
  // Absent keys default to empty text and SW_SHOWNORMAL.
  Result<ShellLink> link = ParseShellLink(
      "FreshlineShellLink 1\r\n\r\ntarget=prog\r\nFUTURE=ignored\r\nshowcommand=0\r\n\n");
  ASSERT_TRUE(link) << link.error().Text();
  EXPECT_EQ(link->target, "prog");
  EXPECT_EQ(link->showCommand, SW_HIDE);
  EXPECT_EQ(link->arguments, "");
  Result<ShellLink> minimal = ParseShellLink("FreshlineShellLink 1\nTarget=a=b");
  ASSERT_TRUE(minimal);
  // Only the first '=' separates the key, and the last line needs no newline.
  EXPECT_EQ(minimal->target, "a=b");
  EXPECT_EQ(minimal->showCommand, SW_SHOWNORMAL);
}

TEST_F(ShellLinkTest, RejectsMalformedText) {
  const std::string header = "FreshlineShellLink 1\n";
  // Each text breaks one rule: a wrong or shifted header, a missing or empty Target, a line
  // without '=' or a name, or a key repeated in any case. Other cases are a ShowCommand that is
  // not plain digits or is out of range, a NUL or stray CR in a line, and an oversized value.
  const std::vector<std::string> texts = {
      "",
      "garbage",
      "FreshlineShellLink 2\nTarget=x\n",
      " FreshlineShellLink 1\nTarget=x\n",
      "Target=x\nFreshlineShellLink 1\n",
      header,
      header + "Target=\n",
      header + "Arguments=x\n",
      header + "Target=x\nno equals sign\n",
      header + "Target=x\n=value without a name\n",
      header + "Target=x\nTARGET=y\n",
      header + "Target=x\nFuture=1\nfuture=2\n",
      header + "Target=x\nShowCommand=12\n",
      header + "Target=x\nShowCommand=-1\n",
      header + "Target=x\nShowCommand=\n",
      header + "Target=x\nShowCommand=1x\n",
      header + "Target=x\nShowCommand= 1\n",
      header + "Target=x\nShowCommand=99999999999999999999\n",
      header + std::string("Target=x\0y\n", 11),
      header + "Target=x\ry\n",
      header + "Target=x\r\r\n",
      header + "Target=x\nDescription=" + std::string(70000, 'd') + "\n",
  };
  for (const std::string& text : texts) {
    EXPECT_EQ(ParseShellLink(text).code(), ERROR_BAD_FORMAT) << text.substr(0, 80);
  }
}

TEST_F(ShellLinkTest, LoadingTellsMissingFromMalformed) {
  EXPECT_EQ(LoadShellLink(Root() + "/missing.lnk").code(), ERROR_FILE_NOT_FOUND);
  WriteRootFile("large.lnk",
                "FreshlineShellLink 1\nTarget=x\nDescription=" + std::string(200000, 'd') + "\n");
  EXPECT_EQ(LoadShellLink(Root() + "/large.lnk").code(), ERROR_BAD_FORMAT);
}

TEST_F(ShellLinkTest, RefusesValuesItCannotWrite) {
  std::vector<ShellLink> links(5, FullLink());
  links[0].target = "";
  links[1].arguments = "a\nTarget=/bin/evil";
  links[2].description = "carriage\rreturn";
  links[3].workingDirectory = std::string("nul\0x", 5);
  links[4].showCommand = 12;
  for (const ShellLink& link : links) {
    EXPECT_EQ(SaveShellLink(Root() + "/refused.lnk", link).code(), ERROR_INVALID_PARAMETER);
  }
  EXPECT_FALSE(std::filesystem::exists(Root() + "/refused.lnk"));
}

}  // namespace
}  // namespace platform
