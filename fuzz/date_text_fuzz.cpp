// Stored date texts from the registry, written by any program or by hand: reading never
// crashes, and a text that reads writes back in the stored form, which reads to the same time.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/clock/date_text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const platform::Result<platform::LocalDateTime> time = platform::ParseDateText(text);
  if (time.ok()) {
    const platform::Result<platform::LocalDateTime> again =
        platform::ParseDateText(platform::FormatDateText(*time));
    if (!again.ok() || *again != *time) std::abort();
  } else if (time.code() != platform::DISP_E_TYPEMISMATCH &&
             time.code() != platform::DISP_E_OVERFLOW) {
    std::abort();
  }
  return 0;
}
