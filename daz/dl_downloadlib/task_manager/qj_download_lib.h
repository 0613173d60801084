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

/* ---- engine tasks ---- */

/* Create mode of an engine task. */
enum { QJ_CREATE_NEW = 0, QJ_CREATE_CONTINUE = 1, QJ_CREATE_PREFETCH = 2 };

/* _QJ_TASK_STATUS */
enum {
  QJ_TASK_IDLE = 0,
  QJ_TASK_RUNNING = 1,
  QJ_TASK_SUCCESS = 2,
  QJ_TASK_FAILED = 3,
  QJ_TASK_STOPPED = 4,
};

/* The engine's code for a file that no longer fits on its disk. */
enum { QJ_ERR_INSUFFICIENT_DISK_SPACE = 111085 };

typedef struct TAG_TASK_PARAM {
  uint32_t nCreateMode;
  uint32_t nSeqId;
  const char* szUrl;
  uint32_t nUrlLen;
  const char* szRefUrl;
  uint32_t nRefUrlLen;
  const char* szCookie;
  uint32_t nCookieLen;
  const char* szUser;
  uint32_t nUserLen;
  const char* szPass;
  uint32_t nPassLen;
  const char* szFilePath;
  uint32_t nFilePathLen;
  const char* szFileName;
  uint32_t nFileNameLen;
} TAG_TASK_PARAM;

typedef struct TAG_TASK_PARAM_CID {
  uint32_t nCreateMode;
  uint32_t nSeqId;
  const uint8_t* pCid;
  uint32_t nCidLen;
  const uint8_t* pGcid;
  uint32_t nGcidLen;
  const uint8_t* pBcid;
  uint32_t nBcidLen;
  uint64_t nFileSize;
  const char* szFilePath;
  uint32_t nFilePathLen;
  const char* szFileName;
  uint32_t nFileNameLen;
} TAG_TASK_PARAM_CID;

typedef struct TAG_TASK_PARAM_HLS {
  uint32_t nCreateMode;
  uint32_t nSeqId;
  uint32_t nMaxConcurrent;
  uint64_t nBandwidth;
  const char* szUrl;
  uint32_t nUrlLen;
  const char* szRefUrl;
  uint32_t nRefUrlLen;
  const char* szCookie;
  uint32_t nCookieLen;
  const char* szUser;
  uint32_t nUserLen;
  const char* szPass;
  uint32_t nPassLen;
  const char* szFilePath;
  uint32_t nFilePathLen;
  const char* szFileName;
  uint32_t nFileNameLen;
} TAG_TASK_PARAM_HLS;

typedef struct TAG_ACCELERATE_TOKEN_PARAM {
  uint32_t nType;
  const char* szToken;
  uint32_t nTokenLen;
  uint64_t nAppTaskId;
} TAG_ACCELERATE_TOKEN_PARAM;

typedef struct QJ_TRANSFER_PAIR {
  uint64_t nSpeed;
  uint64_t nBytes;
} QJ_TRANSFER_PAIR;

typedef struct TAG_QJ_TASK_INFO_EX {
  uint32_t nLength;
  uint32_t eStatus;
  int32_t nErrNo;
  uint64_t nFileSize;
  uint64_t nDownloadSize;
  uint64_t nSpeed;
  uint64_t nCheckedSize;
  int32_t nQueryIndexStatus;
  uint8_t szCid[20];
  uint8_t szGcid[20];
  QJ_TRANSFER_PAIR origin;
  QJ_TRANSFER_PAIR server;
  QJ_TRANSFER_PAIR p2p;
  uint32_t nExtraCount;
  const uint32_t* pExtraKinds;
  QJ_TRANSFER_PAIR* pExtra;
  int32_t nDcdnResState;
  uint32_t nIndexHubErr;
  uint32_t nServerHubErr;
  uint32_t nPhubErr;
  uint32_t nDcdnHubErr;
  int32_t nOriginErrCode;
  uint64_t nTotalFileCount;
  uint64_t nDownloadFileCount;
} TAG_QJ_TASK_INFO_EX;

typedef struct TAG_QJ_TASK_INFO_EEX {
  uint32_t nOriginTotal, nOriginUsing;
  uint32_t nServerTotal, nServerUsing;
  uint32_t nP2pTotal, nP2pUsing;
  uint32_t nDcdnTotal, nDcdnUsing;
} TAG_QJ_TASK_INFO_EEX;

typedef struct TAG_URL_QUICK_INFO {
  int32_t nState; /* 1 nothing known yet, 2 a name is known, 3 the query failed */
  char szFileNameAdvice[256];
  char szContentType[64];
  uint64_t nFileSize;
} TAG_URL_QUICK_INFO;

typedef struct TAG_QJ_RELEASE_LOG_PARAM {
  const char* szLogFile;
  uint32_t nLogFileLen;
  uint32_t nMaxFileSizeMb;
  uint32_t nMaxFileCount;
} TAG_QJ_RELEASE_LOG_PARAM;

int32_t QJSetReleaseLog(int32_t on, TAG_QJ_RELEASE_LOG_PARAM* param);
int32_t QJCreateP2spTask(TAG_TASK_PARAM* param, uint64_t* task_id);
int32_t QJCreateVodTask(TAG_TASK_PARAM* param, int32_t player_mode, uint64_t* task_id);
int32_t QJCreateCIDTask(TAG_TASK_PARAM_CID* param, uint64_t* task_id);
int32_t QJCreateHLSTask(TAG_TASK_PARAM_HLS* param, uint64_t* task_id);
int32_t QJStartTask(uint64_t task_id);
int32_t QJStopTask(uint64_t task_id);
int32_t QJStopTaskWithReason(uint64_t task_id, uint32_t reason);
int32_t QJReleaseTask(uint64_t task_id);
int32_t QJClearTaskFile(const char* path);
int32_t QJSetTaskAllowUseResource(uint64_t task_id, int32_t mask);
int32_t QJSetOriginUserAgent(uint64_t task_id, const char* user_agent, uint32_t length);
int32_t QJSetDownloadTaskOrigin(uint64_t task_id, const char* origin, uint32_t length);
int32_t QJSetFileName(uint64_t task_id, const char* full_path, uint32_t length);
int32_t QJSetTaskSpeedLimit(uint64_t task_id, int64_t max_download_speed);
int32_t QJSetAccelerateToken(uint64_t task_id, int32_t file_index, TAG_ACCELERATE_TOKEN_PARAM* token);
int32_t QJRemoveAccelerateToken(uint64_t task_id, int32_t file_index);
int32_t QJChangeOriginRes(uint64_t task_id, const char* url, int32_t length);
int32_t QJStatExternalInfo(uint64_t task_id, int32_t file_index, const char* key, const char* value);
int32_t QJGetTaskInfo(uint64_t task_id, TAG_QJ_TASK_INFO_EX* info);
int32_t QJGetTaskInfoEx(uint64_t task_id, TAG_QJ_TASK_INFO_EEX* info);
int32_t QJGetUrlQuickInfo(uint64_t task_id, TAG_URL_QUICK_INFO* info);

#ifdef __cplusplus
}
#endif

#endif
