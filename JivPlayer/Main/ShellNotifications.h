// Names of the in-process notifications the application shell posts.
#pragma once

namespace ShellNotifications {
inline constexpr const char* initVideoFile = "JIVPLAYER_INIT_VIDEOFILE_NOTIFICATION";
inline constexpr const char* doubleClickLocalFile = "JIVPLAYER_DOUBLECLICK_LOCALFILE_NOTIFICATION";
inline constexpr const char* showWindow = "JIVPLAYER_SHOWWINDOW_NOTIFICATION";
inline constexpr const char* applicationExit = "JIVPLAYER_APPLICATION_EXIT_NOTIFICATION";
inline constexpr const char* setVideoNewUrl = "JIVPLAYER_IPC_SETVIDEONEWURL_NOTIFICATION";
}  // namespace ShellNotifications
