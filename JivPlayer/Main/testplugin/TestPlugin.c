/* A plug-in for the bundle manager's tests. Every call is appended as one
 * line "<version> <call> [arguments]" to the file named by
 * JV_TEST_PLUGIN_LOG. Built twice: version 1 has no stopPreopen entry. */
#include <stdio.h>
#include <stdlib.h>

#include "Main/PluginInterface.h"

static const JVPluginHost* gHost;

/* Opens, appends and closes on each call, so a line is in the file once the call returns. Without
   the variable, or if the file cannot be opened, the call is silently not recorded. */
static void note(const char* call, const char* detail) {
  const char* path = getenv("JV_TEST_PLUGIN_LOG");
  if (!path) return;
  FILE* f = fopen(path, "a");
  if (!f) return;
  /* A null detail adds no trailing space, so the line ends right after the call's name. */
  fprintf(f, "%s %s%s%s\n", TEST_PLUGIN_VERSION, call, detail ? " " : "", detail ? detail : "");
  fclose(f);
}

static void setHost(const JVPluginHost* host) {
  gHost = host;
  /* A null host is logged as abi-bad too. */
  note("setHost", host && host->abiVersion == JV_PLUGIN_ABI_VERSION ? "abi-ok" : "abi-bad");
}
static void initBundle(void) { note("initBundle", NULL); }
static void changeTheme(int64_t theme) {
  char text[32];
  /* The longest 64-bit value takes 20 characters with its sign, so 32 bytes are enough. */
  snprintf(text, sizeof text, "%lld", (long long)theme);
  note("changeTheme", text);
}
static void bufferProgress(int64_t progress) {
  char text[32];
  snprintf(text, sizeof text, "%lld", (long long)progress);
  note("bufferProgress", text);
}
static void fileClose(void) { note("fileClose", NULL); }
/* Only the variable's presence counts, not its value. */
static int isBufferViewHidden(void) { return getenv("JV_TEST_PLUGIN_BUFFER_SHOWN") ? 0 : 1; }
/* Any nonzero flag is logged as 1. */
static void sendDataStaticNotify(int flag, const char* json) { note(flag ? "sendDataStaticNotify 1" : "sendDataStaticNotify 0", json); }
#ifdef TEST_PLUGIN_HAS_STOP_PREOPEN
static void stopPreopen(const char* json) { note("stopPreopen", json); }
#endif

/* Filled by position, so the order must match JVPluginClass; an entry that is not offered needs
   NULL to keep the later ones in place. */
static const JVPluginClass gClass = {
    JV_PLUGIN_ABI_VERSION,
    setHost,
    initBundle,
    changeTheme,
    bufferProgress,
    fileClose,
    NULL, /* searchKeyWord */
    isBufferViewHidden,
    sendDataStaticNotify,
#ifdef TEST_PLUGIN_HAS_STOP_PREOPEN
    stopPreopen,
#else
    NULL,
#endif
    NULL,
    NULL,
    NULL,
};

/* Stays exported even when the library is built with hidden symbols. The table is static, so the
   pointer holds while the library is loaded. */
__attribute__((visibility("default"))) const JVPluginClass* JVPluginPrincipalClass(void) { return &gClass; }
