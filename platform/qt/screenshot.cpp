/*
 * Saves a widget's rendering (QWidget::grab) as a PNG, creating the parent directories first.
 */
#include "platform/qt/screenshot.h"

#include <QDir>
#include <QFileInfo>
#include <QPixmap>
#include <QWidget>

namespace platform::qt {

bool SaveScreenshot(QWidget& widget, const std::string& path) {
  const QString file = QString::fromStdString(path);
  if (!QDir().mkpath(QFileInfo(file).absolutePath())) return false;
  const QPixmap picture = widget.grab();
  return !picture.isNull() && picture.save(file, "PNG");
}

}  // namespace platform::qt
