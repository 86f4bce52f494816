/*
 * Serves one catalog tree over HTTP with cpp-httplib. The constructor normalizes the base path,
 * installs a worker pool and a single catch-all GET handler, and opens the log in append mode.
 * Bind must come before Serve: it binds the socket, fixes the site's address and only then creates
 * the CatalogTree, and Serve refuses to listen while there is no tree. Each request goes through
 * Answer to a page handler or to AnswerFile, which asks the tree to judge and read the path, and
 * then to Log, which writes one line under a mutex. Stop sets the stopping flag that test-switch
 * pauses watch, then stops the server.
 */
#include "site/site_server.h"

#include <cstdio>

#include "platform/paths/paths.h"
#include "site/site_request.h"
#include "site/test_switches.h"

namespace freshsite {

namespace {

// Enough workers that clients keeping connections open, and stalled test bodies, do not
// hold up other requests (cpp-httplib keeps one worker per open connection).
constexpr size_t kWorkerThreads = 32;

// The size check comes first, so substr never starts past the end; "a.htm" against ".html" is
// false at once.
bool EndsWithIgnoreCase(std::string_view text, std::string_view ending) {
  return text.size() >= ending.size() &&
         platform::EqualsIgnoreCase(text.substr(text.size() - ending.size()), ending);
}

// Picks the type from the host path's ending: ".htm" and ".html" give text/html, catalog files and
// ".txt" give text/plain, and anything else, such as an installer, is sent as octet-stream.
const char* ContentTypeOf(std::string_view path) {
  if (EndsWithIgnoreCase(path, ".htm") || EndsWithIgnoreCase(path, ".html")) return "text/html";
  if (IsCatalogFile(path) || EndsWithIgnoreCase(path, ".txt")) return "text/plain";
  return "application/octet-stream";
}

// Error and redirect answers are one short line of text ending in a newline.
void AnswerText(httplib::Response& response, int status, const std::string& text) {
  response.status = status;
  response.set_content(text + "\n", "text/plain");
}

// Normalizes the base so page names can be built as base + "/name". Trailing slashes are dropped
// and a leading one is added, so "freshline/" becomes "/freshline"; "" and "/" both become "",
// which puts the pages at the root.
std::string TrimmedBase(std::string base) {
  while (!base.empty() && base.back() == '/') base.pop_back();
  if (!base.empty() && base.front() != '/') base.insert(base.begin(), '/');
  return base;
}

}  // namespace

SiteServer::SiteServer(SiteOptions options) : m_options(std::move(options)) {
  m_options.basePath = TrimmedBase(m_options.basePath);
  // cpp-httplib owns and deletes the queue it gets from this factory.
  m_server.new_task_queue = [] { return new httplib::ThreadPool(kWorkerThreads); };
  // Each request is logged once its answer is decided and before it is sent, so the log
  // holds the requests in the order their answers reached the clients.
  m_server.Get(".*", [this](const httplib::Request& request, httplib::Response& response) {
    Answer(request, response);
    Log(request, response);
  });
  // Lines are appended to an existing log. When no path is given or fopen fails, m_logFile stays
  // null and Log writes to standard error.
  if (!m_options.logPath.empty()) m_logFile = std::fopen(m_options.logPath.c_str(), "a");
}

SiteServer::~SiteServer() {
  // The server is stopped before the log file that request handlers write to is closed.
  Stop();
  if (m_logFile) std::fclose(m_logFile);
}

int SiteServer::Bind() {
  // With port 0 the library picks a free port and returns it. A fixed port is returned as given
  // when binding succeeds and as -1 otherwise, and the check below catches both failures.
  const int port =
      m_options.port == 0
          ? m_server.bind_to_any_port(m_options.listenAddress)
          : (m_server.bind_to_port(m_options.listenAddress, m_options.port) ? m_options.port : -1);
  if (port <= 0) return -1;
  std::string siteUrl = m_options.siteUrl;
  if (siteUrl.empty()) {
    // A wildcard address cannot be reached as such; clients on this machine use loopback.
    std::string host = m_options.listenAddress;
    if (host == "0.0.0.0") host = "127.0.0.1";
    // An IPv6 literal needs brackets in a URL: "::" becomes loopback "[::1]", and "fe80::1"
    // becomes "[fe80::1]".
    if (host.find(':') != std::string::npos) host = host == "::" ? "[::1]" : "[" + host + "]";
    siteUrl = "http://" + host + ":" + std::to_string(port);
  }
  while (!siteUrl.empty() && siteUrl.back() == '/') siteUrl.pop_back();
  // This is the only place the tree is created, together with the address that fills the catalogs'
  // placeholder. Answer and Tree dereference m_tree, so requests rely on a successful Bind.
  m_tree = std::make_unique<CatalogTree>(m_options.root, siteUrl);
  return port;
}

bool SiteServer::Serve() { return m_tree && m_server.listen_after_bind(); }

void SiteServer::Stop() {
  // The flag is set first so that slow test bodies caught in a pause end early instead of holding
  // up the shutdown.
  m_stopping = true;
  m_server.stop();
}

void SiteServer::Answer(const httplib::Request& request, httplib::Response& response) {
  const std::string& path = request.path;
  const std::string& base = m_options.basePath;
  // rfind(prefix, 0) == 0 is a prefix test. With switches disabled, a "/_test/" path falls through
  // to AnswerFile like any other file.
  if (m_options.testSwitches && path.rfind(kTestSwitchPrefix, 0) == 0) {
    AnswerTestSwitch(request, response, m_tree->SiteUrl(), m_stopping);
  } else if (platform::EqualsIgnoreCase(path, base + "/machinever.asp")) {
    AnswerMachineVersion(request, response, false);
  } else if (platform::EqualsIgnoreCase(path, base + "/machinevercorp.asp")) {
    AnswerMachineVersion(request, response, true);
  } else if (platform::EqualsIgnoreCase(path, base + "/download.asp")) {
    AnswerDownload(request, response);
  } else {
    AnswerFile(path, response, "no such file");
  }
}

void SiteServer::AnswerMachineVersion(const httplib::Request& request, httplib::Response& response,
                                      bool companyRequired) {
  // The verdict carries either an error status with its message, or the tree-relative path of the
  // catalog to send.
  const RequestVerdict verdict =
      ReadMachineVersionRequest(RawQuery::Parse(QueryOfTarget(request.target)), companyRequired);
  if (verdict.status != 200) return AnswerText(response, verdict.status, verdict.message);
  AnswerFile(verdict.relativePath, response, "no catalog for this model, OS and company");
}

void SiteServer::AnswerDownload(const httplib::Request& request, httplib::Response& response) {
  const RequestVerdict verdict =
      ReadDownloadRequest(RawQuery::Parse(QueryOfTarget(request.target), {kDownloadAddressKey}));
  if (verdict.status != 200) return AnswerText(response, verdict.status, verdict.message);
  const std::string& address = verdict.relativePath;
  // Only files of this site are handed out: the page must not send clients elsewhere.
  const std::optional<std::string> path = m_tree->PathOfSiteAddress(address);
  if (!path) return AnswerText(response, 403, "not an address of this site");
  // In direct mode the file itself is sent. Otherwise the file must exist before a redirect is
  // given, so a missing file answers 404 rather than pointing the client at nothing.
  if (m_options.downloadDirect) return AnswerFile(*path, response, "no such file");
  std::string hostPath;
  if (m_tree->Find(*path, &hostPath) != CatalogTree::Lookup::kFound) {
    return AnswerText(response, 404, "no such file");
  }
  // The redirect names the address exactly as the client sent it.
  response.set_header("Location", address);
  AnswerText(response, 302, "moved to " + address);
}

void SiteServer::AnswerFile(const std::string& relativePath, httplib::Response& response,
                            const char* missingText) {
  std::string hostPath;
  // Find both judges the path and fills hostPath: a refused path gives 400 and a missing one gives
  // 404 with the caller's text.
  switch (m_tree->Find(relativePath, &hostPath)) {
    case CatalogTree::Lookup::kRefused:
      return AnswerText(response, 400, "refused path");
    case CatalogTree::Lookup::kMissing:
      return AnswerText(response, 404, missingText);
    case CatalogTree::Lookup::kFound:
      break;
  }
  std::optional<std::string> content = m_tree->Content(hostPath);
  // A file that is found but cannot be read answers 500, never an empty 200.
  if (!content) return AnswerText(response, 500, "cannot read file");
  response.status = 200;
  response.set_content(std::move(*content), ContentTypeOf(hostPath));
}

void SiteServer::Log(const httplib::Request& request, const httplib::Response& response) {
  // The lock keeps each line whole and keeps the lines in order across worker threads.
  const std::lock_guard<std::mutex> hold(m_logLock);
  FILE* out = m_logFile ? m_logFile : stderr;
  std::fprintf(out, "freshsite: %s %s -> %d\n", request.method.c_str(), request.target.c_str(),
               response.status);
  // Each line is flushed at once, so the log is complete as soon as the answer has been decided.
  std::fflush(out);
}

}  // namespace freshsite
