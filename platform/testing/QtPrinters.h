// GoogleTest printers for Qt's text types, so that failed expectations show
// the texts themselves rather than their bytes.
#pragma once

#include <QString>
#include <QStringList>
#include <ostream>

QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
inline void PrintTo(const QStringList& l, std::ostream* os) {
  *os << '[' << l.join(" | ").toStdString() << ']';
}
QT_END_NAMESPACE
