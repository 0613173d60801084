/*
 * Serves the auto-add choices and checks raw window-front modes. Both tables are function-local
 * statics, built on the first call and returned by reference, so callers can hold the reference
 * without copying. The same four identifiers appear in both tables and have to stay in step.
 */
#include "Main/MainMenuConstant.h"

const QMap<QString, QString>& mainMenuConstant::autoAddMenuTitles() {
  static const QMap<QString, QString> titles{
      {QStringLiteral("addSimilarFileIdentifier"), QStringLiteral("自动添加相似文件")},
      {QStringLiteral("onlyAddSelectFileIdentifier"), QStringLiteral("仅添加所选文件")},
      {QStringLiteral("addCurrentFolderFileIdentifier"),
       QStringLiteral("自动添加同文件夹下所有文件")},
      {QStringLiteral("addSubFolderFilesIdentifier"),
       QStringLiteral("自动添加同文件夹及子文件夹下所有文件")},
  };
  return titles;
}

const std::vector<mainMenuConstant::AutoAddChoice>& mainMenuConstant::autoAddChoices() {
  static const std::vector<AutoAddChoice> choices = {
      {"addSimilarFileIdentifier", "autoAddSimilarItem", "menu_item_title_auto_add_similar"},
      {"onlyAddSelectFileIdentifier", "autoAddSelectedItem", "menu_item_title_auto_add_selected"},
      {"addCurrentFolderFileIdentifier", "autoAddFolderItem", "menu_item_title_auto_add_folder"},
      {"addSubFolderFilesIdentifier", "autoAddSubfoldersItem",
       "menu_item_title_auto_add_subfolders"},
  };
  return choices;
}

std::optional<WindowFrontType> windowFrontTypeFromRaw(int raw) {
  // The range is checked before the cast: 2 gives playing, while -1 and 3 give none.
  if (raw < 0 || raw > 2) return std::nullopt;
  return static_cast<WindowFrontType>(raw);
}
