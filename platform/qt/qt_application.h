// The start and the loop of a GUI program: Qt's event loop with the platform's message loop
// of the same thread attached, so window messages posted by any thread or process, timers
// and automation calls are all handled while Qt runs, in Qt's own nested loops (modal
// dialogs) too.
//
//   int main(int argc, char** argv) {
//     platform::qt::UseOffscreenWithoutDisplay();
//     QApplication application(argc, argv);
//     platform::qt::InstallQtUiHost();
//     ...                                   // windows, automation server, timers
//     const int exitCode = platform::qt::RunQtApplication(application);
//     platform::InstallUiHost(nullptr);
//     return exitCode;
//   }
//
// Everything here runs on the application's thread (the GUI thread), whose platform loop is
// the one attached; UseOffscreenWithoutDisplay runs before any other thread starts, because
// it changes the environment.
#pragma once

#include <QCoreApplication>

namespace platform::qt {

// Whether Qt should draw offscreen: true when neither DISPLAY nor WAYLAND_DISPLAY names a
// display and QT_QPA_PLATFORM does not choose a platform already. Each argument is that
// variable's value; null or empty counts as unset.
bool NeedsOffscreenPlatform(const char* display, const char* waylandDisplay,
                            const char* qpaPlatform);

// Sets QT_QPA_PLATFORM=offscreen when NeedsOffscreenPlatform holds for this process's
// environment, so a GUI program started without a display runs. Call before the
// QApplication is made. Answers whether it did.
bool UseOffscreenWithoutDisplay();

// Qt keeps its per-user run-time files in XDG_RUNTIME_DIR and warns on every start without
// one (a service, a session without a login manager). A program started so gets
// <root>/users/<uid>/run/qt/runtime, this user's alone (mode 0700; see paths.h for the
// account directories), unless the variable names a directory
// already. Call before the QApplication is made, while no other thread runs. Answers whether
// XDG_RUNTIME_DIR names a directory afterwards; an existing directory that is not the user's
// alone is refused, as Qt would refuse it.
bool ProvideRuntimeDirectory();

// Messages dispatched in one turn before Qt's events run again.
constexpr int kMessagesPerSlice = 256;

// Attaches the calling thread's platform loop (MessageLoop::Current()) to Qt's loop of
// `application`, which must live on the calling thread. A notifier watches the loop's
// descriptor; each time it is readable the messages available are dispatched until none is
// left, in slices of kMessagesPerSlice so a flood of messages never keeps Qt's own events
// waiting: after a full slice the rest continues once Qt's pending events have run. WM_QUIT
// ends the application's loop (QCoreApplication::exit) with its exit code, and only it (or a
// Qt quit) does: closing the last window no longer quits the application. Qt's loop also
// looks at the platform loop each time it is about to wait, for work that leaves the
// descriptor quiet (PostQuitMessage called from Qt code). The attachment belongs to the
// application; a second call changes nothing. False when the platform loop cannot run.
bool AttachMessageLoop(QCoreApplication& application);

// Attaches the loop (AttachMessageLoop) and runs the application until WM_QUIT or a Qt quit;
// answers the exit code (-1 when the platform loop cannot run).
int RunQtApplication(QCoreApplication& application);

}  // namespace platform::qt
