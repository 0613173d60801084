// The entry points of the QSDN reader layer (an edge-node peer network).
// This engine carries no reader SDK: the entry points exist, so that the
// engine's start and stop and the add-on's exports find them, and do
// nothing; no client is ever made.
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" {

// Opaque to the engine, which uses it only as a map key and as an argument to hand back.
typedef void* __QSDN_SAFE_HANDLE_QSDN_READER_CLIENT;

// One stretch of a file in bytes: position 100 with length 50 covers bytes 100 to 149.
typedef struct _tagQSDNRange {
  uint64_t position;
  uint64_t length;
} _tagQSDNRange;

typedef void (*QSDNStatsCallback)(const char* text, void* user);
// user is the pointer given at registration. QSDNWrapper passes its PipeCallback there and later
// compares it with the one on record for the client.
typedef int32_t (*QSDNStateCallback)(__QSDN_SAFE_HANDLE_QSDN_READER_CLIENT client, uint8_t state,
                                     int32_t error, void* user);
// May run on a thread of the layer. The wrapper copies data before returning and does not rely on
// the pointer afterwards.
typedef int32_t (*QSDNDataCallback)(__QSDN_SAFE_HANDLE_QSDN_READER_CLIENT client, uint64_t position,
                                    uint64_t length, const char* data, void* user);
// ranges points to count entries; the wrapper reads a null pointer as an empty list, whatever
// count says.
typedef int32_t (*QSDNFileInfoCallback)(__QSDN_SAFE_HANDLE_QSDN_READER_CLIENT client,
                                        uint64_t fileSize, size_t count,
                                        const _tagQSDNRange* ranges, void* user);

// 0 means success. On any other value QSDNWrapper::QSDNInit returns the code and stays
// uninitialised.
int32_t QSDN_Init(const char* peerId, const char* statPath, const char* appId, const char* version,
                  int32_t mode);
int32_t QSDN_Uninit();
const char* QSDN_Version();
void QSDN_SetStatsCallback(QSDNStatsCallback callback);
__QSDN_SAFE_HANDLE_QSDN_READER_CLIENT QSDN_FSReaderClientCreate(const char* peerId,
                                                                const char* gcid,
                                                                uint64_t fileSize);
// The name is spelled this way in the exported C symbol, so callers must use the same spelling.
// The wrapper closes a client before destroying it.
int32_t QSDN_FSReaderClientDestory(__QSDN_SAFE_HANDLE_QSDN_READER_CLIENT client);
int32_t QSDN_FSReaderClientOpen(__QSDN_SAFE_HANDLE_QSDN_READER_CLIENT client);
int32_t QSDN_FSReaderClientClose(__QSDN_SAFE_HANDLE_QSDN_READER_CLIENT client);
int32_t QSDN_FSReaderClientRead(__QSDN_SAFE_HANDLE_QSDN_READER_CLIENT client, uint64_t position,
                                uint64_t length);
_tagQSDNRange* QSDN_FSReaderClientQuery(__QSDN_SAFE_HANDLE_QSDN_READER_CLIENT client,
                                        uint64_t blockSize);
void QSDN_FSReaderClientSetSpeedQuota(__QSDN_SAFE_HANDLE_QSDN_READER_CLIENT client, uint32_t bytes);
// The wrapper sets all three client callbacks before it opens the client, so that no early event
// is missed.
void QSDN_FSReaderClientSetStateCallback(__QSDN_SAFE_HANDLE_QSDN_READER_CLIENT client,
                                         QSDNStateCallback callback, void* user);
void QSDN_FSReaderClientSetDataCallback(__QSDN_SAFE_HANDLE_QSDN_READER_CLIENT client,
                                        QSDNDataCallback callback, void* user);
void QSDN_FSReaderClientSetFileInfoCallback(__QSDN_SAFE_HANDLE_QSDN_READER_CLIENT client,
                                            QSDNFileInfoCallback callback, void* user);
uint64_t QSDN_FSReaderClientGetDataInSpeed(__QSDN_SAFE_HANDLE_QSDN_READER_CLIENT client);
int32_t QSDN_ChannelEverConnected(__QSDN_SAFE_HANDLE_QSDN_READER_CLIENT client);
// The status is the return value; out is a separate result that may be left unwritten, so callers
// should initialise it.
int32_t QSDN_ChannelConnectionStatus(__QSDN_SAFE_HANDLE_QSDN_READER_CLIENT client, int32_t* out);
int32_t QSDN_IsEnabled();
void QSDN_NetChanged();

}  // extern "C"
