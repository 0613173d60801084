/* The video-control C interface: the playback engine has a network or cloud
 * media fetched by the download engine while it plays it from the local play
 * server. A handle names one video controller; a handle that is not live
 * gets a fixed neutral answer. Every text or block returned belongs to the
 * caller and is freed with the matching free function. */
#ifndef CORVEKIT_VIDEO_CONTROL_INTERFACE_H_
#define CORVEKIT_VIDEO_CONTROL_INTERFACE_H_

#include <stdint.h>

#include "task_manager/qj_download_lib.h"

#ifdef __cplusplus
extern "C" {
#endif

#define QJ_VC_EXPORT __attribute__((visibility("default")))

typedef void* QJ_VCHandle;

/* _QJ_SynPlayerState */
enum {
  QJ_PLAYER_OPENING = 1,
  QJ_PLAYER_SEEKING = 2,
  QJ_PLAYER_BUFFERING = 3,
  QJ_PLAYER_PLAYING = 5,
  QJ_PLAYER_PAUSED = 10,
};

typedef struct _QJ_VideoCtrlMsg {
  uint32_t type; /* 20000 relaunched, 20001 origin error, 20002 DCDN state */
  uint64_t value;
  const char* text;
} _QJ_VideoCtrlMsg;

typedef struct _QJ_VCReportItem {
  const char* key;
  const char* value;
} _QJ_VCReportItem;

/* One allocation: this header, the items, then the strings. */
typedef struct _QJ_VCReportInfo {
  _QJ_VCReportItem* items;
  uint32_t count;
} _QJ_VCReportInfo;

typedef void (*QJ_VideoCtrlMsgCallback)(void* context, _QJ_VideoCtrlMsg* msg);

QJ_VC_EXPORT extern const char* const SynPlayerStateDesc[15];

QJ_VC_EXPORT int32_t QJ_InitDownloadLib(TAG_QJ_DOWNLOAD_LIB_INIT_PARAM* param);
QJ_VC_EXPORT int32_t QJ_UnInitDownloadLib(void);
QJ_VC_EXPORT void QJ_SetOrbPlayerVersion(const char* version);
QJ_VC_EXPORT int32_t QJ_VideoCtrlInit(void);
QJ_VC_EXPORT int32_t QJ_VideoCtrlUninit(void);
QJ_VC_EXPORT QJ_VCHandle QJ_CreateVideoControler(void);
QJ_VC_EXPORT void QJ_DestroyVideoControler(QJ_VCHandle handle);
QJ_VC_EXPORT int32_t QJ_GetInterfaceVersion(void);
QJ_VC_EXPORT void QJ_SetMsgCallback(QJ_VCHandle handle, QJ_VideoCtrlMsgCallback callback,
                                    void* context);
QJ_VC_EXPORT void QJ_SetSpeedLimit(QJ_VCHandle handle, uint64_t limit);
QJ_VC_EXPORT void* QJ_EnableFreezingLog(QJ_VCHandle handle, int32_t on, uint32_t size);
QJ_VC_EXPORT char* QJ_LaunchPlayTask(QJ_VCHandle handle, const char* url, const char* cache_folder);
QJ_VC_EXPORT char* QJ_LaunchPlayTask2(QJ_VCHandle handle, const char* url, const char* cache_folder,
                                      const char* trace_id);
QJ_VC_EXPORT void QJ_FreePlayURL(char* url);
QJ_VC_EXPORT uint64_t QJ_GetTaskId(QJ_VCHandle handle);
QJ_VC_EXPORT int32_t QJ_ChangeUrl(QJ_VCHandle handle, const char* url);
QJ_VC_EXPORT void QJ_SynPlayFilePos(QJ_VCHandle handle, uint64_t position);
QJ_VC_EXPORT void QJ_SyncSurplusPlayableCacheTime(QJ_VCHandle handle, int64_t time);
QJ_VC_EXPORT void QJ_SynPlayState(QJ_VCHandle handle, uint32_t state);
QJ_VC_EXPORT void QJ_SetAvgBitrate(QJ_VCHandle handle, uint32_t bitrate);
QJ_VC_EXPORT void QJ_SynPlaySpeed(QJ_VCHandle handle, float speed);
QJ_VC_EXPORT int64_t QJ_GetError(QJ_VCHandle handle);
QJ_VC_EXPORT void QJ_SetReportStat(QJ_VCHandle handle, const char** pairs, uint32_t count);
QJ_VC_EXPORT _QJ_VCReportInfo* QJ_GetReportInfo(QJ_VCHandle handle);
QJ_VC_EXPORT void QJ_FreeStataPackets(_QJ_VCReportInfo* info);
QJ_VC_EXPORT int32_t QJ_SetAccelerateToken(QJ_VCHandle handle, const char* token,
                                           uint64_t app_task_id, uint32_t kind);
QJ_VC_EXPORT char* QJ_GetTaskInfo(QJ_VCHandle handle, const char* key);
QJ_VC_EXPORT void QJ_FreeTaskInfo(char* info);

/* The framework's plain entry points. */
QJ_VC_EXPORT void VideoCtrlInit(void);
QJ_VC_EXPORT void* VideoCtrlCreate(void);
QJ_VC_EXPORT void VideoCtrlDestroy(void* handle);
QJ_VC_EXPORT void VideoCtrlUninit(void);
QJ_VC_EXPORT void SetOrbPlayerVersion(const char* version);

#ifdef __cplusplus
}
static_assert(sizeof(_QJ_VCReportInfo) == 16, "the report block header is 16 bytes");
static_assert(sizeof(_QJ_VCReportItem) == 16, "a report item is 16 bytes");
#endif

#endif
