// The names of the player's in-process notifications. They are fixed texts:
// plug-in bundles live in the same process and may post or observe them too,
// including the names that no part of the player posts or observes.
#pragma once

namespace ShellNotifications {
// Open requests and the application's life cycle.
inline constexpr const char* setVideoNewUrl = "JIVPLAYER_IPC_SETVIDEONEWURL_NOTIFICATION";
// What a plug-in has in common with the player is the text, not the constant: a constant can be
// renamed here, but its text must stay. The constants are plain character pointers, so == between
// one of them and another pointer compares addresses, not texts.
inline constexpr const char* showWindow = "JIVPLAYER_SHOWWINDOW_NOTIFICATION";
inline constexpr const char* initVideoFile = "JIVPLAYER_INIT_VIDEOFILE_NOTIFICATION";
inline constexpr const char* applicationOpen = "JIVPLAYER_APPLICATION_OPEN_NOTIFICATION";
inline constexpr const char* applicationExit = "JIVPLAYER_APPLICATION_EXIT_NOTIFICATION";
// Observers register by name, so each text in this list must differ from the others; a duplicate
// would make two events one.
inline constexpr const char* doubleClickLocalFile = "JIVPLAYER_DOUBLECLICK_LOCALFILE_NOTIFICATION";
inline constexpr const char* openSkarvelDownload = "JIVPLAYER_OPENSKARVEL_DOWNLOAD_NOTIFICATION";
// Mouse and view events of the main window.
inline constexpr const char* customViewMouseDown = "JIVPLAYER_CUSTOMVIEW_MOUSEDOWN_NOTIFICATION";
inline constexpr const char* customViewDoubleClick =
    "JIVPLAYER_CUSTOMVIEW_DOUBLECLICK_NOTIFICATION";
inline constexpr const char* customViewDragZMFile = "JIVPLAYER_CUSTOMVIEW_DRAGZMFILE_NOTIFICATION";
inline constexpr const char* customViewDragVideoFile =
    "JIVPLAYER_CUSTOMVIEW_DRAGVIDEOFILE_NOTIFICATION";
inline constexpr const char* customViewDragM3u8File =
    "JIVPLAYER_CUSTOMVIEW_DRAGM3U8FILE_NOTIFICATION";
// No underscore splits the middle words here, unlike the custom view names above.
inline constexpr const char* historyViewMouseExit = "JIVPLAYER_HISTORYVIEWMOUSEEXIT_NOTIFICATION";
inline constexpr const char* miniWindowClose = "JIVPLAYER_MINIWINDOW_CLOSE_NOTIFICATION";
// The four button texts say QJZMBUTTON where the constants say zmButton, so a search for one form
// misses the other.
inline constexpr const char* zmButtonMouseDown = "JIVPLAYER_QJZMBUTTON_MOUSEDOWN_NOTIFICATION";
inline constexpr const char* zmButtonMouseUp = "JIVPLAYER_QJZMBUTTON_MOUSEUP_NOTIFICATION";
inline constexpr const char* zmButtonMouseEnter = "JIVPLAYER_QJZMBUTTON_MOUSEENTER_NOTIFICATION";
inline constexpr const char* zmButtonMouseExit = "JIVPLAYER_QJZMBUTTON_MOUSEEXIT_NOTIFICATION";
// Progress bar.
inline constexpr const char* progressBarChanged = "JIVPLAYER_PROGRESSBAR_CHANGED_NOTIFICATION";
// Changed, mouse-up and touch-end are separate names: observing one of them does not bring the
// others.
inline constexpr const char* progressBarMouseUp = "JIVPLAYER_PROGRESSBAR_MOUSEUP_NOTIFICATION";
inline constexpr const char* progressBarMouseMove = "JIVPLAYER_PROGRESSBAR_MOUSEMOVE_NOTIFICATION";
inline constexpr const char* progressBarMouseExit = "JIVPLAYER_PROGRESSBAR_MOUSEEXIT_NOTIFICATION";
inline constexpr const char* progressBarTouchBegin =
    "JIVPLAYER_PROGRESSBAR_TOUCHBEGIN_NOTIFICATION";
inline constexpr const char* progressBarTouchEnd = "JIVPLAYER_PROGRESSBAR_TOUCHEND_NOTIFICATION";
// Playback events.
inline constexpr const char* playStart = "JIVPLAYER_PLAY_START";
// The two playback texts have no _NOTIFICATION ending, so a text cannot be built from its constant
// by a fixed pattern.
inline constexpr const char* playComplete = "JIVPLAYER_PLAY_COMPLETE";
// Other names of the player.
inline constexpr const char* miniWindowEnter = "MINIWINDOW_ENTER_NOTIFICATION";
// These texts lack the JIVPLAYER_ prefix; code that picks out the player's notifications by that
// prefix would pass them over.
inline constexpr const char* miniWindowExit = "MINIWINDOW_EXIT_NOTIFICATION";
inline constexpr const char* windowAspectRatioChange = "WINDOW_ASPECTRATIO_CHANGE_NOTIFICATION";
// From here some texts are in mixed case and end in Notify. The case belongs to the text and must
// be kept.
inline constexpr const char* filterItemMouseDown = "FilterViewItemMouseDownNotify";
inline constexpr const char* filterItemMouseEnter = "FilterViewItemMouseEnterNotify";
inline constexpr const char* filterItemMouseExit = "FilterViewItemMouseExitNotify";
inline constexpr const char* filterItemMouseScroll = "FilterViewItemMouseScrollNotify";
inline constexpr const char* panoramaItemMouseDown = "PANORAMA_ITEMVIEW_MOUSEDOWN_NOTIFICATION";
inline constexpr const char* panoramaItemMouseEnter = "PANORAMA_ITEMVIEW_MOUSEENTER_NOTIFICATION";
inline constexpr const char* panoramaItemMouseExit = "PANORAMA_ITEMVIEW_MOUSEEXIT_NOTIFICATION";
inline constexpr const char* popItemMouseDown = "POPITEMMOUSEDOWNNOTIFY";
// The spelling "BackGroud" is part of the fixed text; another spelling would be another name.
inline constexpr const char* settingBackgroundClick = "SettingBackGroudViewClickNotify";
// GIF is in capitals in the text, though not in the constant.
inline constexpr const char* createGifFinish = "createGIFFinishNotify";
inline constexpr const char* displayLinkOutput = "CVDisplayLinkOutputCallbackNotify";
// The play-while-downloading plug-in's preload notice: a distributed
// notification, not part of this bus.
inline constexpr const char* vorlPreloadData = "VORLPRELOADDATANOTIFY";
// Written in reverse-domain form, unlike the notification names above.
inline constexpr const char* vorlObserverObject = "com.jivcloud.jivplayer.VorlObserverObject";
}  // namespace ShellNotifications
