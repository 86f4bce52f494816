/*
 * Builds the transfer status dialog and refreshes it on a repeating timer: each tick, while the
 * dialog is visible, advances the spinning icon by one frame and rebuilds the list from the task
 * list, two lines per task. The eight icon frames are drawn once in the constructor and then
 * cycled by index. Handler lines added by selecting, double-clicking or Cancel last only until the
 * next tick clears the list. Hiding the dialog leaves the timer running, but ticks do nothing
 * until it is shown again.
 */
#include "engine/window/dlg_stat.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>
#include <algorithm>
#include <chrono>

#include "engine/task.h"
#include "engine/task_list.h"
#include "engine/window/tab_stop_delegate.h"
#include "platform/clock/clock.h"

namespace engine {
namespace {

constexpr uint32_t kRefreshMilliseconds = 300;
constexpr int kTabStopDialogUnits = 20;
constexpr int kIconSize = 32;
constexpr int kListWidth = 320;
constexpr int kListHeight = 140;

// One frame of the transfer animation: eight dots on a ring, the one at `frame` darkest and
// the ones behind it fading, so the frames in turn make the ring spin.
QPixmap AnimationFrame(size_t frame) {
  QPixmap pixmap(kIconSize, kIconSize);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.translate(kIconSize / 2.0, kIconSize / 2.0);
  constexpr size_t kDots = CDlgStat::kAnimationFrames;
  for (size_t dot = 0; dot < kDots; ++dot) {
    // `behind` counts how many steps this dot trails the darkest one: with frame 2, dot 2 gives 0,
    // dot 1 gives 1 and dot 3 gives 7, and adding kDots first keeps the unsigned difference from
    // wrapping.
    const size_t behind = (frame + kDots - dot) % kDots;
    QColor colour(0, 64, 160);
    // Alpha drops by 28 per step, from 255 for the leading dot to 59 for the dot seven steps
    // behind.
    colour.setAlpha(255 - static_cast<int>(behind) * 28);
    painter.setBrush(colour);
    painter.save();
    // The dots sit 45 degrees apart around the centre set by translate, and save/restore undoes
    // each rotation before the next dot.
    painter.rotate(360.0 * static_cast<double>(dot) / kDots);
    painter.drawEllipse(QPointF(0, -kIconSize * 0.36), kIconSize * 0.1, kIconSize * 0.1);
    painter.restore();
  }
  return pixmap;
}

std::string StatusLine(const CTask& task) {
  const std::string status = task.GetStatus();
  // An empty status gets a placeholder, and the leading tab moves the status to the list's first
  // tab stop, under the name line.
  return "\t-- " + (status.empty() ? std::string("Unknown status...") : status);
}

}  // namespace

CDlgStat::CDlgStat()
    : m_taskList(new QListWidget(this)),
      m_animation(new QLabel(this)),
      m_status(new QLabel(QStringLiteral("cTask = 0"), this)) {
  setWindowTitle(QStringLiteral("Transfer Status"));
  setModal(false);
  for (size_t frame = 0; frame < kAnimationFrames; ++frame) m_frames[frame] = AnimationFrame(frame);

  m_taskList->setObjectName(QStringLiteral("taskList"));
  m_taskList->setItemDelegate(new CTabStopDelegate(kTabStopDialogUnits, m_taskList));
  m_taskList->setMinimumSize(kListWidth, kListHeight);
  m_animation->setObjectName(QStringLiteral("animation"));
  m_animation->setFixedSize(kIconSize, kIconSize);
  m_animation->setPixmap(m_frames[0]);
  m_status->setObjectName(QStringLiteral("status"));
  auto* dismiss = new QPushButton(QStringLiteral("&Dismiss"), this);
  dismiss->setObjectName(QStringLiteral("dismissButton"));
  auto* cancel = new QPushButton(QStringLiteral("&Cancel"), this);
  cancel->setObjectName(QStringLiteral("cancelButton"));

  auto* tasks = new QHBoxLayout;
  tasks->addWidget(m_animation, 0, Qt::AlignTop);
  tasks->addWidget(m_taskList, 1);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(m_status, 1);
  buttons->addWidget(dismiss);
  buttons->addWidget(cancel);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(tasks);
  layout->addLayout(buttons);

  connect(dismiss, &QPushButton::clicked, this, &QWidget::hide);
  connect(cancel, &QPushButton::clicked, this, [this] { OnCancel(); });
  connect(m_taskList, &QListWidget::currentRowChanged, this, [this] { OnSelchangeListLog(); });
  connect(m_taskList, &QListWidget::itemDoubleClicked, this, [this] { OnDblclkListLog(); });
  connect(&m_timer, &QTimer::timeout, this, [this] { OnTimer(); });
  // The interval is the suite clock's real duration for 300 ms, clamped to at least 1 ms so the
  // timer never gets a zero interval.
  m_timer.start(
      std::max(std::chrono::milliseconds(1), std::chrono::duration_cast<std::chrono::milliseconds>(
                                                 platform::RealDuration(kRefreshMilliseconds))));
}

void CDlgStat::reject() { OnCancel(); }

void CDlgStat::OnTimer() {
  // While hidden, a tick neither spins the icon nor reads the task list.
  if (!isVisible()) return;
  m_nextFrame = (m_nextFrame + 1) % kAnimationFrames;
  m_animation->setPixmap(m_frames[m_nextFrame]);
  ShowTasks();
}

void CDlgStat::ShowTasks() {
  // The refresh selects the last line itself; only the user's selections are handled.
  const QSignalBlocker quiet(m_taskList);
  m_taskList->clear();
  // The label below shows the count that ForEach returns, not the number of rows added.
  const size_t count = CTaskList::Instance().ForEach([this](const CTask& task) {
    m_taskList->addItem(QString::fromStdString("-- " + task.GetName()));
    m_taskList->addItem(QString::fromStdString(StatusLine(task)));
  });
  // With no tasks this is row -1, which leaves nothing selected.
  m_taskList->setCurrentRow(m_taskList->count() - 1);
  m_status->setText(QStringLiteral("cTask = %1").arg(count));
}

void CDlgStat::AddHandlerLine(const char* handler, int* count) {
  // The counter goes up before it is shown, so the first call shows 1, and the counters outlive
  // refreshes even though their lines do not.
  ++*count;
  m_taskList->addItem(QStringLiteral("CDlgStat::%1( %2 )").arg(QLatin1String(handler)).arg(*count));
}

void CDlgStat::OnSelchangeListLog() { AddHandlerLine("OnSelchangeListLog", &m_selchangeCount); }

void CDlgStat::OnDblclkListLog() { AddHandlerLine("OnDblclkListLog", &m_dblclkCount); }

void CDlgStat::OnCancel() {
  // Because ticks skip a hidden dialog, this line stays until the dialog is shown again and the
  // next tick rebuilds the list.
  AddHandlerLine("OnCancel", &m_cancelCount);
  hide();
}

}  // namespace engine
