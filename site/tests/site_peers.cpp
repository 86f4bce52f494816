/*
 * Starts and ends the real processes the site's tests talk to, and reads what those processes
 * leave behind. Spawn launches a program with standard input from /dev/null and its output and
 * error in files. RunningSite and RunningFtpServer build on Spawn: they poll the output file or
 * the FTP greeting until the child is ready, and reap the child with WaitFor when stopped or
 * destroyed. RunInstaller and FetchWithInet go through the platform process and transfer layers
 * instead of POSIX calls.
 */
#include "site/tests/site_peers.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/inet/inet.h"
#include "platform/paths/paths.h"
#include "platform/process/process.h"
#include "platform/testing/host_root_fixture.h"

extern char** environ;

namespace freshsite::testing {

namespace {

// An absolute path, because Spawn uses posix_spawn, which does not search PATH.
constexpr const char* kPython = "/usr/bin/python3";
// Starting Python or the site takes a moment; the limit only keeps a broken setup from
// hanging the test.
constexpr auto kStartLimit = std::chrono::seconds(20);

// Starts argv[0] as a child that inherits environ, so argv[0] must be a path, not a bare name.
// Standard input reads /dev/null, and standard output and error are created or truncated with mode
// 0600 at the two paths. Returns the child's pid, or -1 when posix_spawn fails.
pid_t Spawn(const std::vector<std::string>& argv, const std::string& outPath,
            const std::string& errPath) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0600);
  posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0600);
  std::vector<char*> pointers;
  // posix_spawn takes a null-terminated char* array; these pointers point into argv, which
  // outlives the call.
  for (const std::string& argument : argv) pointers.push_back(const_cast<char*>(argument.c_str()));
  pointers.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawn(&pid, argv[0].c_str(), &actions, nullptr, pointers.data(), environ) != 0) {
    pid = -1;
  }
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

