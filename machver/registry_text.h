// The two text rules of values read into fixed buffers: the text a buffer holds, and blanks
// trimmed from both ends. Thread-safe (no state).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace machver {

// The text that a buffer of `bufferSize` bytes holds after a read of `bytes`: the data up to
// its first NUL, at most bufferSize - 1 characters, because the reader ends the buffer with
// its own terminator (a value stored without a NUL that fills the buffer is cut, never
// over-read).
std::string BufferText(const std::vector<uint8_t>& bytes, uint32_t bufferSize);

// `text` without the blanks (spaces and tabs) at its start and end.
std::string TrimBlanks(std::string_view text);

}  // namespace machver
