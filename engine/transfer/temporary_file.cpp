/*
 * Stages a download beside its target. Create picks a unique name in the target's directory, Write
 * gathers data in a 64 KB buffer, Close empties the buffer, flushes and closes, and ReplaceTarget
 * moves the file over the target. ReplaceTarget renames only when m_file no longer reports a valid
 * handle. The destructor deletes the temporary file unless a rename succeeded.
 */
#include "engine/transfer/temporary_file.h"

#include <cstring>

#include "machver/directory_paths.h"
#include "platform/paths/paths.h"

namespace engine {
namespace {

// Blocks arrive 512 bytes at a time; the file gets them in writes of this size.
constexpr size_t kWriteBufferSize = 64 * 1024;

}  // namespace

CTemporaryFile::~CTemporaryFile() {
  if (m_path.empty() || m_placed) return;
  m_file = platform::FileHandle();
  platform::DeleteFile(m_path);
}

bool CTemporaryFile::Create(const std::string& target) {
  // The directory part of the target: "." without one, the root for "/name".
  const size_t separator = platform::FindLastSeparator(target);
  // For "a/b/c.bin" this gives "a/b", for "c.bin" it gives ".", and for "/c.bin" it gives "/".
  const std::string directory = separator == std::string::npos ? "."
                                : separator == 0               ? target.substr(0, 1)
                                                               : target.substr(0, separator);
  machver::MakeDirectoryChain(directory);
  std::string path;
  if (platform::GetTempFileName(directory, "vre", 0, &path) == 0) return false;
  m_target = target;
  m_path = path;
  m_file = platform::CreateFile(m_path, platform::GENERIC_WRITE, 0, platform::TRUNCATE_EXISTING);
  m_buffer.resize(kWriteBufferSize);
  m_buffered = 0;
  return m_file.IsValid();
}

bool CTemporaryFile::Write(const char* data, uint32_t size) {
  // Data that would overflow the buffer first pushes out what is held. With 65000 bytes buffered,
  // a 1000-byte write writes the 65000 and then buffers the 1000.
  if (m_buffered + size > m_buffer.size() && !WriteBuffered()) return false;
  // A piece larger than the whole buffer goes straight to the file; the flush above keeps the
  // bytes in order.
  if (size > m_buffer.size()) {
    uint32_t written = 0;
    return platform::WriteFile(m_file, data, size, &written);
  }
  std::memcpy(m_buffer.data() + m_buffered, data, size);
  m_buffered += size;
  return true;
}

bool CTemporaryFile::WriteBuffered() {
  uint32_t written = 0;
  const bool ok =
      platform::WriteFile(m_file, m_buffer.data(), static_cast<uint32_t>(m_buffered), &written);
  m_buffered = 0;
  return ok;
}

bool CTemporaryFile::Close() {
  if (!m_file.IsValid()) return false;
  // The handle is closed even when writing or flushing failed; the result is true only if all
  // three succeeded.
  const bool written = WriteBuffered() && platform::FlushFileBuffers(m_file);
  return platform::CloseHandle(m_file) && written;
}

bool CTemporaryFile::ReplaceTarget() {
  m_placed = !m_file.IsValid() &&
             platform::MoveFileEx(m_path, m_target, platform::MOVEFILE_REPLACE_EXISTING);
  return m_placed;
}

}  // namespace engine
