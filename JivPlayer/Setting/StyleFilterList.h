// The colour looks offered in the style-filter panel and the main menu, read
// from "FilterImage.plist" among the player's resources, and the name of the
// look the user picked last, kept across launches in the user default
// "currentFilterNameKey".
//
// The list is an XML property-list array, one dictionary per look in
// display order:
//   "name"   the look's identity (marking, remembering); required
//   "title"  the language key of the name shown (the name itself when
//            absent)
//   "image"  the thumbnail's file name under the resources' "filters" folder
//   "color"  the lookup image's path under the resources, beginning with
//            "/", or "" for the look without a colour filter; required
// Each lookup image is a 512 x 512 Hald colour table (level 8) the build
// makes with ffmpeg.
//
// Main thread only.
#pragma once

#include <QString>
#include <QVector>
#include <optional>

struct StyleFilterEntry {
  QString name;
  QString titleKey;
  QString image;  // the thumbnail's full path; empty when there is none
  QString color;  // the lookup image's full path; empty for none
};

namespace style_filter {

inline constexpr const char* kCurrentFilterNameKey = "currentFilterNameKey";

// The folder the player's resources are installed in (beside the program).
QString resourcesPath();
// The looks of `<resources>/FilterImage.plist`: "color", when not empty,
// becomes `resources` followed by it; a missing thumbnail is left out. A
// missing or unreadable list reads as empty; an element that is not a
// dictionary, or lacks a "name" or "color" text, is skipped.
QVector<StyleFilterEntry> loadFilterList(const QString& resources = resourcesPath());
// The remembered name, when it is a text.
std::optional<QString> currentFilterName();
// Stores `name` and writes the user defaults at once.
void rememberFilterName(const QString& name);

}  // namespace style_filter
