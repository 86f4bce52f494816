// The version resource of a PE file (PE32 and PE32+): DOS header, PE signature, COFF file
// header, optional header, the resource data directory, the section table that maps
// relative virtual addresses (RVAs) to file offsets, the resource tree (type, name,
// language) and the VS_VERSIONINFO block with its fixed file information.
#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "platform/version/version_parsers.h"
#include "platform/win_codes.h"

namespace platform::version_internal {
namespace {

constexpr size_t kDosHeaderSize = 64;
constexpr size_t kNewHeaderOffsetAt = 0x3C;         // e_lfanew
constexpr size_t kSignatureAndFileHeaderSize = 24;  // "PE\0\0" and the COFF file header
constexpr size_t kLargestOptionalHeaderSize = 240;  // PE32+ with 16 data directories
constexpr uint16_t kPe32Magic = 0x10B;
constexpr uint16_t kPe32PlusMagic = 0x20B;
// NumberOfRvaAndSizes in the optional header; the data directories follow it.
constexpr size_t kPe32DirectoryCountAt = 92;
constexpr size_t kPe32PlusDirectoryCountAt = 108;
constexpr size_t kResourceDirectoryIndex = 2;
constexpr size_t kSectionHeaderSize = 40;
constexpr size_t kResourceDirectoryHeaderSize = 16;
constexpr size_t kResourceEntrySize = 8;
constexpr size_t kResourceDataEntrySize = 16;
constexpr uint32_t kSubdirectoryFlag = 0x80000000;
constexpr uint16_t kVersionResourceType = 16;  // RT_VERSION
// VS_VERSIONINFO: wLength, wValueLength, wType, the key "VS_VERSION_INFO" in UTF-16 with
// its terminator, padding to 32 bits, then VS_FIXEDFILEINFO (13 32-bit fields).
constexpr char kVersionKey[] = "VS_VERSION_INFO";
constexpr size_t kVersionKeyAt = 6;
constexpr size_t kFixedInfoAt = 40;
constexpr size_t kFixedInfoSize = 52;
constexpr uint32_t kFixedInfoSignature = 0xFEEF04BD;
constexpr size_t kLargestVersionBlock = 0xFFFF;  // wLength is 16 bits

struct Section {
  uint32_t virtualAddress;
  uint32_t mappedSize;  // bytes of the section that come from the file
  uint32_t fileOffset;
};

Error BadFormat(const std::string& context) { return MakeError(ERROR_BAD_FORMAT, context); }

class PeImage {
 public:
  explicit PeImage(const ByteSource& source) : m_source(source) {}

  // Reads the headers and the section table.
  Status Load();
  // The RVA of the resource directory; 0 when the image has none.
  uint32_t ResourceRva() const { return m_resourceRva; }
  // Reads bytes at an RVA; false unless they all lie in the file data of one section.
  bool ReadAtRva(uint64_t rva, std::span<uint8_t> out) const;

 private:
  Status LoadSections(uint64_t tableOffset, uint16_t count);

