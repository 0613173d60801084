#include "JVPlayInfo/PlayInfo.h"

void PlayInfo::reset() {
  fileId.clear();
  mediaId.clear();
  dragTimes = 0;
  errorCode = 0;
  isError = false;
  playState.clear();
  onGetPlayUrlComplete = 0;
  onOpenComplete = 0;
  firstFrameRenderStartTime.reset();
  onFirstFrameRender = 0;
}
