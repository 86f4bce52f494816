#include "machver/dmi_record.h"

#include <algorithm>
#include <cstring>
#include <mutex>

namespace machver {
namespace {

// The process DMI record: written at program start on the main thread and read by machine
// value queries on any thread (engine task threads evaluate specifications), so every access
// holds the lock.
struct ProcessDmiRecord {
  std::mutex m_processDmiRecordLock;
  DmiRecord m_record{};
};

ProcessDmiRecord& TheProcessDmiRecord() {
  static ProcessDmiRecord processRecord;
  return processRecord;
}

}  // namespace

void SetDmiField(DmiField& field, std::string_view text) {
  std::memset(field, 0, kDmiFieldSize);
  std::copy_n(text.data(), std::min(text.size(), kDmiFieldMaxLength), field);
}

std::string DmiFieldText(const DmiField& field) {
  return std::string(field, std::find(field, field + kDmiFieldMaxLength, '\0'));
}

DmiRecord GetProcessDmiRecord() {
  ProcessDmiRecord& processRecord = TheProcessDmiRecord();
  std::lock_guard<std::mutex> lock(processRecord.m_processDmiRecordLock);
  return processRecord.m_record;
}

void SetProcessDmiRecord(const DmiRecord& record) {
  ProcessDmiRecord& processRecord = TheProcessDmiRecord();
  std::lock_guard<std::mutex> lock(processRecord.m_processDmiRecordLock);
  processRecord.m_record = record;
}

}  // namespace machver
