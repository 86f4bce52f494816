// Diagnostic trace lines: bounded printf-style formatting, a level that decides which lines
// are written, and sinks that receive them (a log file under the root, a list in memory for
// debug windows and tests, or any sink of a program's own).
//
// A Tracer formats a line only when its level lets the line through, cuts it to its maximum
// length (511 bytes unless told otherwise; a multi-byte UTF-8 character is never split)
// and hands it to its sink. Tracers and the sinks here are thread-safe: engine task threads
// and the main thread write at once, and each line arrives whole.
#pragma once

#include <atomic>
#include <cstdarg>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// Levels in rising order; a tracer writes the lines at or above its level. kOff as a
// tracer's level writes nothing.
enum class TraceLevel : int32_t { kVerbose = 0, kDebug = 1, kError = 2, kOff = 3 };

// "verbose", "debug", "error", "off".
const char* TraceLevelName(TraceLevel level);

// Error lines fit a 512-byte buffer with its terminating NUL.
constexpr size_t kTraceLineMaxLength = 511;

// printf formatting into at most `maxLength` bytes; longer text is cut, and a UTF-8 character
// that the cut would split is left out whole. A format error gives "".
std::string FormatBounded(size_t maxLength, const char* format, ...)
    __attribute__((format(printf, 2, 3)));
std::string FormatBoundedV(size_t maxLength, const char* format, va_list arguments)
    __attribute__((format(printf, 2, 0)));

// Receives formatted lines; Write may be called on any thread at any time.
class TraceSink {
 public:
  virtual ~TraceSink() = default;
  virtual void Write(TraceLevel level, std::string_view line) = 0;
};

// The log name of a program: its base name without a ".exe" suffix ("VELTRA.EXE" -> "VELTRA").
std::string TraceLogName(std::string_view programPath);

// Appends each line to <root>/logs/<name>.log as "YYYY-MM-DD HH:MM:SS.mmm <pid> <level> <line>"
// in local time (the suite's clock), with one write per line, so lines of several threads and
// processes never mix. The file is opened when the sink is made; a sink that could not open it
// drops its lines.
class FileTraceSink : public TraceSink {
 public:
  FileTraceSink();  // the running program's TraceLogName
  explicit FileTraceSink(std::string_view logName);
  ~FileTraceSink() override;
  FileTraceSink(const FileTraceSink&) = delete;
  FileTraceSink& operator=(const FileTraceSink&) = delete;

  bool IsOpen() const { return m_fd >= 0; }
  const std::string& Path() const { return m_path; }
  void Write(TraceLevel level, std::string_view line) override;

 private:
  std::string m_path;
  int m_fd = -1;
};

// Keeps the newest `capacity` lines in memory, for a debug window's list and for tests.
class MemoryTraceSink : public TraceSink {
 public:
  static constexpr size_t kDefaultCapacity = 10000;

  explicit MemoryTraceSink(size_t capacity = kDefaultCapacity) : m_capacity(capacity) {}

  void Write(TraceLevel level, std::string_view line) override;
  std::vector<std::string> Lines() const;
  void Clear();

 private:
  const size_t m_capacity;
  mutable std::mutex m_linesLock;
  std::deque<std::string> m_lines;  // guarded by m_linesLock
};

// Formats lines at a level and hands the ones its level allows to its sink (nullptr: the
// lines are dropped after the level check, like a sink that discards them).
class Tracer {
 public:
  explicit Tracer(std::shared_ptr<TraceSink> sink, size_t maxLength = kTraceLineMaxLength)
      : m_sink(std::move(sink)), m_maxLength(maxLength) {}

  // The lowest level written; a new tracer is kOff until a setting allows lines.
  void SetLevel(TraceLevel level);
  TraceLevel Level() const;
  // True when a line at `level` would be written; nothing is formatted otherwise.
  bool IsEnabled(TraceLevel level) const;

  // Formats and writes a line when the level allows it: Write(TraceLevel::kError,
  // "CTask::Cancel() bad request, name=%s", name).
  void Write(TraceLevel level, const char* format, ...) __attribute__((format(printf, 3, 4)));

 private:
  const std::shared_ptr<TraceSink> m_sink;
  const size_t m_maxLength;
  std::atomic<TraceLevel> m_level{TraceLevel::kOff};
};

}  // namespace platform
