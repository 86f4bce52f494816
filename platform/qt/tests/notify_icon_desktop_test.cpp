// Notification-area icons on a real desktop: docked in trayer under Xvfb, clicked and hovered
// with xdotool as a person would, seen on the screen.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QScreen>
#include <QToolTip>
#include <string>
#include <utility>
#include <vector>

#include "platform/last_error.h"
#include "platform/qt/notify_icon.h"
#include "platform/qt/tests/qt_test_support.h"

namespace platform::qt::testing {
namespace {

constexpr uint32_t kCallback = WM_APP;
constexpr uint32_t kIconId = 1;
// The test icon's ground, a colour nothing else on the test desktop has.
constexpr QRgb kIconGround = qRgb(0x1B, 0x7F, 0x3A);

// A test picture drawn here: a green square with a white upward arrow.
QIcon DrawTestIcon() {
  QPixmap picture(32, 32);
  picture.fill(QColor::fromRgb(kIconGround));
  QPainter painter(&picture);
  painter.setPen(Qt::NoPen);
  painter.setBrush(Qt::white);
  painter.drawPolygon(
      QPolygon({{16, 4}, {27, 16}, {20, 16}, {20, 28}, {12, 28}, {12, 16}, {5, 16}}));
  return QIcon(picture);
}

// The pixels of the icon's ground on the screen inside `area`.
int GroundPixelsIn(const QRect& area) {
  const QImage shot = QGuiApplication::primaryScreen()
                          ->grabWindow(0, area.x(), area.y(), area.width(), area.height())
                          .toImage()
                          .convertToFormat(QImage::Format_RGB32);
  int count = 0;
  for (int y = 0; y < shot.height(); ++y) {
    for (int x = 0; x < shot.width(); ++x) count += (shot.pixel(x, y) == kIconGround) ? 1 : 0;
  }
  return count;
}

std::string Coordinate(int value) { return std::to_string(value); }

class NotifyIconDesktopTest : public QtLoopTest {
 protected:
  void SetUp() override {
    QtLoopTest::SetUp();
    OnMessage([this](uint32_t message, uintptr_t wParam, intptr_t lParam) {
      if (message == kCallback) m_events.emplace_back(wParam, lParam);
    });
  }
  void TearDown() override {
    // The next test's pointer comes to its icon from elsewhere, as a person's would.
    MoveTo(QGuiApplication::primaryScreen()->geometry().center());
    NOTIFYICONDATA icon;
    icon.hWnd = Window();
    icon.uID = kIconId;
    Shell_NotifyIcon(NIM_DELETE, icon);  // an icon a failed test left behind
    QtLoopTest::TearDown();
  }

  NOTIFYICONDATA IconData(const std::string& tip) const {
    NOTIFYICONDATA icon;
    icon.hWnd = Window();
    icon.uID = kIconId;
    icon.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
    icon.uCallbackMessage = kCallback;
    icon.hIcon = DrawTestIcon();
    icon.szTip = tip;
    return icon;
  }

  // Adds the icon and waits until the tray shows it; its place on the screen.
  QRect AddShownIcon(const std::string& tip) {
    EXPECT_TRUE(Shell_NotifyIcon(NIM_ADD, IconData(tip))) << GetLastError();
    return ShownPlace();
  }
  // Waits until the tray shows the icon; its place on the screen.
  QRect ShownPlace() {
    QRect place;
    EXPECT_TRUE(RunUntil([&] {
      return Shell_NotifyIconGetRect(Window(), kIconId, &place) && GroundPixelsIn(place) > 0;
    }));
    return place;
  }

  static bool Mouse(const std::vector<std::string>& arguments) {
    return RunTool("/usr/bin/xdotool", arguments);
  }
  static bool MoveTo(const QPoint& point) {
    // The server takes the events of successive tools in order, so no tool waits.
    return Mouse({"mousemove", Coordinate(point.x()), Coordinate(point.y())});
  }
  bool TooltipShows(const std::string& text) {
    return RunUntil(
        [&] { return QToolTip::isVisible() && QToolTip::text() == QString::fromStdString(text); });
  }
  bool EventsArrived(size_t count) {
    return RunUntil([&] { return m_events.size() >= count; });
  }

