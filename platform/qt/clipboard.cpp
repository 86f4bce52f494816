/*
 * Plain-text clipboard access from any thread: each call first checks that the running application
 * is a Qt GUI application, then hands the clipboard work to RunOnGuiThread.
 */
#include "platform/qt/clipboard.h"

#include <QClipboard>
#include <QGuiApplication>

#include "platform/qt/gui_thread.h"

namespace platform::qt {
namespace {

bool HasGuiApplication() {
  return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr;
}

}  // namespace

bool SetClipboardText(const std::string& text) {
  if (!HasGuiApplication()) return false;
  return RunOnGuiThread(
      [&text] {
        // Capturing `text` by reference holds because RunOnGuiThread runs this before it returns.
        QGuiApplication::clipboard()->setText(QString::fromStdString(text));
        return true;
      },
      false);
}

std::string GetClipboardText() {
  if (!HasGuiApplication()) return {};
  return RunOnGuiThread([] { return QGuiApplication::clipboard()->text().toStdString(); },
                        std::string());
}

}  // namespace platform::qt
