// The open-URL window: one field in which the user types an address, with
// OK and Cancel. It works as a sheet on the main window: begun there, OK
// (with a field that is not blank) ends it with 0 and Cancel with -1, and
// whoever began it reads the typed address from urlString(). Without a main
// window both buttons only close it. The window opens nothing and checks
// nothing but blankness. Escape and the close button cancel; keys typed
// into the field edit its text.
//
// Main thread only.
#pragma once

#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <functional>

class OpenURLWindowController : public QDialog {
 public:
  // Made on first use, kept for the life of the process.
  static OpenURLWindowController& shard();
  // Tests: drops the shared instance.
  static void resetShared();

  explicit OpenURLWindowController(QWidget* parent = nullptr);

  QLineEdit* urlTextField;
  QPushButton* okButton;
  QPushButton* cancelButton;

  // The field's text trimmed of white space and line ends at both ends.
  QString urlString() const;
  // Sets the field's text unchanged.
  void setUrlString(const QString& text);

  // Shows the window as a sheet (window-modal) on `window`; `ended` gets
  // the return code when the sheet ends.
  void beginSheet(QWidget* window, std::function<void(int returnCode)> ended);
  void clickOk();
  void clickCancel();

  void reject() override;

 private:
  // Ends the sheet with `code` when one runs on the main window.
  void endSheet(int code);
  std::function<void(int)> ended_;
  bool editing_ = false;
};
