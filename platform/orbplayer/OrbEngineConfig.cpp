/*
 * Serves the engine's numbered settings from one table, which pairs an id with a setter, a getter
 * and a first value. A set call finds the entry, lets its setter check the text and pass it to
 * libmpv, and stores the text only on success; a get call asks the getter or, without one, returns
 * the stored text. Settings that depend on each other, such as volume and factor or turn, mirror
 * and aspect, read the other's stored text, so a setter must use its argument for its own new
 * value. Track settings work on a fresh copy of libmpv's track list.
 */
#include "platform/orbplayer/OrbEngineConfig.h"

#include <mpv/client.h>

#include <QStringList>
#include <cmath>

#include "platform/MachineIdentity.h"
#include "platform/orbplayer/OrbConfigId.h"
#include "platform/orbplayer/OrbPlayerMac.h"
#include "platform/orbplayer/OrbPlayerView.h"

namespace {

// The match is exact: " 1" and "true" are refused, whereas the number parsers below trim blanks
// first.
std::optional<bool> parseFlag(const QString& value) {
  if (value == QStringLiteral("1")) return true;
  if (value == QStringLiteral("0")) return false;
  return std::nullopt;
}

std::optional<double> parseNumber(const QString& value) {
  bool ok = false;
  const double number = value.trimmed().toDouble(&ok);
  if (!ok || !std::isfinite(number)) return std::nullopt;
  return number;
}

std::optional<qint64> parseInteger(const QString& value) {
  bool ok = false;
  const qint64 number = value.trimmed().toLongLong(&ok);
  // A fraction such as "1.0" fails here, and so does a number too large for 64 bits.
  if (!ok) return std::nullopt;
  return number;
}

// Commas part the fields and semicolons the records in the list texts, so neither may stay inside
// a field. "eng;forced" becomes "eng forced".
QString cleanField(QString text) {
  text.replace(QLatin1Char(','), QLatin1Char(' '));
  text.replace(QLatin1Char(';'), QLatin1Char(' '));
  return text.trimmed();
}

QString nodeText(const mpv_node& node) {
  return node.format == MPV_FORMAT_STRING ? QString::fromUtf8(node.u.string) : QString();
}

qint64 nodeInt(const mpv_node& node) {
  if (node.format == MPV_FORMAT_INT64) return node.u.int64;
  // The cast drops the fraction: 127999.6 becomes 127999.
  if (node.format == MPV_FORMAT_DOUBLE) return static_cast<qint64>(node.u.double_);
  return 0;
}

// A node that is not a flag counts as false.
bool nodeFlag(const mpv_node& node) { return node.format == MPV_FORMAT_FLAG && node.u.flag; }

}  // namespace

// Access to the engine's private state for the table.
struct OrbEngineAccess {
  static mpv_handle* mpv(OrbPlayerMac& e) { return e.mpv_; }
  // This may start the core, whereas loaded() below only looks at what is there. Setters that make
  // sense before a media is open use this one.
  static bool core(OrbPlayerMac& e) { return e.ensureCore(); }
  static bool loaded(OrbPlayerMac& e) { return e.mpv_ && e.loaded_; }
  static int setProperty(OrbPlayerMac& e, const char* name, const QString& value) {
    return e.setProperty(name, value);
  }
  static int setPropertyAsync(OrbPlayerMac& e, const char* name, const QString& value) {
    return e.setPropertyAsync(name, value);
  }
  static int command(OrbPlayerMac& e, const std::vector<QString>& args) {
    return e.commandArgs(args);
  }
  static std::optional<QString> text(OrbPlayerMac& e, const char* name) {
    return e.propertyText(name);
  }
  static std::optional<double> number(OrbPlayerMac& e, const char* name) {
    return e.propertyDouble(name);
  }
  static std::optional<qint64> integer(OrbPlayerMac& e, const char* name) {
    return e.propertyInt(name);
  }
  static std::optional<bool> flag(OrbPlayerMac& e, const char* name) {
    return e.propertyFlag(name);
  }
  static QString stored(OrbPlayerMac& e, OrbConfigId id, const QString& fallback) {
    // The fallback stands in until the setting has been stored once. Callers repeat the first
    // value from the table here, because this lookup does not consult the table.
    return e.stored_.value(orbConfigNumber(id), fallback);
  }
  static QString currentUrl(OrbPlayerMac& e) { return e.currentUrl_; }
  static void setSubtitlesShown(OrbPlayerMac& e, bool shown) { e.setSubtitlesShown(shown); }
  static bool subtitlesShown(OrbPlayerMac& e) { return e.subtitlesOn_; }
  static bool glAttached(OrbPlayerMac& e) { return e.isUsingOpenGL(); }
  // Returned by reference, because applyTurn also writes it.
  static bool& turnAdded(OrbPlayerMac& e) { return e.turnAdded_; }
  static void useSoftware(OrbPlayerMac& e) {
    // Nothing is left to do once the software renderer is in use, so setting it twice is harmless.
    if (!e.isUsingOpenGL()) return;
    // An OrbPlayerView is asked to release the engine itself. With another kind of view, or none,
    // the cast gives null and the engine detaches directly.
    if (auto* view = qobject_cast<OrbPlayerView*>(e.view_.data())) {
      view->releaseEngine();
    } else {
      e.detachOpenGL();
    }
  }
};

using A = OrbEngineAccess;

