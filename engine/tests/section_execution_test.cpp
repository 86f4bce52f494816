// The address choice and the automatic start of executed sections, with real signed files,
// the real trust store and real programs.
#include "engine/section_execution.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "engine/tests/test_publisher.h"
#include "platform/clock/clock.h"
#include "platform/paths/paths.h"
#include "platform/testing/host_root_fixture.h"

namespace engine {
namespace {

namespace fs = std::filesystem;

class SectionExecutionTest : public platform::testing::HostRootTest {
 protected:
  // SetUp writes a 1234-byte setup.ini that the "-file.size" conditions below test.
  // EnsureHostLayout must succeed first.
  void SetUp() override {
    HostRootTest::SetUp();
    ASSERT_TRUE(platform::EnsureHostLayout());
    WriteRootFile("drives/c/fresh/setup.ini", std::string(1234, 'x'));
  }

  std::string VerFile() const { return Root() + "/windows/machine.ver"; }
  // The lines are joined with CRLF and written to the same windows/machine.ver that VerFile names.
  void WriteVer(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\r\n";
    WriteProfileFile("windows/machine.ver", text);
  }

  // Installs a new test root in the trust store and signs `input` into `output`.
  void SignInto(const std::string& input, const std::string& output) {
    ASSERT_TRUE(engine::testing::SignWithTestPublisher(Root(), input, output));
  }
  static std::string ReadFile(const std::string& path) {
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
  }
  // The marker the started program writes, once it is there.
  std::string WaitForMarker() {
    // Polls up to 500 times at 20 ms, about ten seconds. Text counts as complete only once it ends
    // in '\n', because run_marker writes the arguments before the final newline. On timeout it
    // returns "".
    for (int attempt = 0; attempt < 500; ++attempt) {
      std::string text = ReadFile(Root() + "/run-marker.txt");
      if (!text.empty() && text.back() == '\n') return text;
      platform::Sleep(20);
    }
    return "";
  }
};

// Numbered sURLnn keys beat a plain sURL. The first numbered address whose sVERnn holds is chosen,
// and one without sVERnn counts as holding ("bare"). In "gap", 00 fails and 02 is never reached,
// giving nullopt. A section with no address gives "" rather than nullopt.
TEST_F(SectionExecutionTest, NumberedAddressesWinAndTheFirstHoldingOneIsChosen) {
  // "holds" matches the 1234-byte file written in SetUp; "fails" asks for size 1.
  const std::string holds = "-file.size == 1234 c:\\fresh\\setup.ini";
  const std::string fails = "-file.size == 1 c:\\fresh\\setup.ini";
  WriteVer({"[single]",
            "sURL=http://h/single",
            "[both]",
            "sURL=http://h/plain",
            "sURL00=http://h/00",
            "[second]",
            "sURL00=http://h/00",
            "sVER00=" + fails,
            "sURL01=http://h/01",
            "sVER01=" + holds,
            "[none]",
            "sURL00=http://h/00",
            "sVER00=" + fails,
            "sURL01=http://h/01",
            "sVER01=" + fails,
            "[bare]",
            "sURL00=http://h/00",
            "sVER00=" + fails,
            "sURL01=http://h/01",
            "[gap]",
            "sURL00=http://h/00",
            "sVER00=" + fails,
            "sURL02=http://h/02",
            "[empty]"});
  struct Case {
    const char* section;
    std::optional<std::string> url;
  };
  const Case cases[] = {
      {"single", "http://h/single"},
      {"both", "http://h/00"},
      {"second", "http://h/01"},
      {"none", std::nullopt},
      {"bare", "http://h/01"},
      {"gap", std::nullopt},
      {"empty", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ChooseSectionAddress(VerFile(), c.section), c.url) << c.section;
  }
}

TEST_F(SectionExecutionTest, SignedDownloadIsOpenedWithItsParameters) {
  // The marker program is signed into temp/setup.exe, which sDirLocal=%temp% plus sFile must
  // resolve to.
  SignInto(RUN_MARKER_PROGRAM, Root() + "/temp/setup.exe");
  WriteVer({"[item]", "sDirLocal=%temp%", "sFile=setup.exe", "fAutoRun=1", "sParams=/quiet now"});
  const std::string local = SectionLocalFile(VerFile(), "item");
  EXPECT_EQ(platform::ResolvePath(local), platform::ResolvePath(Root() + "/temp/setup.exe"));
  ASSERT_TRUE(AutoRunSection(VerFile(), "item", local, 0));
  // sParams becomes the program's arguments, which the marker writes joined by a space.
  EXPECT_EQ(WaitForMarker(), "/quiet now\n");
}

TEST_F(SectionExecutionTest, CommandRunsInsteadOfAVerifiedDownload) {
  WriteRootFile("temp/data.bin", "payload");
  // The data file is signed in place and verifies. Yet sCmd names the program that actually
  // starts, with sParams as its arguments.
  SignInto(Root() + "/temp/data.bin", Root() + "/temp/data.bin");
  WriteVer({"[item]", "sDirLocal=%temp%", "sFile=data.bin", "fAutoRun=1",
            std::string("sCmd=") + RUN_MARKER_PROGRAM, "sParams=from-command"});
  ASSERT_TRUE(AutoRunSection(VerFile(), "item", SectionLocalFile(VerFile(), "item"), 0));
  EXPECT_EQ(WaitForMarker(), "from-command\n");
}

// Five refusals: fAutoRun=0, the non-numeric "yes", an unsigned copy, a signed file with one byte
// changed, and a missing file. None may start anything, so the marker file must not exist.
TEST_F(SectionExecutionTest, NothingStartsWithoutAutoRunOrAVerifiedSignature) {
  SignInto(RUN_MARKER_PROGRAM, Root() + "/temp/signed.exe");
  fs::copy_file(RUN_MARKER_PROGRAM, Root() + "/temp/plain.exe");
  SignInto(RUN_MARKER_PROGRAM, Root() + "/temp/changed.exe");
  {
    // Opening with in|out overwrites the byte at offset 100 without truncating, so the file no
    // longer matches its signature.
    std::fstream changed(Root() + "/temp/changed.exe", std::ios::in | std::ios::out);
    changed.seekp(100);
    changed.put('\x5a');
  }
  WriteVer({"[off]", "fAutoRun=0", "[word]", "fAutoRun=yes", "[on]", "fAutoRun=1",
            std::string("sCmd=") + RUN_MARKER_PROGRAM});
  EXPECT_FALSE(AutoRunSection(VerFile(), "off", Root() + "/temp/signed.exe", 0));
  EXPECT_FALSE(AutoRunSection(VerFile(), "word", Root() + "/temp/signed.exe", 0));
  EXPECT_FALSE(AutoRunSection(VerFile(), "on", Root() + "/temp/plain.exe", 0));
  EXPECT_FALSE(AutoRunSection(VerFile(), "on", Root() + "/temp/changed.exe", 0));
  EXPECT_FALSE(AutoRunSection(VerFile(), "on", Root() + "/temp/missing.exe", 0));
  EXPECT_FALSE(fs::exists(Root() + "/run-marker.txt"));
}

}  // namespace
}  // namespace engine
