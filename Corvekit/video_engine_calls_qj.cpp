// In the framework library the video controllers drive the engine itself:
// its QJ functions are installed when the library is loaded.
#include "Corvekit/video_engine_calls.h"

namespace corvekit {
namespace {

const VideoEngineCalls kQjCalls = {
    RUDoraTask,        QJGetTaskInfo,        QJStopTask,
    QJReleaseTask,     QJSetAccelerateToken, QJSetTaskSpeedLimit,
    QJChangeOriginRes, QJSynPlayPos,         QJSynPlayCached,
    QJSynPlayState,    QJSynPlayBitrate,     QJSynPlaySpeed,
    QJWatchLog,        QJClearTaskFile,      QJInit,
    QJUnInit,
};

const bool kInstalled = [] {
  InstallVideoEngineCalls(&kQjCalls);
  return true;
}();

}  // namespace
}  // namespace corvekit
