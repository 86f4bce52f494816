/*
 * Maps the Windows module calls onto the dynamic linker: LoadLibrary turns the name into a host
 * path through LibraryPath and opens it with dlopen, GetProcAddress looks an export up with dlsym,
 * and FreeLibrary closes it with dlclose. Each failure comes back as a Windows error code with
 * text.
 */
#include <dlfcn.h>

#include <string_view>

#include "platform/module/module.h"
#include "platform/paths/paths.h"
#include "platform/win_codes.h"

namespace platform {
namespace {

// A name is bare when it has no drive letter ("C:x.so" is not bare) and no slash or backslash;
// only bare names are tried in the program and system directories.
bool IsBareName(std::string_view fileName) {
  const bool hasDrive = fileName.size() >= 2 && fileName[1] == ':';
  return !hasDrive && fileName.find_first_of("\\/") == std::string_view::npos;
}

// The host path to hand to the dynamic linker: a bare name found in the program or system
// directory becomes that file; otherwise a bare name stays bare, so the linker searches its
// own path.
std::string LibraryPath(const std::string& fileName) {
  if (!IsBareName(fileName)) return ResolvePath(fileName);
  for (const std::string& directory : {ProgramDirectory(), SystemDirectory()}) {
    const std::string candidate = ResolvePath(directory + "/" + fileName);
    if (PathExists(candidate)) return candidate;
  }
  return fileName;
}

std::string LinkerError() {
  const char* reason = ::dlerror();
  return reason ? std::string(reason) : std::string("unknown reason");
}

}  // namespace

Result<HMODULE> LoadLibrary(const std::string& fileName) {
  if (fileName.empty()) return MakeError(ERROR_INVALID_PARAMETER, "no library name");
  // RTLD_NOW resolves every symbol during the load, so an object with unresolvable references
  // fails here, as ERROR_MOD_NOT_FOUND.
  void* handle = ::dlopen(LibraryPath(fileName).c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) return MakeError(ERROR_MOD_NOT_FOUND, "failed to load " + LinkerError());
  return static_cast<HMODULE>(handle);
}

Result<FARPROC> GetProcAddress(HMODULE module, const std::string& procName) {
  if (!module) return MakeError(ERROR_INVALID_HANDLE, "no module");
  ::dlerror();
  void* address = ::dlsym(static_cast<void*>(module), procName.c_str());
  if (!address) return MakeError(ERROR_PROC_NOT_FOUND, "no export " + procName);
  return reinterpret_cast<FARPROC>(address);
}

Status FreeLibrary(HMODULE module) {
  if (!module) return MakeError(ERROR_INVALID_HANDLE, "no module");
  if (::dlclose(static_cast<void*>(module)) != 0) {
    return MakeError(ERROR_INVALID_HANDLE, "failed to unload: " + LinkerError());
  }
  return Ok{};
}

void LoadedModule::Reset() {
  // Reset ends with no module held, whatever dlclose answers.
  if (m_module) (void)FreeLibrary(m_module);
  m_module = nullptr;
}

}  // namespace platform
