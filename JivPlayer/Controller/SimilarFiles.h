// Which files join the playlist when one media file is opened on its own:
// by the user's choice under "isAutoAddFilesKey" ("addSimilarFileIdentifier":
// files with similar names beside it, "addCurrentFolderFileIdentifier": the
// media of its folder, "addSubFolderFilesIdentifier": the media of its folder
// and below; anything else: none).
#pragma once

#include <QString>
#include <QStringList>
#include <optional>

namespace similar_files {

enum class Search { similarNames, currentFolder, subFolders };

// The search for `path`, none when nothing is to be added. The extension is
// compared as it is written (a file named X.MKV is not searched for).
std::optional<Search> searchFor(const QString& path, const QString& autoAddChoice);
// The user's choice as stored.
QString autoAddChoice();
// Runs the search (file system; off the GUI thread) and sorts its answer.
QStringList run(Search search, const QString& path);

}  // namespace similar_files
