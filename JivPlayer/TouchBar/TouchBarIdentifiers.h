// The identifiers of the main window's Touch Bar items, the bar's own
// identifier, and which items it shows by default and which a user could
// place. The lists are data only: there is no customisation palette.
#pragma once

#include <QString>
#include <QStringList>

namespace touchbar {

inline const QString kBar = QStringLiteral("com.jivcloud.jivplayer.TouchBar");

// Items are found by comparing these strings exactly, so each must be unique, and the mixed
// prefixes and letter case are part of the identifier.
inline const QString kPlayButton = QStringLiteral("com.jivcloud.jivplayer.PlayButton");
inline const QString kProgressButton = QStringLiteral("com.jivcloud.jivplayer.ProgressButton");
inline const QString kSettingButton = QStringLiteral("com.jivcloud.jivplayer.SettingButton");
inline const QString kFullScreenButton = QStringLiteral("com.jivcloud.jivplayer.fullScreenButton");
inline const QString kLastVideoButton = QStringLiteral("touchbar.LastVideoButton");
inline const QString kNextVideoButton = QStringLiteral("touchbar.NextVideoButton");
inline const QString kSkipBack5SecondButton = QStringLiteral("touchbar.SkipBack5SecondButton");
inline const QString kSkipAhead5SecondButton = QStringLiteral("touchbar.SkipAhead5SecondButton");
inline const QString kSkipBack15SecondButton = QStringLiteral("touchbar.SkipBack15SecondButton");
inline const QString kSkipAhead15SecondButton = QStringLiteral("touchbar.SkipAhead15SecondButton");
// The manager makes both time items as labels and writes their text by these two identifiers.
inline const QString kCurrentTimeButton = QStringLiteral("touchbar.CurrentTimeButton");
inline const QString kRemainingTimeButton = QStringLiteral("touchbar.RemainingTimeButton");
// Absent from both lists below because the bar adds it at the end of the shown items by itself.
inline const QString kVolumeButton = QStringLiteral("com.jivcloud.jivplayer.VolumeButton");
// Also in neither list, so a new bar does not hold it; the same goes for the open-file button.
inline const QString kEscButton = QStringLiteral("com.jivcloud.jivplayer.EscButton");
inline const QString kOpenFileButton = QStringLiteral("com.jivcloud.jivplayer.OpenFileButton");
inline const QString kVolumeSlider =
    QStringLiteral("com.jivcloud.jivplayer.volumeSlider.VolumeSlider");
inline const QString kProgressSlider = QStringLiteral("com.jivcloud.jivplayer.ProgressSlider");
// A spacer and not a control: the manager makes no item for it and returns null.
inline const QString kFixedSpaceLarge = QStringLiteral("NSTouchBarItemIdentifierFixedSpaceLarge");

// The order is the order on the bar. A new bar copies this list as its starting set of items.
inline QStringList defaultItemIdentifiers() {
  return {kPlayButton, kProgressButton, kSettingButton, kFullScreenButton};
}

// Begins with the four default items in the same order; an item added to the defaults belongs here
// as well.
inline QStringList customizationAllowedItemIdentifiers() {
  return {kPlayButton,
          kProgressButton,
          kSettingButton,
          kFullScreenButton,
          kLastVideoButton,
          kNextVideoButton,
          kSkipBack5SecondButton,
          kSkipAhead5SecondButton,
          kSkipBack15SecondButton,
          kSkipAhead15SecondButton,
          kCurrentTimeButton,
          kRemainingTimeButton,
          kFixedSpaceLarge};
}

// The system's template images the items name; the strip maps them to
// icons of the desktop's theme with bundled fallbacks.
inline const QString kImageFolder = QStringLiteral("NSImageNameTouchBarFolderTemplate");
// Names the action that a press will carry out: the play image stands on the button while nothing
// plays, the pause image during playback.
inline const QString kImagePlay = QStringLiteral("NSImageNameTouchBarPlayTemplate");
inline const QString kImagePause = QStringLiteral("NSImageNameTouchBarPauseTemplate");
// Chosen in the same way: the enter image in a window, the exit image in full screen.
inline const QString kImageEnterFullScreen =
    QStringLiteral("NSImageNameTouchBarEnterFullScreenTemplate");
inline const QString kImageExitFullScreen =
    QStringLiteral("NSImageNameTouchBarExitFullScreenTemplate");
// Used for the previous and next file buttons; the 5 and 15 second skips take numbered theme
// images instead.
inline const QString kImageSkipBack = QStringLiteral("NSImageNameTouchBarSkipBackTemplate");
inline const QString kImageSkipAhead = QStringLiteral("NSImageNameTouchBarSkipAheadTemplate");
// The volume popover shows this image while it is collapsed.
inline const QString kImageVolumeMedium =
    QStringLiteral("NSImageNameTouchBarAudioOutputVolumeMediumTemplate");
inline const QString kImageVolumeMute =
    QStringLiteral("NSImageNameTouchBarAudioOutputMuteTemplate");
// Theme images by number ("theme:88").
inline QString themeImage(int id) { return QStringLiteral("theme:%1").arg(id); }

}  // namespace touchbar
