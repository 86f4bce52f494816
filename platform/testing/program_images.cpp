/*
 * Builds minimal PE and ELF images byte by byte for version-reading tests. PutNumber writes every
 * field and grows the buffer with zeros, so builders reserve a region first and then fill offsets
 * inside it. BuildPeImage writes the headers, then one section at file offset 0x200 holding either
 * a resource tree from EmitDirectory (typically ProgramResources around a VersionBlock) or 16
 * filler bytes. BuildElfImage writes a header, a 16-byte code stub, the notes, and a three-entry
 * section table pointing at the stub and the notes.
 */
#include "platform/testing/program_images.h"

#include <algorithm>

namespace platform::testing {
namespace {

// In a name field it marks a name-string offset, in an offset field a subdirectory offset;
// data-entry offsets go without it.
constexpr uint32_t kTopBit = 0x80000000;

void AlignTo(Bytes& bytes, size_t alignment) {
  // Pads with zeros up to the next multiple: size 26 at alignment 4 becomes 28; a size already
  // aligned stays as it is.
  bytes.resize((bytes.size() + alignment - 1) / alignment * alignment, 0);
}

void Append(Bytes& bytes, const Bytes& more) {
  bytes.insert(bytes.end(), more.begin(), more.end());
}

// Writes a resource directory and everything below it at the end of `section`; answers its
// offset. Names and data follow the entries that point at them.
size_t EmitDirectory(Bytes& section, const std::vector<ResourceEntry>& entries,
                     uint32_t sectionRva) {
  // The whole table (16 header bytes plus 8 per entry) is reserved before any name or child is
  // written, so each entry slot keeps its place while names, subtrees and data are appended behind
  // it. Positions are kept as offsets because the vector reallocates as it grows.
  AlignTo(section, 4);
  const size_t start = section.size();
  const auto named = std::count_if(entries.begin(), entries.end(),
                                   [](const ResourceEntry& entry) { return !entry.name.empty(); });
  section.resize(start + 16 + 8 * entries.size(), 0);
  // The count at 12 is for named entries and the one at 14 for id entries; ProgramResources lists
  // its named type first to match.
  PutNumber(section, start + 12, static_cast<uint64_t>(named), 2);
  PutNumber(section, start + 14, entries.size() - static_cast<size_t>(named), 2);
  for (size_t i = 0; i < entries.size(); ++i) {
    const ResourceEntry& entry = entries[i];
    const size_t entryAt = start + 16 + 8 * i;
    if (entry.name.empty()) {
      PutNumber(section, entryAt, entry.id, 4);
    } else {
      AlignTo(section, 2);
      // The name is a 2-byte length followed by UTF-16 units at the current end. With one named
      // entry at start 0 the table ends at 24, so this field gets 0x80000018, the length goes to
      // 24 and the units to 26.
      PutNumber(section, entryAt, kTopBit | section.size(), 4);
      PutNumber(section, section.size(), entry.name.size(), 2);
      Append(section, Utf16(entry.name));
    }
    if (!entry.children.empty()) {
      // The subdirectory is emitted in full, recursively, before the next sibling is handled, so
      // each subtree lies right after its own entry's name.
      const size_t child = EmitDirectory(section, entry.children, sectionRva);
      PutNumber(section, entryAt + 4, kTopBit | child, 4);
      continue;
    }
    AlignTo(section, 4);
    const size_t dataEntryAt = section.size();
    section.resize(dataEntryAt + 16, 0);
    // The data entry is 16 bytes (RVA, size, then two zero fields); its RVA is the section RVA
    // plus the offset just past it, where the data is appended next.
    PutNumber(section, dataEntryAt, sectionRva + section.size(), 4);
    PutNumber(section, dataEntryAt + 4, entry.data.size(), 4);
    Append(section, entry.data);
    // Unlike names and subdirectories, the data-entry offset carries no top bit.
    PutNumber(section, entryAt + 4, dataEntryAt, 4);
  }
  return start;
}

void WritePeHeaders(Bytes& image, bool pe32Plus) {
  // The image is already 0x200 zero bytes, so only nonzero fields are written; the field at 0x3C
  // points to the PE signature at 0x40.
  image[0] = 'M';
  image[1] = 'Z';
  PutNumber(image, 0x3C, PeLayout::kPeOffset, 4);
  const size_t pe = PeLayout::kPeOffset;
  image[pe] = 'P';
  image[pe + 1] = 'E';
  PutNumber(image, pe + 4, pe32Plus ? 0x8664 : 0x014C, 2);  // machine
  PutNumber(image, pe + 6, 1, 2);                           // one section
  // The optional header size is the gap up to the section table: 224 for PE32, 240 for PE32+.
  PutNumber(image, pe + 20, PeLayout::SectionTableOffset(pe32Plus) - (pe + 24), 2);
  PutNumber(image, pe + 22, pe32Plus ? 0x0022 : 0x0102, 2);  // executable image
  const size_t optional = PeLayout::kOptionalHeaderOffset;
  PutNumber(image, optional, pe32Plus ? 0x20B : 0x10B, 2);
  PutNumber(image, optional + 32, 0x1000, 4);  // section alignment
  PutNumber(image, optional + 36, 0x200, 4);   // file alignment
  PutNumber(image, optional + 56, 0x2000, 4);  // size of image
  PutNumber(image, optional + 60, 0x200, 4);   // size of headers
  // Sixteen data directories of 8 bytes each follow this count; BuildPeImage relies on that to
  // find the resource entry.
  PutNumber(image, PeLayout::DirectoryCountOffset(pe32Plus), 16, 4);
}

}  // namespace

void PutNumber(Bytes& bytes, size_t at, uint64_t value, size_t width, bool bigEndian) {
  // Grows with zeros first; bytes of `value` beyond `width` are dropped. 0x1234 at width 2 is 34
  // 12, or 12 34 when big-endian.
  if (bytes.size() < at + width) bytes.resize(at + width, 0);
  for (size_t i = 0; i < width; ++i) {
    const size_t shift = 8 * (bigEndian ? width - 1 - i : i);
    bytes[at + i] = static_cast<uint8_t>(value >> shift);
  }
}

size_t FindBytes(const Bytes& bytes, const Bytes& needle) {
  // An empty needle matches at 0.
  const auto found = std::search(bytes.begin(), bytes.end(), needle.begin(), needle.end());
  return found == bytes.end() ? std::string::npos : static_cast<size_t>(found - bytes.begin());
}

Bytes Utf16(std::string_view text) {
  Bytes units;
  for (char c : text) {
    // Each byte becomes one unit with a zero high byte, so only ASCII text turns into its UTF-16
    // form.
    units.push_back(static_cast<uint8_t>(c));
    units.push_back(0);
  }
  return units;
}

Bytes VersionBlock(std::array<uint16_t, 4> fileVersion, std::array<uint16_t, 4> productVersion) {
  // 92 bytes: a 6-byte header whose type word stays 0, the 15-character key with its terminator
  // from 6 to 38, padding to 40, and the 52-byte fixed information from 40 to 92.
  Bytes block(92, 0);
  PutNumber(block, 0, block.size(), 2);  // wLength
  PutNumber(block, 2, 52, 2);            // wValueLength: the fixed file information
  const Bytes key = Utf16("VS_VERSION_INFO");
  std::copy(key.begin(), key.end(), block.begin() + 6);
  PutNumber(block, 40, 0xFEEF04BD, 4);
  PutNumber(block, 44, 0x00010000, 4);  // structure version
  // Each pair of parts packs high then low: file version {1, 2, 3, 4} gives 0x00010002 here and
  // 0x00030004 in the next field.
  PutNumber(block, 48, uint32_t{fileVersion[0]} << 16 | fileVersion[1], 4);
  PutNumber(block, 52, uint32_t{fileVersion[2]} << 16 | fileVersion[3], 4);
  PutNumber(block, 56, uint32_t{productVersion[0]} << 16 | productVersion[1], 4);
  PutNumber(block, 60, uint32_t{productVersion[2]} << 16 | productVersion[3], 4);
  PutNumber(block, 64, 0x3F, 4);     // flags mask
  PutNumber(block, 72, 0x40004, 4);  // Windows NT, 32-bit
  PutNumber(block, 76, 1, 4);        // application
  return block;
}

std::vector<ResourceEntry> ProgramResources(const Bytes& versionBlock) {
  std::vector<ResourceEntry> types;
  types.push_back({.name = "MANIFESTDATA",
                   .children = {{.id = 1, .children = {{.id = 0x409, .data = Bytes(7, 'x')}}}}});
  types.push_back({.id = 3,  // RT_ICON
                   .children = {{.id = 1, .children = {{.id = 0x409, .data = Bytes(40, 0xAA)}}}}});
  if (!versionBlock.empty()) {
    types.push_back({.id = 16,  // RT_VERSION
                     .children = {{.id = 1, .children = {{.id = 0x409, .data = versionBlock}}}}});
  }
  return types;
}

Bytes BuildPeImage(bool pe32Plus, const std::vector<ResourceEntry>& resources) {
  // The image starts as exactly the header area, so the section appended at the end lands at file
  // offset kResourceFileOffset, which the section table records.
  Bytes image(PeLayout::kResourceFileOffset, 0);
  WritePeHeaders(image, pe32Plus);
  Bytes section;
  std::string name = ".rsrc";
  if (resources.empty()) {
    // Without resources the section is 16 filler bytes named .text, and the resource data
    // directory stays zero.
    section.assign(16, 0xCC);
    name = ".text";
  } else {
    EmitDirectory(section, resources, PeLayout::kResourceRva);
    // Skips the 4-byte count and two 8-byte directory entries to reach the third entry, the
    // resource table.
    const size_t directory = PeLayout::DirectoryCountOffset(pe32Plus) + 4 + 2 * 8;
    PutNumber(image, directory, PeLayout::kResourceRva, 4);
    PutNumber(image, directory + 4, section.size(), 4);
  }
  const size_t table = PeLayout::SectionTableOffset(pe32Plus);
  // Copies the name into the 8-byte name field; the zeros already there pad it.
  std::copy(name.begin(), name.end(), image.begin() + table);
  PutNumber(image, table + 8, section.size(), 4);  // virtual size
  PutNumber(image, table + 12, PeLayout::kResourceRva, 4);
  PutNumber(image, table + 16, section.size(), 4);  // size of raw data
  PutNumber(image, table + 20, PeLayout::kResourceFileOffset, 4);
  PutNumber(image, table + 36, 0x40000040, 4);  // initialised data, readable
  Append(image, section);
  return image;
}

Bytes VersionNoteDescriptor(std::array<uint16_t, 4> parts, bool bigEndian) {
  Bytes descriptor;
  // Four 16-bit parts at offsets 0, 2, 4 and 6 in the chosen byte order: 8 bytes.
  for (size_t i = 0; i < parts.size(); ++i) PutNumber(descriptor, 2 * i, parts[i], 2, bigEndian);
  return descriptor;
}

Bytes BuildElfImage(bool is64, bool bigEndian, const std::vector<ElfNote>& notes) {
  const size_t headerSize = is64 ? 64 : 52;
  const size_t sectionHeaderSize = is64 ? 64 : 40;
  const size_t word = is64 ? 8 : 4;
  // Identification bytes: magic, class (2 for 64-bit), data encoding (2 for big-endian) and
  // version 1; the header is then zero-padded to 52 or 64 bytes.
  Bytes image = {0x7F, 'E', 'L', 'F', uint8_t(is64 ? 2 : 1), uint8_t(bigEndian ? 2 : 1), 1};
  image.resize(headerSize, 0);
  PutNumber(image, 16, 2, 2, bigEndian);              // executable
  PutNumber(image, 18, is64 ? 62 : 3, 2, bigEndian);  // x86-64 or i386
  PutNumber(image, 20, 1, 4, bigEndian);              // ELF version
  PutNumber(image, is64 ? 52 : 40, headerSize, 2, bigEndian);
  const size_t codeAt = image.size();
  // A 16-byte stub of 0x90 right after the header becomes the PROGBITS section; the notes start
  // right after it.
  image.resize(codeAt + 16, 0x90);
  const size_t notesAt = image.size();
  for (const ElfNote& note : notes) {
    const size_t at = image.size();
    // The name size counts the terminator, and owner and descriptor are each padded to 4, so a
    // 4-character owner with an 8-byte descriptor takes 12 + 8 + 8 = 28 bytes.
    PutNumber(image, at, note.owner.size() + 1, 4, bigEndian);
    PutNumber(image, at + 4, note.descriptor.size(), 4, bigEndian);
    PutNumber(image, at + 8, note.type, 4, bigEndian);
    image.insert(image.end(), note.owner.begin(), note.owner.end());
    image.push_back(0);
    AlignTo(image, 4);
    Append(image, note.descriptor);
    AlignTo(image, 4);
  }
  const size_t notesSize = image.size() - notesAt;
  // The section table starts 8-aligned: in a 64-bit image with that one note, the notes run from
  // 80 to 108 and the table starts at 112.
  AlignTo(image, 8);
  const size_t table = image.size();
  image.resize(table + 3 * sectionHeaderSize, 0);  // section 0 stays empty
  const auto writeSection = [&](size_t index, uint32_t type, size_t offset, size_t size,
                                size_t alignment) {
    const size_t at = table + index * sectionHeaderSize;
    PutNumber(image, at + 4, type, 4, bigEndian);
    PutNumber(image, at + (is64 ? 24 : 16), offset, word, bigEndian);
    PutNumber(image, at + (is64 ? 32 : 20), size, word, bigEndian);
    PutNumber(image, at + (is64 ? 48 : 32), alignment, word, bigEndian);
  };
  writeSection(1, 1, codeAt, 16, 16);         // PROGBITS
  writeSection(2, 7, notesAt, notesSize, 4);  // NOTE
  // These header fields are written last, once the table position is known: the section header
  // offset, the entry size and the count of 3.
  PutNumber(image, is64 ? 0x28 : 0x20, table, word, bigEndian);
  PutNumber(image, is64 ? 0x3A : 0x2E, sectionHeaderSize, 2, bigEndian);
  PutNumber(image, is64 ? 0x3C : 0x30, 3, 2, bigEndian);
  return image;
}

}  // namespace platform::testing
