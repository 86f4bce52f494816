// The UI script reader: any line must parse or fail cleanly, and text that the log writer
// quotes must read back as the same text (or, for bytes that are not UTF-8, as U+FFFD).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/ui/json_lines.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  platform::Result<platform::JsonValue> parsed = platform::ParseJson(input);
  if (parsed && parsed->kind == platform::JsonValue::Kind::kObject) {
    for (const char* name : {"answer", "button", "expect", "fields"}) {
      if (const platform::JsonValue* member = parsed->Find(name)) (void)member->AsInt32();
    }
  }

  const std::string quoted = platform::JsonQuote(input);
  platform::Result<platform::JsonValue> reread = platform::ParseJson(quoted);
  if (!reread || reread->kind != platform::JsonValue::Kind::kString) std::abort();
  // Valid UTF-8 comes back byte for byte, and the text read back is valid UTF-8 itself.
  platform::Result<platform::JsonValue> again =
      platform::ParseJson(platform::JsonQuote(reread->text));
  if (!again || again->text != reread->text) std::abort();
  if (reread->text.find("\xEF\xBF\xBD") == std::string::npos && reread->text != input) {
    std::abort();
  }
  return 0;
}
