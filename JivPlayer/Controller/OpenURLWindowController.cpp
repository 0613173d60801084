/*
 * Builds the address window and runs it as a sheet whose end is reported through a stored
 * callback. beginSheet keeps the callback and shows the window; the buttons, Escape and the close
 * button all arrive at clickOk or clickCancel, which call endSheet first and hide the window
 * after. endSheet passes the code on only while there is a main window. The shared window is held
 * in a static that is emptied when the application shuts down.
 */
#include "Controller/OpenURLWindowController.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>
#include <memory>

#include "JVBasicService/LocalizableManager.h"
#include "Main/MainController.h"
#include "platform/SharedInstance.h"
#include "platform/SystemLog.h"

namespace {

QString L(const char* key) { return LocalizableManager::string(QString::fromLatin1(key)); }

void systemLog(const char* line) {
  jv::SystemLog::shared()->write(QString::fromLatin1(jv::SystemLog::kIdent),
                                 QStringLiteral("default"), jv::SystemLog::Type::Default,
                                 QString::fromLatin1(line));
}

jv::SharedInstance<OpenURLWindowController>& instance() {
  // A static is destroyed after main has returned, too late for a widget, so the maker also
  // registers a routine that Qt runs while the application object is going down.
  static jv::SharedInstance<OpenURLWindowController> shared([] {
    // A window must go while the application still stands.
    qAddPostRoutine(&OpenURLWindowController::resetShared);
    return std::make_unique<OpenURLWindowController>();
  });
  return shared;
}

bool hasMainWindow() { return mainController() && mainController()->window(); }

}  // namespace

OpenURLWindowController& OpenURLWindowController::shard() { return instance().get(); }

void OpenURLWindowController::resetShared() { instance().reset(); }

OpenURLWindowController::OpenURLWindowController(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("openURLWindow"));
  setWindowTitle(L("open_url_window_title"));
  auto* layout = new QVBoxLayout(this);
  urlTextField = new QLineEdit(this);
  urlTextField->setObjectName(QStringLiteral("urlTextField"));
  urlTextField->setPlaceholderText(L("main_input_placeholder_msg"));
  urlTextField->setMinimumWidth(360);
  layout->addWidget(urlTextField);
  auto* buttons = new QHBoxLayout;
  cancelButton = new QPushButton(L("open_url_window_cancel"), this);
  cancelButton->setObjectName(QStringLiteral("openURLCancel"));
  // Buttons in a QDialog are auto-default unless told otherwise, and a focused one takes Return
  // for itself. With this off, Return means OK even when Cancel has the focus.
  cancelButton->setAutoDefault(false);
  okButton = new QPushButton(L("open_url_window_ok"), this);
  okButton->setObjectName(QStringLiteral("openURLOk"));
  okButton->setDefault(true);
  buttons->addStretch();
  buttons->addWidget(cancelButton);
  buttons->addWidget(okButton);
  layout->addLayout(buttons);
  connect(okButton, &QPushButton::clicked, this, [this] { clickOk(); });
  connect(cancelButton, &QPushButton::clicked, this, [this] { clickCancel(); });
  // The field's delegate only notes what happens.
  connect(urlTextField, &QLineEdit::textEdited, this, [this] {
    // textEdited fires for the user's edits but not for setText, so setUrlString logs nothing.
    if (!editing_) systemLog("BeginEditing");
    editing_ = true;
    systemLog("DidChange");
  });
  connect(urlTextField, &QLineEdit::editingFinished, this, [this] {
    // editingFinished comes on Return and again when the focus leaves; the flag lets one run of
    // typing log a single end.
    if (!editing_) return;
    editing_ = false;
    systemLog("DidEndEditing");
  });
}

QString OpenURLWindowController::urlString() const { return urlTextField->text().trimmed(); }

void OpenURLWindowController::setUrlString(const QString& text) { urlTextField->setText(text); }

void OpenURLWindowController::beginSheet(QWidget* window, std::function<void(int)> ended) {
  ended_ = std::move(ended);
  // Passing the flags keeps the dialog a window of its own; setParent with the parent alone would
  // turn it into a child drawn inside `window`. Reparenting also hides it, so show() has to come
  // later.
  if (window && parentWidget() != window) setParent(window, windowFlags() | Qt::Sheet);
  // Modality set on a visible window has no effect until it is shown again, hence the place before
  // show().
  setWindowModality(Qt::WindowModal);
  show();
  raise();
  activateWindow();
}

void OpenURLWindowController::endSheet(int code) {
  // Here the callback stays stored, uncalled, until the next beginSheet replaces it.
  if (!hasMainWindow()) return;
  // The callback is taken out before it is called, so a second end finds nothing to call. A
  // moved-from std::function has no specified content, which is why it is also set to null.
  auto ended = std::move(ended_);
  ended_ = nullptr;
  setResult(code);
  if (ended) ended(code);
}

void OpenURLWindowController::clickOk() {
  if (urlString().isEmpty()) return;  // the window stays open
  endSheet(0);
  hide();
}

void OpenURLWindowController::clickCancel() {
  endSheet(-1);
  hide();
}

// QDialog sends both Escape and a close here. The window must be hidden on return, since QDialog
// ignores a close event when it is still visible after reject().
void OpenURLWindowController::reject() { clickCancel(); }
