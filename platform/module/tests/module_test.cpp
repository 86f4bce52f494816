// Loading real shared objects built beside the tests: by path, by bare name through the
// program and system directories, and through the dynamic linker's own path.
#include "platform/module/module.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "platform/last_error.h"
#include "platform/msgloop/msgloop.h"
#include "platform/paths/paths.h"
#include "platform/testing/host_root_fixture.h"
#include "platform/win_codes.h"

namespace platform {
namespace {

using ProbeFunction = void (*)(char*, int32_t);

class ModuleTest : public testing::HostRootTest {
 protected:
  // Copies a probe object to a path under the root.
  void CopyProbe(const char* probe, const std::string& relative) {
    const std::filesystem::path target = std::filesystem::path(Root()) / relative;
    std::filesystem::create_directories(target.parent_path());
    std::filesystem::copy_file(probe, target);
  }

  // What the probe loaded under `fileName` says it is, or the load's error code as text.
  static std::string ProbeNameOf(const std::string& fileName) {
    Result<HMODULE> module = LoadLibrary(fileName);
    if (!module) return "error " + std::to_string(module.code());
    LoadedModule loaded(*module);
    Result<FARPROC> address = GetProcAddress(*module, "ProbeName");
    if (!address) return "error " + std::to_string(address.code());
    char buffer[16] = {};
    reinterpret_cast<ProbeFunction> (*address)(buffer, sizeof buffer);
    return buffer;
  }
};

std::string FileNameOf(const char* path) { return std::filesystem::path(path).filename(); }

TEST_F(ModuleTest, PathsFindTheirFileIgnoringCase) {
  CopyProbe(MODULE_PROBE_B, "drives/c/Program Files/Probe.so");
  const std::string probeA = MODULE_PROBE_A;
  const std::string upperName = std::filesystem::path(probeA).parent_path().string() + "/" +
                                ToUpperAscii(FileNameOf(MODULE_PROBE_A));
  struct Case {
    std::string fileName;
    std::string name;
  };
  const Case cases[] = {
      {probeA, "a"},
      {upperName, "a"},
      {"C:\\program files\\PROBE.SO", "b"},
      {"c:/Program Files/probe.so", "b"},
  };
  for (const Case& c : cases) EXPECT_EQ(ProbeNameOf(c.fileName), c.name) << c.fileName;
}

TEST_F(ModuleTest, BareNameIsSearchedInTheProgramDirectoryBeforeTheSystemDirectory) {
  // The test binary's directory holds module_probe_a.so; a different object under the same
  // name in the system directory must not be taken.
  CopyProbe(MODULE_PROBE_B, "windows/system32/" + FileNameOf(MODULE_PROBE_A));
  EXPECT_EQ(ProbeNameOf(FileNameOf(MODULE_PROBE_A)), "a");
}

TEST_F(ModuleTest, BareNameIsFoundInTheSystemDirectoryIgnoringCase) {
  CopyProbe(MODULE_PROBE_B, "windows/system32/Sys_Probe.so");
  EXPECT_EQ(ProbeNameOf("SYS_PROBE.SO"), "b");
}

TEST_F(ModuleTest, BareNameFallsBackToTheLinkersPath) {
  Result<HMODULE> module = LoadLibrary("libm.so.6");
  ASSERT_TRUE(module) << module.error().Text();
  LoadedModule loaded(*module);
  Result<FARPROC> cosine = GetProcAddress(*module, "cos");
  ASSERT_TRUE(cosine);
  EXPECT_EQ(reinterpret_cast<double (*)(double)>(*cosine)(0.0), 1.0);
}

TEST_F(ModuleTest, FailuresAnswerTheirCodes) {
  WriteRootFile("windows/system32/notalibrary.so", "plain text, not an object\n");
  struct Case {
    std::string fileName;
    std::string answer;
  };
  const Case cases[] = {
      {"", "error " + std::to_string(ERROR_INVALID_PARAMETER)},
      {"no_such_probe.so", "error " + std::to_string(ERROR_MOD_NOT_FOUND)},
      {Root() + "/missing/probe.so", "error " + std::to_string(ERROR_MOD_NOT_FOUND)},
      {"notalibrary.so", "error " + std::to_string(ERROR_MOD_NOT_FOUND)},
  };
  for (const Case& c : cases) EXPECT_EQ(ProbeNameOf(c.fileName), c.answer) << c.fileName;

  Result<HMODULE> module = LoadLibrary(MODULE_PROBE_A);
  ASSERT_TRUE(module);
  LoadedModule loaded(*module);
  EXPECT_EQ(GetProcAddress(*module, "NoSuchFunction").code(), ERROR_PROC_NOT_FOUND);
  EXPECT_EQ(GetProcAddress(nullptr, "ProbeName").code(), ERROR_INVALID_HANDLE);
  EXPECT_EQ(FreeLibrary(nullptr).code(), ERROR_INVALID_HANDLE);
}

TEST_F(ModuleTest, EachLoadCountsAReference) {
  Result<HMODULE> first = LoadLibrary(MODULE_PROBE_A);
  Result<HMODULE> second = LoadLibrary(FileNameOf(MODULE_PROBE_A));
  ASSERT_TRUE(first);
  ASSERT_TRUE(second);
  EXPECT_EQ(*first, *second);
  ASSERT_TRUE(FreeLibrary(*first));
  // The second reference keeps the object loaded and its function callable.
  Result<FARPROC> address = GetProcAddress(*second, "ProbeName");
  ASSERT_TRUE(address);
  char buffer[4] = {};
  reinterpret_cast<ProbeFunction> (*address)(buffer, sizeof buffer);
  EXPECT_STREQ(buffer, "a");
  EXPECT_TRUE(FreeLibrary(*second));
}

// An object that hides its own symbols, as freshdata.dll does, still uses the process's one
// copy of the layer: the calling thread's last error and message loop are the program's.
TEST_F(ModuleTest, LoadedObjectSharesTheProgramsLayer) {
  Result<HMODULE> module = LoadLibrary(LAYER_PROBE);
  ASSERT_TRUE(module) << module.error().Text();
  LoadedModule loaded(*module);
  Result<FARPROC> lastError = GetProcAddress(*module, "ProbeLastError");
  Result<FARPROC> post = GetProcAddress(*module, "ProbePostToThisThread");
  ASSERT_TRUE(lastError);
  ASSERT_TRUE(post);

  for (const uint32_t error : {ERROR_ACCESS_DENIED, ERROR_MORE_DATA}) {
    SetLastError(error);
    EXPECT_EQ(reinterpret_cast<uint32_t (*)()>(*lastError)(), error);
  }

  MSG message{};
  ASSERT_FALSE(PeekMessage(&message, PM_REMOVE));  // the thread's loop exists and is empty
  EXPECT_TRUE(reinterpret_cast<bool (*)(uint32_t, uintptr_t)>(*post)(WM_APP + 5, 17));
  ASSERT_TRUE(PeekMessage(&message, PM_REMOVE));
  EXPECT_EQ(message.message, WM_APP + 5);
  EXPECT_EQ(message.wParam, 17u);
}

}  // namespace
}  // namespace platform
