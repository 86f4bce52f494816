// CTabStopDelegate: draws the lines of a list with tab stops at a fixed distance, given in
// dialog units (a quarter of the average character width of the application's font), the
// way the engine's list boxes lay out their tabbed lines. GUI thread.
#pragma once

#include <QStyledItemDelegate>

namespace engine {

class CTabStopDelegate : public QStyledItemDelegate {
 public:
  CTabStopDelegate(int dialogUnits, QObject* parent);

  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

 private:
  qreal m_tabStop;  // pixels between two tab stops
};

}  // namespace engine
