// The themed image table: an image key of the player and a control state
// give the name of an image of the dark or the light theme.
//
// The rows are written for the dark theme; the light theme uses the same
// names with "dark" replaced by "light", except for three cells (row 24 in
// state normal and row 71 in state press keep their dark image, row 80 in
// state normal uses "icon_vip_normal_white"). A name without "dark" is the
// same in both themes. Misspelt names ("nomal", "noraml", "lastpaly",
// "disble") are the names of the images as the application ships them.
#pragma once

#include <QString>
#include <optional>

#include "JVTheme/AppTheme.h"
#include "JVTheme/ThemeEnums.h"

// Keys of the image table (raw values 0 to 103), named after their images.
enum class EnumImage : int {
  playlistLeftArrow = 0,
  playlistRightArrow,
  playlistItemSelected,
  playlistVideoPlaceholder,
  playlistAudioPlaceholder,
  playlistVideoFailed,
  playlistTopBarBackground,
  playlistTopBarArrow,
  textLogo,
  pause,
  play = 10,
  volume,
  volumeMute,
  openFile,
  historySearchButton,
  historyDeleteButton,
  historyExpandLeft,
  historyExpandRight,
  rudoraClose,
  rudoraDefault,
  rudoraAdd = 20,
  rudoraSub,
  rudoraInput,
  rudoraStar,
  currentPlay,
  unused25,
  filters,
  front,
  frontAlways,
  windowSize,
  windowSizeLong = 30,
  windowSizeWidth,
  filterLeftArrow,
  filterRightArrow,
  flashOn,
  printScreenAgain,
  printScreenDone,
  printScreenStart,
  gifShare,
  gifClose,
  unused40 = 40,
  enterMini,
  setting,
  gifArrowUp,
  gifArrowDown,
  popupArrow,
  addSubtitle,
  speedIndicator,
  rotateLeft,
  rotateRight,
  subtitleSelect = 50,
  subtitleSelectAlternate,
  subtitlesStar,
  scaleDefault,
  scale43,
  scale169,
  scale219,
  miniClose,
  miniExit,
  miniPlay,
  miniPause = 60,
  miniArrowLine,
  miniArrowRight,
  miniArrowLeft,
  panoramaGuide,
  resetAllButton,
  sliderReset,
  lastPlay,
  openLocal,
  forward,
  backward = 70,
  castList,
  historySearch,
  historyListButton,
  historyThumbButton,
  panoramaNormal,
  panorama2D,
  panoramaLRHalf3D,
  panoramaLRFull3D,
  panoramaUDFull3D,
  vip = 80,
  mediaInfoFile,
  mediaInfoSelect,
  mediaInfoSubtitle,
  mediaInfoTrack,
  playlistOpenIcon,
  touchBarForward5,
  touchBarForward15,
  touchBarBackward5,
  touchBarBackward15,
  singlePlay = 90,
  singleRepeatPlay,
  listRepeat,
  orderPlay,
  titleBarArrowBottom,
  vorlIcon,
  settingCheckmark,
  subtitleTop,
  subtitleBottom,
  subtitleSmallFont,
  subtitleBigFont = 100,
  playerErrorIcon,
  playerErrorClose,
  audioContainerBackground,
};
std::optional<EnumImage> enumImageFromRawValue(int rawValue);

class ThemeImageTable {
 public:
  static constexpr int rowCount = 104;

  // The image name for the key and state in `theme`; none where the table
  // has no image, and for a key or state outside the enumerations' ranges.
  static std::optional<QString> imageName(EnumImage image, EnumShowState state, AppTheme theme);
};
