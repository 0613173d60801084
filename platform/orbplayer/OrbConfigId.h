// The engine's numbered configuration ids, each named once. The numbers are
// the engine's own (callers and stored settings speak them); what setting
// and reading each does is in OrbEngineConfig's table.
#pragma once

#include <QtGlobal>

enum class OrbConfigId : qint64 {
  currentMedia = 4,            // the media being opened or played (read only)
  autoPlay = 8,                // "1" plays as soon as the media opens
  playToCompletion = 9,        // "1" ends the media at its end, "0" stays on its last frame
  endReached = 10,             // the end of the media has been reached (read only)
  doubleReading = 14,          // double reading of network media
  rotation = 41,               // rotation code: 0 none, 1 270 degrees, 2 90, 3 180
  frameStep = 42,              // one frame step while paused: "1" forward, "-1" back
  mirror = 46,                 // mirror code: 0 none, 1 left-right, 2 top-bottom, 3 both
  speed = 104,                 // play speed in percent
  pictureAspectRatio = 106,    // the picture's display aspect ratio (read only)
  cacheFolder = 107,           // the folder of the on-disk media cache
  diskCache = 108,             // keep the media cache on disk
  cacheMaxBytes = 110,         // the most bytes the media cache holds
  retainCache = 112,           // keep the cache after playback
  frameRate = 116,             // whole frames per second (read only)
  displayAspectRatio = 204,    // 0 or less follows the media
  hardwareDecoding = 209,      // hardware decoding
  hardwareDecoderInUse = 230,  // a hardware decoder is in use (read only)
  probeHardwareDecoder = 231,  // probe the hardware decoder before use
  videoStream = 301,           // codec, bit rate, width, height, frame rate (read only)
  audioTrackList = 402,        // the audio track list (read only)
  audioTrack = 403,            // the audio track's position in the list, -1 none
  mute = 420,                  // mute
  volume = 421,                // volume as a fraction, 1.0 full
  audioOffset = 422,           // audio offset in milliseconds
  channelMode = 423,           // 0 stereo, 1 left on both sides, 2 right on both sides
  volumeFactor = 424,          // volume factor applied to the volume
  surroundSound = 425,         // surround sound
  channelLayout = 426,         // output channel layout by channel count
  subtitleKinds = 502,         // the subtitle formats the media offers (read only)
  subtitleFile = 503,          // a subtitle file's path adds and shows it, "" removes
  subtitleItems = 504,         // subtitle items handed to the player for drawing
  subtitleTrackNames = 505,    // the subtitle track names joined by ";" (read only)
  builtInSubtitle = 506,       // the built-in subtitle track, "" none
  subtitleOffset = 509,        // subtitle offset in milliseconds
  renderer = 901,              // "0" OpenGL, "1" software
  capturing = 902,             // frames are being captured
  openTimeout = 1001,          // network open timeout in milliseconds
  cacheReadSpeed = 1006,       // bytes per second read into the media cache (read only)
  cacheFolderSize = 1117,      // total size of the media cache folder
  videoControl = 8000,         // video control for cloud media
  videoControlToken = 8001,    // video control access token, "token;;kind;;task"
  videoControlLink = 8002,     // video control link
  videoControlCache = 8003,    // video control cache folder
};

// The id as the engine's number.
constexpr qint64 orbConfigNumber(OrbConfigId id) { return static_cast<qint64>(id); }
