// The engine's URL parser on arbitrary text: a parsed address must describe its input, and
// the URLs the transfers build from its parts must parse back to the same parts.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "engine/transfer/transfer_urls.h"
#include "engine/transfer/url_parser.h"

namespace {

void Require(bool condition) {
  if (!condition) std::abort();
}

void CheckParsed(std::string_view input, const engine::CParsedUrl& parsed) {
  Require(parsed.address == input);
  Require(parsed.server.find_first_of("/\\?#") == std::string::npos);
  const size_t question = input.find('?');
  if (question != std::string_view::npos) {
    Require(engine::IsWildcard(parsed));
    const std::string_view query = input.substr(question);
    Require(parsed.object.size() >= query.size() &&
            parsed.object.compare(parsed.object.size() - query.size(), query.size(), query) == 0);
  }
}

// An FTP download asks for the very server and object it was given.
void CheckFtpRoundTrip(const engine::CParsedUrl& parsed) {
  if (parsed.service != platform::INTERNET_SCHEME_FTP || parsed.object.empty()) return;
  engine::CParsedUrl again;
  Require(engine::ParseUrl(engine::BuildFtpUrl(parsed.server, parsed.object, "", ""), &again));
  Require(again.service == platform::INTERNET_SCHEME_FTP);
  Require(again.server == parsed.server);
  // An object without a leading separator gets the "/" that joins it to the server.
  const bool joined = parsed.object[0] == '/' || parsed.object[0] == '\\';
  Require(again.object == (joined ? parsed.object : "/" + parsed.object));
}

// A listed file's URL gives its name back, whatever bytes the server sent.
void CheckListedFile(const engine::CParsedUrl& parsed, std::string_view name) {
  if (parsed.service != platform::INTERNET_SCHEME_FTP || name.empty() ||
      name.find('\0') != std::string_view::npos) {
    return;
  }
  engine::CParsedUrl file;
  Require(engine::ParseUrl(engine::BuildListedFileUrl(parsed, name), &file));
  Require(file.server == parsed.server);
  const size_t slash = file.object.rfind('/');
  Require(slash != std::string::npos);
  Require(file.object.substr(file.object.size() - name.size()) == name);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  // The first line is the address, the rest a listed name.
  const size_t lineEnd = text.find('\n');
  const std::string_view address = text.substr(0, lineEnd);
  const std::string_view name =
      lineEnd == std::string_view::npos ? std::string_view() : text.substr(lineEnd + 1);
  engine::CParsedUrl parsed;
  if (!engine::ParseUrl(address, &parsed)) return 0;
  CheckParsed(address, parsed);
  CheckFtpRoundTrip(parsed);
  CheckListedFile(parsed, name);
  return 0;
}