namespace {

// Sets a libmpv property from a flag text.
int setFlagProperty(OrbPlayerMac& e, const QString& value, const char* property, const char* on,
                    const char* off) {
  // The text is checked before the core is asked for, so a bad value does not start libmpv.
  const auto flag = parseFlag(value);
  if (!flag) return MPV_ERROR_OPTION_FORMAT;
  if (!A::core(e)) return MPV_ERROR_UNINITIALIZED;
  return A::setProperty(e, property, QString::fromUtf8(*flag ? on : off));
}

// The same, handed to libmpv without waiting for its answer: for settings
// the player makes while a media may be opening (libmpv answers only once
// it has set the media's outputs up) and that the engine never reads back.
int setFlagPropertyAsync(OrbPlayerMac& e, const QString& value, const char* property,
                         const char* on, const char* off) {
  const auto flag = parseFlag(value);
  if (!flag) return MPV_ERROR_OPTION_FORMAT;
  if (!A::core(e)) return MPV_ERROR_UNINITIALIZED;
  // The result comes back before libmpv has answered, so success here does not mean that the value
  // is already in force.
  return A::setPropertyAsync(e, property, QString::fromUtf8(*flag ? on : off));
}

// The 0 is what makes set() keep the text. Nothing is checked, and nothing reaches libmpv.
int storeOnly(OrbPlayerMac&, const QString&) { return 0; }

// Replaces the filter that turns and mirrors the picture. Only a filter in
// the chain is taken out: each change is a round trip to libmpv, which
// answers only once the picture it is drawing is done (every media's start
// sets the turn, most often to none).
int applyTurn(OrbPlayerMac& e, qint64 rotationCode, qint64 mirrorCode) {
  if (A::turnAdded(e)) {
    A::command(e, {QStringLiteral("vf"), QStringLiteral("remove"), QStringLiteral("@orbturn")});
    A::turnAdded(e) = false;
  }
  // Turn and mirror share one filter, so both codes are needed at every change. Rotation 2 with
  // mirror 1 gives "@orbturn:lavfi=[hflip,transpose=clock]".
  const QString graph = OrbEngineConfig::turnFilterGraph(rotationCode, mirrorCode);
  // With neither a turn nor a mirror, no filter is added and the flag stays false, so the next
  // change has nothing to remove.
  if (graph.isEmpty()) return 0;
  const int rc = A::command(e, {QStringLiteral("vf"), QStringLiteral("add"),
                                QStringLiteral("@orbturn:lavfi=[%1]").arg(graph)});
  // The flag is set only if libmpv took the filter, so it keeps matching the chain.
  A::turnAdded(e) = rc >= 0;
  return rc;
}

// For settings without an effect on libmpv: the text must still be a flag, or set() does not store
// it.
int storeFlag(OrbPlayerMac&, const QString& value) {
  return parseFlag(value) ? 0 : MPV_ERROR_OPTION_FORMAT;
}

// Volume in mpv is the set fraction (config 421) times the factor (424).
int applyVolume(OrbPlayerMac& e, const QString& fraction, const QString& factor) {
  // Each of the two configs passes its own new text and the other's stored one, so a change to
  // either works out the product afresh.
  const auto f = parseNumber(fraction);
  const auto k = parseNumber(factor);
  if (!f || !k || *f < 0 || *k < 0) return MPV_ERROR_OPTION_FORMAT;
  if (!A::core(e)) return MPV_ERROR_UNINITIALIZED;
  // A fraction of 0.5 with a factor of 1.5 gives "75.000". The product is capped at 1000, so 1.0
  // with a factor of 12 gives "1000.000" and not 1200.
  return A::setProperty(e, "volume", QString::number(std::min(*f * *k * 100.0, 1000.0), 'f', 3));
}

// The result is the position in the list passed in, not libmpv's track id, so it only has a
// meaning together with that same list.
std::optional<QString> selectedIndexOf(const std::vector<OrbEngineConfig::Track>& tracks) {
  for (std::size_t i = 0; i < tracks.size(); ++i) {
    if (tracks[i].selected) return QString::number(i);
  }
  return std::nullopt;
}

// Config 506 counts positions in this shortened list. With ids 1 and 3 built in and id 2 added
// from a file, position 1 means id 3.
std::vector<OrbEngineConfig::Track> builtInSubtitles(OrbPlayerMac& e) {
  std::vector<OrbEngineConfig::Track> out;
  for (const auto& track : OrbEngineConfig::tracksOfType(e, QStringLiteral("sub"))) {
    if (!track.external) out.push_back(track);
  }
  return out;
}

// An entry holds the id, a description, the setter, the getter and the first value. Without a
// setter the id is read only; without a getter the stored text answers, and the first value until
// something is stored. The first value is not sent to libmpv from here, and it plays no part where
// there is a getter. The casts to int in the setters give their return statements one type, which
// a lambda without a stated return type needs, as libmpv's error codes are an enum.
const std::vector<OrbEngineConfig::Entry> kTable = {
    {orbConfigNumber(OrbConfigId::currentMedia), "the media being opened or played (read only)",
     nullptr, [](OrbPlayerMac& e) -> std::optional<QString> { return A::currentUrl(e); }, ""},
    {orbConfigNumber(OrbConfigId::autoPlay),
     "auto play: \"1\" plays as soon as the media opens, \"0\" opens paused", storeFlag, nullptr,
     "1"},
    {orbConfigNumber(OrbConfigId::playToCompletion),
     "play to completion: \"1\" ends the media at its end, \"0\" stays on its last frame",
     [](OrbPlayerMac& e, const QString& v) {
       // The sense is reversed: playing to completion means not keeping the file open at its end.
       return setFlagPropertyAsync(e, v, "keep-open", "no", "yes");
     },
     nullptr, "1"},
    {orbConfigNumber(OrbConfigId::endReached), "the end of the media has been reached (read only)",
     nullptr,
     [](OrbPlayerMac& e) -> std::optional<QString> {
       // The property has no value while no media is open, and that reads as not ended.
       return A::flag(e, "eof-reached").value_or(false) ? QStringLiteral("1") : QStringLiteral("0");
     },
     ""},
    {orbConfigNumber(OrbConfigId::doubleReading),
     "double reading of network media (kept, no counterpart)", storeFlag, nullptr, "0"},
    {orbConfigNumber(OrbConfigId::rotation),
     "rotation code: 0 none, 1 270 degrees, 2 90 degrees, 3 180 degrees",
     [](OrbPlayerMac& e, const QString& v) {
       const auto code = parseInteger(v);
       if (!code || *code < 0 || *code > 3) return static_cast<int>(MPV_ERROR_OPTION_FORMAT);
       if (!A::core(e)) return static_cast<int>(MPV_ERROR_UNINITIALIZED);
       // The mirror is taken from the stored text, because the filter is rebuilt whole and would
       // otherwise lose it.
       const qint64 mirror =
           parseInteger(A::stored(e, OrbConfigId::mirror, QStringLiteral("0"))).value_or(0);
       const int rc = applyTurn(e, *code, mirror);
       if (rc < 0) return rc;
       // The displayed ratio stays that of the turned picture.
       const double display =
           parseNumber(A::stored(e, OrbConfigId::displayAspectRatio, QStringLiteral("0")))
               .value_or(0);
       // A quarter turn swaps width and height, so a fixed ratio has to be worked out again. The
       // new code is passed on directly, since set() stores it only after this setter has
       // returned. Without a fixed ratio there is nothing to adjust.
       if (display > 0)
         A::setProperty(e, "video-aspect-override",
                        OrbEngineConfig::aspectOverride(display, *code));
       return rc;
     },
     nullptr, "0"},
    {orbConfigNumber(OrbConfigId::mirror),
     "mirror code: 0 none, 1 left-right, 2 top-bottom, 3 both (before the turn of 41)",
     [](OrbPlayerMac& e, const QString& v) {
       const auto code = parseInteger(v);
       if (!code || *code < 0 || *code > 3) return static_cast<int>(MPV_ERROR_OPTION_FORMAT);
       if (!A::core(e)) return static_cast<int>(MPV_ERROR_UNINITIALIZED);
       // Unlike a turn, a mirror leaves width and height as they are, so the aspect override needs
       // no change here.
       return applyTurn(
           e, parseInteger(A::stored(e, OrbConfigId::rotation, QStringLiteral("0"))).value_or(0),
           *code);
     },
     nullptr, "0"},
    {orbConfigNumber(OrbConfigId::frameStep),
     "one frame step while paused: \"1\" forward, \"-1\" back",
     [](OrbPlayerMac& e, const QString& v) {
       if (v != QStringLiteral("1") && v != QStringLiteral("-1"))
         return static_cast<int>(MPV_ERROR_OPTION_FORMAT);
       // A step needs a picture, so this asks for an open media and does not start the core.
       if (!A::loaded(e)) return static_cast<int>(MPV_ERROR_PROPERTY_UNAVAILABLE);
       return A::command(e, {v == QStringLiteral("1") ? QStringLiteral("frame-step")
                                                      : QStringLiteral("frame-back-step")});
     },
     nullptr, ""},
    {orbConfigNumber(OrbConfigId::speed), "play speed in percent (100 normal)",
     [](OrbPlayerMac& e, const QString& v) {
       const auto percent = parseNumber(v);
       // Zero is refused along with negative speeds, so pausing cannot be done through this
       // setting.
       if (!percent || *percent <= 0) return static_cast<int>(MPV_ERROR_OPTION_FORMAT);
       if (!A::core(e)) return static_cast<int>(MPV_ERROR_UNINITIALIZED);
       // libmpv takes a factor: "150" becomes "1.5000".
       return A::setProperty(e, "speed", QString::number(*percent / 100.0, 'f', 4));
     },
     [](OrbPlayerMac& e) -> std::optional<QString> {
       // libmpv's speed changes only when the player sets it: the speed
       // set last answers, without asking libmpv, whose answers wait while
       // it sets a media's outputs up (the window asks while it is built).
       const auto percent = parseNumber(A::stored(e, OrbConfigId::speed, QStringLiteral("100")));
       // The answer is in whole percent even if a fraction was set: "112.5" plays at 1.1250 and
       // reads back as "113".
       return QString::number(std::lround(percent.value_or(100)));
     },
     ""},
    {orbConfigNumber(OrbConfigId::pictureAspectRatio),
     "the picture's display aspect ratio, width over height; \"0\" when unknown (read only)",
     nullptr,
     [](OrbPlayerMac& e) -> std::optional<QString> {
       // The picture as shown, after its turn; before the first filtered
       // frame, the decoded one.
       double aspect = A::loaded(e) ? A::number(e, "video-out-params/aspect").value_or(0) : 0;
       // Written as "not above zero" so that a NaN also falls through to the decoded picture's
       // ratio.
       if (!(aspect > 0) && A::loaded(e)) aspect = A::number(e, "video-params/aspect").value_or(0);
       return aspect > 0 ? QString::number(aspect, 'f', 6) : QStringLiteral("0");
     },
     ""},
    // The media cache's settings are set at launch, while a media given
    // then may be opening: they are handed over without waiting.
    {orbConfigNumber(OrbConfigId::cacheFolder), "the folder of the on-disk media cache",
     [](OrbPlayerMac& e, const QString& v) {
       if (!A::core(e)) return static_cast<int>(MPV_ERROR_UNINITIALIZED);
       // The path is passed on unchecked, and an empty one is not refused.
       return A::setPropertyAsync(e, "demuxer-cache-dir", v);
     },
     nullptr, ""},
    {orbConfigNumber(OrbConfigId::diskCache), "keep the media cache on disk",
     [](OrbPlayerMac& e, const QString& v) {
       return setFlagPropertyAsync(e, v, "cache-on-disk", "yes", "no");
     },
     nullptr, "0"},
    {orbConfigNumber(OrbConfigId::cacheMaxBytes), "the most bytes the media cache holds",
     [](OrbPlayerMac& e, const QString& v) {
       const auto bytes = parseInteger(v);
       // An integer is required, so a size with a unit, such as "50MiB", is refused although
       // libmpv's own option would take it.
       if (!bytes || *bytes <= 0) return static_cast<int>(MPV_ERROR_OPTION_FORMAT);
       if (!A::core(e)) return static_cast<int>(MPV_ERROR_UNINITIALIZED);
       return A::setPropertyAsync(e, "demuxer-max-bytes", QString::number(*bytes));
     },
     nullptr, ""},
    {orbConfigNumber(OrbConfigId::retainCache),
     "keep the cache after playback (kept, no counterpart)", storeFlag, nullptr, "0"},
    {orbConfigNumber(OrbConfigId::frameRate),
     "the frame rate of the picture, whole frames per second (read only)", nullptr,
     [](OrbPlayerMac& e) -> std::optional<QString> {
       const double fps = A::loaded(e) ? A::number(e, "container-fps").value_or(0) : 0;
       // Rounded to the nearest whole number: 23.976 gives "24" and 29.97 gives "30". An unknown
       // rate gives "0".
       return QString::number(std::lround(fps));
     },
     ""},
    {orbConfigNumber(OrbConfigId::displayAspectRatio),
     "display aspect ratio of the picture; 0 or less follows the media",
     [](OrbPlayerMac& e, const QString& v) {
       const auto ratio = parseNumber(v);
       // Zero and negative numbers pass this check on purpose: aspectOverride turns them into
       // "-1", which follows the media.
       if (!ratio) return static_cast<int>(MPV_ERROR_OPTION_FORMAT);
       if (!A::core(e)) return static_cast<int>(MPV_ERROR_UNINITIALIZED);
       // The counterpart of the step in the rotation setter: here the ratio is new and the turn is
       // the stored one. Whichever is set last, the override fits both.
       return A::setProperty(
           e, "video-aspect-override",
           OrbEngineConfig::aspectOverride(
               *ratio,
               parseInteger(A::stored(e, OrbConfigId::rotation, QStringLiteral("0"))).value_or(0)));
     },
     nullptr, "0"},
    {orbConfigNumber(OrbConfigId::hardwareDecoding), "hardware decoding",
     [](OrbPlayerMac& e, const QString& v) {
       // Without a GPU render node no hardware decoder can open: libmpv
       // would still try each (CUDA, VA-API, VDPAU over X, some 70 ms) at
       // every media's start, before the first frame, only to decode in
       // software. The setting is kept as given and read back as such.
       const bool possible = jv::MachineIdentity::shared().hasRenderDevice();
       return setFlagProperty(e, v, "hwdec", possible ? "auto-safe" : "no", "no");
     },
     nullptr, "0"},
    {orbConfigNumber(OrbConfigId::hardwareDecoderInUse), "a hardware decoder is in use (read only)",
     nullptr,
     [](OrbPlayerMac& e) -> std::optional<QString> {
       const QString current =
           A::loaded(e) ? A::text(e, "hwdec-current").value_or(QString()) : QString();
       // No open media, an empty answer and "no" all count as software decoding.
       return current.isEmpty() || current == QStringLiteral("no") ? QStringLiteral("0")
                                                                   : QStringLiteral("1");
     },
     ""},
    {orbConfigNumber(OrbConfigId::probeHardwareDecoder),
     "probe the hardware decoder before use (kept; libmpv always probes)", storeFlag, nullptr, "0"},
    {orbConfigNumber(OrbConfigId::videoStream),
     "the video stream: codec, bit rate in bits per second (empty when unknown), width, height, "
     "frame rate "
     "(read only; empty without a picture)",
     nullptr,
     [](OrbPlayerMac& e) -> std::optional<QString> {
       // The text is empty rather than absent, because no value at all is what get() returns for
       // an unknown id.
       if (!A::loaded(e)) return QString();
       const auto video = OrbEngineConfig::tracksOfType(e, QStringLiteral("video"));
       const OrbEngineConfig::Track* track = nullptr;
       for (const auto& t : video) {
         if (t.selected) track = &t;
       }
       if (!track) return QString();
       // The rate libmpv measures over the last packets, else the one the
       // container states; left empty while neither is known (a 0 would
       // read as a rate of nothing).
       double rate = A::number(e, "video-bitrate").value_or(0);
       // The test is turned round so that a NaN, too, is replaced by the container's rate.
       if (!(std::isfinite(rate) && rate > 0)) rate = track->bitrate;
       const double fps =
           A::number(e, "container-fps").value_or(A::number(e, "estimated-vf-fps").value_or(0));
       // The five fields keep their places even when one is unknown. A known rate gives
       // "h264,4500000,1920,1080,23.976", an unknown one "h264,,1920,1080,25".
       return QStringList{cleanField(track->codec),
                          std::isfinite(rate) && rate > 0
                              ? OrbEngineConfig::numberText(std::round(rate))
                              : QString(),
                          OrbEngineConfig::numberText(A::number(e, "width").value_or(0)),
                          OrbEngineConfig::numberText(A::number(e, "height").value_or(0)),
                          OrbEngineConfig::numberText(std::isfinite(fps) ? fps : 0)}
           .join(QLatin1Char(','));
     },
     ""},
    {orbConfigNumber(OrbConfigId::audioTrackList), "the audio track list (read only)", nullptr,
     [](OrbPlayerMac& e) -> std::optional<QString> {
       return OrbEngineConfig::audioTrackListText(
           OrbEngineConfig::tracksOfType(e, QStringLiteral("audio")));
     },
     ""},
    {orbConfigNumber(OrbConfigId::audioTrack),
     "the audio track: its position in the track list, -1 none",
     [](OrbPlayerMac& e, const QString& v) {
       const auto index = parseInteger(v);
       if (!index) return static_cast<int>(MPV_ERROR_OPTION_FORMAT);
       if (!A::loaded(e)) return static_cast<int>(MPV_ERROR_PROPERTY_UNAVAILABLE);
       // Any negative position switches the sound track off, not just -1. This is tested before
       // the list is fetched, so it also works for a media without audio.
       if (*index < 0) return A::setProperty(e, "aid", QStringLiteral("no"));
       const auto audio = OrbEngineConfig::tracksOfType(e, QStringLiteral("audio"));
       // Checked against the list as it is now, before the position is used as an index.
       if (*index >= static_cast<qint64>(audio.size()))
         return static_cast<int>(MPV_ERROR_OPTION_FORMAT);
       // Callers count positions from 0, while libmpv selects by the track's own id, so the
       // position has to be translated.
       return A::setProperty(e, "aid", QString::number(audio[*index].id));
     },
     [](OrbPlayerMac& e) -> std::optional<QString> {
       // "-1" is also what the setter takes for no track, so the value read can be set again.
       return selectedIndexOf(OrbEngineConfig::tracksOfType(e, QStringLiteral("audio")))
           .value_or(QStringLiteral("-1"));
     },
     ""},
    {orbConfigNumber(OrbConfigId::mute), "mute",
     [](OrbPlayerMac& e, const QString& v) { return setFlagProperty(e, v, "mute", "yes", "no"); },
     [](OrbPlayerMac& e) -> std::optional<QString> {
       if (!A::core(e)) return QStringLiteral("0");
       // Asked of libmpv and not taken from the stored text, so it shows the state libmpv is in.
       return A::flag(e, "mute").value_or(false) ? QStringLiteral("1") : QStringLiteral("0");
     },
     ""},
    {orbConfigNumber(OrbConfigId::volume), "volume as a fraction, 1.0 full",
     [](OrbPlayerMac& e, const QString& v) {
       return applyVolume(e, v, A::stored(e, OrbConfigId::volumeFactor, QStringLiteral("1.0")));
     },
     nullptr, "1.000000"},
    {orbConfigNumber(OrbConfigId::audioOffset), "audio offset in milliseconds",
     [](OrbPlayerMac& e, const QString& v) {
       const auto ms = parseNumber(v);
       if (!ms) return static_cast<int>(MPV_ERROR_OPTION_FORMAT);
       if (!A::core(e)) return static_cast<int>(MPV_ERROR_UNINITIALIZED);
       // libmpv counts in seconds: "250" becomes "0.250000". Negative offsets are allowed.
       return A::setProperty(e, "audio-delay", QString::number(*ms / 1000.0, 'f', 6));
     },
     [](OrbPlayerMac& e) -> std::optional<QString> {
       if (!A::core(e)) return QStringLiteral("0");
       // Back to milliseconds. numberText drops the tiny error that the multiplication can leave,
       // so 0.25 seconds reads "250".
       return OrbEngineConfig::numberText(A::number(e, "audio-delay").value_or(0) * 1000.0);
     },
     ""},
    {orbConfigNumber(OrbConfigId::channelMode),
     "channel mode: 0 stereo, 1 left channel on both sides, 2 right channel on both sides",
     [](OrbPlayerMac& e, const QString& v) {
       const auto mode = parseInteger(v);
       if (!mode || *mode < 0 || *mode > 2) return static_cast<int>(MPV_ERROR_OPTION_FORMAT);
       if (!A::core(e)) return static_cast<int>(MPV_ERROR_UNINITIALIZED);
       // The old filter goes first in every mode, so that changing from 1 to 2 does not put two in
       // a row. The result is ignored, because there may be no such filter yet.
       A::command(e,
                  {QStringLiteral("af"), QStringLiteral("remove"), QStringLiteral("@orbchannel")});
       if (*mode == 0) return 0;
       // c0 and c1 are the left and right channels. Mode 1 feeds the left one to both sides, mode
       // 2 the right one.
       const QString pan = *mode == 1 ? QStringLiteral("pan=stereo|c0=c0|c1=c0")
                                      : QStringLiteral("pan=stereo|c0=c1|c1=c1");
       return A::command(e, {QStringLiteral("af"), QStringLiteral("add"),
                             QStringLiteral("@orbchannel:lavfi=[%1]").arg(pan)});
     },
     nullptr, "0"},
    {orbConfigNumber(OrbConfigId::volumeFactor), "volume factor applied to the volume",
     [](OrbPlayerMac& e, const QString& v) {
       return applyVolume(e, A::stored(e, OrbConfigId::volume, QStringLiteral("1.0")), v);
     },
     nullptr, "1.0"},
    {orbConfigNumber(OrbConfigId::surroundSound), "surround sound (kept, no counterpart)",
     storeOnly, nullptr, ""},
    {orbConfigNumber(OrbConfigId::channelLayout),
     "output channel layout by channel count: 1, 2, 3, 5, 6, 7 or 8",
     [](OrbPlayerMac& e, const QString& v) {
       const auto count = parseInteger(v);
       // Text that is not a number and a count without a layout both end up without a value, so
       // one check below refuses both.
       const auto layout = count ? OrbEngineConfig::audioChannelsForCount(*count) : std::nullopt;
       if (!layout) return static_cast<int>(MPV_ERROR_OPTION_FORMAT);
       if (!A::core(e)) return static_cast<int>(MPV_ERROR_UNINITIALIZED);
       return A::setProperty(e, "audio-channels", *layout);
     },
     nullptr, ""},
    {orbConfigNumber(OrbConfigId::subtitleKinds),
     "the kinds of subtitle the media offers: their formats joined by \";\" (read only)", nullptr,
     [](OrbPlayerMac& e) -> std::optional<QString> {
       QStringList kinds;
       for (const auto& track : OrbEngineConfig::tracksOfType(e, QStringLiteral("sub"))) {
         const QString codec = cleanField(track.codec);
         // A format is named once, in the order of first appearance: subrip, ass, subrip gives
         // "subrip;ass".
         if (!codec.isEmpty() && !kinds.contains(codec)) kinds.append(codec);
       }
       return kinds.join(QLatin1Char(';'));
     },
     ""},
    {orbConfigNumber(OrbConfigId::subtitleFile),
     "a subtitle file: its path adds and shows it, \"\" removes the added files",
     [](OrbPlayerMac& e, const QString& v) {
       if (!A::loaded(e)) return static_cast<int>(MPV_ERROR_PROPERTY_UNAVAILABLE);
       if (!v.isEmpty())
         return A::command(e, {QStringLiteral("sub-add"), v, QStringLiteral("select")});
       // The loop runs over a copy of the list and removes by id, so taking one track out does not
       // shift the ones still to come.
       for (const auto& track : OrbEngineConfig::tracksOfType(e, QStringLiteral("sub"))) {
         if (track.external)
           A::command(e, {QStringLiteral("sub-remove"), QString::number(track.id)});
       }
       return 0;
     },
     [](OrbPlayerMac& e) -> std::optional<QString> {
       for (const auto& track : OrbEngineConfig::tracksOfType(e, QStringLiteral("sub"))) {
         // An added file that is not the selected track does not count, so the answer can be empty
         // while files are still attached.
         if (track.selected && track.external) return track.externalFilename;
       }
       return QString();
     },
     ""},
    {orbConfigNumber(OrbConfigId::subtitleItems), "subtitle items handed to the player for drawing",
     [](OrbPlayerMac& e, const QString& v) {
       const auto flag = parseFlag(v);
       if (!flag) return static_cast<int>(MPV_ERROR_OPTION_FORMAT);
       A::setSubtitlesShown(e, *flag);
       return 0;
     },
     [](OrbPlayerMac& e) -> std::optional<QString> {
       // Read from the engine's own switch rather than from the stored text, so it holds even if
       // something else changed it.
       return A::subtitlesShown(e) ? QStringLiteral("1") : QStringLiteral("0");
     },
     ""},
    {orbConfigNumber(OrbConfigId::subtitleTrackNames),
     "the subtitle track names joined by \";\", added files by path (read only)", nullptr,
     [](OrbPlayerMac& e) -> std::optional<QString> {
       return OrbEngineConfig::subtitleListText(
           OrbEngineConfig::tracksOfType(e, QStringLiteral("sub")));
     },
     ""},
    {orbConfigNumber(OrbConfigId::builtInSubtitle),
     "the built-in subtitle track: its position among the built-in ones, \"\" none",
     [](OrbPlayerMac& e, const QString& v) {
       if (!A::loaded(e)) return static_cast<int>(MPV_ERROR_PROPERTY_UNAVAILABLE);
       const auto builtIn = builtInSubtitles(e);
       if (v.isEmpty()) {
         // "" switches subtitles off only if a built-in track is showing. If an added file is
         // selected, it stays on.
         for (const auto& track : builtIn) {
           if (track.selected) return A::setProperty(e, "sid", QStringLiteral("no"));
         }
         return 0;
       }
       const auto index = parseInteger(v);
       // If the media has no built-in subtitles the size is 0, and every position is refused.
       if (!index || *index < 0 || *index >= static_cast<qint64>(builtIn.size())) {
         return static_cast<int>(MPV_ERROR_OPTION_FORMAT);
       }
       return A::setProperty(e, "sid", QString::number(builtIn[*index].id));
     },
     [](OrbPlayerMac& e) -> std::optional<QString> {
       return selectedIndexOf(builtInSubtitles(e)).value_or(QString());
     },
     ""},
    {orbConfigNumber(OrbConfigId::subtitleOffset), "subtitle offset in milliseconds",
     [](OrbPlayerMac& e, const QString& v) {
       const auto ms = parseNumber(v);
       if (!ms) return static_cast<int>(MPV_ERROR_OPTION_FORMAT);
       if (!A::core(e)) return static_cast<int>(MPV_ERROR_UNINITIALIZED);
       // "-1500" becomes "-1.500000" seconds, and the getter turns it back into "-1500".
       return A::setProperty(e, "sub-delay", QString::number(*ms / 1000.0, 'f', 6));
     },
     [](OrbPlayerMac& e) -> std::optional<QString> {
       if (!A::core(e)) return QStringLiteral("0");
       return OrbEngineConfig::numberText(A::number(e, "sub-delay").value_or(0) * 1000.0);
     },
     ""},
    {orbConfigNumber(OrbConfigId::renderer),
     "renderer: \"0\" OpenGL, \"1\" software; reads the one in use",
     [](OrbPlayerMac& e, const QString& v) {
       const auto software = parseFlag(v);
       if (!software) return static_cast<int>(MPV_ERROR_OPTION_FORMAT);
       // Only "1" acts. "0" is accepted without switching anything, so the getter asks which
       // renderer is really in use.
       if (*software) A::useSoftware(e);
       return 0;
     },
     [](OrbPlayerMac& e) -> std::optional<QString> {
       return A::glAttached(e) ? QStringLiteral("0") : QStringLiteral("1");
     },
     ""},
    {orbConfigNumber(OrbConfigId::capturing), "frames are being captured (kept, no counterpart)",
     storeOnly, nullptr, "0"},
    {orbConfigNumber(OrbConfigId::openTimeout), "network open timeout in milliseconds",
     [](OrbPlayerMac& e, const QString& v) {
       const auto ms = parseInteger(v);
       if (!ms || *ms <= 0) return static_cast<int>(MPV_ERROR_OPTION_FORMAT);
       if (!A::core(e)) return static_cast<int>(MPV_ERROR_UNINITIALIZED);
       // Whole milliseconds become seconds: "1500" gives "1.500".
       return A::setProperty(e, "network-timeout", QString::number(*ms / 1000.0, 'f', 3));
     },
     nullptr, ""},
    {orbConfigNumber(OrbConfigId::cacheReadSpeed),
     "bytes per second being read into the media cache (read only)", nullptr,
     [](OrbPlayerMac& e) -> std::optional<QString> {
       return QString::number(A::loaded(e) ? A::integer(e, "cache-speed").value_or(0) : 0);
     },
     ""},
    {orbConfigNumber(OrbConfigId::cacheFolderSize),
     "total size of the media cache folder (kept, no counterpart)", storeOnly, nullptr, ""},
    {orbConfigNumber(OrbConfigId::videoControl), "video control for cloud media", storeFlag,
     nullptr, "0"},
    {orbConfigNumber(OrbConfigId::videoControlToken),
     "video control access token, \"token;;kind;;task\"", storeOnly, nullptr, ""},
    {orbConfigNumber(OrbConfigId::videoControlLink), "video control link", storeOnly, nullptr, ""},
    {orbConfigNumber(OrbConfigId::videoControlCache), "video control cache folder", storeOnly,
     nullptr, ""},
};

}  // namespace

