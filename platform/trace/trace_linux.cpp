/*
 * Formats trace lines with vsnprintf, trims a UTF-8 character that the length limit split, and
 * passes each line to a sink. Tracer::Write checks the atomic level before va_start, so a disabled
 * line costs no formatting. FileTraceSink appends a timestamp and pid prefix and the line to a
 * descriptor that its constructor opens, with one write per line. MemoryTraceSink keeps a
 * mutex-guarded deque trimmed to its capacity.
 */
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

#include "platform/clock/clock.h"
#include "platform/paths/paths.h"
#include "platform/trace/trace.h"

namespace platform {
namespace {

// Leaves out a UTF-8 character whose bytes the cut at the end of `text` split.
void DropSplitCharacter(std::string* text) {
  size_t start = text->size();
  int continuationBytes = 0;
  // Walks back over at most four trailing continuation bytes (10xxxxxx). Example: if the text ends
  // in 0xE2 0x82, the walk stops with continuationBytes 1. The lead 0xE2 announces 3 bytes, and 1
  // + 1 < 3, so both bytes are removed. If it ends in 0xE2 0x82 0xAC, 2 + 1 is not below 3 and the
  // character stays.
  while (start > 0 && continuationBytes < 4 &&
         (static_cast<unsigned char>((*text)[start - 1]) & 0xC0) == 0x80) {
    --start;
    ++continuationBytes;
  }
  // Only continuation bytes remain, so there is no lead byte to judge.
  if (start == 0) return;
  const unsigned char lead = static_cast<unsigned char>((*text)[start - 1]);
  const int length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
  if (length > 1 && continuationBytes + 1 < length) text->resize(start - 1);
}

}  // namespace

const char* TraceLevelName(TraceLevel level) {
  switch (level) {
    case TraceLevel::kVerbose:
      return "verbose";
    case TraceLevel::kDebug:
      return "debug";
    case TraceLevel::kError:
      return "error";
    // kOff, and any value outside the enum, reaches the final return.
    case TraceLevel::kOff:
      break;
  }
  return "off";
}

std::string FormatBounded(size_t maxLength, const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  std::string text = FormatBoundedV(maxLength, format, arguments);
  va_end(arguments);
  return text;
}

std::string FormatBoundedV(size_t maxLength, const char* format, va_list arguments) {
  // The buffer is one byte longer than maxLength so vsnprintf has room for its NUL. vsnprintf
  // still returns the full length the text wanted, for example 600 for a limit of 511, and that
  // marks the cut.
  std::string text(maxLength + 1, '\0');
  const int length = std::vsnprintf(text.data(), text.size(), format, arguments);
  if (length < 0) return "";
  const bool cut = static_cast<size_t>(length) > maxLength;
  text.resize(cut ? maxLength : static_cast<size_t>(length));
  if (cut) DropSplitCharacter(&text);
  return text;
}

std::string TraceLogName(std::string_view programPath) {
  const size_t separator = FindLastSeparator(programPath);
  std::string_view name =
      separator == std::string_view::npos ? programPath : programPath.substr(separator + 1);
  constexpr std::string_view kSuffix = ".exe";
  // The size test keeps a name that is only ".exe" as it is instead of emptying it. The suffix
  // matches in any letter case.
  if (name.size() > kSuffix.size() &&
      EqualsIgnoreCase(name.substr(name.size() - kSuffix.size()), kSuffix)) {
    name.remove_suffix(kSuffix.size());
  }
  return std::string(name);
}

FileTraceSink::FileTraceSink() : FileTraceSink(TraceLogName(ProgramPath())) {}

FileTraceSink::FileTraceSink(std::string_view logName)
    : m_path(LogsDirectory() + "/" + std::string(logName) + ".log") {
  // The directory is made first so that O_CREAT can create the file. When open fails, m_fd stays
  // -1 and Write drops every line.
  EnsureDirectory(LogsDirectory());
  m_fd = ::open(m_path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
}

FileTraceSink::~FileTraceSink() {
  if (m_fd >= 0) ::close(m_fd);
}

void FileTraceSink::Write(TraceLevel level, std::string_view line) {
  if (m_fd < 0) return;
  SYSTEMTIME now{};
  GetLocalTime(&now);
  char prefix[96];
  const int length =
      std::snprintf(prefix, sizeof prefix, "%04u-%02u-%02u %02u:%02u:%02u.%03u %d %s ", now.wYear,
                    now.wMonth, now.wDay, now.wHour, now.wMinute, now.wSecond, now.wMilliseconds,
                    static_cast<int>(::getpid()), TraceLevelName(level));
  // A failed snprintf gives a negative length, and the entry then starts with the line itself.
  std::string entry(prefix, length > 0 ? static_cast<size_t>(length) : 0);
  entry.append(line);
  entry += '\n';
  // One write per line: with O_APPEND the kernel places it whole at the end of the file.
  (void)!::write(m_fd, entry.data(), entry.size());
}

void MemoryTraceSink::Write(TraceLevel, std::string_view line) {
  std::lock_guard<std::mutex> lock(m_linesLock);
  // With capacity 0, each line is removed right after it is added.
  m_lines.emplace_back(line);
  while (m_lines.size() > m_capacity) m_lines.pop_front();
}

std::vector<std::string> MemoryTraceSink::Lines() const {
  std::lock_guard<std::mutex> lock(m_linesLock);
  // Returns a copy, so callers read the lines without holding the lock.
  return {m_lines.begin(), m_lines.end()};
}

void MemoryTraceSink::Clear() {
  std::lock_guard<std::mutex> lock(m_linesLock);
  m_lines.clear();
}

void Tracer::SetLevel(TraceLevel level) { m_level.store(level); }

TraceLevel Tracer::Level() const { return m_level.load(); }

bool Tracer::IsEnabled(TraceLevel level) const {
  // At tracer level kDebug, kVerbose fails while kDebug and kError pass. A tracer at kOff rejects
  // every level.
  return level != TraceLevel::kOff && level >= m_level.load();
}

void Tracer::Write(TraceLevel level, const char* format, ...) {
  if (!IsEnabled(level) || !m_sink) return;
  va_list arguments;
  va_start(arguments, format);
  std::string line = FormatBoundedV(m_maxLength, format, arguments);
  va_end(arguments);
  m_sink->Write(level, line);
}

}  // namespace platform
