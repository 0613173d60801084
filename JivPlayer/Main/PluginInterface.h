/* The C interface between the player and its plug-ins.
 *
 * A plug-in is a folder "X.plugin" holding "X.so" and "manifest.json"
 * ({"CFBundleShortVersionString": "...", "CFBundleVersion": "..."}). Its
 * shared object exports JVPluginPrincipalClass(), which returns its table of
 * entry points; an entry left empty (NULL) is not called. The player hands
 * it the host's table of services with setHost before initBundle.
 *
 * Texts are UTF-8 and NUL-terminated; dictionaries and lists travel as JSON
 * text. A text the host returns stays valid until the next call of the same
 * service. Everything runs on the player's main thread. */
#ifndef JV_PLUGIN_INTERFACE_H
#define JV_PLUGIN_INTERFACE_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define JV_PLUGIN_ABI_VERSION 1

typedef struct JVPluginHost {
  uint32_t abiVersion;
  void* (*window)(void);
  int (*isPlay)(void);
  void* (*getFilmContainterView)(void);
  uint32_t (*getThemeTextColor)(void); /* 0xAARRGGBB */
  uint32_t (*getThemeViewColor)(void);
  int64_t (*getAppTheme)(void);
  int (*getIsVorl)(void);
  int (*isVorlPluginLoad)(void);
  int (*getIsBufferState)(void);
  void (*dataStatic)(const char* recordJson);
  void (*setVorlDataStatic)(const char* dictionaryJson, int flag);
  void (*close)(void);
  const char* (*getVideoExtension)(void); /* JSON list */
  const char* (*getAudioExtension)(void);
  const char* (*getPlaylistExtension)(void);
  void (*setWindowLevel)(void* window);
  int64_t (*getClientLaunchSource)(void);
  void (*loadBundle)(const char* namesJson);
  void (*showPlugin)(const char* name);
  /* The on-video tip text fields (QLabel*), in their order: writes at most
   * `capacity` of them into `labels` and returns how many there are. */
  int (*getTipsLabel)(void** labels, int capacity);
} JVPluginHost;

typedef struct JVPluginClass {
  uint32_t abiVersion;
  void (*setHost)(const JVPluginHost* host);
  void (*initBundle)(void);
  void (*changeTheme)(int64_t appTheme);
  void (*bufferProgress)(int64_t progress);
  void (*fileClose)(void);
  void (*searchKeyWord)(const char* first, const char* second);
  int (*isBufferViewHidden)(void);
  void (*sendDataStaticNotify)(int flag, const char* statisticsJson);
  void (*stopPreopen)(const char* statisticsJson);
  void (*downloadClient)(const char* objectJson);
  void (*requestFilm)(void);
  void (*dataCollection_filmShow)(void);
} JVPluginClass;

typedef const JVPluginClass* (*JVPluginPrincipalClassFunction)(void);
#define JV_PLUGIN_PRINCIPAL_CLASS_SYMBOL "JVPluginPrincipalClass"

#ifdef __cplusplus
}
#endif

#endif
