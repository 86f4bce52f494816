// CDlgStat: the modeless "Transfer Status" dialog. While it is visible it shows, every 300 ms
// of the suite's time, the running tasks (two lines each: "-- " and the name, then a tab,
// "-- " and the status text), the count "cTask = %d" and the next of its 8 animation
// frames; the last line is selected. Selecting or double-clicking a line and the Cancel
// button add a line naming their handler with a running count, which the next refresh
// clears. "&Dismiss" and "&Cancel" hide it, and so do Escape and its close box; it cancels no
// task. Hidden, it keeps its place and its timer.
//
// GUI thread; child widgets made with `new` belong to the dialog. The dialog has no parent
// window, like a dialog owned by the desktop.
#pragma once

#include <QDialog>
#include <QPixmap>
#include <QTimer>
#include <array>
#include <string>

class QLabel;
class QListWidget;

namespace engine {

class CDlgStat : public QDialog {
 public:
  static constexpr size_t kAnimationFrames = 8;

  CDlgStat();

  // Escape and the close box act as the Cancel button.
  void reject() override;

 private:
  void OnTimer();
  void ShowTasks();
  void AddHandlerLine(const char* handler, int* count);
  void OnSelchangeListLog();
  void OnDblclkListLog();
  void OnCancel();

  std::array<QPixmap, kAnimationFrames> m_frames;
  size_t m_nextFrame = 0;
  QListWidget* m_taskList;
  QLabel* m_animation;
  QLabel* m_status;
  QTimer m_timer;
  int m_selchangeCount = 0;
  int m_dblclkCount = 0;
  int m_cancelCount = 0;
};

}  // namespace engine