// Blocks until pid ends, retrying after signal interruptions. Returns the exit code, or 128 plus
// the signal number when a signal ended the child, as shells do (SIGTERM gives 143). Returns -1
// when waitpid fails for any other reason.
int WaitFor(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// A nonblocking check that also reaps the child once it has ended, so its status is gone
// afterwards. Callers therefore set their pid to -1, so that nothing waits for it again.
bool HasEnded(pid_t pid) { return ::waitpid(pid, nullptr, WNOHANG) == pid; }

// Returns whatever the file holds at this moment, possibly a partial write; the startup loop polls
// with it while the child is still writing.
std::string ReadFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

uint16_t FreeLoopbackPort() {
  const int socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  uint16_t port = 0;
  if (::bind(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      ::getsockname(socket, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
    port = ntohs(address.sin_port);
  }
  ::close(socket);
  return port;
}

// True when an FTP server greets on the port.
bool Greets(uint16_t port) {
  const int socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  // Three bytes hold the reply code, plus a zero that ends the string. MSG_WAITALL waits until all
  // three bytes arrive or the peer closes. 220 is the FTP service-ready reply.
  char greeting[4] = {};
  const bool greets =
      ::connect(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      ::recv(socket, greeting, 3, MSG_WAITALL) == 3 && std::string(greeting) == "220";
  ::close(socket);
  return greets;
}

}  // namespace

std::string SampleCatalog() { return FRESHSITE_CATALOG; }
std::string SampleTrustDirectory() { return FRESHSITE_TRUST; }

// Returns -1 when the copy, the start, the wait or the exit-code query fails. With default options
// copy_file fails on an existing target, so the random name must not collide. The path is quoted
// so that spaces in the temporary directory stay within one argument.
int RunInstaller(const std::string& catalogFile, const std::string& arguments) {
  const std::string downloaded =
      platform::TempPath() + "frs" + platform::testing::RandomName(6) + ".exe";
  std::error_code error;
  std::filesystem::copy_file(SampleCatalog() + "/" + catalogFile, downloaded, error);
  if (error) return -1;
  const std::string commandLine = "\"" + downloaded + "\" " + arguments;
  platform::PROCESS_INFORMATION process;
  if (!platform::CreateProcess(nullptr, commandLine.c_str(), false, 0, nullptr, nullptr,
                               &process)) {
    return -1;
  }
  uint32_t exitCode = 0;
  const bool ended = platform::WaitForSingleObject(process.hProcess, platform::INFINITE) ==
                         platform::WAIT_OBJECT_0 &&
                     platform::GetExitCodeProcess(process.hProcess, &exitCode);
  // Both handles are closed whether or not the wait succeeded.
  platform::CloseHandle(process.hThread);
  platform::CloseHandle(process.hProcess);
  return ended ? static_cast<int>(exitCode) : -1;
}

// Port 0 lets the site choose its own port, which is then learned from its output. m_port stays 0
// and m_url empty until both lines appear, so Ready is false after a failed spawn, an early exit
// or the time limit; in the last case the child still runs and is stopped by the destructor.
RunningSite::RunningSite(const std::string& directory, const std::vector<std::string>& arguments)
    : m_outPath(directory + "/freshsite.out"), m_errPath(directory + "/freshsite.log") {
  std::vector<std::string> argv = {FRESHSITE_PROGRAM, "--listen", "127.0.0.1", "--port", "0"};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  m_pid = Spawn(argv, m_outPath, m_errPath);
  if (m_pid <= 0) return;
  const auto deadline = std::chrono::steady_clock::now() + kStartLimit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (HasEnded(m_pid)) {
      // HasEnded already reaped the child; -1 keeps Stop and the destructor from signalling or
      // waiting for it.
      m_pid = -1;
      return;
    }
    // Both lines, complete: "listening on 127.0.0.1:PORT" and "site URL".
    const std::string output = ReadFile(m_outPath);
    const size_t site = output.find("\nsite http://");
    const size_t siteEnd = output.find('\n', site + 1);
    if (site != std::string::npos && siteEnd != std::string::npos) {
      m_url = output.substr(site + 6, siteEnd - site - 6);
      m_port = std::stoi(output.substr(output.rfind(':', site) + 1));
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

RunningSite::~RunningSite() { Stop(); }

std::string RunningSite::Output() const { return ReadFile(m_outPath); }
std::string RunningSite::RequestLog() const { return ReadFile(m_errPath); }

// Returns -1 when no child is running. Clearing m_pid makes a second Stop, and the destructor, do
// nothing.
int RunningSite::Stop() {
  if (m_pid <= 0) return -1;
  ::kill(m_pid, SIGTERM);
  const int exitCode = WaitFor(m_pid);
  m_pid = -1;
  return exitCode;
}

RunningFtpServer::RunningFtpServer(const std::string& directory) {
  // The free port is released before the server takes it; another process may come first,
  // so a server that ends at once is tried again on another port.
  for (int attempt = 0; attempt < 3 && !m_ready; ++attempt) {
    m_port = FreeLoopbackPort();
    m_pid = Spawn({kPython, "-m", "pyftpdlib", "-i", "127.0.0.1", "-p", std::to_string(m_port),
                   "-d", directory},
                  "/dev/null", "/dev/null");
    // A spawn failure is not retried, and m_ready stays false.
    if (m_pid <= 0) return;
    const auto deadline = std::chrono::steady_clock::now() + kStartLimit;
    while (!m_ready && m_pid > 0 && std::chrono::steady_clock::now() < deadline) {
      // An early exit ends the inner loop with m_pid at -1, and the outer loop then tries a new
      // port.
      if (HasEnded(m_pid)) m_pid = -1;
      m_ready = m_pid > 0 && Greets(m_port);
      if (!m_ready) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (!m_ready && m_pid > 0) return;  // runs but never greets: the destructor ends it
  }
}

// Ends a server that is still running, ready or not; a reaped or unstarted server has m_pid -1.
RunningFtpServer::~RunningFtpServer() {
  if (m_pid <= 0) return;
  ::kill(m_pid, SIGTERM);
  WaitFor(m_pid);
}

// Returns nullopt when the session or the address cannot be opened, or when a read fails; an
// address that opens but sends nothing gives an empty string. *status is written only once the
// address has opened, so after an earlier failure it keeps the caller's value.
std::optional<std::string> FetchWithInet(const std::string& url, uint32_t* status) {
  using namespace platform;
  HINTERNET session =
      InternetOpen("freshsite tests", INTERNET_OPEN_TYPE_DIRECT, nullptr, nullptr, 0);
  HINTERNET source = session ? InternetOpenUrl(session, url.c_str(), nullptr, 0,
                                               INTERNET_FLAG_PASSIVE | INTERNET_FLAG_RELOAD, 0)
                             : nullptr;
  std::optional<std::string> body;
  if (source) {
    uint32_t code = 0;
    uint32_t length = sizeof code;
    if (!HttpQueryInfo(source, HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &code, &length,
                       nullptr)) {
      code = 0;
    }
    if (status) *status = code;
    body.emplace();
    char block[4096];
    uint32_t read = 0;
    bool reading = true;
    // Reading ends on a zero-byte read, which marks the end, or on a failed call, which leaves
    // reading false for the check below.
    while ((reading = InternetReadFile(source, block, sizeof block, &read)) && read > 0) {
      body->append(block, read);
    }
    if (!reading) body.reset();  // the transfer broke off
    // The address handle is closed before the session that opened it.
    InternetCloseHandle(source);
  }
  if (session) InternetCloseHandle(session);
  return body;
}

}  // namespace freshsite::testing
