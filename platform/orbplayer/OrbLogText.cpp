/*
 * Rewrites links with one static pattern: scheme and host-with-path are captured and put back,
 * while userinfo, query and fragment match uncaptured and vanish.
 */
#include "platform/orbplayer/OrbLogText.h"

#include <QRegularExpression>

QString orbRedactLinks(const QString& text) {
  // scheme://[userinfo@]rest-up-to-query then ?query / #fragment
  static const QRegularExpression link(QStringLiteral(
      R"(([A-Za-z][A-Za-z0-9+.\-]*://)(?:[^/\s?#@"'<>]*@)?([^\s?#"'<>]*)(?:[?#][^\s"'<>]*)?)"));
  QString out = text;
  out.replace(link, QStringLiteral("\\1\\2"));
  return out;
}
