// ReadFileVersion on files: paths as the suite spells them, programs of the build, files
// that have no version.
#include "platform/version/file_version.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "platform/paths/paths.h"
#include "platform/testing/host_root_fixture.h"
#include "platform/testing/program_images.h"
#include "platform/win_codes.h"

namespace platform {
namespace {

class FileVersionTest : public testing::HostRootTest {
 protected:
  // The bytes are stored as a string because WriteRootFile writes text content.
  void WriteBytes(const std::string& relative, const testing::Bytes& bytes) {
    WriteRootFile(relative, std::string(bytes.begin(), bytes.end()));
  }
};

TEST_F(FileVersionTest, ReadsAProgramByItsWindowsPathInAnyCase) {
  WriteBytes("drives/c/Program Files/Quorvel/FreshApp.EXE",
             testing::BuildPeImage(false, testing::ProgramResources(
                                              testing::VersionBlock({4, 1, 0, 22}, {4, 1, 0, 0}))));
  // This path differs from the written one in letter case, in separators and by its drive letter.
  // ReadFileVersion has to resolve it to the file written under drives/c.
  Result<FileVersion> version = ReadFileVersion("C:\\program files\\QUORVEL\\freshapp.exe");
  ASSERT_TRUE(version.ok()) << version.error().Text();
  EXPECT_EQ(version->Text(), "4.1.0.22");
  // The product version was built with revision 0 while the file version's revision is 22. Both
  // halves are read from the fixed information separately.
  EXPECT_EQ(version->dwProductVersionLS, 0u);
}

TEST_F(FileVersionTest, ProgramsOfTheBuildCarryTheProjectVersion) {
  Result<FileVersion> version = ReadFileVersion(ProgramPath());
  ASSERT_TRUE(version.ok()) << version.error().Text();
  // The program at ProgramPath() must carry a version whose text equals the project version the
  // build defines.
  EXPECT_EQ(version->Text(), FRESHLINE_PROJECT_VERSION);
}

TEST_F(FileVersionTest, FilesWithoutVersionFail) {
  // This text starts with "MZ" but is 51 bytes long, shorter than the 64-byte DOS header, so the
  // PE reader fails with a format error.
  WriteRootFile("windows/readme.txt", "MZ is how this text starts, but it is no program.\r\n");
  WriteRootFile("windows/notes.txt", "Freshline 1.0.0.0\n");
  WriteRootFile("windows/empty.dll", "");
  struct Case {
    std::string path;
    int32_t code;
  };
  // A path that runs through a regular file gives ERROR_PATH_NOT_FOUND. The directory itself
  // opens, but the regular-file check rejects it with ERROR_ACCESS_DENIED.
  const Case cases[] = {
      {WindowsDirectory() + "/readme.txt", ERROR_BAD_FORMAT},
      {WindowsDirectory() + "/notes.txt", ERROR_BAD_FORMAT},
      {WindowsDirectory() + "/empty.dll", ERROR_BAD_FORMAT},
      {WindowsDirectory() + "/missing.dll", ERROR_FILE_NOT_FOUND},
      {WindowsDirectory() + "/readme.txt/inner.dll", ERROR_PATH_NOT_FOUND},
      {WindowsDirectory(), ERROR_ACCESS_DENIED},
  };
  for (const Case& c : cases) EXPECT_EQ(ReadFileVersion(c.path).code(), c.code) << c.path;
}

TEST_F(FileVersionTest, PipeFailsWithoutWaitingForAWriter) {
  const std::string pipe = Root() + "/temp/pipe.exe";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  // The file is opened with O_NONBLOCK, so a FIFO without a writer opens at once instead of
  // blocking, and the regular-file check then turns it away.
  EXPECT_EQ(ReadFileVersion(pipe).code(), ERROR_ACCESS_DENIED);
}

}  // namespace
}  // namespace platform
