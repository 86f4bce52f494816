// HostRootTest: a GoogleTest fixture that gives every test its own host root in a fresh
// temporary directory (FRESHLINE_ROOT), a fixed time zone and locale, and removes the root
// afterwards unless the test failed (then its path is printed for inspection).
#pragma once

#include <gtest/gtest.h>

#include <string>

namespace platform::testing {

class HostRootTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  const std::string& Root() const { return m_root; }
  // Writes a file under the root (parents created); `relative` uses "/".
  void WriteRootFile(const std::string& relative, const std::string& content);
  std::string ReadRootFile(const std::string& relative) const;

 private:
  std::string m_root;
};

// A random lower-case name of `length` letters, for keys, mutexes and windows in tests.
std::string RandomName(size_t length = 12);

// The directory holding the test binaries and the helper programs tests start.
std::string TestBinaryDirectory();

}  // namespace platform::testing
