// HostRootTest: a GoogleTest fixture that gives every test its own host root in a fresh
// temporary directory (FRESHLINE_ROOT), a fixed time zone and locale, and removes the root
// afterwards unless the test failed (then its path is printed for inspection).
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace platform::testing {

class HostRootTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  const std::string& Root() const { return m_root; }
  // Writes a file under the root (parents created); `relative` uses "/".
  void WriteRootFile(const std::string& relative, const std::string& content);
  // Writes a profile file under the root the way the suite's programs change one other than
  // through the profile functions (a download): the file, then the NULL-NULL-NULL profile
  // write that announces it, so that the next read of every process sees it.
  void WriteProfileFile(const std::string& relative, const std::string& content);
  std::string ReadRootFile(const std::string& relative) const;
  // The path of `relative` ("/"-separated) under the root.
  std::string PathOf(const std::string& relative) const { return m_root + "/" + relative; }
  // The names in a directory under the root, sorted; empty when it cannot be read.
  std::vector<std::string> EntriesOf(const std::string& relative) const;

 private:
  std::string m_root;
};

// A random lower-case name of `length` letters, for keys, mutexes and windows in tests.
std::string RandomName(size_t length = 12);

// The lines of `text`, each with its "\n", sorted: listings whose order the peer chooses.
std::vector<std::string> SortedLines(const std::string& text);

// The directory holding the test binaries and the helper programs tests start.
std::string TestBinaryDirectory();

}  // namespace platform::testing
