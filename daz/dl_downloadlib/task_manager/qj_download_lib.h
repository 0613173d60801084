/* The download library's C API (QJ functions): the calls the daz task layer
 * makes into the engine. Every function returns an engine result code:
 * 9000 success, 9112 an invalid argument, 9102 the engine is not started,
 * 9104 an unknown engine task id. */
#ifndef DAZ_TASK_MANAGER_QJ_DOWNLOAD_LIB_H_
#define DAZ_TASK_MANAGER_QJ_DOWNLOAD_LIB_H_

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum {
  QJ_API_SUCCESS = 9000,
  QJ_API_NOT_INIT = 9102,
  QJ_API_UNKNOWN_TASK = 9104,
  QJ_API_PARAM_ERROR = 9112,
};

/* Engine network types passed to QJNotifyNetWorkType. */
enum {
  QJ_NET_TYPE_NONE = 0,
};

typedef struct TAG_QJ_DOWNLOAD_LIB_INIT_PARAM {
  const char* szAppKey;
  uint32_t nAppKeyLen;
  const char* szAppName;
  uint32_t nAppNameLen;
  const char* szAppVersion;
  uint32_t nAppVersionLen;
  const char* szReserved;
  uint32_t nReservedLen;
  const char* szPeerId;
  uint32_t nPeerIdLen;
  const char* szGuid;
  uint32_t nGuidLen;
  const char* szStatSavePath;
  uint32_t nStatSavePathLen;
  const char* szStatCfgSavePath;
  uint32_t nStatCfgSavePathLen;
  const char* szLogSavePath;
  uint32_t nLogSavePathLen;
  int32_t nNetType;
  int32_t nPermissionLevel;
} TAG_QJ_DOWNLOAD_LIB_INIT_PARAM;

/* Called by the engine on its own thread: engine task id, file index,
 * event (1 finished, 3 failed; 2 and 11 also occur), user data. */
typedef int32_t (*QJ_TASK_STATUS_CALLBACK)(uint64_t task_id, int32_t sub_index, int32_t event,
                                           void* user_data);

int32_t QJInit(TAG_QJ_DOWNLOAD_LIB_INIT_PARAM* param);
int32_t QJUnInit(void);
int32_t QJSetTaskStatusCallback(QJ_TASK_STATUS_CALLBACK callback);
int32_t QJNotifyNetWorkType(int32_t net_type);
int32_t QJNotifyWifiBSSID(const char* bssid, uint32_t length);
int32_t QJSetSpeedLimit(int64_t max_download_speed, int64_t max_upload_speed);
int32_t QjGetMaxDownloadSpeed(int64_t* max_download_speed);
int32_t QJSetDownloadBufferSize(uint32_t single_task_max_mb, uint32_t single_task_reserve_mb,
                                uint32_t overall_share_max_mb);

#ifdef __cplusplus
}
#endif

#endif
