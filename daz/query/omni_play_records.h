/* The play-acceleration query records of the engine's C API: what a player
 * asks about a file it wants to play and what the service answers. */
#ifndef DAZ_QUERY_OMNI_PLAY_RECORDS_H
#define DAZ_QUERY_OMNI_PLAY_RECORDS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct OMNI_PLAY_QUERY_REQUEST {
  const char* szUserID;
  uint32_t nUserIDLen;
  int16_t nUserType; /* 0 free, 1 PVIP, 2 SVIP */
  const char* szLink;
  uint32_t nLinkLen;
  int32_t nFileIndex;
  uint64_t nFileSize;
  const char* szGCID;
  uint32_t nGCIDLen;
  const char* szTraceId;
  uint32_t nTraceIdLen;
  const char* szScene;
  uint32_t nSceneLen;
  int16_t nType;
  int16_t nStage;
  const char* szEquityToken;
  uint32_t nEquityTokenLen;
  int32_t nMultiStages;
} OMNI_PLAY_QUERY_REQUEST;

typedef struct OMNI_PLAY_STAGE_INFO {
  int32_t nStage;
  const char* szAccToken;
  uint32_t nAccTokenLen;
  const char* szUrl;
  uint32_t nUrlLen;
} OMNI_PLAY_STAGE_INFO;

typedef struct OMNI_PLAY_QUERY_RESPONSE {
  int32_t nResult;
  const char* szAccToken;
  uint32_t nAccTokenLen;
  const char* szCloudUrl;
  uint32_t nCloudUrlLen;
  const char* szUrl;
  uint32_t nUrlLen;
  int32_t nFileIndex;
  uint64_t nFileSize;
  const char* szGCID;
  uint32_t nGCIDLen;
  const OMNI_PLAY_STAGE_INFO* pStages;
  uint32_t nStageCount;
} OMNI_PLAY_QUERY_RESPONSE;

/* The answer is valid during the call only; its result is ignored. */
typedef int32_t (*OMNI_PLAY_QUERY_CALLBACK)(int32_t error_code,
                                            const OMNI_PLAY_QUERY_RESPONSE* answer,
                                            void* user_data);

#ifdef __cplusplus
}
#endif

#endif
