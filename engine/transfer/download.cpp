#include "engine/transfer/download.h"

#include <vector>

#include "engine/transfer/temporary_file.h"
#include "engine/transfer/time_stamp.h"

namespace engine {
namespace {

// Copies the source into the temporary file block by block. Both byte events of a block are
// reported before their answers count; false when a block could not be read or written or an
// answer was "stop".
bool CopyBlocks(CDownloadSource& source, CTemporaryFile& temporary, CTransferReport& report) {
  const CDownloadSource::Rules& rules = source.GetRules();
  std::vector<char> block(rules.blockSize);
  uint64_t total = 0;
  for (;;) {
    uint32_t read = 0;
    if (!source.Read(block.data(), rules.blockSize, &read)) return false;
    if (read == 0) return true;
    if (!temporary.Write(block.data(), read)) return false;
    total += read;
    // The values travel as 32-bit numbers; a total beyond 2 GB keeps its low 32 bits.
    const bool totalAnswer = report.Notify(VRE_notifyBytesReadTotal, static_cast<int32_t>(total));
    const bool blockAnswer = report.Notify(VRE_notifyBytesRead, static_cast<int32_t>(read));
    if (!totalAnswer || !blockAnswer) return false;
    if (rules.shortBlockIsLast && read < rules.blockSize) return true;
  }
}

bool CreateTemporaryFile(CTemporaryFile& temporary, const std::string& fileLocal,
                         CTransferReport& report) {
  report.SetStage(kEndErrorConnecting);
  return temporary.Create(fileLocal);
}

// From the source's checks to the target's replacement; false on any failure, with the stage
// of the end error set.
bool FetchIntoTarget(CDownloadSource& source, const std::string& fileLocal,
                     const std::string& timeDate, CTransferReport& report) {
  if (!source.Prepare(report)) return false;
  CTemporaryFile temporary;
  const bool temporaryFirst = source.GetRules().temporaryFileFirst;
  if (temporaryFirst && !CreateTemporaryFile(temporary, fileLocal, report)) return false;
  if (!source.Open(report)) return false;
  if (!temporaryFirst && !CreateTemporaryFile(temporary, fileLocal, report)) return false;
  report.SetStage(kEndErrorTransfer);

  const bool copied = CopyBlocks(source, temporary, report);
  const bool closed = temporary.Close();
  report.Notify(VRE_notifyEndTransfer);
  source.Close();
  report.Notify(VRE_notifyEndSession);
  // The target changes only here, in one step: a failed or stopped copy leaves it as it was.
  if (!copied || !closed || !temporary.ReplaceTarget()) return false;
  StampFile(fileLocal, timeDate);
  report.Notify(VRE_notifyEndSuccess);
  return true;
}

}  // namespace

bool RunDownload(CDownloadSource& source, const std::string& fileLocal, const std::string& timeDate,
                 CTransferReport& report) {
  report.Notify(VRE_notifyStart);
  report.Notify(VRE_notifyFileGet);
  return report.Finish(FetchIntoTarget(source, fileLocal, timeDate, report));
}

}  // namespace engine
