/*
 * An item delegate that draws and measures list lines with tab stops a fixed number of dialog
 * units apart. Painting lets the style draw the row without its text and then draws the text
 * itself with tabs expanded; sizeHint sets the row width to the width of the tab-expanded text.
 */
#include "engine/window/tab_stop_delegate.h"

#include <QApplication>
#include <QFontMetrics>
#include <QPainter>
#include <QTextOption>

namespace engine {
namespace {

QStyle* StyleOf(const QStyleOptionViewItem& item) {
  return item.widget != nullptr ? item.widget->style() : QApplication::style();
}

}  // namespace

CTabStopDelegate::CTabStopDelegate(int dialogUnits, QObject* parent)
    : QStyledItemDelegate(parent),
      m_tabStop(QFontMetricsF(QApplication::font()).averageCharWidth() * dialogUnits / 4.0) {}

void CTabStopDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                             const QModelIndex& index) const {
  QStyleOptionViewItem item = option;
  initStyleOption(&item, index);
  const QString text = item.text;
  // The style draws the background, the selection and the focus; the text follows with tabs.
  item.text.clear();
  QStyle* style = StyleOf(item);
  style->drawControl(QStyle::CE_ItemViewItem, &item, painter, item.widget);
  const QRect textArea = style->subElementRect(QStyle::SE_ItemViewItemText, &item, item.widget);
  QTextOption layout(Qt::AlignLeft | Qt::AlignVCenter);
  layout.setWrapMode(QTextOption::NoWrap);
  layout.setTabStopDistance(m_tabStop);
  const bool selected = (item.state & QStyle::State_Selected) != 0;
  painter->save();
  painter->setFont(item.font);
  // Selected rows use the highlighted text colour so the text stays readable on the selection.
  painter->setPen(item.palette.color(selected ? QPalette::HighlightedText : QPalette::Text));
  painter->drawText(textArea, text, layout);
  painter->restore();
}

QSize CTabStopDelegate::sizeHint(const QStyleOptionViewItem& option,
                                 const QModelIndex& index) const {
  QStyleOptionViewItem item = option;
  initStyleOption(&item, index);
  const QString text = item.text;
  QSize size = QStyledItemDelegate::sizeHint(option, index);
  // The text with its tabs expanded, between the margins the style gives a line's text.
  const int margin =
      StyleOf(item)->pixelMetric(QStyle::PM_FocusFrameHMargin, &item, item.widget) + 1;
  const int textWidth = QFontMetrics(item.font)
                            .size(Qt::TextSingleLine | Qt::TextExpandTabs, text, qRound(m_tabStop))
                            .width();
  // Only the width is replaced; the height stays what the base delegate computed.
  size.setWidth(textWidth + 2 * margin);
  return size;
}

}  // namespace engine
