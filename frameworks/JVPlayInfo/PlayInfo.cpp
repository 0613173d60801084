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
  gcid.clear();
  cid.clear();
  fileName.reset();
  filePath.reset();
  fileSize = 0;
  duration = 0;
  videoSource = PlaySource::unknown;
  urlFrom = URLOpenFrom::local;
  isHardwareAccelerate = false;
  isMetal = false;
  filterId = 0;
  startPlayTime.reset();
  invalidPlayDuration = 0;
  startPosition = 0;
  isVip.clear();
  bufferTimes = 0;
  bufferDuration = 0;
  taskId = 0;
  subTaskId = 0;
  launchSource = 0;
  dcdnReceivedSize = 0;
  taskStatusWhenStart = 0;
  downloadSizeWhenStart = 0;
  preOpenStateWhenStart = 0;
  firstMediaState = 0;
  firstMediaStateOnOpenComplete = 0;
  onStartOpen = 0;
  onOpenCalled = 0;
  onPlayCalled = 0;
  onRelease = 0;
  playId = 0;
  loadDuration = 0;
}
