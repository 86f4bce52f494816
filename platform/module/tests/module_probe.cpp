// A shared object for the module tests: its exported function writes the object's name.
#include <algorithm>
#include <cstdint>
#include <cstring>

extern "C" __attribute__((visibility("default"))) void ProbeName(char* buffer, int32_t size) {
  static constexpr char kName[] = PROBE_NAME;
  if (size > 0) std::memcpy(buffer, kName, std::min(sizeof kName, static_cast<size_t>(size)));
}
