// freshsite: the reference upgrade site. Serves a catalog tree over HTTP on loopback or any
// address, for the demo and for the tests of the suite's clients.
//
//   freshsite --root DIR [--listen ADDRESS] [--port N] [--base PATH] [--site-url URL]
//             [--publish DIR] [--log FILE] [--download-direct] [--test-switches]
//
// The first line on standard output is "listening on ADDRESS:PORT" once requests are taken
// (port 0, the default, picks a free port), then "site URL" and, with --publish, "published
// to DIR". SIGINT and SIGTERM end it. Exit codes: 0 stopped, 1 failed, 2 bad usage.
#include <pthread.h>
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "site/site_server.h"

namespace {

constexpr int kExitStopped = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

constexpr const char* kUsage =
    "usage: freshsite --root DIR [--listen ADDRESS] [--port N] [--base PATH] [--site-url URL]\n"
    "                 [--publish DIR] [--log FILE] [--download-direct] [--test-switches]\n";

// The parsed command line: options with a value, flags, and where to publish.
struct CommandLine {
  freshsite::SiteOptions options;
  std::string publishDirectory;
};

std::optional<CommandLine> Parse(const std::vector<std::string>& arguments, std::string* error) {
  CommandLine line;
  const std::map<std::string, std::string*> valued = {
      {"--root", &line.options.root},        {"--listen", &line.options.listenAddress},
      {"--base", &line.options.basePath},    {"--site-url", &line.options.siteUrl},
      {"--publish", &line.publishDirectory}, {"--log", &line.options.logPath}};
  const std::map<std::string, bool*> flags = {{"--test-switches", &line.options.testSwitches},
                                              {"--download-direct", &line.options.downloadDirect}};
  std::string portText = "0";
  for (size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    if (flags.count(argument)) {
      *flags.at(argument) = true;
      continue;
    }
    if (!valued.count(argument) && argument != "--port") {
      *error = "unknown argument \"" + argument + "\"";
      return std::nullopt;
    }
    if (i + 1 == arguments.size()) {
      *error = argument + " needs a value";
      return std::nullopt;
    }
    *(argument == "--port" ? &portText : valued.at(argument)) = arguments[++i];
  }
  char* end = nullptr;
  const long port = std::strtol(portText.c_str(), &end, 10);
  if (portText.empty() || *end != '\0' || port < 0 || port > 65535) {
    *error = "bad port \"" + portText + "\"";
    return std::nullopt;
  }
  line.options.port = static_cast<int>(port);
  if (line.options.root.empty()) {
    *error = "--root is needed";
    return std::nullopt;
  }
  return line;
}

// Blocks the stop signals on every thread and turns them into Stop on a thread of their own.
std::thread StopOnSignals(freshsite::SiteServer* server) {
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
  return std::thread([stopSignals, server] {
    int received = 0;
    sigwait(&stopSignals, &received);
    server->Stop();
  });
}

// Binds, publishes when asked, reports where the site listens and serves until stopped.
int Run(freshsite::SiteServer& server, const CommandLine& line) {
  const int port = server.Bind();
  if (port < 0) {
    std::fprintf(stderr, "freshsite: cannot listen on %s port %d\n",
                 line.options.listenAddress.c_str(), line.options.port);
    return kExitFailed;
  }
  std::string error;
  if (!line.publishDirectory.empty() && !server.Tree().Publish(line.publishDirectory, &error)) {
    std::fprintf(stderr, "freshsite: %s\n", error.c_str());
    return kExitFailed;
  }
  std::printf("listening on %s:%d\nsite %s\n", line.options.listenAddress.c_str(), port,
              server.Tree().SiteUrl().c_str());
  if (!line.publishDirectory.empty()) {
    std::printf("published to %s\n", line.publishDirectory.c_str());
  }
  std::fflush(stdout);
  return server.Serve() ? kExitStopped : kExitFailed;
}

}  // namespace

int main(int argc, char** argv) {
  std::string error;
  const std::optional<CommandLine> line =
      Parse(std::vector<std::string>(argv + 1, argv + argc), &error);
  if (!line) {
    std::fprintf(stderr, "freshsite: %s\n%s", error.c_str(), kUsage);
    return kExitUsage;
  }
  // A client that drops its connection must not end the site.
  signal(SIGPIPE, SIG_IGN);
  freshsite::SiteServer server(line->options);
  std::thread signalThread = StopOnSignals(&server);
  const int exitCode = Run(server, *line);
  // Wakes the signal thread when no signal came, so it ends before the server does.
  pthread_kill(signalThread.native_handle(), SIGTERM);
  signalThread.join();
  return exitCode;
}
