// What the main menu's picture items decide, apart from the widgets: the
// panorama list's tick and whether a click acts, the style-filter list's
// option, tick, click and the filter a newly opened file gets, and the
// aspect-ratio and rotation tables. MainMenuController applies the answers.
#pragma once

#include <QJsonValue>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

namespace main_menu {

// ---- Panorama -------------------------------------------------------------------

// One panorama item: the mode's raw value (the engine's show-mode number)
// and the key of its title.
struct PanoramaItem {
  int raw;
  const char* name;  // the item's object name
  const char* titleKey;
};
// normal 0, 2D 4, half side by side 3, full side by side 5, top and bottom
// 6, in the order the panorama picker shows them.
const std::vector<PanoramaItem>& panoramaItems();
// The index of the item to tick for the stored mode; none when the stored
// value is no mode's (every item stays off).
std::optional<std::size_t> panoramaTick(qint64 stored);
// A click on the item of `clickedRaw` switches the mode unless that mode is
// the stored one already.
bool panoramaClickActs(int clickedRaw, qint64 stored);

// ---- Style filters ---------------------------------------------------------------

// An entry of the filter list: its name (what is stored and compared), its
// resource (the model's path) and the title the menu shows (the name when
// empty).
struct FilterEntry {
  QString name;
  QString color;
  QString title;
};

// The name of the unfiltered picture.
QString originalFilterName();

// "filterOptionsKey": absent is YES and is stored; a value that is not a
// boolean reads as YES.
struct FilterOption {
  bool on = true;
  bool storeYes = false;
};
FilterOption filterOption(const QJsonValue& stored);

// The tick of the filter list when the menu opens. With the option on the
// stored name (when not empty) is ticked and becomes the current filter's
// name; else the current filter's name is ticked (and, with the option off,
// stored).
struct FilterTick {
  QString name;
  std::optional<QString> storeName;    // write under "currentFilterNameKey"
  std::optional<QString> currentName;  // the current filter's new name
};
FilterTick filterTick(bool optionOn, const std::optional<QString>& storedName,
                      const QString& currentName);

// The filter a model is made from: its index in the menu, name and path.
struct FilterChoice {
  int id = 0;
  QString name;
  QString path;
  bool operator==(const FilterChoice&) const = default;
};
// A click on the item `clickedName` at `index`: nothing when it is the
// current filter, or unless exactly one entry has that name.
std::optional<FilterChoice> filterForClick(const QString& clickedName, int index,
                                           const QString& currentName,
                                           const std::vector<FilterEntry>& list);
// The filter a newly opened file gets: none with the option off, without a
// stored name, unless exactly one entry has the name, for the unfiltered
// picture and for an entry without a resource. `menuNames` are the names of
// the filter submenu's items: the model's id is the index of the first with
// the name, 0 when none has it.
std::optional<FilterChoice> filterAtOpen(bool optionOn, const std::optional<QString>& storedName,
                                         const std::vector<FilterEntry>& list,
                                         const QStringList& menuNames);

// ---- Aspect ratio and rotation -------------------------------------------------

// The nine aspect-ratio items' title keys, tags 0-8; a separator goes
// before the items with tags 1 and 3.
const std::vector<const char*>& aspectRatioTitleKeys();
bool separatorBeforeRatio(int tag);

// The rotation and flip items: the settings' kind (0 turn left, 1 turn
// right, 2 flip horizontally, 3 flip vertically), object name and title key.
struct RotationItem {
  int kind;
  const char* name;
  const char* titleKey;
};
const std::vector<RotationItem>& rotationItems();

}  // namespace main_menu
