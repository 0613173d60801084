// The playlist browser of the playback menu: a search field over a list of
// full paths. The search lists, in their order, the paths whose file name
// contains the trimmed search text (case-sensitive); an empty or blank
// search lists them all.
#pragma once

#include <QString>
#include <QStringList>

namespace main_menu {

QStringList playlistBrowserList(const QStringList& paths, const QString& searchText);
// The file name a listed path shows as its title (the full path is its tip).
QString playlistBrowserTitle(const QString& path);

}  // namespace main_menu
