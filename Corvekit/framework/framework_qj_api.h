/* The framework library's own C calls into the engine, beside the QJ
 * functions both builds share: small-file tasks, per-file status, the
 * device's MAC and IMEI, an HTTP proxy for HLS and fuzzy tasks, premium
 * source information and a task's local play URL. Texts come with their
 * length and need not end in NUL; an absent text has a null pointer or
 * length 0. */
#ifndef CORVEKIT_FRAMEWORK_QJ_API_H_
#define CORVEKIT_FRAMEWORK_QJ_API_H_

#include <stdint.h>

#include "Corvekit/framework/regulated_connect_dispatcher.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Error codes these calls add. */
enum {
  QJ_SCHEMA_NOT_SUPPORT = 9113,
  QJ_SF_NOT_ALL_FINISHED = 170017,
  FILE_CFG_MAGIC_ERROR = 111131,
};

/* One file of a small-file list. The file name must be a plain name (no
 * '/', not "." or "..", no NUL); the folder is the caller's. */
typedef struct TAG_SF_SUB_FILE_PARAM {
  const char* szUrl;
  uint32_t nUrlLen;
  const char* szFilePath;
  uint32_t nFilePathLen;
  const char* szFileName;
  uint32_t nFileNameLen;
} TAG_SF_SUB_FILE_PARAM;

typedef struct TAG_TASK_PARAM_SF {
  uint32_t nCreateMode; /* 0 new, 1 continue, 2 prefetch */
  uint32_t nSeqId;
  uint32_t nMaxConcurrent; /* 0: the engine's setting */
  const TAG_SF_SUB_FILE_PARAM* pSubFiles;
  uint32_t nSubFileCount;
  const char* szRefUrl;
  uint32_t nRefUrlLen;
  const char* szCookie;
  uint32_t nCookieLen;
  const char* szUser;
  uint32_t nUserLen;
  const char* szPass;
  uint32_t nPassLen;
  const char* szFilePath; /* the task's folder, where ".sf.cfg" is kept */
  uint32_t nFilePathLen;
} TAG_TASK_PARAM_SF, *PTaskParamSF;

/* One state per file: 0 waiting, 1 downloading, 2 success, 3 failed. */
typedef int32_t TAG_SF_TASK_STATUS;

int32_t QJCreateSFTask(PTaskParamSF param, uint64_t* task_id);
int32_t QJGetSubFileStatus(uint64_t task_id, TAG_SF_TASK_STATUS* status, uint32_t count);
int32_t QJSetMac(const char* mac, uint32_t length);
int32_t QJSetImei(const char* imei, uint32_t length);
int32_t QJSetHttpProxy(uint64_t task_id, uint16_t port, const char* address, uint32_t length);
int32_t QJGetLocalUrlById(uint64_t task_id, int32_t file_index, char* buffer, int32_t size);

#ifdef __cplusplus
}
#endif

#endif /* CORVEKIT_FRAMEWORK_QJ_API_H_ */
