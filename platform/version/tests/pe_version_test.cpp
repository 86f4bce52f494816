// Version resources of PE files built by the test, whole and damaged.
#include <gtest/gtest.h>

#include <functional>

#include "platform/testing/program_images.h"
#include "platform/version/file_version.h"
#include "platform/win_codes.h"

namespace platform {
namespace {

using testing::Bytes;
using testing::PeLayout;
using testing::PutNumber;

// The file and product versions differ in every part, so reading one field in place of the other
// shows up as a failure.
constexpr std::array<uint16_t, 4> kFileVersion = {1, 2, 3, 4};
constexpr std::array<uint16_t, 4> kProductVersion = {5, 6, 7, 8};

Bytes ProgramImage(bool pe32Plus = false) {
  return testing::BuildPeImage(
      pe32Plus, testing::ProgramResources(testing::VersionBlock(kFileVersion, kProductVersion)));
}

// Parses a copy of exactly these bytes, so that a read past the end is a heap overflow that
// AddressSanitizer reports.
Result<FileVersion> ParseExactCopy(const Bytes& bytes, size_t size) {
  const std::vector<uint8_t> copy(bytes.begin(), bytes.begin() + static_cast<ptrdiff_t>(size));
  return ParseFileVersion(copy);
}

// PE32+ moves the data directory count from offset 92 to 108, and the same resource must still be
// found.
TEST(PeVersion, ReadsFileAndProductVersionOfPe32AndPe32Plus) {
  for (bool pe32Plus : {false, true}) {
    Result<FileVersion> version = ParseFileVersion(ProgramImage(pe32Plus));
    ASSERT_TRUE(version.ok()) << version.error().Text();
    EXPECT_EQ(version->dwFileVersionMS, 0x00010002u);
    EXPECT_EQ(version->dwFileVersionLS, 0x00030004u);
    EXPECT_EQ(version->dwProductVersionMS, 0x00050006u);
    EXPECT_EQ(version->dwProductVersionLS, 0x00070008u);
    EXPECT_EQ(version->FileVersionParts(), kFileVersion);
    EXPECT_EQ(version->Text(), "1.2.3.4");
  }
}

// 65535 is the largest part value and must be printed unsigned, never as a negative 16-bit number.
TEST(PeVersion, TextShowsEveryPartInDecimal) {
  const Bytes image = testing::BuildPeImage(
      false, testing::ProgramResources(testing::VersionBlock({65535, 10, 0, 300}, {0, 0, 0, 0})));
  EXPECT_EQ(ParseFileVersion(image)->Text(), "65535.10.0.300");
}

// FindResourceEntry takes whichever entry comes first at the name and language levels, so the
// block under the name FIRST and language 0x407 is the one read.
TEST(PeVersion, TakesTheFirstNameAndLanguage) {
  std::vector<testing::ResourceEntry> resources = {
      {.id = 16,
       .children = {
           {.name = "FIRST",
            .children = {{.id = 0x407, .data = testing::VersionBlock({2, 0, 0, 0}, {})},
                         {.id = 0x409, .data = testing::VersionBlock({3, 0, 0, 0}, {})}}},
           {.id = 1,
            .children = {{.id = 0x409, .data = testing::VersionBlock({4, 0, 0, 0}, {})}}}}}};
  EXPECT_EQ(ParseFileVersion(testing::BuildPeImage(false, resources))->Text(), "2.0.0.0");
}

TEST(PeVersion, ImageWithoutVersionFails) {
  // With no resources at all ResourceRva stays 0, giving ERROR_RESOURCE_DATA_NOT_FOUND. Resources
  // without a version type fail one level deeper.
  EXPECT_EQ(ParseFileVersion(testing::BuildPeImage(false, {})).code(),
            ERROR_RESOURCE_DATA_NOT_FOUND);
  EXPECT_EQ(ParseFileVersion(testing::BuildPeImage(true, testing::ProgramResources({}))).code(),
            ERROR_RESOURCE_TYPE_NOT_FOUND);
}

TEST(PeVersion, EveryTruncationFailsCleanly) {
  for (bool pe32Plus : {false, true}) {
    const Bytes image = ProgramImage(pe32Plus);
    ASSERT_TRUE(ParseExactCopy(image, image.size()).ok());
    // Each shorter size must fail, from an empty file up to one byte short of the end.
    for (size_t size = 0; size < image.size(); ++size) {
      EXPECT_FALSE(ParseExactCopy(image, size).ok()) << "size " << size;
    }
  }
}

// The offset in the image of the version block, of the resource root, and of the entries.
size_t VersionBlockOffset(const Bytes& image) {
  // The key follows wLength, wValueLength and wType, 2 bytes each, so the block starts 6 bytes
  // before the key.
  return testing::FindBytes(image, testing::Utf16("VS_VERSION_INFO")) - 6;
}
constexpr size_t kRoot = PeLayout::kResourceFileOffset;
// The root directory header is 16 bytes and each entry 8 bytes. RT_VERSION is the third entry, at
// index 2.
constexpr size_t kRootEntries = kRoot + 16;  // the named type, RT_ICON, RT_VERSION
constexpr size_t kVersionTypeEntry = kRootEntries + 2 * 8;

// The offset in the image of the directory that a directory entry points to.
size_t ChildOf(const Bytes& image, size_t entry) {
  // Only the low three bytes of the entry's data field are read. This drops the subdirectory flag
  // in the top byte and leaves the offset from the resource root.
  const size_t offset = image[entry + 4] | image[entry + 5] << 8 | image[entry + 6] << 16;
  return kRoot + offset;
}

// Each damage edits the image in place and names the error code it must cause.
struct Damage {
  const char* what;
  std::function<void(Bytes&)> apply;
  int32_t code;
};

// With two data directories the count is not above index 2. An optional header of 0x60 bytes ends
// before the resource entry at 92 + 4 + 2 * 8 = 112. Both leave no resources. Zero sections, or a
// section whose raw size or offset no longer covers the resources, make every RVA read fail with a
// format error.
TEST(PeVersion, DamagedImagesFailCleanly) {
  // In the first PE32 section header the raw size is at byte 16 and the file offset at byte 20.
  const size_t table = PeLayout::SectionTableOffset(false);
  // The signature starts at pe. The section count is at pe + 6, the optional header size at pe +
  // 20 and the optional header magic at pe + 24.
  const size_t pe = PeLayout::kPeOffset;
  // A type entry pointed back at the root still stops after three levels, and the shape check
  // fails there. A 4 GiB data size is clipped to 0xFFFF and still runs past the section. A wLength
  // above the data or below 40, or a changed key or terminator at 6 + 2 * 15 = 36, gives
  // ERROR_INVALID_DATA. A wValueLength of 0 leaves no fixed file information.
  const Damage damages[] = {
      {"no MZ", [](Bytes& b) { b[1] = 'X'; }, ERROR_BAD_FORMAT},
      {"PE offset past the end", [](Bytes& b) { PutNumber(b, 0x3C, 0xFFFFFFF0, 4); },
       ERROR_BAD_FORMAT},
      {"PE offset at the last bytes", [](Bytes& b) { PutNumber(b, 0x3C, b.size() - 2, 4); },
       ERROR_BAD_FORMAT},
      {"bad PE signature", [&](Bytes& b) { b[pe + 1] = 'X'; }, ERROR_BAD_FORMAT},
      {"ROM optional header", [&](Bytes& b) { PutNumber(b, pe + 24, 0x107, 2); }, ERROR_BAD_FORMAT},
      {"two data directories",
       [](Bytes& b) { PutNumber(b, PeLayout::DirectoryCountOffset(false), 2, 4); },
       ERROR_RESOURCE_DATA_NOT_FOUND},
      {"optional header too short for resources", [&](Bytes& b) { PutNumber(b, pe + 20, 0x60, 2); },
       ERROR_RESOURCE_DATA_NOT_FOUND},
      {"no sections", [&](Bytes& b) { PutNumber(b, pe + 6, 0, 2); }, ERROR_BAD_FORMAT},
      {"65535 sections", [&](Bytes& b) { PutNumber(b, pe + 6, 0xFFFF, 2); }, ERROR_BAD_FORMAT},
      {"section data past the end", [&](Bytes& b) { PutNumber(b, table + 20, 0xFFFFFF00, 4); },
       ERROR_BAD_FORMAT},
      {"section smaller than its resources", [&](Bytes& b) { PutNumber(b, table + 16, 0x20, 4); },
       ERROR_BAD_FORMAT},
      {"section one byte short of the version block",
       [&](Bytes& b) { PutNumber(b, table + 16, b.size() - PeLayout::kResourceFileOffset - 1, 4); },
       ERROR_BAD_FORMAT},
      {"resources outside every section",
       [](Bytes& b) { PutNumber(b, PeLayout::DirectoryCountOffset(false) + 20, 0x5000, 4); },
       ERROR_BAD_FORMAT},
      {"root claims 65535 entries", [](Bytes& b) { PutNumber(b, kRoot + 14, 0xFFFF, 2); },
       ERROR_BAD_FORMAT},
      {"no RT_VERSION", [](Bytes& b) { PutNumber(b, kVersionTypeEntry, 17, 4); },
       ERROR_RESOURCE_TYPE_NOT_FOUND},
      {"type entry points back at the root",
       [](Bytes& b) { PutNumber(b, kVersionTypeEntry + 4, 0x80000000, 4); }, ERROR_BAD_FORMAT},
      {"type entry is data", [](Bytes& b) { b[kVersionTypeEntry + 7] = 0; }, ERROR_BAD_FORMAT},
      {"name directory empty",
       [](Bytes& b) { PutNumber(b, ChildOf(b, kVersionTypeEntry) + 14, 0, 2); },
       ERROR_RESOURCE_NAME_NOT_FOUND},
      {"language directory empty",
       [](Bytes& b) { PutNumber(b, ChildOf(b, ChildOf(b, kVersionTypeEntry) + 16) + 14, 0, 2); },
       ERROR_RESOURCE_LANG_NOT_FOUND},
      {"language entry is a directory",
       [](Bytes& b) { b[ChildOf(b, ChildOf(b, kVersionTypeEntry) + 16) + 16 + 7] = 0x80; },
       ERROR_BAD_FORMAT},
      {"data outside the image",
       [](Bytes& b) { PutNumber(b, VersionBlockOffset(b) - 16, 0x9000, 4); }, ERROR_BAD_FORMAT},
      {"data of 4 GiB", [](Bytes& b) { PutNumber(b, VersionBlockOffset(b) - 12, 0xFFFFFFF0, 4); },
       ERROR_BAD_FORMAT},
      {"block longer than its data",
       [](Bytes& b) { PutNumber(b, VersionBlockOffset(b), 0xFFFF, 2); }, ERROR_INVALID_DATA},
      {"block shorter than its header",
       [](Bytes& b) { PutNumber(b, VersionBlockOffset(b), 12, 2); }, ERROR_INVALID_DATA},
      {"wrong key", [](Bytes& b) { b[VersionBlockOffset(b) + 6] = 'W'; }, ERROR_INVALID_DATA},
      {"key without terminator", [](Bytes& b) { b[VersionBlockOffset(b) + 36] = 'X'; },
       ERROR_INVALID_DATA},
      {"no fixed file information", [](Bytes& b) { PutNumber(b, VersionBlockOffset(b) + 2, 0, 2); },
       ERROR_RESOURCE_DATA_NOT_FOUND},
      {"wrong signature", [](Bytes& b) { b[VersionBlockOffset(b) + 40] ^= 1; }, ERROR_INVALID_DATA},
  };
  // Each case starts from a fresh PE32 image, so damages never combine.
  for (const Damage& damage : damages) {
    Bytes image = ProgramImage();
    damage.apply(image);
    EXPECT_EQ(ParseExactCopy(image, image.size()).code(), damage.code) << damage.what;
  }
}

}  // namespace
}  // namespace platform
