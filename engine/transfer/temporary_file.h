// CTemporaryFile: the file a download is written into before it takes its target's place.
// Created empty and exclusively beside the target ("vre....TMP"), written through a buffer,
// flushed to the disk and closed, then renamed over the target in one step. A temporary
// file that did not take its target's place is deleted with the object. Internal to the
// transfer layer. Thread: the download's.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/files/files.h"

namespace engine {

class CTemporaryFile {
 public:
  CTemporaryFile() = default;
  ~CTemporaryFile();
  CTemporaryFile(const CTemporaryFile&) = delete;
  CTemporaryFile& operator=(const CTemporaryFile&) = delete;

  // Creates the directory chain of `target` and the temporary file in its directory.
  bool Create(const std::string& target);
  bool Write(const char* data, uint32_t size);
  // Writes what is buffered, forces it to the disk and closes the file.
  bool Close();
  // Renames the closed file over the target (replacing it); false leaves the target as it was.
  bool ReplaceTarget();

 private:
  bool WriteBuffered();

  std::string m_target;
  std::string m_path;
  platform::FileHandle m_file;
  std::vector<char> m_buffer;
  size_t m_buffered = 0;
  bool m_placed = false;
};

}  // namespace engine
