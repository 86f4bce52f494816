// The reference upgrade site: an HTTP server for one catalog tree (catalog_tree.h).
//
// Pages, below the base path (default "/freshline", compared ignoring case like the
// original site's server does):
//   machinever.asp       the machine version file for the query's model, OS and OS version,
//                        from the company's tree when the query names one
//   machinevercorp.asp   the same, for requests that must name a company
//   download.asp         the company download page: "?CompanyID=...&URL=<address>", where the
//                        address must name a file of this site; answered with a 302 redirect to
//                        it, or with the file itself when the site runs in direct mode
// Every other path is a file of the tree, served as it is (catalog files with their
// placeholder filled in); test switches (test_switches.h) when enabled. Each request is
// logged as "freshsite: GET <target as received> -> <status>"; requests that the HTTP library
// refuses before they reach the site (a target with a second "?", say) are answered 400 by it
// and not logged.
//
// Threads: Bind, Serve and Publish run on the caller's thread; requests are answered on the
// server's worker threads; Stop may be called from any thread.
#pragma once

#include <httplib.h>

#include <atomic>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>

#include "site/catalog_tree.h"

namespace freshsite {

struct SiteOptions {
  std::string root;  // the catalog tree
  std::string listenAddress = "127.0.0.1";
  int port = 0;                         // 0: any free port
  std::string basePath = "/freshline";  // where the pages live
  std::string siteUrl;                  // the site's address in catalogs; empty: from listening
  std::string logPath;                  // request log; empty: standard error
  bool testSwitches = false;
  bool downloadDirect = false;  // the download page sends the file instead of a redirect
};

class SiteServer {
 public:
  explicit SiteServer(SiteOptions options);
  ~SiteServer();
  SiteServer(const SiteServer&) = delete;
  SiteServer& operator=(const SiteServer&) = delete;

  // Binds the listening socket and fixes the site's address; the bound port, or -1.
  int Bind();
  // The catalog tree, once bound.
  const CatalogTree& Tree() const { return *m_tree; }
  // Answers requests until Stop; false when the server could not run.
  bool Serve();
  void Stop();

 private:
  void Answer(const httplib::Request& request, httplib::Response& response);
  void AnswerMachineVersion(const httplib::Request& request, httplib::Response& response,
                            bool companyRequired);
  void AnswerDownload(const httplib::Request& request, httplib::Response& response);
  void AnswerFile(const std::string& relativePath, httplib::Response& response,
                  const char* missingText);
  void Log(const httplib::Request& request, const httplib::Response& response);

  SiteOptions m_options;
  httplib::Server m_server;
  std::unique_ptr<CatalogTree> m_tree;
  std::atomic<bool> m_stopping{false};
  std::mutex m_logLock;  // guards m_logFile and the order of log lines
  FILE* m_logFile = nullptr;
};

}  // namespace freshsite
