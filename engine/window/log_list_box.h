// CLogListBox: the engine window's log list. It receives the engine trace's lines while it
// exists (it attaches itself when made and detaches before it goes), shows them in a
// fixed-pitch font of 14 by 9 pixels with tab stops every 10 dialog units, and scrolls
// sideways as far as its horizontal extent ("nExtentListLog" pixels) whatever its lines'
// length. Each entry keeps the bytes of its line, so "copy" writes them unchanged.
//
// Threads: a widget of the GUI thread; AddLine may be called on any thread (CLogList).
#pragma once

#include <QListWidget>
#include <string>
#include <vector>

#include "engine/log_list.h"

namespace engine {

class CLogListBox : public QListWidget, public CLogList {
 public:
  CLogListBox(int horizontalExtent, QWidget* parent);
  ~CLogListBox() override;

  void AddLine(const std::string& line) override;
  void Clear() override;
  std::vector<std::string> Entries() const override;
};

}  // namespace engine
