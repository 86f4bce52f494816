/*
 * Lays out the engine form on a grid, with the class box and index field on top and the item list
 * and log list spanning both columns below. It fills the class box and item list from the view's
 * engine data. ShowEngineData can be called again to refresh them, and StoreClassBox writes the
 * box's text back into the view's settings.
 */
#include "engine/window/e7_form.h"

#include <QComboBox>
#include <QGridLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QStringList>

#include "engine/e7_view.h"
#include "engine/window/log_list_box.h"
#include "engine/window/tab_stop_delegate.h"

namespace engine {
namespace {

constexpr int kTabStopDialogUnits = 10;
constexpr int kListWidth = 480;
constexpr int kItemListHeight = 120;
constexpr int kLogListHeight = 180;
constexpr int kIndexFieldWidth = 60;

QStringList ToStringList(const std::vector<std::string>& lines) {
  QStringList list;
  for (const std::string& line : lines) list.append(QString::fromStdString(line));
  return list;
}

}  // namespace

CE7Form::CE7Form(std::shared_ptr<CE7View> view, QWidget* parent)
    : QWidget(parent),
      m_view(std::move(view)),
      m_classBox(new QComboBox(this)),
      m_indexField(new QLineEdit(QStringLiteral("0"), this)),
      m_itemList(new QListWidget(this)),
      m_logList(new CLogListBox(m_view->Settings().nExtentListLog, this)) {
  m_classBox->setObjectName(QStringLiteral("classBox"));
  // The box takes any class name, so a stored name of a class not scanned yet stays as it is.
  m_classBox->setEditable(true);
  m_classBox->setInsertPolicy(QComboBox::NoInsert);
  m_indexField->setObjectName(QStringLiteral("indexField"));
  m_indexField->setMaximumWidth(kIndexFieldWidth);
  m_itemList->setObjectName(QStringLiteral("itemList"));
  m_itemList->setItemDelegate(new CTabStopDelegate(kTabStopDialogUnits, m_itemList));
  m_itemList->setMinimumSize(kListWidth, kItemListHeight);
  m_logList->setObjectName(QStringLiteral("logList"));
  m_logList->setMinimumSize(kListWidth, kLogListHeight);

  auto* layout = new QGridLayout(this);
  layout->addWidget(m_classBox, 0, 0);
  layout->addWidget(m_indexField, 0, 1);
  layout->addWidget(m_itemList, 1, 0, 1, 2);
  layout->addWidget(m_logList, 2, 0, 1, 2);
  layout->setColumnStretch(0, 1);

  ShowEngineData();
  // Selecting row 0 first and then overwriting the edit text shows the stored name even when it
  // matches no entry.
  m_classBox->setCurrentIndex(0);
  m_classBox->setEditText(QString::fromStdString(m_view->Settings().sComboClass));
}

void CE7Form::ShowEngineData() {
  // clear() empties the edit text and addItems then selects the first entry, so the current text
  // is saved first and put back afterwards.
  const QString classText = m_classBox->currentText();
  m_classBox->clear();
  m_classBox->addItems(ToStringList(m_view->Data().Classes()));
  m_classBox->setEditText(classText);
  m_itemList->clear();
  m_itemList->addItems(ToStringList(m_view->Data().ItemLines()));
}

void CE7Form::StoreClassBox() {
  m_view->Settings().sComboClass = m_classBox->currentText().toStdString();
}

}  // namespace engine
