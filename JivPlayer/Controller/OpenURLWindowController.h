// The address box: one line where the user types or pastes an address or a
// search term. Return hands the text on, trimmed of blanks and line breaks
// at both ends, and clears the box; a blank line is ignored. While the box
// has focus every key is text (the window's key table stays out of it).
#pragma once

#include <QLineEdit>
#include <QWidget>
#include <functional>

class OpenURLWindowController : public QWidget {
 public:
  explicit OpenURLWindowController(QWidget* parent = nullptr);

  // Gets the trimmed text, needPlay (true) and quiet (false).
  std::function<void(const QString& text, bool needPlay, bool quiet)> parseURL;
  QLineEdit* urlTextField;

  // What Return does with the box's text.
  void submit();
};
