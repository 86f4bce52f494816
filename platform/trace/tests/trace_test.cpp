/*
 * Tests the trace layer: printf-style formatting cut at a byte bound without splitting a UTF-8
 * character, log names taken from program paths, level filtering in Tracer, the memory sink's ring
 * of newest lines, and the file sink's stamped lines. Two cases run in child processes (this
 * binary, running a disabled TraceChild case). In one, the clock and time zone are fixed by the
 * parent's environment. In the other, two processes write into one shared log at once, and the
 * lines are checked to be whole and distinct.
 */
#include "platform/trace/trace.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <latch>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

#include "platform/paths/paths.h"
#include "platform/testing/child_process.h"
#include "platform/testing/host_root_fixture.h"

namespace platform {
namespace {

class TraceTest : public testing::HostRootTest {
 protected:
  std::vector<std::string> ReadLogLines(const std::string& name) const {
    std::vector<std::string> lines;
    // Reads logs/<name>.log under the test root; getline drops each newline, so a file ending in
    // one gives no empty last entry.
    std::istringstream text(ReadRootFile("logs/" + name + ".log"));
    for (std::string line; std::getline(text, line);) lines.push_back(line);
    return lines;
  }
};

TEST(TraceFormatTest, CutsAtTheMaximumLength) {
  // The bound is the number of bytes kept: kTraceLineMaxLength lets 511 through, so 512 and 5000
  // are cut to 511.
  const std::vector<std::pair<size_t, size_t>> cases = {
      {0, 0}, {1, 1}, {510, 510}, {511, 511}, {512, 511}, {5000, 511},
  };
  for (const auto& [length, expected] : cases) {
    const std::string argument(length, 'x');
    const std::string line = FormatBounded(kTraceLineMaxLength, "%s", argument.c_str());
    EXPECT_EQ(line, argument.substr(0, expected)) << length;
  }
  // "name=abcdef" is 11 bytes; a bound of 8 keeps the first 8, "name=abc", and a bound of 0 keeps
  // nothing.
  EXPECT_EQ(FormatBounded(8, "name=%s", "abcdef"), "name=abc");
  EXPECT_EQ(FormatBounded(0, "%d", 12345), "");
}

TEST(TraceFormatTest, FormatsLikePrintf) {
  EXPECT_EQ(FormatBounded(kTraceLineMaxLength, "CTask::Cancel() bad request, name=%s", "veltra"),
            "CTask::Cancel() bad request, name=veltra");
  EXPECT_EQ(FormatBounded(kTraceLineMaxLength, "%d|%u|%ld|%5.2f|%-3s|%x|%%|%c", -7, 7u,
                          1234567890123L, 3.14159, "ab", 255, 'z'),
            "-7|7|1234567890123| 3.14|ab |ff|%|z");
}

TEST(TraceFormatTest, NeverSplitsAUtf8Character) {
  const std::string e = "\xC3\xA9";              // 2 bytes
  const std::string euro = "\xE2\x82\xAC";       // 3 bytes
  const std::string smile = "\xF0\x9F\x98\x80";  // 4 bytes
  struct CutCase {
    std::string text;
    size_t expectedLength;
  };
  // Each case puts a multi-byte character across the 511-byte bound. For example, 510 'a' plus the
  // 2-byte é would need 512, so the cut falls back to 510 instead of keeping its first byte. With
  // 509 'a', é fits whole and the 'b' after it is cut.
  const std::vector<CutCase> cases = {
      {std::string(509, 'a') + e + "b", 511},      // the character fits whole
      {std::string(510, 'a') + e, 510},            // one byte of it would fit
      {std::string(509, 'a') + euro, 509},         // two of three
      {std::string(508, 'a') + euro + "b", 511},   // fits whole
      {std::string(508, 'a') + smile, 508},        // three of four
      {std::string(507, 'a') + smile + "b", 511},  // fits whole
      {std::string(511, 'a') + smile, 511},        // cut before it
  };
  for (const CutCase& cut : cases) {
    const std::string line = FormatBounded(kTraceLineMaxLength, "%s", cut.text.c_str());
    EXPECT_EQ(line, cut.text.substr(0, cut.expectedLength)) << cut.text.size();
  }
}

TEST(TraceFormatTest, LogNameIsTheProgramWithoutExe) {
  // The last path component is taken with either slash kind, and an ".exe" suffix is dropped in
  // any letter case. Other suffixes such as ".dll" stay, and a name that is only ".exe" is kept
  // whole.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"/opt/freshline/VELTRA.EXE", "VELTRA"},
      {"/opt/freshline/freshapp.exe", "freshapp"},
      {"c:\\Program Files\\AZUSVMGR.EXE", "AZUSVMGR"},
      {"platform_trace_tests", "platform_trace_tests"},
      {"/bin/freshdata.dll", "freshdata.dll"},
      {"/bin/.exe", ".exe"},
  };
  for (const auto& [path, name] : cases) EXPECT_EQ(TraceLogName(path), name) << path;
}

TEST(TracerTest, LevelDecidesWhichLinesAreWritten) {
  const std::vector<TraceLevel> levels = {TraceLevel::kVerbose, TraceLevel::kDebug,
                                          TraceLevel::kError, TraceLevel::kOff};
  for (TraceLevel setting : levels) {
    auto sink = std::make_shared<MemoryTraceSink>();
    Tracer tracer(sink);
    tracer.SetLevel(setting);
    std::vector<std::string> expected;
    for (TraceLevel level : levels) {
      tracer.Write(level, "%s line", TraceLevelName(level));
      // A line passes when its level is at least the setting; kOff is never written, so the kOff
      // setting passes nothing and the kVerbose setting passes three lines.
      const bool written = level != TraceLevel::kOff && level >= setting;
      EXPECT_EQ(tracer.IsEnabled(level), written);
      if (written) expected.push_back(std::string(TraceLevelName(level)) + " line");
    }
    EXPECT_EQ(sink->Lines(), expected) << TraceLevelName(setting);
  }
}

TEST(TracerTest, NewTracerWritesNothingAndCutsAtItsLength) {
  auto sink = std::make_shared<MemoryTraceSink>();
  // The second argument bounds this tracer's lines: 10 keeps "CTask::Can". A new tracer starts at
  // kOff, so the first write is dropped.
  Tracer tracer(sink, 10);
  EXPECT_EQ(tracer.Level(), TraceLevel::kOff);
  tracer.Write(TraceLevel::kError, "dropped");
  EXPECT_TRUE(sink->Lines().empty());
  tracer.SetLevel(TraceLevel::kError);
  tracer.Write(TraceLevel::kError, "CTask::Cancel() bad request, name=%s", "x");
  EXPECT_EQ(sink->Lines(), std::vector<std::string>{"CTask::Can"});

  Tracer engine(sink);
  engine.SetLevel(TraceLevel::kError);
  engine.Write(TraceLevel::kError, "%s", std::string(600, 'e').c_str());
  EXPECT_EQ(sink->Lines().back().size(), kTraceLineMaxLength);

  // With no sink the write only has to return; nothing is checked.
  Tracer discarding(nullptr);
  discarding.SetLevel(TraceLevel::kVerbose);
  discarding.Write(TraceLevel::kError, "to nowhere");
}

TEST(TracerTest, MemorySinkKeepsTheNewestLines) {
  // Built with 3, the sink keeps the newest three lines, dropping the oldest first.
  MemoryTraceSink sink(3);
  for (const char* line : {"one", "two", "three", "four", "five"})
    sink.Write(TraceLevel::kDebug, line);
  EXPECT_EQ(sink.Lines(), (std::vector<std::string>{"three", "four", "five"}));
  sink.Clear();
  EXPECT_TRUE(sink.Lines().empty());
}

// Writes lines from several threads at once: "<tag> <thread> <n> <padding>".
void WriteFromThreads(Tracer* tracer, const std::string& tag, int threads, int linesPerThread) {
  // The 100-dot padding makes each line long, so writes that interleave show up as broken lines.
  const std::string padding(100, '.');
  std::latch start(threads);  // all threads begin together, so their writes overlap
  std::vector<std::thread> writers;
  for (int t = 0; t < threads; ++t) {
    writers.emplace_back([&, t] {
      start.arrive_and_wait();
      for (int n = 0; n < linesPerThread; ++n) {
        tracer->Write(TraceLevel::kError, "%s %d %d %s", tag.c_str(), t, n, padding.c_str());
      }
    });
  }
  for (std::thread& writer : writers) writer.join();
}

TEST(TracerTest, MemorySinkTakesWholeLinesFromManyThreads) {
  auto sink = std::make_shared<MemoryTraceSink>();
  Tracer tracer(sink);
  tracer.SetLevel(TraceLevel::kVerbose);
  WriteFromThreads(&tracer, "memory", 8, 500);
  const std::vector<std::string> lines = sink->Lines();
  // 8 threads times 500 lines gives 4000. The tag, thread and line number make every line differ,
  // so 4000 distinct lines means none was lost or merged.
  ASSERT_EQ(lines.size(), 4000u);
  const std::set<std::string> distinct(lines.begin(), lines.end());
  EXPECT_EQ(distinct.size(), 4000u);
}

TEST_F(TraceTest, FileSinkAppendsStampedLines) {
  auto sink = std::make_shared<FileTraceSink>();
  EXPECT_TRUE(sink->IsOpen());
  // Without a name, the sink writes to the program's log name, here the test binary's.
  EXPECT_EQ(sink->Path(), Root() + "/logs/platform_trace_tests.log");
  Tracer tracer(sink);
  tracer.SetLevel(TraceLevel::kDebug);
  tracer.Write(TraceLevel::kError, "CTask::Cancel() bad request, name=%s", "one");
  tracer.Write(TraceLevel::kDebug, "second\tline");
  tracer.Write(TraceLevel::kVerbose, "not written");
  const std::vector<std::string> lines = ReadLogLines("platform_trace_tests");
  ASSERT_EQ(lines.size(), 2u);
  const std::string pid = std::to_string(::getpid());
  // The stamp, date and time with milliseconds and a trailing space, is 24 characters. The process
  // id, the level name and the text follow it, with the tab kept as written.
  const std::regex stamp("\\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}:\\d{2}\\.\\d{3} ");
  EXPECT_TRUE(std::regex_search(lines[0], stamp, std::regex_constants::match_continuous));
  EXPECT_EQ(lines[0].substr(24), pid + " error CTask::Cancel() bad request, name=one");
  EXPECT_EQ(lines[1].substr(24), pid + " debug second\tline");
}

// Writes one line through a named file sink: the clock is set by the parent's environment.
TEST(TraceChild, DISABLED_WritesOneLine) {
  Tracer tracer(std::make_shared<FileTraceSink>("VELTRA"));
  tracer.SetLevel(TraceLevel::kError);
  tracer.Write(TraceLevel::kError, "at the fixed start");
}

// Writes lines from four threads through a named file sink, as one of two processes.
TEST(TraceChild, DISABLED_WritesFromThreads) {
  Tracer tracer(std::make_shared<FileTraceSink>("shared"));
  tracer.SetLevel(TraceLevel::kError);
  WriteFromThreads(&tracer, std::to_string(::getpid()), 4, 2000);
}

testing::ChildProcess StartChild(const std::string& name) {
  // Runs this binary on only the named disabled TraceChild case.
  return testing::ChildProcess(ProgramPath(), {"--gtest_also_run_disabled_tests",
                                               "--gtest_filter=TraceChild.DISABLED_" + name});
}

TEST_F(TraceTest, FileSinkStampsTheSuitesLocalTime) {
  ::setenv("FRESHLINE_NOW", "2026-03-01 09:00:00", 1);
  ::setenv("TZ", "Europe/Berlin", 1);  // the fixed start is local time, so it reads back unchanged
  // The child inherits the fixed start and the zone. The parent restores both before asserting, so
  // a failing assertion leaves no fixed clock for later cases.
  testing::ChildProcess child = StartChild("WritesOneLine");
  const int code = child.Wait();
  ::unsetenv("FRESHLINE_NOW");
  ::setenv("TZ", "UTC", 1);
  ASSERT_EQ(code, 0);
  const std::vector<std::string> lines = ReadLogLines("VELTRA");
  ASSERT_EQ(lines.size(), 1u);
  // Only the date, time and dot are compared, because the milliseconds may have moved on from the
  // fixed start.
  EXPECT_EQ(lines[0].substr(0, 20), "2026-03-01 09:00:00.");
  EXPECT_NE(lines[0].find(" error at the fixed start"), std::string::npos);
}

TEST_F(TraceTest, ConcurrentWritersOfTwoProcessesProduceWholeLines) {
  // Both children write into logs/shared.log at once: 2 processes times 4 threads times 2000 lines
  // gives 16000.
  testing::ChildProcess first = StartChild("WritesFromThreads");
  testing::ChildProcess second = StartChild("WritesFromThreads");
  ASSERT_EQ(first.Wait(), 0);
  ASSERT_EQ(second.Wait(), 0);
  const std::vector<std::string> lines = ReadLogLines("shared");
  ASSERT_EQ(lines.size(), 16000u);
  // The groups are the stamping process id, the tag (the writing process id), the thread and the
  // line number. A line whose two ids differ mixes the writes of two processes, so it counts as
  // broken.
  const std::regex whole("\\S+ \\S+ (\\d+) error (\\d+) (\\d) (\\d+) \\.{100}");
  std::set<std::string> distinct;
  size_t broken = 0;
  for (const std::string& line : lines) {
    std::smatch match;
    if (!std::regex_match(line, match, whole) || match[1] != match[2]) {
      ++broken;
      continue;
    }
    // The key is process, thread and line number; 16000 distinct keys means no line was lost or
    // doubled.
    distinct.insert(match[1].str() + " " + match[3].str() + " " + match[4].str());
  }
  EXPECT_EQ(broken, 0u);
  EXPECT_EQ(distinct.size(), 16000u);
}

}  // namespace
}  // namespace platform
