/*
 * Orders dotted version texts part by part and uses that order to pick a plug-in copy. The first
 * differing part decides.
 */
#include "Main/PluginVersion.h"

#include <QStringList>

namespace PluginVersion {

// An empty part, as in "1..2", is not a number and so compares as text.
static bool allDigits(const QString& s) {
  if (s.isEmpty()) return false;
  for (QChar c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

int compare(const QString& a, const QString& b) {
  const QStringList pa = a.split(QLatin1Char('.'));
  const QStringList pb = b.split(QLatin1Char('.'));
  for (qsizetype i = 0; i < std::min(pa.size(), pb.size()); ++i) {
    int c = 0;
    if (allDigits(pa[i]) && allDigits(pb[i])) {
      // Compare digit strings as numbers of any length: strip zeros, then
      // the longer one is the larger, then text order.
      QString x = pa[i], y = pb[i];
      while (x.size() > 1 && x.startsWith('0')) x.remove(0, 1);
      while (y.size() > 1 && y.startsWith('0')) y.remove(0, 1);
      // "010" against "9" becomes "10" against "9": two digits beat one, with no integer to
      // overflow.
      c = x.size() != y.size() ? (x.size() < y.size() ? -1 : 1) : QString::compare(x, y);
    } else {
      c = QString::compare(pa[i], pb[i], Qt::CaseInsensitive);
    }
    if (c != 0) return c < 0 ? -1 : 1;
  }
  if (pa.size() == pb.size()) return 0;
  // All shared parts were equal here, so "1.2" is earlier than "1.2.0".
  return pa.size() < pb.size() ? -1 : 1;
}

Choice choose(const QString& builtInVersion, const QString& updateVersion, bool updateSigned) {
  // "1.0.0" just reaches five characters; "1.10" does not.
  const bool builtInUsable = builtInVersion.size() >= 5;
  const bool updateUsable = updateVersion.size() >= 5 && updateSigned;
  if (!builtInUsable && !updateUsable) return Choice::none;
  if (!builtInUsable) return Choice::update;
  if (!updateUsable) return Choice::builtIn;
  // Equal versions keep the built-in copy.
  return compare(builtInVersion, updateVersion) < 0 ? Choice::update : Choice::builtIn;
}

}  // namespace PluginVersion
