// Shared objects loaded at run time, in the shape of LoadLibrary, GetProcAddress and
// FreeLibrary.
//
// A file name with a directory ("\" or "/", or a drive letter) is that file, found ignoring
// case like every path of the suite (platform/paths). A bare name is searched where the
// system searches for a library: the program directory, then the system directory (each
// ignoring case), then the default library path of the dynamic linker (LD_LIBRARY_PATH, its
// cache, /lib and /usr/lib), which matches names exactly. Loading the same object twice
// gives the same handle and counts a reference; each load is matched by a FreeLibrary.
//
// Exported functions of the suite's shared objects are plain C functions (extern "C"); the
// caller casts the address to the function's type. A fault inside a called function is the
// callee's own. All functions are thread-safe.
#pragma once

#include <string>

#include "platform/result.h"

namespace platform {

struct ModuleObject;
using HMODULE = ModuleObject*;
// The address of an exported function, to be cast to its real type before the call.
using FARPROC = void (*)();

// Loads a shared object. Fails with ERROR_MOD_NOT_FOUND when the file is not found or is not
// a loadable object for this machine (the context carries the dynamic linker's reason), and
// ERROR_INVALID_PARAMETER for an empty name.
Result<HMODULE> LoadLibrary(const std::string& fileName);

// The exported function or data `procName`; ERROR_PROC_NOT_FOUND when the object has none,
// ERROR_INVALID_HANDLE for a null module.
Result<FARPROC> GetProcAddress(HMODULE module, const std::string& procName);

// Gives up one reference of a loaded object; the object is unloaded with the last one.
Status FreeLibrary(HMODULE module);

// A loaded object that frees itself.
class LoadedModule {
 public:
  LoadedModule() = default;
  explicit LoadedModule(HMODULE module) : m_module(module) {}
  ~LoadedModule() { Reset(); }
  LoadedModule(const LoadedModule&) = delete;
  LoadedModule& operator=(const LoadedModule&) = delete;

  HMODULE Get() const { return m_module; }
  // Frees the object held, if any.
  void Reset();

 private:
  HMODULE m_module = nullptr;
};

}  // namespace platform