const std::vector<OrbEngineConfig::Entry>& OrbEngineConfig::table() { return kTable; }

// The pointer leads into the table, which lasts as long as the program. Callers do not own it and
// must check for null.
const OrbEngineConfig::Entry* OrbEngineConfig::find(qint64 id) {
  for (const auto& entry : kTable) {
    if (entry.id == id) return &entry;
  }
  return nullptr;
}

int OrbEngineConfig::set(OrbPlayerMac& engine, qint64 id, const QString& value) {
  const Entry* entry = find(id);
  if (!entry) return MPV_ERROR_OPTION_NOT_FOUND;
  // A known id that is read only gets a different error from an unknown one.
  if (!entry->set) return MPV_ERROR_NOT_IMPLEMENTED;
  const int rc = entry->set(engine, value);
  // Stored only after the setter has succeeded, so a refused text leaves the previous one to be
  // read. The text is kept as given, not as converted for libmpv.
  if (rc >= 0) engine.stored_.insert(id, value);
  return rc;
}

std::optional<QString> OrbEngineConfig::get(OrbPlayerMac& engine, qint64 id) {
  const Entry* entry = find(id);
  if (!entry) return std::nullopt;
  if (entry->get) return entry->get(engine);
  // For an id without a getter that has not been set, this is the table's first value, such as "1"
  // for auto play.
  return engine.stored_.value(id, QString::fromUtf8(entry->initial));
}

