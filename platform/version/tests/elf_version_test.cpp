// Version notes of ELF files built by the test, whole and damaged.
#include <gtest/gtest.h>

#include <string>

#include "platform/testing/program_images.h"
#include "platform/version/file_version.h"
#include "platform/win_codes.h"

namespace platform {
namespace {

using testing::Bytes;
using testing::ElfNote;

// A GNU build-id note before the version note, as linkers put it.
std::vector<ElfNote> ProgramNotes(std::array<uint16_t, 4> parts, bool bigEndian) {
  // The build-id note comes first, so the walk has to step over a note with another owner and type
  // before it reaches the version note.
  return {ElfNote{"GNU", 3, Bytes(20, 0x5A)},
          ElfNote{"Freshline", 1, testing::VersionNoteDescriptor(parts, bigEndian)}};
}

// The parser is given a copy of only the first size bytes, so it sees a file cut off at that
// point.
Result<FileVersion> ParseExactCopy(const Bytes& bytes, size_t size) {
  const std::vector<uint8_t> copy(bytes.begin(), bytes.begin() + static_cast<ptrdiff_t>(size));
  return ParseFileVersion(copy);
}

// The part 258 uses both bytes of its 16-bit field. Read in the wrong byte order it would show as
// 513, so each class and byte order is checked.
TEST(ElfVersion, ReadsTheNoteOfEveryClassAndByteOrder) {
  for (bool is64 : {false, true}) {
    for (bool bigEndian : {false, true}) {
      const Bytes image =
          testing::BuildElfImage(is64, bigEndian, ProgramNotes({7, 1, 258, 4}, bigEndian));
      Result<FileVersion> version = ParseFileVersion(image);
      ASSERT_TRUE(version.ok()) << is64 << bigEndian << ": " << version.error().Text();
      EXPECT_EQ(version->Text(), "7.1.258.4");
      EXPECT_EQ(version->dwProductVersionMS, version->dwFileVersionMS);
      EXPECT_EQ(version->dwProductVersionLS, version->dwFileVersionLS);
    }
  }
}

TEST(ElfVersion, OtherNotesAreNoVersion) {
  struct Case {
    const char* what;
    ElfNote note;
  };
  // Each case breaks one condition that FindVersionNote requires: an owner name one character too
  // short or too long, note type 2, or a 6-byte descriptor where 8 bytes are needed.
  const Case cases[] = {
      {"another owner", {"Freshlin", 1, testing::VersionNoteDescriptor({1, 0, 0, 0}, false)}},
      {"longer owner", {"Freshline2", 1, testing::VersionNoteDescriptor({1, 0, 0, 0}, false)}},
      {"another type", {"Freshline", 2, testing::VersionNoteDescriptor({1, 0, 0, 0}, false)}},
      {"short descriptor", {"Freshline", 1, Bytes(6, 1)}},
  };
  for (const Case& c : cases) {
    const Bytes image = testing::BuildElfImage(true, false, {c.note});
    EXPECT_EQ(ParseFileVersion(image).code(), ERROR_RESOURCE_TYPE_NOT_FOUND) << c.what;
  }
  // An image without any notes gives the not-found code, not a format error.
  EXPECT_EQ(ParseFileVersion(testing::BuildElfImage(false, false, {})).code(),
            ERROR_RESOURCE_TYPE_NOT_FOUND);
}

TEST(ElfVersion, EveryTruncationFailsCleanly) {
  for (bool is64 : {false, true}) {
    const Bytes image = testing::BuildElfImage(is64, false, ProgramNotes({1, 2, 3, 4}, false));
    ASSERT_TRUE(ParseExactCopy(image, image.size()).ok());
    // Every size short of the whole file must fail, whether the cut falls in the ELF header, the
    // notes or the section table at the end.
    for (size_t size = 0; size < image.size(); ++size) {
      EXPECT_FALSE(ParseExactCopy(image, size).ok()) << "size " << size;
    }
  }
}

TEST(ElfVersion, DamagedFilesFailCleanly) {
  const Bytes whole = testing::BuildElfImage(true, false, ProgramNotes({1, 2, 3, 4}, false));
  // The 64-bit image ends with three 64-byte section headers. The third one, at table + 2 * 64,
  // describes the note section, with its offset at byte 24 and its size at byte 32.
  const size_t table = whole.size() - 3 * 64;
  // The first note's header starts here. Its name size is in the first 4 bytes and its descriptor
  // size in the next 4.
  const size_t notes = 64 + 16;
  struct Damage {
    const char* what;
    size_t at;
    uint64_t value;
    size_t width;
    int32_t code;
  };
  // In the last four cases FindVersionNote gives up. An offset plus size that would pass 2^64
  // fails its first check. A 4 GiB name or descriptor pushes the next note past the section's end,
  // so the walk stops and reports not found.
  const Damage damages[] = {
      {"unknown class", 4, 3, 1, ERROR_BAD_FORMAT},
      {"unknown byte order", 5, 0, 1, ERROR_BAD_FORMAT},
      {"section table past the end", 0x28, 0xFFFFFFFFFFFFFF00, 8, ERROR_BAD_FORMAT},
      {"section headers too small", 0x3A, 16, 2, ERROR_BAD_FORMAT},
      {"section table at the last bytes", 0x28, whole.size() - 10, 8, ERROR_BAD_FORMAT},
      {"note section past the end", table + 2 * 64 + 24, 0xFFFFFFFFFFFFFFF0, 8,
       ERROR_RESOURCE_TYPE_NOT_FOUND},
      {"note section of 2^64 bytes", table + 2 * 64 + 32, 0xFFFFFFFFFFFFFFFF, 8,
       ERROR_RESOURCE_TYPE_NOT_FOUND},
      {"first note with a 4 GiB name", notes, 0xFFFFFFFF, 4, ERROR_RESOURCE_TYPE_NOT_FOUND},
      {"first note with a 4 GiB descriptor", notes + 4, 0xFFFFFFFF, 4,
       ERROR_RESOURCE_TYPE_NOT_FOUND},
  };
  // Each damage is applied to a fresh copy of the whole image, so no case carries into the next.
  for (const Damage& damage : damages) {
    Bytes image = whole;
    testing::PutNumber(image, damage.at, damage.value, damage.width);
    EXPECT_EQ(ParseExactCopy(image, image.size()).code(), damage.code) << damage.what;
  }
}

}  // namespace
}  // namespace platform
