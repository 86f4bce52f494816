/*
 * Answers the test-switch pages. AnswerTestSwitch strips the prefix, parses the query with "to" as
 * its special key, and dispatches by name to the status, redirect, slow or truncated handler.
 * Query numbers go through NumberOf and ParseNumber: an absent key takes its default, while text
 * that is not a decimal number or falls out of range answers 400. Slow and truncated bodies are
 * produced on demand by content providers that the library calls with increasing offsets.
 * WriteBody fills each piece from SwitchBodyByte, so every byte depends only on its offset. The
 * stopping flag, owned by the server, cuts pauses short and ends slow bodies.
 */
#include "site/test_switches.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <optional>
#include <thread>

#include "site/site_request.h"

namespace freshsite {

namespace {

// Announced sizes and chunk sizes are capped at 2^30 bytes (1 GiB).
constexpr uint64_t kLargestBody = uint64_t{1} << 30;
// A redirect chain has at most this many hops.
constexpr int kLongestChain = 10;

// A whole decimal number within [lowest, highest].
std::optional<uint64_t> ParseNumber(std::string_view text, uint64_t lowest, uint64_t highest) {
  uint64_t value = 0;
  const char* end = text.data() + text.size();
  // from_chars takes no sign, space or prefix, so "-1", " 5" and "+5" fail, and so does a value
  // past the uint64 range. stop != end also rejects trailing text such as "12x". Empty text fails
  // as well.
  const auto [stop, failure] = std::from_chars(text.data(), end, value);
  if (failure != std::errc() || stop != end || value < lowest || value > highest) {
    return std::nullopt;
  }
  return value;
}

// The number under `key`, or `fallback` when the key is absent.
std::optional<uint64_t> NumberOf(const RawQuery& query, const char* key, uint64_t fallback,
                                 uint64_t lowest, uint64_t highest) {
  const std::optional<std::string> text = query.Find(key);
  // A key that is present but empty or malformed gives nullopt, not the fallback.
  return text ? ParseNumber(*text, lowest, highest) : fallback;
}

void AnswerText(httplib::Response& response, int status, const std::string& text) {
  response.status = status;
  response.set_content(text + "\n", "text/plain");
}

// Sleeps `milliseconds` in short slices so a stopping server is not held up.
void Pause(uint64_t milliseconds, const std::atomic<bool>& stopping) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  // The flag is checked before every slice, so a pause ends at most about 20 ms after Stop.
  while (!stopping && std::chrono::steady_clock::now() < end) {
    const auto left = end - std::chrono::steady_clock::now();
    // For example, 50 ms sleeps 20, then 20, then about 10.
    std::this_thread::sleep_for(
        std::min<std::chrono::steady_clock::duration>(left, std::chrono::milliseconds(20)));
  }
}

// Writes `length` bytes of the body from `offset`, in blocks of bounded size.
bool WriteBody(httplib::DataSink& sink, uint64_t offset, uint64_t length) {
  constexpr uint64_t kBlock = 64 * 1024;
  std::string block;
  // The body is written in blocks of at most 64 KiB. For example, 150000 bytes go out as 65536,
  // 65536 and 18928.
  for (uint64_t done = 0; done < length; done += block.size()) {
    block.resize(std::min(kBlock, length - done));
    // Each byte is computed from its absolute offset, so pieces from separate provider calls line
    // up.
    for (size_t i = 0; i < block.size(); ++i) block[i] = SwitchBodyByte(offset + done + i);
    // A failed write ends the body, and the false is passed back to the provider.
    if (!sink.write(block.data(), block.size())) return false;
  }
  return true;
}

void AnswerStatus(std::string_view code, httplib::Response& response) {
  // Text such as "status/abc" or "status/700" answers 400.
  const std::optional<uint64_t> status = ParseNumber(code, 200, 599);
  if (!status) return AnswerText(response, 400, "bad status");
  AnswerText(response, static_cast<int>(*status), "status " + std::to_string(*status));
}

void AnswerRedirect(const RawQuery& query, httplib::Response& response,
                    const std::string& siteUrl) {
  // The range 301 to 308, with 304, 305 and 306 excluded below, leaves 301, 302, 303, 307 and 308.
  const std::optional<uint64_t> status = NumberOf(query, "status", 302, 301, 308);
  const std::optional<uint64_t> hops = NumberOf(query, "hops", 1, 1, kLongestChain);
  const std::string target = query.Find("to").value_or("");
  if (!status || *status == 304 || *status == 305 || *status == 306 || !hops || target.empty()) {
    return AnswerText(response, 400, "bad redirect");
  }
  std::string location = target;
  // For example, hops=3 and to=X give siteUrl + "/_test/redirect?status=302&hops=2&to=X", and the
  // final hop gives X itself. "to" is put last so that a target with its own "&" stays whole.
  if (*hops > 1) {
    location = siteUrl + kTestSwitchPrefix + "redirect?status=" + std::to_string(*status) +
               "&hops=" + std::to_string(*hops - 1) + "&to=" + target;
  }
  response.set_header("Location", location);
  AnswerText(response, static_cast<int>(*status), "moved to " + location);
}

void AnswerSlow(const RawQuery& query, httplib::Response& response,
                const std::atomic<bool>& stopping) {
  const std::optional<uint64_t> bytes = NumberOf(query, "bytes", 0, 0, kLargestBody);
  const std::optional<uint64_t> delay = NumberOf(query, "delay_ms", 0, 0, 3'600'000);
  const std::optional<uint64_t> chunk = NumberOf(query, "chunk", 1024, 1, kLargestBody);
  if (!bytes || !delay || !chunk) return AnswerText(response, 400, "bad slow body");
  // The header announces *bytes before any piece is written.
  response.set_content_provider(*bytes, "application/octet-stream",
                                [delay = *delay, chunk = *chunk, &stopping](
                                    size_t offset, size_t length, httplib::DataSink& sink) {
                                  // The first call, at offset 0, writes without waiting; every
                                  // later call waits `delay` first.
                                  if (offset > 0) Pause(delay, stopping);
                                  // Each call writes at most `chunk` bytes, and the library asks
                                  // again for the rest. With bytes=3000 and chunk=1024 that is
                                  // 1024, 1024 and 952, with two pauses. Once stopping is set the
                                  // provider returns false.
                                  return !stopping &&
                                         WriteBody(sink, offset, std::min<uint64_t>(length, chunk));
                                });
}

void AnswerTruncated(const RawQuery& query, httplib::Response& response) {
  const std::optional<uint64_t> bytes = NumberOf(query, "bytes", 0, 0, kLargestBody);
  const std::optional<uint64_t> send = NumberOf(query, "send", 0, 0, kLargestBody);
  if (!bytes || !send) return AnswerText(response, 400, "bad truncated body");
  // Returning false from the provider makes the server drop the connection, short of the
  // announced length.
  response.set_content_provider(
      *bytes, "application/octet-stream",
      [send = *send](size_t offset, size_t length, httplib::DataSink& sink) {
        // For example, with bytes=100 and send=40 the first call writes 40 bytes and the call at
        // offset 40 returns false. A send of at least bytes gives the whole body.
        if (offset >= send) return false;
        return WriteBody(sink, offset, std::min<uint64_t>(length, send - offset));
      });
}

}  // namespace

void AnswerTestSwitch(const httplib::Request& request, httplib::Response& response,
                      const std::string& siteUrl, const std::atomic<bool>& stopping) {
  // The caller guarantees the prefix; name is whatever follows "/_test/".
  const std::string_view name =
      std::string_view(request.path).substr(std::string_view(kTestSwitchPrefix).size());
  // "to" is given to Parse separately, so its value runs to the end of the query.
  const RawQuery query = RawQuery::Parse(QueryOfTarget(request.target), {"to"});
  constexpr std::string_view kStatusPage = "status/";
  // Only "status/" is matched as a prefix, with the code after it; the other names must match
  // exactly.
  if (name.substr(0, kStatusPage.size()) == kStatusPage) {
    AnswerStatus(name.substr(kStatusPage.size()), response);
  } else if (name == "redirect") {
    AnswerRedirect(query, response, siteUrl);
  } else if (name == "slow") {
    AnswerSlow(query, response, stopping);
  } else if (name == "truncated") {
    AnswerTruncated(query, response);
  } else {
    AnswerText(response, 404, "no such test switch");
  }
}

}  // namespace freshsite