// Builds a new list at every call, in libmpv's order. Without an open media, or if libmpv does not
// answer, the list is empty, so callers cannot tell that from a media without tracks.
std::vector<OrbEngineConfig::Track> OrbEngineConfig::tracks(OrbPlayerMac& engine) {
  std::vector<Track> out;
  mpv_handle* mpv = A::mpv(engine);
  if (!mpv || !A::loaded(engine)) return out;
  mpv_node list;
  if (mpv_get_property(mpv, "track-list", MPV_FORMAT_NODE, &list) < 0) return out;
  if (list.format == MPV_FORMAT_NODE_ARRAY) {
    for (int i = 0; i < list.u.list->num; ++i) {
      const mpv_node& item = list.u.list->values[i];
      if (item.format != MPV_FORMAT_NODE_MAP) continue;
      Track track;
      for (int k = 0; k < item.u.list->num; ++k) {
        // Keys not named below are skipped, and a key that is missing leaves the field's default
        // from Track.
        const QByteArray key(item.u.list->keys[k]);
        const mpv_node& value = item.u.list->values[k];
        if (key == "id")
          track.id = nodeInt(value);
        else if (key == "type")
          track.type = nodeText(value);
        else if (key == "title")
          track.title = nodeText(value);
        else if (key == "lang")
          track.lang = nodeText(value);
        else if (key == "codec")
          track.codec = nodeText(value);
        else if (key == "external")
          track.external = nodeFlag(value);
        else if (key == "external-filename")
          track.externalFilename = nodeText(value);
        else if (key == "selected")
          track.selected = nodeFlag(value);
        else if (key == "demux-channel-count")
          track.channels = nodeInt(value);
        else if (key == "demux-samplerate")
          track.sampleRate = nodeInt(value);
        else if (key == "demux-bitrate")
          track.bitrate = nodeInt(value);
      }
      out.push_back(track);
    }
  }
  // The tracks hold copies of the texts, so the node is freed once the loop is done. It must not
  // be freed on the failure path above, where it was not filled.
  mpv_free_node_contents(&list);
  return out;
}

