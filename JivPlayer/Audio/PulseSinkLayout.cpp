/*
 * Reads a sink's channel map from a PulseAudio server and turns it into speaker labels.
 * sinkForOutput() gives the name to ask for, readSink() connects, asks and waits on a main loop of
 * its own, and layoutOf() converts the positions found. The callback and the waiting code share a
 * Query on readSink()'s stack, so the loop is freed before that function returns.
 */
#include "Audio/PulseSinkLayout.h"

#include <pulse/context.h>
#include <pulse/introspect.h>
#include <pulse/mainloop.h>
#include <pulse/sample.h>

#include <QElapsedTimer>

namespace pulse_sink {

std::optional<QString> sinkForOutput(const QString& outputName) {
  // This is the name by which libpulse itself finds the default sink.
  if (outputName == QLatin1String("auto")) return QStringLiteral("@DEFAULT_SINK@");
  for (const QLatin1String prefix : {QLatin1String("pulse/"), QLatin1String("pipewire/")}) {
    // A bare prefix such as "pulse/" names no sink, hence the length test.
    if (outputName.startsWith(prefix) && outputName.size() > prefix.size())
      return outputName.mid(prefix.size());
  }
  return std::nullopt;
}

quint32 labelForPosition(int position) {
  struct Row {
    int position;
    quint32 label;
  };
  // Speaker labels: Left 1, Right 2, Center 3, LFEScreen 4, LeftSurround 5,
  // RightSurround 6, LeftCenter 7, RightCenter 8, CenterSurround 9,
  // LeftSurroundDirect 10, RightSurroundDirect 11, TopCenterSurround 12,
  // VerticalHeightLeft/Center/Right 13-15, TopBackLeft/Center/Right 16-18,
  // Mono 42. A sink's rear pair is the surround pair of a 5.1 layout.
  static constexpr Row kRows[] = {
      {PA_CHANNEL_POSITION_MONO, 42},
      {PA_CHANNEL_POSITION_FRONT_LEFT, 1},
      {PA_CHANNEL_POSITION_FRONT_RIGHT, 2},
      {PA_CHANNEL_POSITION_FRONT_CENTER, 3},
      {PA_CHANNEL_POSITION_LFE, 4},
      {PA_CHANNEL_POSITION_REAR_LEFT, 5},
      {PA_CHANNEL_POSITION_REAR_RIGHT, 6},
      {PA_CHANNEL_POSITION_FRONT_LEFT_OF_CENTER, 7},
      {PA_CHANNEL_POSITION_FRONT_RIGHT_OF_CENTER, 8},
      {PA_CHANNEL_POSITION_REAR_CENTER, 9},
      {PA_CHANNEL_POSITION_SIDE_LEFT, 10},
      {PA_CHANNEL_POSITION_SIDE_RIGHT, 11},
      {PA_CHANNEL_POSITION_TOP_CENTER, 12},
      {PA_CHANNEL_POSITION_TOP_FRONT_LEFT, 13},
      {PA_CHANNEL_POSITION_TOP_FRONT_CENTER, 14},
      {PA_CHANNEL_POSITION_TOP_FRONT_RIGHT, 15},
      {PA_CHANNEL_POSITION_TOP_REAR_LEFT, 16},
      {PA_CHANNEL_POSITION_TOP_REAR_CENTER, 17},
      {PA_CHANNEL_POSITION_TOP_REAR_RIGHT, 18},
  };
  for (const Row& row : kRows) {
    if (row.position == position) return row.label;
  }
  // Positions without a row, such as the auxiliary ones, end here.
  return audio::kUnknown;
}

// Channels without a speaker keep their entry, so descriptions stay in step with the channels. A
// map of front pair, rear pair, centre and LFE gives labels 1, 2, 5, 6, 3, 4 and the bitmap 0x3F.
audio::ChannelLayout layoutOf(const std::vector<int>& positions) {
  audio::ChannelLayout layout;
  layout.tag = audio::kTagUseChannelDescriptions;
  for (int position : positions) {
    audio::ChannelDescription d;
    d.label = labelForPosition(position);
    layout.descriptions.push_back(d);
  }
  layout.numberOfDescriptions = static_cast<quint32>(layout.descriptions.size());
  layout.bitmap = audio::channelBitmapForLabelSet(audio::labelSet(layout));
  return layout;
}

namespace {

// One request's state, filled by libpulse's callbacks.
struct Query {
  // Kept apart from sink, so that an answer of "no such sink" also ends the wait.
  bool done = false;
  std::optional<Sink> sink;
};

// libpulse calls this with eol 0 for a sink and then once more with a non-zero eol for the end or
// an error. info is valid during the call alone, so its data is copied.
void onSinkInfo(pa_context*, const pa_sink_info* info, int eol, void* data) {
  auto* query = static_cast<Query*>(data);
  if (eol != 0 || !info) {
    query->done = true;
    return;
  }
  Sink sink;
  sink.name = QString::fromUtf8(info->name);
  sink.rate = info->sample_spec.rate;
  // The size of a sample as stored: 2 bytes give 16, and 24-bit samples kept in 4 bytes give 32.
  sink.bitsPerChannel = static_cast<quint32>(pa_sample_size(&info->sample_spec) * 8);
  for (int i = 0; i < info->channel_map.channels; ++i)
    sink.positions.push_back(info->channel_map.map[i]);
  query->sink = std::move(sink);
}

}  // namespace

// Callbacks run inside the dispatch below, on the calling thread, so query needs no lock.
std::optional<Sink> readSink(const QString& sinkName, int timeoutMs) {
  pa_mainloop* loop = pa_mainloop_new();
  if (!loop) return std::nullopt;
  pa_context* context = pa_context_new(pa_mainloop_get_api(loop), "JivPlayer");
  Query query;
  QElapsedTimer clock;
  // One clock covers both waits: time spent connecting is taken from the time left for the answer.
  clock.start();
  // Runs the loop until `stop` holds, the server fails or time is up.
  const auto runUntil = [&](const auto& stop) {
    while (!stop()) {
      const pa_context_state_t state = pa_context_get_state(context);
      if (state == PA_CONTEXT_FAILED || state == PA_CONTEXT_TERMINATED) return false;
      const qint64 left = timeoutMs - clock.elapsed();
      if (left <= 0) return false;
      // The loop's timeout is in microseconds, so 2000 ms left become 2000000.
      if (pa_mainloop_prepare(loop, static_cast<int>(left * 1000)) < 0 ||
          pa_mainloop_poll(loop) < 0 || pa_mainloop_dispatch(loop) < 0) {
        return false;
      }
    }
    return true;
  };
  if (context && pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0 &&
      runUntil([&] { return pa_context_get_state(context) == PA_CONTEXT_READY; })) {
    const QByteArray name = sinkName.toUtf8();
    if (pa_operation* op =
            pa_context_get_sink_info_by_name(context, name.constData(), onSinkInfo, &query)) {
      // The result can be ignored, since query.done tells below whether the answer was complete.
      runUntil([&] { return query.done; });
      pa_operation_unref(op);
    }
  }
  // The context works through the loop's API, so it has to go before the loop.
  if (context) {
    pa_context_disconnect(context);
    pa_context_unref(context);
  }
  pa_mainloop_free(loop);
  // Without the end marker a sink already received is dropped too. With it, sink may still be
  // empty, which means there is none of that name.
  if (!query.done) return std::nullopt;
  return query.sink;
}

}  // namespace pulse_sink
