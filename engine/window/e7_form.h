// CE7Form: the form of the engine window, the face of the engine core: the class box (the
// class list, its text preset from "sComboClass"), the index field, the item list (the lines
// "%s:[%s] - %s" that the scans produced) and the log list. GUI thread; child widgets made
// with `new` belong to the form (their Qt parent).
#pragma once

#include <QWidget>
#include <memory>

class QComboBox;
class QLineEdit;
class QListWidget;

namespace engine {

class CE7View;
class CLogListBox;

class CE7Form : public QWidget {
 public:
  // Index field "0"; the class box lists the class list, its first entry selected, then its
  // text set to "sComboClass"; the item list shows the engine data's item lines.
  explicit CE7Form(std::shared_ptr<CE7View> view, QWidget* parent = nullptr);

  CLogListBox& LogList() { return *m_logList; }
  // Shows the class list and the item lines of the engine data anew; the class box keeps its
  // text.
  void ShowEngineData();
  // The class box's text becomes the setting "sComboClass".
  void StoreClassBox();

 private:
  const std::shared_ptr<CE7View> m_view;
  QComboBox* m_classBox;
  QLineEdit* m_indexField;
  QListWidget* m_itemList;
  CLogListBox* m_logList;
};

}  // namespace engine
