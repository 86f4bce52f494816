// Pages that make the site misbehave on purpose, for the tests of its clients. They exist
// only when freshsite runs with --test-switches.
//
//   /_test/status/NNN                          answers status NNN (200 to 599) with a short text
//   /_test/redirect?status=S&hops=H&to=URL     answers S (301, 302, 303, 307 or 308, default
//                                              302) with "Location: URL"; with H above 1 (at
//                                              most 10) the location is this page again with
//                                              H - 1, a chain of H redirects. "to" comes last
//                                              and runs to the end of the query.
//   /_test/slow?bytes=N&delay_ms=M&chunk=C     announces N bytes and sends them in pieces of C
//                                              (default 1024), pausing M real milliseconds
//                                              before every piece after the first; a long pause
//                                              is a stalled transfer
//   /_test/truncated?bytes=N&send=M            announces N bytes, sends the first M of them and
//                                              closes the connection
//
// Bodies of "slow" and "truncated" are SwitchBodyByte(0), SwitchBodyByte(1), ... so a client
// can check every byte it received. Handlers run on the server's worker threads.
#pragma once

#include <httplib.h>

#include <atomic>
#include <cstdint>
#include <string>

namespace freshsite {

inline constexpr const char* kTestSwitchPrefix = "/_test/";

// The byte at `offset` of a switch body: a cycle of 251 values, a prime, so a lost or doubled
// block of any power-of-two size shows.
inline char SwitchBodyByte(uint64_t offset) { return static_cast<char>(offset % 251); }

// Answers a request whose path starts with kTestSwitchPrefix. `siteUrl` makes redirect chains
// absolute; pauses end early once `stopping` is set.
void AnswerTestSwitch(const httplib::Request& request, httplib::Response& response,
                      const std::string& siteUrl, const std::atomic<bool>& stopping);

}  // namespace freshsite
