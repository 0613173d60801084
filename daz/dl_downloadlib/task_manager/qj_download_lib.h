/* The download library's C API (QJ functions): the calls the daz task layer
 * and the host make into the engine. Every function returns an engine result
 * code: 9000 success, 9112 an invalid argument, 9102 the engine is not
 * started, 9104 an unknown engine task id. Every function that reaches the
 * engine takes the API's one lock for the duration of the call. */
#ifndef DAZ_TASK_MANAGER_QJ_DOWNLOAD_LIB_H_
#define DAZ_TASK_MANAGER_QJ_DOWNLOAD_LIB_H_

#include <stdint.h>
#include "query/omni_play_records.h"
#include "specail_logic/first_media_state.h"

#ifdef __cplusplus
extern "C" {
#endif

enum {
  QJ_API_SUCCESS = 9000,
  QJ_API_NOT_INIT = 9102,
  QJ_API_UNKNOWN_TASK = 9104,
  QJ_API_TASK_STOPPED = 9105,
  QJ_API_TASK_RUNNING = 9106,
  QJ_API_TOO_MUCH_TASK = 9111,
  QJ_API_PARAM_ERROR = 9112,
  QJ_API_NOT_SUPPORT = 9113,
  QJ_API_HASH_THREAD_FAILED = 9117,
  QJ_API_TASK_FINISHED = 9118,
  QJ_API_LOG_START_FAILED = 9123,
  QJ_API_BUFFER_TOO_SMALL = 9301,
  QJ_API_SBASE64_PARSE_FAILED = 9305,
  QJ_TASK_FILE_NOT_VEDIO = 9402,
  QJ_API_URL_TOO_LONG = 9502,
  QJ_API_REMOVE_DIR_FAILED = 9503,
};

/* _QJ_TASK_STATUS */
enum {
  QJ_TASK_IDLE = 0,
  QJ_TASK_RUNNING = 1,
  QJ_TASK_SUCCESS = 2,
  QJ_TASK_FAILED = 3,
  QJ_TASK_STOPPED = 4,
};

/* Events of the task-status callback. */
enum {
  QJ_TASK_EVENT_SUCCESS = 1,
  QJ_TASK_EVENT_FAILED = 3,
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

/* A task's (speed, bytes) pair for one kind of source. */
typedef struct TAG_QJ_SPEED_BYTES {
  uint64_t nSpeed;
  uint64_t nBytes;
} TAG_QJ_SPEED_BYTES;

/* The last result codes of a task's hub queries: index, server resources,
 * peer resources and DCDN; each all ones until its query answered. */
typedef struct _PROTOCOL_ERRCODE {
  uint32_t nIndexHubErrCode;
  uint32_t nServerHubErrCode;
  uint32_t nPeerHubErrCode;
  uint32_t nDcdnHubErrCode;
} _PROTOCOL_ERRCODE;

/* One origin connection as its pipe measured it; texts NUL-terminated and
 * cut to fit. */
typedef struct P2SP_ORIGIN_CONNECTION_STAT {
  char szScheme[64];
  char szHost[256];
  uint16_t nPort;
  char szPath[2048];
  char szException[1024];
  int32_t nResult;
  int32_t nNetworkType;
  char szIp[65];
  uint64_t nRequestTime;
  uint64_t nDnsDuration;
  uint64_t nConnectDuration;
  uint64_t nHandshakeDuration;
  uint64_t nDownloadDuration;
  uint64_t nDownloadBytes;
  char szCdnProvider[20];
  char szCacheStatus[20];
  char szRemoteAddress[65];
} P2SP_ORIGIN_CONNECTION_STAT;

/* The origin's connection statistics: nCount is on entry the capacity of
 * pStats, on return the number filled (or needed, with 9301). */
typedef struct P2SP_TASK_ORIGIN_RES_STAT {
  char szResId[2048];
  uint32_t nCount;
  P2SP_ORIGIN_CONNECTION_STAT* pStats;
} P2SP_TASK_ORIGIN_RES_STAT;

/* What a task's verification found: the CID and GCID its data gave (zeros
 * until known) and the bytes verified so far. */
typedef struct TAG_QJ_TASK_CHECK_INFO {
  uint8_t cid[20];
  uint8_t gcid[20];
  uint64_t nCheckedSize;
} TAG_QJ_TASK_CHECK_INFO;

/* The engine's task information. The caller sets nLength to the record's
 * size and, when it wants them, the extra-kind list; the engine fills the
 * rest. */
typedef struct TAG_QJ_TASK_INFO_EX {
  uint32_t nLength;
  uint32_t nTaskStatus; /* _QJ_TASK_STATUS */
  int32_t nErrorCode;
  uint64_t nFileSize; /* 0 or all bits set while unknown */
  uint64_t nDownloadedSize;
  uint64_t nDownloadSpeed;
  uint64_t nCheckedSize;
  int32_t nQueryIndexStatus;
  uint8_t szCid[20];
  uint8_t szGcid[20];
  TAG_QJ_SPEED_BYTES stOrigin;
  TAG_QJ_SPEED_BYTES stP2s;
  TAG_QJ_SPEED_BYTES stP2p;
  uint32_t nExtraCount;           /* in: number of wanted extra kinds */
  const uint32_t* pExtraKinds;    /* in: the kinds (5 = DCDN) */
  TAG_QJ_SPEED_BYTES* pExtraStat; /* out: one pair per kind */
  int32_t dcdn_res_state;         /* -1 without a DCDN source */
  uint32_t nIndexHubErrCode;
  uint32_t nServerHubErrCode;
  uint32_t nPeerHubErrCode;
  uint32_t nDcdnHubErrCode;
  int32_t nOriginErrCode;
  uint64_t nTotalFileCount;
  uint64_t nDownloadedFileCount;
  uint64_t nReserved[2];
} TAG_QJ_TASK_INFO_EX;

/* Known and used sources of each class. */
typedef struct TAG_QJ_TASK_INFO_EEX {
  uint32_t nOriginTotal, nOriginUsing;
  uint32_t nServerTotal, nServerUsing;
  uint32_t nPeerTotal, nPeerUsing;
  uint32_t nDcdnTotal, nDcdnUsing;
} TAG_QJ_TASK_INFO_EEX;

/* Create modes (_QJ_CREATE_TASK_MODE). */
enum {
  QJ_CREATE_NEW = 0,
  QJ_CREATE_CONTINUE = 1,
  QJ_CREATE_PREFETCH = 2,
};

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

/* What the engine knows of a task's file before it downloads. */
typedef struct TAG_URL_QUICK_INFO {
  int32_t nState; /* 1 nothing known yet, 2 a name is known, 3 the query failed */
  char szFileName[256];
  char szContentType[64];
  uint64_t nFileSize; /* all bits set while unknown */
} TAG_URL_QUICK_INFO;

/* The application information recorded by QJInit: nine buffers, then their
 * capacities in bytes (replaced by the copied lengths). */
typedef struct SDK_APP_INFO {
  char* szPeerId;
  char* szAppKey;
  char* szAppName;
  char* szAppVersion;
  char* szGuid;
  char* szStatSavePath;
  char* szStatCfgSavePath;
  char* szLogSavePath;
  char* szReserved;
  uint32_t nPeerIdLen;
  uint32_t nAppKeyLen;
  uint32_t nAppNameLen;
  uint32_t nAppVersionLen;
  uint32_t nGuidLen;
  uint32_t nStatSavePathLen;
  uint32_t nStatCfgSavePathLen;
  uint32_t nLogSavePathLen;
  uint32_t nReservedLen;
} SDK_APP_INFO;

typedef struct TAG_SET_RELEASE_LOG_PARAM {
  const char* szLogPath;
  uint32_t nLogPathLen;
  uint32_t nMaxFileSizeMB;
  uint32_t nMaxFileCount;
} TAG_SET_RELEASE_LOG_PARAM;

typedef struct QJDownloadInfoIndex {
  uint64_t nTaskId;
  int32_t nFileIndex;
  int32_t nReserved;
} QJDownloadInfoIndex;

/* Receives every engine log line (text and length, no newline). */
typedef void (*QJ_LOG_WATCHER)(const char* text, int length);

/* Called by the engine on its own thread: engine task id, file index,
 * event (1 finished, 3 failed; 2 and 11 also occur), user data. */
typedef int32_t (*QJ_TASK_STATUS_CALLBACK)(uint64_t task_id, int32_t sub_index, int32_t event,
                                           void* user_data);

/* Fills a task's two information records as QJGetTaskInfoAndEx does, on the
 * engine's thread without waiting: QJGetTaskInfo's code, QJGetTaskInfoEx's in
 * *ex_code. Usable only during the callback that was handed it. */
typedef int32_t (*QJ_TASK_INFO_READER)(void* reader, TAG_QJ_TASK_INFO_EX* info,
                                       TAG_QJ_TASK_INFO_EEX* ex, int32_t* ex_code);
/* The status callback with a reader of the task's information: engine task
 * id, file index, event as above, then `read(reader, ...)`. Called once the
 * engine's turn that ended the task is over (its stop and final name are in
 * what it reads). */
typedef int32_t (*QJ_TASK_STATUS_INFO_CALLBACK)(uint64_t task_id, int32_t sub_index, int32_t event,
                                                QJ_TASK_INFO_READER read, void* reader);

int32_t QJInit(TAG_QJ_DOWNLOAD_LIB_INIT_PARAM* param);
int32_t QJUnInit(void);
int32_t QJSetTaskStatusCallback(QJ_TASK_STATUS_CALLBACK callback);
/* Installs the status callback with a reader; while one is installed it is
 * called in place of QJSetTaskStatusCallback's (null removes it). */
int32_t QJSetTaskStatusInfoCallback(QJ_TASK_STATUS_INFO_CALLBACK callback);
int32_t QJNotifyNetWorkType(int32_t net_type);
int32_t QJNotifyWifiBSSID(const char* bssid, uint32_t length);
/* Fixes one setting (domain and key as in the settings document) for the
 * engine's life: it wins over the document. 9112 for a null or empty
 * domain or key, or a null value. */
int32_t QJSetExternalSetting(const char* domain, const char* key, const char* value);
/* The host's player opened (1) or closed (0) a media of `playType`; only
 * play types 0, 1 and 4 count. An open state lasts at most the
 * "uint64_max_play_open_state_duration" of section "upload". */
int32_t QJNotifyPlayOpenState(int32_t open, int32_t playType);
int32_t QJSetSpeedLimit(int64_t max_download_speed, int64_t max_upload_speed);
int32_t QjGetMaxDownloadSpeed(int64_t* max_download_speed);
// The engine's HTTP bandwidth estimate: start it with a detection text,
// read its result text (owned by the engine until released), and tell it
// the speed the host uses itself.
int32_t QJStartEstimateBandWidth(const char* info, int32_t length, int32_t timeout_ms);
int32_t QJGetEstimateBandWidthInfo(char** info, uint32_t* length);
int32_t QJReleaseEstimateBandWidthInfo(char* info);
int32_t QJUpdateExternalSpeed(uint64_t speed);
int32_t QJSetDownloadBufferSize(uint32_t single_task_max_mb, uint32_t single_task_reserve_mb,
                                uint32_t overall_share_max_mb);

/* The engine version, NUL-terminated, at most 64 bytes. */
int32_t QJGetVersion(char* buffer);
/* Copies the texts QJInit recorded; a capacity of 0 copies nothing. */
int32_t QJGetTaskAppInfo(SDK_APP_INFO* info);
int32_t QJSetReleaseLog(int32_t turn_on, TAG_SET_RELEASE_LOG_PARAM* param);
int32_t QJWatchLog(QJ_LOG_WATCHER watcher);
/* 1 while the log writer runs (a release log or a configured log file), else 0. */
int32_t QJIsLogTurnOn(void);
int32_t QJSetUserId(const char* user_id, uint32_t length);
int32_t QJSetVipType(const char* vip_type, uint32_t length);
int32_t QJSetTaskCfgPath(const char* path, uint32_t length);
int32_t QJSetLocalHostResolve(const char* json, uint32_t json_length, const char* format,
                              uint32_t format_length);

int32_t QJCreateP2spTask(TAG_TASK_PARAM* param, uint64_t* task_id);
int32_t QJCreateVodTask(TAG_TASK_PARAM* param, int32_t player_mode, uint64_t* task_id);
int32_t QJCreateCIDTask(TAG_TASK_PARAM_CID* param, uint64_t* task_id);
/* Plays a media through the engine: the play URL in param->szUrl (its "u"
 * the media link in URL-safe Base64, its "g" the media's GCID) becomes a VOD
 * task (player mode 2) storing the media in param->szFilePath, in the file
 * named by "g" when that is 40 hex digits, and the local play server's URL
 * for it is written to url_buffer (at most buffer_length bytes with the
 * closing NUL). The task keeps running when its link expires; its record's
 * nOriginErrCode tells the origin's last answer (104 for a 403, 10001 once
 * the origin was dropped) and QJChangeOriginRes gives it a new link. 9112
 * for a missing id pointer, an empty file path, create mode 2 or a URL that
 * is no play URL; create mode 1 continues the task already storing that
 * link there, or what a former run left there. trace_id is logged with the
 * task. */
int32_t RUDoraTask(TAG_TASK_PARAM* param, const char* trace_id, uint64_t* task_id, char* url_buffer,
                   uint32_t buffer_length);
/* A host library's own play route: once set, RUDoraTask hands every call
 * whose arguments pass its checks to it, under the API lock. */
typedef int32_t (*QJ_PLAY_TASK_HANDLER)(TAG_TASK_PARAM* param, const char* trace_id,
                                        uint64_t* task_id, char* url_buffer,
                                        uint32_t buffer_length);
void QJSetPlayTaskHandler(QJ_PLAY_TASK_HANDLER handler);

/* The engine's code for a file that no longer fits on its disk. */
enum { QJ_ERR_INSUFFICIENT_DISK_SPACE = 111085 };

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
  /* Limits of the local copy; 0 for none: bytes of finished files, and
   * seconds of finished segments. */
  uint64_t nBufferSize;
  uint64_t nBufferDuration;
} TAG_TASK_PARAM_HLS;

typedef struct TAG_ACCELERATE_TOKEN_PARAM {
  uint32_t nType;
  const char* szToken;
  uint32_t nTokenLen;
  uint64_t nAppTaskId;
} TAG_ACCELERATE_TOKEN_PARAM;

int32_t QJCreateHLSTask(TAG_TASK_PARAM_HLS* param, uint64_t* task_id);
/* One file of an adaptive request: its URL, file name, folder and content
 * hash. */
typedef struct TAG_ADAPTIVE_SUB_FILE {
  const char* szUrl;
  uint32_t nUrlLen;
  const char* szFileName;
  uint32_t nFileNameLen;
  const char* szFilePath;
  uint32_t nFilePathLen;
  const char* szHash;
  uint32_t nHashLen;
} TAG_ADAPTIVE_SUB_FILE;

/* A text of a list (alternative domains). */
typedef struct TAG_API_TEXT {
  const char* szText;
  uint32_t nLen;
} TAG_API_TEXT;

/* An adaptive request: a set of files fetched as one batch of the task
 * kept in the configuration file szCfgPath/szCfgName; every request naming
 * the same file adds a batch to the same task. */
typedef struct TAG_TASK_PARAM_ADAPTIVE {
  uint32_t nCreateMode;
  uint32_t nSeqId;
  uint32_t nMaxConcurrent;
  const TAG_ADAPTIVE_SUB_FILE* pSubFiles;
  uint32_t nSubFileCount;
  const TAG_API_TEXT* pDomains;
  uint32_t nDomainCount;
  const char* szRefUrl;
  uint32_t nRefUrlLen;
  const char* szCookie;
  uint32_t nCookieLen;
  const char* szUser;
  uint32_t nUserLen;
  const char* szPass;
  uint32_t nPassLen;
  const char* szCfgPath;
  uint32_t nCfgPathLen;
  const char* szCfgName;
  uint32_t nCfgNameLen;
} TAG_TASK_PARAM_ADAPTIVE;

/* Creates an adaptive batch; the batch id is what the other calls take. */
int32_t QJCreateAdaptiveTask(TAG_TASK_PARAM_ADAPTIVE* param, uint64_t* batch_id);
/* The statuses (_QJ_TASK_STATUS) of count files of a batch from position
 * start; 9112 when the range runs past the batch. */
int32_t QJGetSubTaskStatus(uint64_t batch_id, int32_t* status, uint32_t start, uint32_t count);
/* The records of the batch's files at the given positions. */
int32_t QJGetSubTaskInfo(uint64_t batch_id, const uint64_t* positions, uint32_t count,
                         TAG_QJ_TASK_INFO_EX** infos);
int32_t QJStartTask(uint64_t task_id);
/* QJStartTask, then, when the start succeeded, QJGetTaskInfoAndEx of the
 * task in the same pass on the engine's thread (nothing runs in between):
 * the start's code; the task record's code in *info_code and the resource
 * record's in *ex_code (both 9112 when the start failed and nothing was
 * read). 9112 when an argument is missing. */
int32_t QJStartTaskAndGetInfo(uint64_t task_id, TAG_QJ_TASK_INFO_EX* info, TAG_QJ_TASK_INFO_EEX* ex,
                              int32_t* info_code, int32_t* ex_code);
/* QJCreateP2spTask, then, when the creation succeeded, in the same pass on
 * the engine's thread: the task's origin tag (origin, when not null) and
 * its origin's user agent (user_agent, when not null and not empty) set as
 * QJSetDownloadTaskOrigin and QJSetOriginUserAgent set them, then
 * QJStartTaskAndGetInfo. One wait for the caller instead of one per step.
 * The creation's code; the start's in *start_code and the records' codes
 * as QJStartTaskAndGetInfo gives them (all 9112 when the creation failed
 * and nothing started). 9112 when an argument is missing. */
int32_t QJCreateAndStartP2spTask(TAG_TASK_PARAM* param, const char* origin, uint32_t origin_length,
                                 const char* user_agent, uint32_t user_agent_length,
                                 uint64_t* task_id, int32_t* start_code, TAG_QJ_TASK_INFO_EX* info,
                                 TAG_QJ_TASK_INFO_EEX* ex, int32_t* info_code, int32_t* ex_code);
int32_t QJStopTask(uint64_t task_id);
int32_t QJStopTaskWithReason(uint64_t task_id, uint32_t reason);
int32_t QJReleaseTask(uint64_t task_id);
/* QJReleaseTask for a caller that needs no answer (a finished task): the
 * release is queued behind the calls made before it and carried out when
 * the engine reaches it, without waiting for the engine's thread; any call
 * made after it finds the task gone. 9000 once queued, 9102 when the engine
 * is not running. */
int32_t QJPostReleaseTask(uint64_t task_id);
/* A task's premium-source record (the caller allocates it). This engine
 * build has no premium sources and answers 9123; a host library may
 * install its own answer (QJSetPremiumResInfoHandler). */
struct TAG_QJ_PREMIUM_RES_INFO;
int32_t QJGetPremiumResInfo(uint64_t task_id, int32_t index, struct TAG_QJ_PREMIUM_RES_INFO* info);
typedef int32_t (*QJ_PREMIUM_RES_INFO_HANDLER)(uint64_t task_id, int32_t index,
                                               struct TAG_QJ_PREMIUM_RES_INFO* info);
void QJSetPremiumResInfoHandler(QJ_PREMIUM_RES_INFO_HANDLER handler);
int32_t QJGetTaskInfo(uint64_t task_id, TAG_QJ_TASK_INFO_EX* info);
int32_t QJGetTaskInfoEx(uint64_t task_id, TAG_QJ_TASK_INFO_EEX* info);
/* QJGetTaskInfo, then QJGetTaskInfoEx, of one task in one pass on the
 * engine's thread (the task layer reads both on every update of a task):
 * QJGetTaskInfo's code, and QJGetTaskInfoEx's in *ex_code. 9112 when an
 * argument is missing. */
int32_t QJGetTaskInfoAndEx(uint64_t task_id, TAG_QJ_TASK_INFO_EX* info, TAG_QJ_TASK_INFO_EEX* ex,
                           int32_t* ex_code);
int32_t QJGetUrlQuickInfo(uint64_t task_id, TAG_URL_QUICK_INFO* info);
/* 9112 for a null record, 9104 for an unknown id, 9121 for a kind without
 * the side job, 9119 while the task has not started it, 9303 when nothing
 * is known yet; 9000 with the record filled. */
int32_t QJGetFirstMediaState(uint64_t task_id, int32_t file_index, _FirstMediaState* state);
int32_t QJSetTaskAllowUseResource(uint64_t task_id, int32_t mask);
int32_t QJSetFileName(uint64_t task_id, const char* full_path, uint32_t length);
int32_t QJSetTaskSpeedLimit(uint64_t task_id, int64_t max_download_speed);
int32_t QJAddServerResource(uint64_t task_id, int32_t file_index, uint32_t url_length,
                            const char* url, uint32_t ref_length, const char* ref_url,
                            uint32_t cookie_length, const char* cookie, uint32_t app_type,
                            int32_t strategy, int32_t come_from);
// One DCDN peer as the engine takes it in a batch (48 bytes).
typedef struct _TaskParamDcdnPeerRes {
  uint8_t peer[16];
  int32_t value16;
  int32_t value20;
  uint8_t flag24;
  uint8_t flag25;
  uint16_t pad26;
  int32_t value28;
  uint8_t tail[16];
} _TaskParamDcdnPeerRes;

// One peer given from outside (112 bytes; `size` holds the record size).
typedef struct _P2PExternalResource {
  uint32_t size;
  uint32_t pad4;
  const char* peer_id;
  uint8_t reserved16[24];
  int32_t value40;
  uint8_t bytes44[16];
  uint8_t bytes60[8];
  uint8_t flag68;
  uint8_t flag69;
  uint16_t pad70;
  int32_t value72;
  uint8_t pad76[4];
  uint8_t bytes80[16];
  uint8_t pad96[12];
  uint32_t resource_type;
} _P2PExternalResource;

/* Peers given by the caller, for a task that knows its GCID and size.
 * QJAddPeerResource reads: the peer id (16 characters), the resource value,
 * the peer's IPv4 address as text (text16, its length value24), its IPv6
 * address as text (text32, value40), the capability (value56), the TCP and
 * UDP ports (value76, value78), level and priority (flag84, flag85) and the
 * hub type (value88). 9112 for a missing peer id, 9104 for an unknown task,
 * 9122 when the task takes no peers, 9000 when added. */
int32_t QJAddPeerResource(uint64_t task_id, const char* peer_id, uint32_t peer_id_len,
                          uint64_t value48, const char* text16, int32_t value24, const char* text32,
                          int32_t value40, int32_t value56, uint16_t value76, uint16_t value78,
                          uint8_t flag84, uint8_t flag85, int32_t value88, uint32_t app_type);
/* One peer as a record: peer id, capability (value40), IPv6 address
 * (bytes44), TCP and UDP ports for IPv4 then IPv6 (bytes60), level and
 * priority (flag68, flag69), hub type (value72) and, in the first four
 * bytes of bytes80, an IPv4 address in network order. */
int32_t QJAddExternalPeerResource(uint64_t task_id, uint32_t file_index,
                                  _P2PExternalResource* peer);
/* DCDN peers in one call: peer id (peer), capability (value16), TCP port in
 * the low and UDP port in the high half of value20, level and priority
 * (flag24, flag25), hub type (value28) and an IPv4 address in network order
 * in the first four bytes of tail. */
int32_t QJAddBatchDcdnPeerRes(uint64_t task_id, int32_t file_index, uint64_t p2p_id,
                              _TaskParamDcdnPeerRes* peers, int32_t count);
/* A file name proposed by the URL, NUL-terminated; 9301 when it does not
 * fit, 9305 when the URL proposes none. */
int32_t QJGetFileNameFromUrl(const char* url, int32_t length, char* buffer, int32_t buffer_size);
/* Decodes an SBase64 link into its real URL (NUL-terminated) in a buffer of
 * 2048 bytes. */
int32_t QJParserSBase64Url(const char* link, int32_t length, char* url_buffer);
/* A JSON text on the download of each listed task; free it with
 * QJFreeDownloadInfo. */
int32_t QJGetDownloadInfo(QJDownloadInfoIndex* indices, int32_t count, char** text,
                          uint32_t* length);
int32_t QJFreeDownloadInfo(char* text);
int32_t QJClearTaskFile(const char* path);
/* The CID and GCID (20 bytes each) of the whole file at `path`, as a
 * finished download of it would have them. The calling thread and a few
 * threads of the call's own (one per usable core) read and hash its blocks;
 * it returns when they are done (a big file takes a while: call it from a
 * worker). No task or engine state is touched, so it needs no QJInit. QJ_API_SUCCESS,
 * QJ_API_PARAM_ERROR or QJ_ERR_OPEN_FILE (not opened or not read whole). */
int32_t QJCalcFileContentIds(const char* path, uint8_t* cid, uint8_t* gcid);
/* The same, asking `cancelled(user)` between blocks: a non-zero answer ends
 * it with QJ_ERR_CANCELLED (the engine's shut-down need not wait for a
 * whole big file). It is asked on the calling thread only. */
int32_t QJCalcFileContentIdsCancellable(const char* path, uint8_t* cid, uint8_t* gcid,
                                        int32_t (*cancelled)(void* user), void* user);
int32_t QJSetOriginUserAgent(uint64_t task_id, const char* user_agent, uint32_t length);
int32_t QJSetDownloadTaskOrigin(uint64_t task_id, const char* origin, uint32_t length);
/* QJSetDownloadTaskOrigin for a caller that needs no answer: queued behind
 * the calls made before it, and reached by the engine before any call made
 * after it. 9000 once queued (for a task the engine does not know it then
 * changes nothing), 9112 without a text, 9102 when the engine is not
 * running. */
int32_t QJPostSetDownloadTaskOrigin(uint64_t task_id, const char* origin, uint32_t length);
int32_t QJSetAccelerateToken(uint64_t task_id, int32_t file_index,
                             TAG_ACCELERATE_TOKEN_PARAM* token);
int32_t QJRemoveAccelerateToken(uint64_t task_id, int32_t file_index);
int32_t QJChangeOriginRes(uint64_t task_id, const char* url, int32_t length);
int32_t QJStatExternalInfo(uint64_t task_id, int32_t file_index, const char* key,
                           const char* value);
/* QJStatExternalInfo for a caller that needs no answer: the statistic is
 * queued behind the calls made before it and recorded when the engine
 * reaches it (nothing for a task that is gone by then), without waiting for
 * the engine's thread. 9000 once queued, 9112 without a key or value, 9102
 * when the engine is not running. */
int32_t QJPostStatExternalInfo(uint64_t task_id, int32_t file_index, const char* key,
                               const char* value);

/* The local play server's URL of a file (full path), NUL-terminated: 9402
 * when the file's suffix is no video, 9301 when the buffer is too small,
 * 9112 for a bad argument, a path without a folder or a server that is not
 * running. */
int32_t QJGetLocalUrl(const char* path, int32_t length, char* url_buffer, int32_t buffer_size);
/* The player's state for a task's play server session: byte position,
 * buffered play time, state (1 opening, 2 seeking, 3 buffering, 5 playing,
 * 10 paused), the media's average bitrate and the play speed. 9104 for an
 * unknown task. */
int32_t QJSynPlayPos(uint64_t task_id, uint64_t position);
int32_t QJSynPlayCached(uint64_t task_id, int32_t time);
int32_t QJSynPlayState(uint64_t task_id, int32_t state);
int32_t QJSynPlayBitrate(uint64_t task_id, uint32_t bitrate);
int32_t QJSynPlaySpeed(uint64_t task_id, float speed);
/* Asks the play-acceleration service about a file; the answer comes to the
 * callback on the engine's main thread. 9000 when sent; a send error is
 * returned and the callback is then never called. */
int32_t QJQueryAccelerateInfo(const OMNI_PLAY_QUERY_REQUEST* request,
                              OMNI_PLAY_QUERY_CALLBACK callback, void* user_data);

/* The engine's upload totals, in this order: bytes uploaded in the current
 * interval, uploading time (ms), start of the interval (engine tick, ms),
 * the interval's byte and time budgets, the interval length (ms; -1 values
 * stored as all ones: unlimited) and the upload speed (bytes per second). */
typedef struct TAG_QJ_UPLOAD_INFO {
  uint64_t values[7];
} TAG_QJ_UPLOAD_INFO;
/* 9112 when the record is null; 9000 on success. */
int32_t QJGetUploadInfo(TAG_QJ_UPLOAD_INFO* info);
/* A finished file the engine seeds moved from old_path to new_path: the
 * local-resource record follows it. 9112 when a path is null or empty or
 * the size is 0; 9000 on success. */
int32_t QJNotifyUploadFileChanged(const char* new_path, const char* old_path, uint64_t file_size);

#ifdef __cplusplus
}
static_assert(sizeof(TAG_QJ_TASK_INFO_EX) == 224, "the task information record is 224 bytes");
static_assert(sizeof(QJDownloadInfoIndex) == 16, "a download-information index is 16 bytes");
#endif

#endif
