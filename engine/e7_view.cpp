/*
 * Builds the engine core from its settings and keeps the process-wide pointer through which other
 * threads reach it. Current and SetCurrent take the same mutex, so a reader gets either the old
 * core or the new one, and the returned shared reference keeps that core alive after the pointer
 * changes.
 */
#include "engine/e7_view.h"

#include <mutex>

#include "engine/engine_trace.h"
#include "engine/machine_version_request.h"
#include "platform/paths/paths.h"

namespace engine {
namespace {

// The process's core pointer; task threads read it, the main thread sets it.
std::mutex g_viewLock;
std::shared_ptr<CE7View> g_view;  // guarded by g_viewLock

std::string LocalVerFilePath(const std::string& fileName) {
  std::string directory = platform::WindowsDirectory();
  // "C:\Windows" gets a backslash before the file name; a directory that already ends in a
  // separator is used as it is.
  if (!platform::HasTrailingSeparator(directory)) directory += "\\";
  return directory + fileName;
}

}  // namespace

CE7View::CE7View(CEngineSettings settings)
    : m_settings(std::move(settings)),
      m_verFilePath(LocalVerFilePath(m_settings.sFileVer)),
      m_machineVersionAddress(MachineVersionAddress(m_settings.sFileVerURL)),
      m_transfer(EngineTracer(), "VELTRA") {
  // The log level is applied here so tracing follows the setting from construction on.
  SetEngineLogLevel(m_settings.nLogLevel);
}

std::shared_ptr<CE7View> CE7View::Current() {
  std::lock_guard<std::mutex> lock(g_viewLock);
  return g_view;
}

void CE7View::SetCurrent(std::shared_ptr<CE7View> view) {
  std::lock_guard<std::mutex> lock(g_viewLock);
  g_view = std::move(view);
}

void CE7View::OnInitialUpdate() {
  // The fetch runs before the scan, so when both are enabled the scan reads the freshly fetched
  // file.
  if (m_settings.fEnableUpdate != 0) DoUpdateSync(nullptr, nullptr);
  if (m_settings.fEnableScan != 0) ScanVer();
}

void CE7View::ScanVer() {
  m_data.ScanVer(m_verFilePath);
  m_ui->OnScanned();
}

void CE7View::OnDestroy() { m_settings.WriteBack(m_data.ActiveMap()); }

void CE7View::SetLogLevel(int level) {
  m_settings.nLogLevel = level;
  SetEngineLogLevel(level);
}

}  // namespace engine
