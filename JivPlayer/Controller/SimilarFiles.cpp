/*
 * Decides which files should join one opened media file and finds them. The stored text from
 * autoAddChoice goes through searchFor, which yields a Search or nothing, and run carries that
 * out. Video and audio extensions count alike for both the opened file and the files found.
 */
#include "Controller/SimilarFiles.h"

#include <QFileInfo>

#include "JVPublic/Common.h"
#include "platform/DefaultsStore.h"

namespace similar_files {

namespace {
QStringList mediaExtensions() {
  return Common::supportVideoExtension() + Common::supportAudioExtension();
}
}  // namespace

std::optional<Search> searchFor(const QString& path, const QString& choice) {
  // suffix() is the part after the last dot, so "a.b.mkv" is tested as "mkv".
  if (!mediaExtensions().contains(QFileInfo(path).suffix())) return std::nullopt;
  if (choice == QLatin1String("addSimilarFileIdentifier")) return Search::similarNames;
  if (choice == QLatin1String("addCurrentFolderFileIdentifier")) return Search::currentFolder;
  if (choice == QLatin1String("addSubFolderFilesIdentifier")) return Search::subFolders;
  return std::nullopt;
}

QString autoAddChoice() {
  return jv::DefaultsStore::standard().value(QStringLiteral("isAutoAddFilesKey")).toString();
}

QStringList run(Search search, const QString& path) {
  const Common& common = Common::shared();
  QStringList found;
  switch (search) {
    case Search::similarNames:
      found = common.searchSimilarFiles(path, mediaExtensions());
      break;
    case Search::currentFolder:
      found = common.searchFilesInCurrentFolder(path, mediaExtensions());
      break;
    case Search::subFolders:
      found = common.searchFilesInRecursiveFolder(path, mediaExtensions());
      break;
  }
  return Common::sortForArray(found);
}

}  // namespace similar_files
