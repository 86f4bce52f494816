// A shared object for "-dll" specifications: each exported function writes a known text
// into the caller's buffer, the way a vendor's version DLL answers.
#include <cstdint>
#include <cstring>

#define PROBE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

void WriteText(char* buffer, int32_t size, const char* text) {
  const size_t length = std::strlen(text) + 1;
  if (size > 0) std::memcpy(buffer, text, length < size_t(size) ? length : size_t(size));
}

}  // namespace

// A mixed-case version text: "-dll" compares exactly.
PROBE_EXPORT void DriverVersion(char* buffer, int32_t size) {
  WriteText(buffer, size, "Ver-2.10A");
}

// Fills every byte it is given and leaves no terminator.
PROBE_EXPORT void FillWholeBuffer(char* buffer, int32_t size) {
  if (size > 0) std::memset(buffer, 'z', size_t(size));
}

// Writes nothing.
PROBE_EXPORT void WriteNothing(char*, int32_t) {}
