/*
 * Shows the platform's message boxes and dialogs with Qt Widgets. QtUiHost's two entry points fall
 * back to the headless host when the application is not a QApplication. Otherwise they hand
 * RunMessageBox or RunDialog to RunOnGuiThread, together with the answer used when the box is
 * never shown. RunMessageBox turns the type's platform button ids into Qt standard buttons and
 * keeps each button beside its id, so the clicked button can be turned back into the id. RunDialog
 * builds labels, a form of line edits and a button row, then reads the answer and the edited text
 * once the dialog's nested loop returns.
 */
#include "platform/qt/qt_ui_host.h"

#include <QApplication>
#include <QDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>
#include <memory>
#include <string>
#include <utility>

#include "platform/qt/gui_thread.h"
#include "platform/ui/builtin_hosts.h"
#include "platform/ui/message_box.h"

namespace platform::qt {
namespace {

QString Text(const std::string& text) { return QString::fromStdString(text); }

// qobject_cast fails for a QGuiApplication or a bare QCoreApplication, and in neither of those can
// widgets be made.
bool HasWidgetsApplication() {
  return qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr;
}

// The Qt button only gives the label and role; the answer comes from the id stored beside it in
// RunMessageBox. Any id not listed here, IDOK among them, becomes Ok.
QMessageBox::StandardButton StandardButtonOf(int32_t button) {
  switch (button) {
    case IDCANCEL:
      return QMessageBox::Cancel;
    case IDABORT:
      return QMessageBox::Abort;
    case IDRETRY:
      return QMessageBox::Retry;
    case IDIGNORE:
      return QMessageBox::Ignore;
    case IDYES:
      return QMessageBox::Yes;
    case IDNO:
      return QMessageBox::No;
    default:
      return QMessageBox::Ok;
  }
}

// Any name other than these four, including an empty one, shows no icon.
QMessageBox::Icon IconOf(uint32_t type) {
  const std::string icon = MessageBoxIconName(type);
  if (icon == "error") return QMessageBox::Critical;
  if (icon == "question") return QMessageBox::Question;
  if (icon == "warning") return QMessageBox::Warning;
  if (icon == "information") return QMessageBox::Information;
  return QMessageBox::NoIcon;
}

// GUI thread only.
int32_t RunMessageBox(const MessageBoxRequest& request) {
  QMessageBox box;
  box.setWindowTitle(Text(request.caption));
  box.setText(Text(request.text));
  box.setIcon(IconOf(request.type));
  box.setWindowModality(Qt::ApplicationModal);
  // Either flag alone is enough, because the test masks both at once.
  if (request.type & (MB_TOPMOST | MB_SYSTEMMODAL)) box.setWindowFlag(Qt::WindowStaysOnTopHint);

  const std::vector<int32_t> buttonIds = MessageBoxButtons(request.type);
  const int32_t defaultId = MessageBoxDefaultButton(request.type);
  const int32_t dismissId = MessageBoxDismissButton(buttonIds);
  // Pairs each Qt button with its platform id, so that after exec the clicked button maps back to
  // the id the caller expects.
  std::vector<std::pair<QAbstractButton*, int32_t>> buttons;
  for (int32_t id : buttonIds) {
    QPushButton* button = box.addButton(StandardButtonOf(id));
    buttons.emplace_back(button, id);
    // The default and the escape button are chosen in the same pass, so each must be one of the
    // type's own buttons to take effect.
    if (id == defaultId) box.setDefaultButton(button);
    if (id == dismissId) box.setEscapeButton(button);
  }
  // Runs Qt's nested loop; the attached platform loop keeps dispatching messages until a button,
  // Escape or closing ends it.
  box.exec();

  // Escape and closing report the escape button as clicked, so those answers come back as the
  // dismiss id through this lookup too.
  const auto clicked = std::find_if(buttons.begin(), buttons.end(), [&box](const auto& entry) {
    return entry.first == box.clickedButton();
  });
  // No button when the application's loop ended under the box.
  return clicked == buttons.end() ? dismissId : clicked->second;
}

// GUI thread only. Widgets made with `new` belong to the dialog (their Qt parent).
DialogResult RunDialog(const DialogRequest& request) {
  // A stack QDialog: every widget below is made with it as parent, so all of them are deleted when
  // it goes out of scope, after their values are read.
  QDialog dialog;
  dialog.setWindowTitle(Text(request.title));
  dialog.setWindowModality(Qt::ApplicationModal);
  auto* layout = new QVBoxLayout(&dialog);
  for (const auto& [control, text] : request.texts) {
    auto* label = new QLabel(Text(text), &dialog);
    label->setObjectName(Text(control));
    label->setWordWrap(true);
    layout->addWidget(label);
  }
  // Made without a parent; addLayout on the next line takes it into the dialog's layout.
  auto* form = new QFormLayout;
  layout->addLayout(form);
  std::vector<std::pair<std::string, QLineEdit*>> edits;
  for (const auto& [name, value] : request.fields) {
    auto* edit = new QLineEdit(Text(value), &dialog);
    edit->setObjectName(Text(name));
    form->addRow(Text(name), edit);
    // Each edit is kept beside its field name so its text can be read after exec returns.
    edits.emplace_back(name, edit);
  }
  auto* row = new QHBoxLayout;
  layout->addLayout(row);
  row->addStretch();
  // Stays IDCANCEL unless a button's handler overwrites it; Escape and closing only reject the
  // dialog and leave it untouched.
  int32_t answer = IDCANCEL;  // Escape and closing reject the dialog
  for (const DialogButton& button : request.buttons) {
    auto* pushButton = new QPushButton(Text(button.label), &dialog);
    // Only a button whose id equals request.defaultButton is marked; with no match, no button is
    // the default.
    pushButton->setDefault(button.id == request.defaultButton);
    // Captures answer and dialog by reference, which stays valid because exec returns before
    // either leaves scope. The button is captured by value.
    QObject::connect(pushButton, &QPushButton::clicked, &dialog, [&answer, &dialog, button] {
      answer = button.id;
      dialog.accept();
    });
    row->addWidget(pushButton);
  }
  // A second stretch as wide as the first centres the row: the dialog's margins are equal.
  if (request.buttonRow == DialogButtonRow::kCentred) row->addStretch();
  dialog.exec();

  DialogResult result{answer, {}};
  // Fields are stored by name, so when two fields share a name the later edit's text replaces the
  // earlier one.
  for (const auto& [name, edit] : edits) result.fields[name] = edit->text().toStdString();
  return result;
}

}  // namespace

// Example: {IDYES, IDNO} answers IDNO; {IDABORT, IDRETRY, IDIGNORE} has neither preferred id and
// answers IDABORT; an empty list answers IDOK.
int32_t MessageBoxDismissButton(const std::vector<int32_t>& buttons) {
  for (int32_t preferred : {IDCANCEL, IDNO}) {
    if (std::find(buttons.begin(), buttons.end(), preferred) != buttons.end()) return preferred;
  }
  return buttons.empty() ? IDOK : buttons.front();
}

int32_t QtUiHost::ShowMessageBox(const MessageBoxRequest& box) {
  if (!HasWidgetsApplication()) return HeadlessUiHost().ShowMessageBox(box);
  // The lambda holds `box` by reference, relying on RunOnGuiThread to block until the box is
  // answered. The type's default button is the answer if the box is never shown.
  return RunOnGuiThread([&box] { return RunMessageBox(box); }, MessageBoxDefaultButton(box.type));
}

DialogResult QtUiHost::ShowDialog(const DialogRequest& request) {
  if (!HasWidgetsApplication()) return HeadlessUiHost().ShowDialog(request);
  return RunOnGuiThread([&request] { return RunDialog(request); }, DefaultDialogResult(request));
}

void InstallQtUiHost() { InstallUiHost(std::make_shared<QtUiHost>()); }

}  // namespace platform::qt