std::vector<OrbEngineConfig::Track> OrbEngineConfig::tracksOfType(OrbPlayerMac& engine,
                                                                  const QString& type) {
  std::vector<Track> out;
  // Moving is fine here because the list is a temporary copy. The order is kept, and the positions
  // used by the track settings rest on that.
  for (auto& track : tracks(engine)) {
    if (track.type == type) out.push_back(std::move(track));
  }
  return out;
}

// Writes seven fields per track and a semicolon after each track, the last one included. A full
// track gives "0,aac,eng,2,48000,128000,Main;" and one with nothing known gives
// "1,unknown,und,2,44100,0,und;".
QString OrbEngineConfig::audioTrackListText(const std::vector<Track>& audioTracks) {
  QString out;
  for (std::size_t i = 0; i < audioTracks.size(); ++i) {
    const Track& t = audioTracks[i];
    const QString codec = cleanField(t.codec);
    const QString lang = cleanField(t.lang);
    const QString title = cleanField(t.title);
    // The first field is the position that config 403 takes, so the list passed in must be the
    // audio tracks in libmpv's order.
    QStringList fields{
        QString::number(i),
        codec.isEmpty() ? QStringLiteral("unknown") : codec,
        lang.isEmpty() ? QStringLiteral("und") : lang,
        QString::number(t.channels > 0 ? t.channels : 2),
        QString::number(t.sampleRate > 0 ? t.sampleRate : 44100),
        QString::number(t.bitrate > 0 ? t.bitrate : 0),
        title.isEmpty() ? QStringLiteral("und") : title,
    };
    out += fields.join(QLatin1Char(',')) + QLatin1Char(';');
  }
  return out;
}

