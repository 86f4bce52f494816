// Local files on the real file system under a fresh host root.
#include "platform/files/files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/last_error.h"
#include "platform/testing/host_root_fixture.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

class FilesTest : public testing::HostRootTest {
 protected:
  // Uses a 7-byte block, so 1000 bytes take 142 full reads, one of 6 bytes, and a final read of 0
  // that ends the loop.
  static std::string ReadAll(const FileHandle& file) {
    std::string content;
    char block[7];
    uint32_t read = 0;
    while (ReadFile(file, block, sizeof block, &read) && read > 0) content.append(block, read);
    return content;
  }
  static bool WriteText(const FileHandle& file, const std::string& text) {
    uint32_t written = 0;
    // Succeeds only when WriteFile reports success and counted every byte.
    return WriteFile(file, text.data(), static_cast<uint32_t>(text.size()), &written) &&
           written == text.size();
  }
};

struct DispositionCase {
  const char* name;
  uint32_t disposition;
  bool fileExists;
  uint32_t expectedError;  // 0: the open succeeds
  // The content d.txt must hold afterwards; null where the file stays absent, so no content is
  // checked.
  const char* contentAfter;
};

TEST_F(FilesTest, CreationDispositionsTreatExistingAndMissingFilesAsWindowsDoes) {
  // TRUNCATE_EXISTING adds no O_CREAT, so a missing file stays missing. CREATE_ALWAYS and
  // TRUNCATE_EXISTING both leave an existing file empty.
  const DispositionCase cases[] = {
      {"new on existing", CREATE_NEW, true, ERROR_FILE_EXISTS, "old"},
      {"new on missing", CREATE_NEW, false, 0, ""},
      {"always on existing", CREATE_ALWAYS, true, 0, ""},
      {"open existing", OPEN_EXISTING, true, 0, "old"},
      {"open missing", OPEN_EXISTING, false, ERROR_FILE_NOT_FOUND, nullptr},
      {"open always on existing", OPEN_ALWAYS, true, 0, "old"},
      {"open always on missing", OPEN_ALWAYS, false, 0, ""},
      {"truncate existing", TRUNCATE_EXISTING, true, 0, ""},
      {"truncate missing", TRUNCATE_EXISTING, false, ERROR_FILE_NOT_FOUND, nullptr},
  };
  for (const DispositionCase& test : cases) {
    SCOPED_TRACE(test.name);
    const std::string path = PathOf("d.txt");
    // Each case starts clean: the file is removed, and it is recreated with "old" only where the
    // case needs it. The last error is reset so a stale code cannot match.
    fs::remove(path);
    if (test.fileExists) WriteRootFile("d.txt", "old");
    SetLastError(0);
    // The handle lives only for this iteration, so it is closed before the next case removes the
    // file.
    FileHandle file =
        CreateFile(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, test.disposition);
    EXPECT_EQ(file.IsValid(), test.expectedError == 0);
    if (test.expectedError != 0) {
      EXPECT_EQ(GetLastError(), test.expectedError);
    }
    if (test.contentAfter) {
      EXPECT_EQ(ReadRootFile("d.txt"), test.contentAfter);
    }
  }
}

TEST_F(FilesTest, MissingDirectoryIsAPathNotFound) {
  // Neither "no" nor "no/such" exists, so the parent check after ENOENT gives
  // ERROR_PATH_NOT_FOUND.
  FileHandle file = CreateFile(PathOf("no/such/d.txt"), GENERIC_WRITE, 0, CREATE_ALWAYS);
  EXPECT_FALSE(file.IsValid());
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
}