  std::vector<std::pair<uintptr_t, intptr_t>> m_events;
};

// The one hover of the tests: in these runs a second tooltip of the same application did not
// come up again under trayer, so the cut tip also stands for the tip given when adding.
TEST_F(NotifyIconDesktopTest, TheTrayShowsTheIconWithItsTooltipCutToItsField) {
  // Longer than a tooltip holds, with a two-byte character across the limit. Narrow letters,
  // so the tip fits on the screen beside the pointer.
  const QRect place = AddShownIcon(std::string(kNotifyTipLimit - 1, 'i') + "\xC3\xA9 and more");
  ASSERT_FALSE(place.isEmpty());
  // What a person sees at the top right: trayer with the icon in it.
  const QRect around =
      place.adjusted(-64, -8, 8, 8).intersected(QGuiApplication::primaryScreen()->geometry());
  const std::string path = ArtifactPath("platform_qt/tray_icon.png");
  ASSERT_TRUE(QGuiApplication::primaryScreen()
                  ->grabWindow(0, around.x(), around.y(), around.width(), around.height())
                  .save(QString::fromStdString(path)))
      << path;

  ASSERT_TRUE(MoveTo(place.center()));
  EXPECT_TRUE(TooltipShows(std::string(kNotifyTipLimit - 1, 'i')))
      << QToolTip::isVisible() << " " << QToolTip::text().toStdString();
}

TEST_F(NotifyIconDesktopTest, TheOwnerTellsASingleClickFromADoubleClick) {
  NOTIFYICONDATA icon = IconData("Freshline");
  icon.uFlags = NIF_ICON | NIF_TIP;
  ASSERT_TRUE(Shell_NotifyIcon(NIM_ADD, icon));
  const QRect place = ShownPlace();
  // The callback comes with a change: the owner hears nothing before.
  icon.uFlags = NIF_MESSAGE;
  ASSERT_TRUE(Shell_NotifyIcon(NIM_MODIFY, icon));
  ASSERT_TRUE(MoveTo(place.center()));
  ASSERT_TRUE(Mouse({"click", "1"}));
  ASSERT_TRUE(EventsArrived(1));
  // A right click between them keeps the single click and the double click apart.
  ASSERT_TRUE(Mouse({"click", "3"}));
  ASSERT_TRUE(EventsArrived(2));
  ASSERT_TRUE(Mouse({"click", "--repeat", "2", "--delay", "60", "1"}));
  ASSERT_TRUE(EventsArrived(4));
  const std::vector<std::pair<uintptr_t, intptr_t>> expected = {{kIconId, WM_LBUTTONDOWN},
                                                                {kIconId, WM_RBUTTONUP},
                                                                {kIconId, WM_LBUTTONDOWN},
                                                                {kIconId, WM_LBUTTONDBLCLK}};
  EXPECT_EQ(m_events, expected);
}

TEST_F(NotifyIconDesktopTest, DeletingTakesTheIconOffTheScreen) {
  const QRect place = AddShownIcon("Freshline");
  NOTIFYICONDATA icon;
  icon.hWnd = Window();
  icon.uID = kIconId;
  ASSERT_TRUE(Shell_NotifyIcon(NIM_DELETE, icon));
  EXPECT_TRUE(RunUntil([&] { return GroundPixelsIn(place) == 0; }));
  EXPECT_FALSE(Shell_NotifyIconGetRect(Window(), kIconId, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<uint32_t>(ERROR_INVALID_PARAMETER));
  EXPECT_FALSE(Shell_NotifyIcon(NIM_DELETE, icon));
}

TEST_F(NotifyIconDesktopTest, OneIconPerWindowAndIdAndOnlyForAWindow) {
  AddShownIcon("Freshline");
  EXPECT_FALSE(Shell_NotifyIcon(NIM_ADD, IconData("again")));
  EXPECT_EQ(GetLastError(), static_cast<uint32_t>(ERROR_ALREADY_EXISTS));
  NOTIFYICONDATA orphan = IconData("orphan");
  orphan.hWnd = Window() + 0x1000;
  EXPECT_FALSE(Shell_NotifyIcon(NIM_ADD, orphan));
  EXPECT_EQ(GetLastError(), static_cast<uint32_t>(ERROR_INVALID_WINDOW_HANDLE));
}

}  // namespace
}  // namespace platform::qt::testing