QString OrbEngineConfig::subtitleListText(const std::vector<Track>& subtitleTracks) {
  QStringList names;
  for (const Track& t : subtitleTracks) {
    if (t.external) {
      // Only the semicolon is replaced, because it separates the names: "/s/a;b.srt" becomes
      // "/s/a,b.srt". Such a name no longer matches the file's path exactly.
      names.append(QString(t.externalFilename).replace(QLatin1Char(';'), QLatin1Char(',')));
      continue;
    }
    // The language stands in for a missing title. Leading slashes are then taken off, so that a
    // built-in name cannot look like an added file's absolute path.
    QString name = cleanField(t.title.isEmpty() ? t.lang : t.title);
    while (name.startsWith(QLatin1Char('/'))) name.remove(0, 1);
    // Reached when nothing is left, for example with a title of "//". The number is libmpv's id,
    // not the position, and a track without a name still keeps its place in the list.
    if (name.isEmpty()) name = QStringLiteral("Track %1").arg(t.id);
    names.append(name);
  }
  return names.join(QLatin1Char(';'));
}

// Whole numbers are written without decimals, others with three: 250.0000001 gives "250" and
// 23.976024 gives "23.976". The rounded value must fit 64 bits, and callers that may hold an
// infinity or a NaN replace it first.
QString OrbEngineConfig::numberText(double value) {
  const double rounded = std::round(value);
  if (std::fabs(value - rounded) < 1e-6) return QString::number(static_cast<qint64>(rounded));
  return QString::number(value, 'f', 3);
}

