// Constants of the main menu shared by the shell: the user-default key of
// the window-front mode, the titles of the playlist auto-add choices, and
// the window-front modes.
#pragma once

#include <QMap>
#include <QString>
#include <optional>
#include <vector>

struct mainMenuConstant {
  static constexpr const char* windowFrontKey = "windowFrontKey";
  // The help site the main menu's help item opens (its FAQ page).
  static constexpr const char* helpSiteAddress = "https://help.jivplayer.com";
  // The web search a typed search term goes to when the host drive client
  // is not installed: the percent-encoded words follow the query parameter.
  static constexpr const char* webSearchAddress = "https://search.jivplayer.com/?q=";
  // Identifier of each auto-add menu item to its title.
  static const QMap<QString, QString>& autoAddMenuTitles();
  // The auto-add choices in the menu's order: the identifier stored under
  // "isAutoAddFilesKey", the item's object name and its title's key.
  struct AutoAddChoice {
    const char* identifier;
    const char* name;
    const char* titleKey;
  };
  static const std::vector<AutoAddChoice>& autoAddChoices();
};

enum class WindowFrontType : int { never = 0, always = 1, playing = 2 };

// The mode of a raw value; none for any value but 0, 1 and 2.
std::optional<WindowFrontType> windowFrontTypeFromRaw(int raw);
