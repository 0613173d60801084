// Where the engine's process-wide information reports the host's play-open
// state: the upload module that the engine's main thread owns.
//
// The engine information sits in the foundation layer and cannot link the
// upload module, so the upload module implements this and the download main
// thread registers it (GlobalInfo::SetUploadOpenStateReceiver) while it
// exists.
#pragma once

#include <cstdint>

class IUploadOpenStateReceiver {
 public:
  virtual ~IUploadOpenStateReceiver() = default;
  // Stores the play-open state and play type and raises the upload
  // module's event 1010. No result, no failure.
  virtual void NotifyUploadOpenState(bool open, int32_t playType) = 0;
};
