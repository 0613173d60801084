// The application's style, with the standard icons the main window asks for
// as it is built read as the PNG files they are. Qt's own style adds those
// files to the icons with their format left to detect, and detecting a
// format loads every image plug-in there is (and the libraries below them)
// to ask each whether it reads the file: every tool bar asks for its
// extension arrow as it is made, every line edit with a clear button for
// that button's icon. The icons are the same files at the same sizes.
#pragma once

#include <QProxyStyle>
#include <QStringList>

class StandardIconStyle : public QProxyStyle {
 public:
  using QProxyStyle::QProxyStyle;

  QIcon standardIcon(StandardPixmap which, const QStyleOption* option = nullptr,
                     const QWidget* widget = nullptr) const override;

  // The files of a standard icon read here, smallest first; none for the
  // icons left to the base style.
  static QStringList files(StandardPixmap which, bool rightToLeft);
};
