// The engine's audio outputs: libmpv's output list, the output in use, and
// the channel layouts its "audio-channels" option takes.
#include <mpv/client.h>

#include "platform/orbplayer/OrbEngineConfig.h"
#include "platform/orbplayer/OrbPlayerMac.h"

namespace {

// A node of another format gives an empty string, so a device whose name is not a string ends up
// nameless and is left out of the list.
QString nodeString(const mpv_node& node) {
  return node.format == MPV_FORMAT_STRING ? QString::fromUtf8(node.u.string) : QString();
}

}  // namespace

std::optional<std::vector<OrbEngineConfig::AudioOutput>> OrbEngineConfig::audioOutputs(
    OrbPlayerMac& engine) {
  // No value means that libmpv could not be asked. An empty vector means that it answered without
  // a usable device.
  if (!engine.ensureCore() || !engine.mpv_) return std::nullopt;
  mpv_node list;
  if (mpv_get_property(engine.mpv_, "audio-device-list", MPV_FORMAT_NODE, &list) < 0) {
    return std::nullopt;
  }
  std::vector<AudioOutput> out;
  if (list.format == MPV_FORMAT_NODE_ARRAY) {
    for (int i = 0; i < list.u.list->num; ++i) {
      const mpv_node& item = list.u.list->values[i];
      if (item.format != MPV_FORMAT_NODE_MAP) continue;
      AudioOutput output;
      for (int k = 0; k < item.u.list->num; ++k) {
        const QByteArray key(item.u.list->keys[k]);
        if (key == "name")
          output.name = nodeString(item.u.list->values[k]);
        else if (key == "description")
          output.description = nodeString(item.u.list->values[k]);
      }
      // A device without a name cannot be chosen through setAudioOutput, while one without a
      // description is still listed.
      if (!output.name.isEmpty()) out.push_back(output);
    }
  }
  // The texts were copied into QStrings, so the node can go now. The early return above has
  // nothing to free, because a failed read fills no node.
  mpv_free_node_contents(&list);
  return out;
}

std::optional<QString> OrbEngineConfig::audioOutput(OrbPlayerMac& engine) {
  if (!engine.ensureCore()) return std::nullopt;
  return engine.propertyText("audio-device");
}

int OrbEngineConfig::setAudioOutput(OrbPlayerMac& engine, const QString& name) {
  if (!engine.ensureCore()) return MPV_ERROR_UNINITIALIZED;
  return engine.setProperty("audio-device", name);
}

// The count alone picks the layout, so 3 gives "2.1" and not three front speakers, and 5 gives
// "5.0" without a low-frequency channel. A count without a row, such as 4, has no value, and
// config 426 turns that into a format error.
std::optional<QString> OrbEngineConfig::audioChannelsForCount(qint64 count) {
  switch (count) {
    case 1:
      return QStringLiteral("mono");
    case 2:
      return QStringLiteral("stereo");
    case 3:
      return QStringLiteral("2.1");
    case 5:
      return QStringLiteral("5.0");
    case 6:
      return QStringLiteral("5.1");
    // Seven channels with a low-frequency one: front three, two sides, the
    // back centre and LFE.
    case 7:
      return QStringLiteral("6.1");
    case 8:
      return QStringLiteral("7.1");
    default:
      return std::nullopt;
  }
}