TEST_F(FilesTest, DirectoryIsNeverOpenedAsAFile) {
  fs::create_directories(PathOf("dir"));
  // Read-only access lets open(2) succeed on a directory; the fstat check in CreateFile is what
  // refuses it.
  FileHandle file = CreateFile(PathOf("dir"), GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
  EXPECT_FALSE(file.IsValid());
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
}

TEST_F(FilesTest, BlocksWrittenReadBackWithZeroAtTheEnd) {
  FileHandle out = CreateFile(PathOf("blocks.bin"), GENERIC_WRITE, 0, CREATE_NEW);
  ASSERT_TRUE(out.IsValid());
  std::string content;
  // 1000 bytes span many 7-byte blocks, so ReadAll has to join many reads.
  for (int i = 0; i < 1000; ++i) content.push_back(static_cast<char>(i * 13));
  ASSERT_TRUE(WriteText(out, content));
  ASSERT_TRUE(FlushFileBuffers(out));
  ASSERT_TRUE(CloseHandle(out));
  EXPECT_FALSE(out.IsValid());
  // The first close left the descriptor at -1, so a second close fails in ValidHandle.
  EXPECT_FALSE(CloseHandle(out));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);

  FileHandle in = CreateFile(PathOf("blocks.bin"), GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
  ASSERT_TRUE(in.IsValid());
  uint64_t size = 0;
  ASSERT_TRUE(GetFileSizeEx(in, &size));
  EXPECT_EQ(size, content.size());
  EXPECT_EQ(ReadAll(in), content);
  char byte = 0;
  // The count starts at 7, so the test shows that ReadFile resets it to 0 at the end of the file.
  uint32_t read = 7;
  EXPECT_TRUE(ReadFile(in, &byte, 1, &read));
  EXPECT_EQ(read, 0u);
}

TEST_F(FilesTest, HandleOpenedForReadingRefusesWrites) {
  WriteRootFile("r.txt", "abc");
  FileHandle file = CreateFile(PathOf("r.txt"), GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
  ASSERT_TRUE(file.IsValid());
  // write(2) on a descriptor opened O_RDONLY fails, so WriteText returns false and the file keeps
  // "abc".
  EXPECT_FALSE(WriteText(file, "x"));
  EXPECT_EQ(ReadRootFile("r.txt"), "abc");
}

TEST_F(FilesTest, PathsIgnoreCaseAndMapDriveLetters) {
  WriteRootFile("Dir/Mixed.TXT", "found");
  // The file was created as "Dir/Mixed.TXT", yet the lower-case path with a backslash finds it.
  FileHandle file =
      CreateFile(PathOf("dir\\mixed.txt"), GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
  ASSERT_TRUE(file.IsValid());
  EXPECT_EQ(ReadAll(file), "found");

  fs::create_directories(PathOf("drives/c/data"));
  // The drive path lands under drives/c/data in the host root, and the new file keeps the case
  // given, "New.txt".
  FileHandle onDrive = CreateFile("C:\\Data\\New.txt", GENERIC_WRITE, 0, CREATE_NEW);
  ASSERT_TRUE(onDrive.IsValid());
  EXPECT_TRUE(fs::exists(PathOf("drives/c/data/New.txt")));
}

TEST_F(FilesTest, TempFileNamesAreUniqueFilesCreatedEmpty) {
  fs::create_directories(PathOf("t"));
  std::string first, second;
  // "vrefoo" is cut to "vre", so both names share the prefix checked below. The second directory
  // already ends in "/", so no separator is added.
  const uint32_t firstNumber = GetTempFileName(PathOf("t"), "vrefoo", 0, &first);
  const uint32_t secondNumber = GetTempFileName(PathOf("t") + "/", "vre", 0, &second);
  ASSERT_NE(firstNumber, 0u);
  ASSERT_NE(secondNumber, 0u);
  EXPECT_NE(first, second);
  for (const std::string& name : {first, second}) {
    EXPECT_EQ(name.rfind(PathOf("t/vre"), 0), 0u) << name;
    EXPECT_EQ(name.substr(name.size() - 4), ".TMP");
    ASSERT_TRUE(fs::exists(name));
    EXPECT_EQ(fs::file_size(name), 0u);
  }
  char expected[16];
  // The name is rebuilt from the returned number; 0x1A2B would give "vre1A2B.TMP".
  std::snprintf(expected, sizeof expected, "vre%X.TMP", firstNumber);
  EXPECT_EQ(fs::path(first).filename(), expected);
}

TEST_F(FilesTest, TempFileNameWithAGivenNumberOnlyFormsTheName) {
  std::string name;
  EXPECT_EQ(GetTempFileName(PathOf("t"), "ab", 0x1A2B, &name), 0x1A2Bu);
  EXPECT_EQ(name, PathOf("t/ab1A2B.TMP"));
  // With a given number nothing is created, not even the directory.
  EXPECT_FALSE(fs::exists(PathOf("t")));
}

TEST_F(FilesTest, TempFileInMissingDirectoryFails) {
  std::string name;
  // The first candidate fails with ERROR_PATH_NOT_FOUND. That is not ERROR_FILE_EXISTS, so the
  // search stops at once and answers 0.
  EXPECT_EQ(GetTempFileName(PathOf("missing"), "vre", 0, &name), 0u);
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
}

TEST_F(FilesTest, ConcurrentTempFilesNeverShareAName) {
  fs::create_directories(PathOf("t"));
  constexpr int kThreads = 4;
  constexpr int kPerThread = 200;
  std::vector<std::vector<std::string>> names(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // Each thread writes only its own vector, so no lock is needed.
    threads.emplace_back([&, t] {
      for (int i = 0; i < kPerThread; ++i) {
        std::string name;
        if (GetTempFileName(PathOf("t"), "vre", 0, &name) != 0) names[t].push_back(name);
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  std::set<std::string> unique;
  for (const auto& list : names) unique.insert(list.begin(), list.end());
  // All 800 calls must succeed with distinct names; O_EXCL keeps colliding random starts from
  // reusing a name.
  EXPECT_EQ(unique.size(), static_cast<size_t>(kThreads * kPerThread));
}

TEST_F(FilesTest, MoveReplacesOnlyWhenAsked) {
  WriteRootFile("a.txt", "new");
  WriteRootFile("b.txt", "old");
  EXPECT_FALSE(MoveFileEx(PathOf("a.txt"), PathOf("b.txt"), 0));
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  EXPECT_EQ(ReadRootFile("a.txt"), "new");
  EXPECT_EQ(ReadRootFile("b.txt"), "old");

  EXPECT_TRUE(MoveFileEx(PathOf("a.txt"), PathOf("b.txt"), MOVEFILE_REPLACE_EXISTING));
  EXPECT_FALSE(fs::exists(PathOf("a.txt")));
  EXPECT_EQ(ReadRootFile("b.txt"), "new");

  // a.txt is gone after the move, so the error is judged on the source: ERROR_FILE_NOT_FOUND. For
  // "none/c.txt" the source exists, and the missing target directory gives ERROR_PATH_NOT_FOUND.
  EXPECT_FALSE(MoveFileEx(PathOf("a.txt"), PathOf("c.txt"), MOVEFILE_REPLACE_EXISTING));
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  EXPECT_FALSE(MoveFileEx(PathOf("b.txt"), PathOf("none/c.txt"), MOVEFILE_REPLACE_EXISTING));
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
}

TEST_F(FilesTest, DeleteRemovesFilesButNotDirectories) {
  WriteRootFile("gone.txt", "x");
  // "GONE.txt" deletes "gone.txt" because look-ups ignore case.
  EXPECT_TRUE(DeleteFile(PathOf("GONE.txt")));
  EXPECT_FALSE(fs::exists(PathOf("gone.txt")));
  EXPECT_FALSE(DeleteFile(PathOf("gone.txt")));
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  fs::create_directories(PathOf("dir"));
  EXPECT_FALSE(DeleteFile(PathOf("dir")));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  EXPECT_TRUE(fs::exists(PathOf("dir")));
}

TEST_F(FilesTest, SetLastWriteTimeKeepsTheAccessTime) {
  WriteRootFile("t.txt", "12345");
  struct stat before {};
  ASSERT_EQ(::stat(PathOf("t.txt").c_str(), &before), 0);
  // The test expects a read-only descriptor from FILE_WRITE_ATTRIBUTES alone to be enough for
  // SetFileTime.
  FileHandle file = CreateFile(PathOf("t.txt"), FILE_WRITE_ATTRIBUTES, 0, OPEN_EXISTING);
  ASSERT_TRUE(file.IsValid());
  const std::time_t written = 915148800;  // 1999-01-01 00:00:00 UTC
  // A null access time becomes UTIME_OMIT, so the access time, nanoseconds included, must equal
  // what stat saw before.
  ASSERT_TRUE(SetFileTime(file, nullptr, &written));
  std::time_t readBack = 0;
  ASSERT_TRUE(GetFileTime(file, &readBack));
  EXPECT_EQ(readBack, written);

  struct stat after {};
  ASSERT_EQ(::stat(PathOf("t.txt").c_str(), &after), 0);
  EXPECT_EQ(after.st_atim.tv_sec, before.st_atim.tv_sec);
  EXPECT_EQ(after.st_atim.tv_nsec, before.st_atim.tv_nsec);

  WIN32_FILE_ATTRIBUTE_DATA data;
  // "T.TXT" finds t.txt, and the five bytes "12345" give fileSize 5.
  ASSERT_TRUE(GetFileAttributesEx(PathOf("T.TXT"), &data));
  EXPECT_EQ(data.lastWriteTime, written);
  EXPECT_EQ(data.fileSize, 5u);
  EXPECT_EQ(data.dwFileAttributes, FILE_ATTRIBUTE_NORMAL);
}

TEST_F(FilesTest, AttributesTellDirectoriesReadOnlyAndMissingFiles) {
  fs::create_directories(PathOf("dir"));
  WriteRootFile("ro.txt", "x");
  // Only owner_read remains, so the owner's write bit is clear and the file reports
  // FILE_ATTRIBUTE_READONLY.
  fs::permissions(PathOf("ro.txt"), fs::perms::owner_read);
  WIN32_FILE_ATTRIBUTE_DATA data;
  ASSERT_TRUE(GetFileAttributesEx(PathOf("dir"), &data));
  EXPECT_EQ(data.dwFileAttributes, FILE_ATTRIBUTE_DIRECTORY);
  ASSERT_TRUE(GetFileAttributesEx(PathOf("ro.txt"), &data));
  EXPECT_EQ(data.dwFileAttributes, FILE_ATTRIBUTE_READONLY);
  EXPECT_FALSE(GetFileAttributesEx(PathOf("missing.txt"), &data));
  // missing.txt sits in an existing directory, so ENOENT maps to ERROR_FILE_NOT_FOUND.
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

}  // namespace
}  // namespace platform
