// The playback engine's own numbering and small value types, shared by the
// engine, its filter and the player core.
#pragma once

#include <QString>
#include <QtGlobal>
#include <cstdint>

// The engine's error codes, reported through the delegate's onErrorCode and,
// as "0x%X" texts, in play completions. 0 is no error.
enum ORBPLAYER_ERROR_CODE : std::uint32_t {
  ORBPLAYER_ERROR_NONE = 0,
  ORBPLAYER_ERROR_OPEN = 0x80000001,          // the media could not be opened
  ORBPLAYER_ERROR_SEEK = 0x80000002,          // a seek failed
  ORBPLAYER_ERROR_READ_FRAME = 0x80000003,    // reading the media failed while playing
  ORBPLAYER_ERROR_CREATE_GRAPH = 0x80000004,  // no video or audio output could be set up
  ORBPLAYER_ERROR_DECODE = 0x80000005,        // decoding failed while playing
  ORBPLAYER_ERROR_HARD_DECODE = 0x80000006,   // the hardware decoder failed
};

// The video decoder family of the open media.
enum ORBPLAYER_CODEC_ID : int {
  ORBPLAYER_CODEC_ID_UNKNOWN = 0,  // nothing open, or no video
  ORBPLAYER_CODEC_ID_H264 = 1,
  ORBPLAYER_CODEC_ID_HEVC = 2,
  ORBPLAYER_CODEC_ID_MPEG4 = 3,
  ORBPLAYER_CODEC_ID_VP8 = 4,
  ORBPLAYER_CODEC_ID_VP9 = 5,
  ORBPLAYER_CODEC_ID_AV1 = 6,
  ORBPLAYER_CODEC_ID_MPEG2 = 7,
  ORBPLAYER_CODEC_ID_OTHER = 100,
};

// Filters of the engine's filter object that can be removed by id.
enum FILTER_ID : int {
  FILTER_ID_COLOR = 1,   // the colour filter given by an image
  FILTER_ID_DELOGO = 5,  // the logo-removal area
};

// The show mode of the picture: 0 the flat picture, other numbers the
// panorama projections.
using VRMode = std::uint32_t;

// The picture equalizers; values run from -100 to 100, 0 neutral.
enum VideoEqualizerType : std::uint32_t {
  VideoEqualizerTypeBrightness = 0,
  VideoEqualizerTypeContrast = 1,
  VideoEqualizerTypeSaturation = 2,
  VideoEqualizerTypeGamma = 5,
  VideoEqualizerTypeHue = 6,
};

// The engine's log grades: 0 the normal log, 1 verbose; higher grades log
// everything libmpv and FFmpeg say, a negative grade nothing.
using OrbLogGrade = int;

// One subtitle item for the player to draw: its plain text (override tags
// removed, line breaks kept), its place on screen as the numpad code of the
// SSA/ASS format (1-3 bottom, 4-6 middle, 7-9 top; left, centre, right in a
// row) and when it shows, in milliseconds.
struct OrbSubtitle {
  QString text;
  std::uint32_t aligment = 2;
  qint64 startMs = 0;
  qint64 endMs = 0;
  bool operator==(const OrbSubtitle& other) const = default;
};

// What the engine can tell about the open media and its playback.
struct OrbPlayerStatisticsInfo {
  QString videoCodec;  // decoder name, e.g. "h264"
  QString audioCodec;  // e.g. "aac"
  QString hwdec;       // hardware decoder in use, "" when decoding in software
  int width = 0;
  int height = 0;
  double fps = 0;
  qint64 videoBitrate = 0;  // bits per second, 0 when unknown
  qint64 audioBitrate = 0;
  qint64 droppedFrames = 0;
  qint64 cacheSpeed = 0;  // bytes per second being read into the cache
  qint64 cacheDurationMs = 0;
};
