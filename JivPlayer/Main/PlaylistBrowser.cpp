/*
 * Takes the last component of a path as its title and filters paths by that title, so folder names
 * do not count.
 */
#include "Main/PlaylistBrowser.h"

namespace main_menu {

QString playlistBrowserTitle(const QString& path) {
  QString p = path;
  while (p.size() > 1 && p.endsWith(QLatin1Char('/'))) p.chop(1);
  const qsizetype slash = p.lastIndexOf(QLatin1Char('/'));
  // "/media/a//" gives "a"; "/" stays "/", as the loop stops at one character.
  return slash < 0 || p.size() == 1 ? p : p.mid(slash + 1);
}

QStringList playlistBrowserList(const QStringList& paths, const QString& searchText) {
  const QString search = searchText.trimmed();
  if (search.isEmpty()) return paths;
  QStringList out;
  for (const QString& path : paths) {
    if (playlistBrowserTitle(path).contains(search, Qt::CaseSensitive)) out << path;
  }
  return out;
}

}  // namespace main_menu