  const ByteSource& m_source;
  std::vector<Section> m_sections;
  uint32_t m_resourceRva = 0;
};

Status PeImage::Load() {
  std::array<uint8_t, kDosHeaderSize> dos{};
  if (!m_source.Read(0, dos) || dos[0] != 'M' || dos[1] != 'Z') return BadFormat("no DOS header");
  const uint64_t peOffset = Le32(dos, kNewHeaderOffsetAt);
  std::array<uint8_t, kSignatureAndFileHeaderSize> pe{};
  if (!m_source.Read(peOffset, pe) || pe[0] != 'P' || pe[1] != 'E' || pe[2] != 0 || pe[3] != 0) {
    return BadFormat("no PE signature");
  }
  const uint16_t sectionCount = Le16(pe, 6);
  const uint16_t optionalSize = Le16(pe, 20);
  std::array<uint8_t, kLargestOptionalHeaderSize> optional{};
  const size_t optionalRead = std::min<size_t>(optionalSize, optional.size());
  if (!m_source.Read(peOffset + pe.size(), std::span(optional).first(optionalRead))) {
    return BadFormat("truncated optional header");
  }
  // The part of the optional header not in the file stays zero, so a short one fails here
  // or has no resource directory.
  size_t directoryCountAt = 0;
  if (Le16(optional, 0) == kPe32Magic) {
    directoryCountAt = kPe32DirectoryCountAt;
  } else if (Le16(optional, 0) == kPe32PlusMagic) {
    directoryCountAt = kPe32PlusDirectoryCountAt;
  } else {
    return BadFormat("unknown optional header");
  }
  const size_t resourceAt = directoryCountAt + 4 + kResourceDirectoryIndex * 8;
  if (optionalRead >= resourceAt + 8 &&
      Le32(optional, directoryCountAt) > kResourceDirectoryIndex &&
      Le32(optional, resourceAt + 4) != 0) {
    m_resourceRva = Le32(optional, resourceAt);
  }
  return LoadSections(peOffset + pe.size() + optionalSize, sectionCount);
}

Status PeImage::LoadSections(uint64_t tableOffset, uint16_t count) {
  std::vector<uint8_t> table(size_t{count} * kSectionHeaderSize);
  if (!m_source.Read(tableOffset, table)) return BadFormat("truncated section table");
  for (size_t at = 0; at < table.size(); at += kSectionHeaderSize) {
    const uint32_t virtualSize = Le32(table, at + 8);
    const uint32_t rawSize = Le32(table, at + 16);
    // The loader maps the file's bytes up to the virtual size; old linkers leave it 0.
    const uint32_t mapped = virtualSize == 0 ? rawSize : std::min(rawSize, virtualSize);
    m_sections.push_back(Section{Le32(table, at + 12), mapped, Le32(table, at + 20)});
  }
  return Ok{};
}

bool PeImage::ReadAtRva(uint64_t rva, std::span<uint8_t> out) const {
  for (const Section& section : m_sections) {
    if (rva < section.virtualAddress) continue;
    const uint64_t within = rva - section.virtualAddress;
    if (within >= section.mappedSize || out.size() > section.mappedSize - within) continue;
    return m_source.Read(uint64_t{section.fileOffset} + within, out);
  }
  return false;
}

// The data field of the entry named by `id` (the first entry when none is given) of the
// resource directory at `offset` from the start of the resources.
Result<uint32_t> FindResourceEntry(const PeImage& image, uint32_t offset,
                                   std::optional<uint16_t> id, int32_t notFoundCode) {
  const uint64_t rva = uint64_t{image.ResourceRva()} + offset;
  std::array<uint8_t, kResourceDirectoryHeaderSize> header{};
  if (!image.ReadAtRva(rva, header)) return BadFormat("resource directory outside the image");
  const size_t count = size_t{Le16(header, 12)} + Le16(header, 14);
  std::vector<uint8_t> entries(count * kResourceEntrySize);
  if (!image.ReadAtRva(rva + header.size(), entries)) {
    return BadFormat("resource entries outside the image");
  }
  for (size_t at = 0; at < entries.size(); at += kResourceEntrySize) {
    // A named entry has its top bit set, so it never equals a numeric id.
    if (!id || Le32(entries, at) == *id) return Le32(entries, at + 4);
  }
  return MakeError(notFoundCode, "no version resource");
}

// The data entry (offset from the start of the resources) of the first language of the
// first name of type RT_VERSION.
Result<uint32_t> FindVersionDataEntry(const PeImage& image) {
  struct Level {
    std::optional<uint16_t> id;
    int32_t notFoundCode;
  };
  constexpr Level kLevels[] = {{kVersionResourceType, ERROR_RESOURCE_TYPE_NOT_FOUND},
                               {std::nullopt, ERROR_RESOURCE_NAME_NOT_FOUND},
                               {std::nullopt, ERROR_RESOURCE_LANG_NOT_FOUND}};
  uint32_t offset = 0;
  for (size_t level = 0; level < std::size(kLevels); ++level) {
    Result<uint32_t> entry =
        FindResourceEntry(image, offset, kLevels[level].id, kLevels[level].notFoundCode);
    if (!entry) return entry.error();
    // Type and name lead to directories, the language to data; the fixed depth also keeps a
    // tree that points back at itself from being walked for ever.
    const bool isDirectory = (*entry & kSubdirectoryFlag) != 0;
    if (isDirectory != (level + 1 < std::size(kLevels))) {
      return BadFormat("resource tree of the wrong shape");
    }
    offset = *entry & ~kSubdirectoryFlag;
  }
  return offset;
}

Result<FileVersion> ParseVersionBlock(std::span<const uint8_t> block) {
  const uint16_t length = Le16(block, 0);
  if (block.size() < kFixedInfoAt || length > block.size() || length < kFixedInfoAt) {
    return MakeError(ERROR_INVALID_DATA, "version resource of a wrong length");
  }
  for (size_t i = 0; i < sizeof(kVersionKey); ++i) {
    if (Le16(block, kVersionKeyAt + 2 * i) != static_cast<uint8_t>(kVersionKey[i])) {
      return MakeError(ERROR_INVALID_DATA, "version resource without its key");
    }
  }
  if (Le16(block, 2) < kFixedInfoSize || length < kFixedInfoAt + kFixedInfoSize) {
    return MakeError(ERROR_RESOURCE_DATA_NOT_FOUND, "version resource without file information");
  }
  const std::span<const uint8_t> fixed = block.subspan(kFixedInfoAt, kFixedInfoSize);
  if (Le32(fixed, 0) != kFixedInfoSignature) {
    return MakeError(ERROR_INVALID_DATA, "file information without its signature");
  }
  FileVersion version;
  version.dwFileVersionMS = Le32(fixed, 8);
  version.dwFileVersionLS = Le32(fixed, 12);
  version.dwProductVersionMS = Le32(fixed, 16);
  version.dwProductVersionLS = Le32(fixed, 20);
  return version;
}

}  // namespace

Result<FileVersion> ParsePeVersion(const ByteSource& source) {
  PeImage image(source);
  if (Status loaded = image.Load(); !loaded) return loaded.error();
  if (image.ResourceRva() == 0) return MakeError(ERROR_RESOURCE_DATA_NOT_FOUND, "no resources");
  Result<uint32_t> dataEntryOffset = FindVersionDataEntry(image);
  if (!dataEntryOffset) return dataEntryOffset.error();
  std::array<uint8_t, kResourceDataEntrySize> dataEntry{};
  if (!image.ReadAtRva(uint64_t{image.ResourceRva()} + *dataEntryOffset, dataEntry)) {
    return BadFormat("resource data entry outside the image");
  }
  // The block is read as far as wLength can reach; all of it must be in the image.
  std::vector<uint8_t> block(std::min<size_t>(Le32(dataEntry, 4), kLargestVersionBlock));
  if (!image.ReadAtRva(Le32(dataEntry, 0), block)) {
    return BadFormat("version resource outside the image");
  }
  return ParseVersionBlock(block);
}

}  // namespace platform::version_internal
