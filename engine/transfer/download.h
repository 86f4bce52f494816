// The common course of the single-file downloads: the events around the source, the
// temporary file, the copy in blocks with its two byte events per block, and the final
// replacement of the target. The sources (HTTP with its one redirect, FTP, local files) say
// how they open and how they are read. Internal to the transfer layer. Thread: the download's.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "engine/transfer/transfer_report.h"

namespace engine {

class CDownloadSource {
 public:
  struct Rules {
    uint32_t blockSize;
    bool shortBlockIsLast;    // a block shorter than blockSize ends the copy
    bool temporaryFileFirst;  // the temporary file is created before the source is opened
  };

  explicit CDownloadSource(Rules rules) : m_rules(rules) {}
  virtual ~CDownloadSource() = default;

  const Rules& GetRules() const { return m_rules; }
  // Checks made before anything is created; false fails the download at the stage it set.
  virtual bool Prepare(CTransferReport& /*report*/) { return true; }
  // Opens the source, reporting VRE_notifyStartSession and VRE_notifyConnected with the
  // stages of the end error. What it opened is closed by Close or the destructor.
  virtual bool Open(CTransferReport& report) = 0;
  virtual bool Read(char* buffer, uint32_t size, uint32_t* read) = 0;
  // Closes the source, its connection and its session.
  virtual void Close() = 0;

 private:
  const Rules m_rules;
};

std::unique_ptr<CDownloadSource> MakeHttpSource(bool secure, const std::string& server,
                                                const std::string& object);
std::unique_ptr<CDownloadSource> MakeFtpSource(const std::string& server, const std::string& object,
                                               const std::string& user,
                                               const std::string& password);
std::unique_ptr<CDownloadSource> MakeLocalFileSource(const std::string& path);

// Runs a whole download into `fileLocal` from VRE_notifyStart to VRE_notifyEnd; true when
// the target holds the new file. A non-empty `timeDate` stamps it (time_stamp.h).
bool RunDownload(CDownloadSource& source, const std::string& fileLocal, const std::string& timeDate,
                 CTransferReport& report);

}  // namespace engine
