#include "Audio/AudioChannelLayouts.h"

#include <QStringList>
#include <map>

namespace audio {

namespace {

constexpr quint32 tag(quint32 index, quint32 channels) { return (index << 16) | channels; }

// Labels beyond the first nine that named layouts use.
constexpr quint32 kLeftTotal = 38, kRightTotal = 39, kRearSurroundLeft = 33,
                  kRearSurroundRight = 34, kLeftWide = 35, kRightWide = 36, kMSMid = 204,
                  kMSSide = 205, kXYX = 206, kXYY = 207, kHeadphonesLeft = 301,
                  kHeadphonesRight = 302, kAmbisonicW = 200, kAmbisonicX = 201, kAmbisonicY = 202,
                  kAmbisonicZ = 203;

constexpr quint32 L = kLeft, R = kRight, C = kCenter, LFE = kLFEScreen, Ls = kLeftSurround,
                  Rs = kRightSurround, Lc = kLeftCenter, Rc = kRightCenter, Cs = kCenterSurround,
                  Rls = kRearSurroundLeft, Rrs = kRearSurroundRight;

// The named layouts whose channel lists are fixed, by tag number
// (index << 16 | channel count).
const std::map<quint32, LabelSet>& namedTags() {
  static const std::map<quint32, LabelSet> table = {
      {tag(100, 1), {C}},                                                   // Mono
      {tag(101, 2), {L, R}},                                                // Stereo
      {tag(102, 2), {kHeadphonesLeft, kHeadphonesRight}},                   // StereoHeadphones
      {tag(103, 2), {kLeftTotal, kRightTotal}},                             // MatrixStereo
      {tag(104, 2), {kMSMid, kMSSide}},                                     // MidSide
      {tag(105, 2), {kXYX, kXYY}},                                          // XY
      {tag(107, 4), {kAmbisonicW, kAmbisonicX, kAmbisonicY, kAmbisonicZ}},  // Ambisonic_B_Format
      {tag(108, 4), {L, R, Ls, Rs}},                                        // Quadraphonic
      {tag(109, 5), {L, R, Rls, Rrs, C}},                                   // Pentagonal
      {tag(110, 6), {L, R, Rls, Rrs, C, Cs}},                               // Hexagonal
      {tag(111, 8), {L, R, Rls, Rrs, C, Cs, kLeftWide, kRightWide}},        // Octagonal
      {tag(113, 3), {L, R, C}},                                             // MPEG_3_0_A
      {tag(114, 3), {C, L, R}},                                             // MPEG_3_0_B
      {tag(115, 4), {L, R, C, Cs}},                                         // MPEG_4_0_A
      {tag(116, 4), {C, L, R, Cs}},                                         // MPEG_4_0_B
      {tag(117, 5), {L, R, C, Ls, Rs}},                                     // MPEG_5_0_A
      {tag(118, 5), {L, R, Ls, Rs, C}},                                     // MPEG_5_0_B
      {tag(119, 5), {L, C, R, Ls, Rs}},                                     // MPEG_5_0_C
      {tag(120, 5), {C, L, R, Ls, Rs}},                                     // MPEG_5_0_D
      {tag(121, 6), {L, R, C, LFE, Ls, Rs}},                                // MPEG_5_1_A
      {tag(122, 6), {L, R, Ls, Rs, C, LFE}},                                // MPEG_5_1_B
      {tag(123, 6), {L, C, R, Ls, Rs, LFE}},                                // MPEG_5_1_C
      {tag(124, 6), {C, L, R, Ls, Rs, LFE}},                                // MPEG_5_1_D
      {tag(125, 7), {L, R, C, LFE, Ls, Rs, Cs}},                            // MPEG_6_1_A
      {tag(126, 8), {L, R, C, LFE, Ls, Rs, Lc, Rc}},                        // MPEG_7_1_A
      {tag(127, 8), {C, Lc, Rc, L, R, Ls, Rs, LFE}},                        // MPEG_7_1_B
      {tag(128, 8), {L, R, C, LFE, Ls, Rs, Rls, Rrs}},                      // MPEG_7_1_C
      {tag(131, 3), {L, R, Cs}},                                            // ITU_2_1
      {tag(132, 4), {L, R, Ls, Rs}},                                        // ITU_2_2
  };
  return table;
}

}  // namespace

const std::vector<SpeakerLayout>& speakerLayouts() {
  static const std::vector<SpeakerLayout> rows = {
      {"1/0/0 - 1.0 单声道", 1, {42}},
      {"2/0/0 - 2.0 立体声(推荐)", 2, {L, R}},
      {"1/0/0+LFE - 1.1 单声道", 2, {L, LFE}},
      {"2/0/0+LFE - 2.1 立体声", 3, {L, R, LFE}},
      {"3/0/2 - 5.0 声道", 5, {L, R, Ls, Rs, C}},
      {"3/0/2+LFE - 5.1 声道", 6, {L, R, Ls, Rs, C, LFE}},
      {"3/2/2 - 7.0 声道", 7, {L, R, Ls, Rs, C, LFE, Cs}},
      {"3/2/2+LFE - 7.1 声道", 8, {L, R, Ls, Rs, C, LFE, Lc, Rc}},
  };
  return rows;
}

SpeakerLayout speakerLayoutFor(const QString& text) {
  for (const auto& row : speakerLayouts()) {
    if (text == QString::fromUtf8(row.text)) return row;
  }
  return {"", 2, {}};
}

LabelSet labelSet(const ChannelLayout& layout) {
  LabelSet labels;
  if (layout.tag == kTagUseChannelDescriptions) {
    const std::size_t count =
        std::min<std::size_t>(layout.numberOfDescriptions, layout.descriptions.size());
    for (std::size_t i = 0; i < count; ++i) {
      const quint32 label = layout.descriptions[i].label;
      if (label == kUnused || label == kUseCoordinates || label == kUnknown) continue;
      labels.insert(label);
    }
    return labels;
  }
  if (layout.tag == kTagUseChannelBitmap) {
    for (quint32 bit = 0; bit < 18; ++bit) {
      if (layout.bitmap & (1u << bit)) labels.insert(bit + 1);
    }
    return labels;
  }
  const auto found = namedTags().find(layout.tag);
  return found == namedTags().end() ? LabelSet{} : found->second;
}

quint32 channelBitmapForLabelSet(const LabelSet& labels) {
  quint32 bitmap = 0;
  for (const quint32 label : labels) {
    if (label >= 1 && label <= 18) bitmap |= 1u << (label - 1);
  }
  return bitmap;
}

QString labelSetText(const LabelSet& labels) {
  QStringList parts;
  for (const quint32 label : labels) parts.append(QString::number(label));
  return QLatin1Char('[') + parts.join(QLatin1Char(',')) + QLatin1Char(']');
}

bool isNamedTag(quint32 value) { return namedTags().count(value) != 0; }

}  // namespace audio
