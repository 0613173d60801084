/*
 * Gives every reader entry point a body that does nothing, so that callers link and run without a
 * reader. Calls that return a status mostly report 0, no client is ever created, and callbacks
 * handed in are neither stored nor called.
 */
#include "qsdn/qsdn_api.h"

extern "C" {

int32_t QSDN_Init(const char*, const char*, const char*, const char*, int32_t) { return 0; }
int32_t QSDN_Uninit() { return 0; }
const char* QSDN_Version() { return ""; }
void QSDN_SetStatsCallback(QSDNStatsCallback) {}
// Null is the only answer, and QSDNWrapper::Open turns a null client away with 1, so no session
// gets past that point.
__QSDN_SAFE_HANDLE_QSDN_READER_CLIENT QSDN_FSReaderClientCreate(const char*, const char*,
                                                                uint64_t) {
  return nullptr;
}
int32_t QSDN_FSReaderClientDestory(__QSDN_SAFE_HANDLE_QSDN_READER_CLIENT) { return 0; }
int32_t QSDN_FSReaderClientOpen(__QSDN_SAFE_HANDLE_QSDN_READER_CLIENT) { return 0; }
int32_t QSDN_FSReaderClientClose(__QSDN_SAFE_HANDLE_QSDN_READER_CLIENT) { return 0; }
int32_t QSDN_FSReaderClientRead(__QSDN_SAFE_HANDLE_QSDN_READER_CLIENT, uint64_t, uint64_t) {
  return 0;
}
// Null means there are no ranges to report; QSDNWrapper::Query answers the same for a client it
// does not know.
_tagQSDNRange* QSDN_FSReaderClientQuery(__QSDN_SAFE_HANDLE_QSDN_READER_CLIENT, uint64_t) {
  return nullptr;
}
void QSDN_FSReaderClientSetSpeedQuota(__QSDN_SAFE_HANDLE_QSDN_READER_CLIENT, uint32_t) {}
void QSDN_FSReaderClientSetStateCallback(__QSDN_SAFE_HANDLE_QSDN_READER_CLIENT, QSDNStateCallback,
                                         void*) {}
void QSDN_FSReaderClientSetDataCallback(__QSDN_SAFE_HANDLE_QSDN_READER_CLIENT, QSDNDataCallback,
                                        void*) {}
void QSDN_FSReaderClientSetFileInfoCallback(__QSDN_SAFE_HANDLE_QSDN_READER_CLIENT,
                                            QSDNFileInfoCallback, void*) {}
uint64_t QSDN_FSReaderClientGetDataInSpeed(__QSDN_SAFE_HANDLE_QSDN_READER_CLIENT) { return 0; }
int32_t QSDN_ChannelEverConnected(__QSDN_SAFE_HANDLE_QSDN_READER_CLIENT) { return 0; }
// Leaves the output untouched. The 2 matches what QSDNWrapper::ChannelConnectionStatus returns for
// an unknown client.
int32_t QSDN_ChannelConnectionStatus(__QSDN_SAFE_HANDLE_QSDN_READER_CLIENT, int32_t*) { return 2; }
int32_t QSDN_IsEnabled() { return 0; }
void QSDN_NetChanged() {}

}  // extern "C"
