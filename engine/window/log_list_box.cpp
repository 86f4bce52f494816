#include "engine/window/log_list_box.h"

#include <QByteArray>
#include <QFontMetrics>
#include <QMetaObject>
#include <algorithm>

#include "engine/engine_trace.h"
#include "engine/window/tab_stop_delegate.h"

namespace engine {
namespace {

constexpr int kFontHeight = 14;
constexpr int kCharacterWidth = 9;
constexpr int kTabStopDialogUnits = 10;
// Pixels above and below a line's text.
constexpr int kLineMargin = 2;
// Where an entry keeps the bytes of its line.
constexpr int kLineBytesRole = Qt::UserRole;

// Fixed pitch, 14 pixels high, the characters 9 pixels wide.
QFont LogListFont() {
  QFont font(QStringLiteral("Monospace"));
  font.setStyleHint(QFont::TypeWriter);
  font.setFixedPitch(true);
  font.setPixelSize(kFontHeight);
  // Faces differ in their width at one height; stretching gives the 9-pixel character cells.
  const qreal width = QFontMetricsF(font).horizontalAdvance(QLatin1Char('0'));
  if (width > 0) font.setStretch(std::clamp(qRound(100.0 * kCharacterWidth / width), 1, 4000));
  return font;
}

}  // namespace

CLogListBox::CLogListBox(int horizontalExtent, QWidget* parent) : QListWidget(parent) {
  setFont(LogListFont());
  setItemDelegate(new CTabStopDelegate(kTabStopDialogUnits, this));  // owned by the list
  // Every line takes a cell as wide as the extent: the list scrolls sideways that far and no
  // further, however long its lines are.
  setGridSize(QSize(horizontalExtent, QFontMetrics(font()).lineSpacing() + kLineMargin));
  setUniformItemSizes(true);
  setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
  AttachEngineLogList(this);
}

CLogListBox::~CLogListBox() { DetachEngineLogList(this); }

void CLogListBox::AddLine(const std::string& line) {
  QByteArray bytes(line.data(), static_cast<qsizetype>(line.size()));
  // On the GUI thread the entry is there when the call returns; from other threads the call
  // is queued behind the lines they sent before, and dropped if the list is gone by then.
  QMetaObject::invokeMethod(
      this,
      [this, bytes] {
        addItem(QString::fromUtf8(bytes));
        item(count() - 1)->setData(kLineBytesRole, bytes);
      },
      Qt::AutoConnection);
}

void CLogListBox::Clear() { clear(); }

std::vector<std::string> CLogListBox::Entries() const {
  std::vector<std::string> entries;
  entries.reserve(static_cast<size_t>(count()));
  for (int row = 0; row < count(); ++row) {
    entries.push_back(item(row)->data(kLineBytesRole).toByteArray().toStdString());
  }
  return entries;
}

}  // namespace engine