// The mirror comes before the turn, and the order matters: with a quarter turn, left-right before
// it equals top-bottom after it. Rotation 1 with mirror 1 gives "hflip,transpose=cclock". Codes
// outside the known ones add no step, and an empty text means that no filter is needed.
QString OrbEngineConfig::turnFilterGraph(qint64 rotationCode, qint64 mirrorCode) {
  QStringList steps;
  if (mirrorCode == 1 || mirrorCode == 3) steps << QStringLiteral("hflip");
  if (mirrorCode == 2 || mirrorCode == 3) steps << QStringLiteral("vflip");
  switch (rotationCode) {
    case 1:
      steps << QStringLiteral("transpose=cclock");
      break;
    case 2:
      steps << QStringLiteral("transpose=clock");
      break;
    case 3:
      // Half a turn is the same as both flips, so no transpose is needed and width and height stay
      // as they are.
      steps << QStringLiteral("hflip") << QStringLiteral("vflip");
      break;
    default:
      break;
  }
  return steps.join(QLatin1Char(','));
}

QString OrbEngineConfig::aspectOverride(double display, qint64 rotationCode) {
  // "-1" tells libmpv to follow the media. The test is written so that a NaN lands here as well.
  if (!(display > 0) || !std::isfinite(display)) return QStringLiteral("-1");
  const bool quarter = rotationCode == 1 || rotationCode == 2;
  // The override applies to the picture before the turn filter, so a quarter turn needs the
  // inverse. To show 1.777778 after such a turn, "0.562500" is set; without one, or with half a
  // turn, the ratio goes in as it is.
  return QString::number(quarter ? 1 / display : display, 'f', 6);
}
