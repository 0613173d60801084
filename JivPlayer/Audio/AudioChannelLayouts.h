// The eight speaker layouts the sound-output menu offers, and the channel
// label arithmetic over layout records.
//
// Labels are the platform's channel-label numbers (Left 1, Right 2, ...).
// A layout record names its channels by a tag, by a bitmap or by a list of
// descriptions; labelSet() turns any of the three into the set of labels it
// holds. Tags whose channel list is not in the table below give the empty
// set, like any tag without a fixed channel list.
#pragma once

#include <QString>
#include <QtGlobal>
#include <array>
#include <set>
#include <vector>

namespace audio {

enum ChannelLabel : quint32 {
  kUnused = 0,
  kLeft = 1,
  kRight = 2,
  kCenter = 3,
  kLFEScreen = 4,
  kLeftSurround = 5,
  kRightSurround = 6,
  kLeftCenter = 7,
  kRightCenter = 8,
  kCenterSurround = 9,
  kUseCoordinates = 100,
  kUnknown = 0xFFFFFFFFu,
};

using LabelSet = std::set<quint32>;

// One channel of a layout record: 20 bytes on the wire.
struct ChannelDescription {
  quint32 label = 0;
  quint32 flags = 0;
  std::array<float, 3> coordinates{};
};

// A layout record: tag, bitmap, the number of descriptions it says it has,
// then the descriptions.
struct ChannelLayout {
  quint32 tag = 0;
  quint32 bitmap = 0;
  quint32 numberOfDescriptions = 0;
  std::vector<ChannelDescription> descriptions;
  // 12 bytes of header and 20 per description.
  std::size_t byteSize() const { return 12 + 20 * descriptions.size(); }
};

constexpr quint32 kTagUseChannelDescriptions = 0;
constexpr quint32 kTagUseChannelBitmap = 0x10000;

// One row of the channel submenu.
struct SpeakerLayout {
  const char* text;  // the menu title, matched exactly
  int channels;      // the engine value
  LabelSet labels;   // what the device's preferred layout is made to hold
};

const std::vector<SpeakerLayout>& speakerLayouts();
// The row for `text`; any other text gives 2 channels and no labels.
SpeakerLayout speakerLayoutFor(const QString& text);

// The labels a layout record holds (special labels 0, 100 and unknown are
// left out of description lists).
LabelSet labelSet(const ChannelLayout& layout);
// Bit k-1 for each label k from 1 to 18; other labels are ignored.
quint32 channelBitmapForLabelSet(const LabelSet& labels);
// "[1,2,4]"
QString labelSetText(const LabelSet& labels);
// Tests: whether `tag` has an entry in the named-tag table.
bool isNamedTag(quint32 tag);

}  // namespace audio
