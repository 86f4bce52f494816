/*
 * Gives each GoogleTest case its own host root. SetUp makes a fresh temporary directory, points
 * FRESHLINE_ROOT at it and fixes time zone and locale before the layout is made. TearDown deletes
 * the root only when the test passed, and every file helper resolves "/"-separated paths under it.
 */
#include "platform/testing/host_root_fixture.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <random>
#include <sstream>

#include "platform/paths/paths.h"
#include "platform/profile/profile.h"

namespace platform::testing {

void HostRootTest::SetUp() {
  std::string pattern = (std::filesystem::temp_directory_path() / "freshline-test-XXXXXX").string();
  // mkdtemp replaces the XXXXXX in place, so `pattern` holds the created path afterwards; a fatal
  // failure here ends SetUp and the test body is skipped.
  ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
  m_root = pattern;
  // mkdtemp makes the root private; like the machine's root, every account must reach it.
  ASSERT_EQ(::chmod(m_root.c_str(), 0755), 0);
  ::setenv("FRESHLINE_ROOT", m_root.c_str(), 1);
  ::setenv("TZ", "UTC", 1);
  ::tzset();
  ::setenv("LC_ALL", "C.UTF-8", 1);
  // Runs only once the root and the environment above are in place.
  ASSERT_TRUE(EnsureHostLayout());
}

void HostRootTest::TearDown() {
  // HasFailure also counts failures raised in SetUp, so a root whose layout could not be made is
  // kept as well.
  if (HasFailure()) {
    std::cerr << "host root kept for inspection: " << m_root << "\n";
    return;
  }
  // The error_code overload keeps a removal problem from throwing out of TearDown.
  std::error_code error;
  std::filesystem::remove_all(m_root, error);
}

void HostRootTest::WriteRootFile(const std::string& relative, const std::string& content) {
  std::filesystem::path path = std::filesystem::path(m_root) / relative;
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary);
  out << content;
  ASSERT_TRUE(out.good()) << path;
}

void HostRootTest::WriteProfileFile(const std::string& relative, const std::string& content) {
  WriteRootFile(relative, content);
  ASSERT_TRUE(WritePrivateProfileString(nullptr, nullptr, nullptr, nullptr));
}

std::string HostRootTest::ReadRootFile(const std::string& relative) const {
  std::ifstream in(std::filesystem::path(m_root) / relative, std::ios::binary);
  std::stringstream content;
  content << in.rdbuf();
  return content.str();
}

std::vector<std::string> HostRootTest::EntriesOf(const std::string& relative) const {
  std::vector<std::string> names;
  std::error_code error;
  // The error_code overload gives an empty range for an unreadable directory instead of throwing;
  // sorting removes the directory's own order.
  for (const auto& entry : std::filesystem::directory_iterator(PathOf(relative), error)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<std::string> SortedLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream stream(text);
  // getline drops each "\n" and it is put back, so a last line without one gains it: "b\na" gives
  // {"a\n", "b\n"}.
  for (std::string line; std::getline(stream, line);) lines.push_back(line + "\n");
  std::sort(lines.begin(), lines.end());
  return lines;
}

std::string RandomName(size_t length) {
  // Seeded once per thread, so threads never share generator state.
  static thread_local std::mt19937 generator{std::random_device{}()};
  std::uniform_int_distribution<int> letter('a', 'z');
  std::string name;
  for (size_t i = 0; i < length; ++i) name.push_back(static_cast<char>(letter(generator)));
  return name;
}

std::string TestBinaryDirectory() { return ProgramDirectory(); }

}  // namespace platform::testing
