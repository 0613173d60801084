// The libmpv options every engine instance starts with (before its stored
// configs and the class-wide options). The benches that compare the engine
// with bare libmpv give their libmpv the same options (setMpvDefaults).
#pragma once

#include <mpv/client.h>
#include <sched.h>

#include <algorithm>
#include <string>
#include <thread>
#include <utility>

namespace orb {

// The player draws its own controls and reads no files of mpv's.
inline constexpr std::pair<const char*, const char*> kMpvDefaults[] = {
    {"vo", "libmpv"},
    {"idle", "yes"},
    {"terminal", "no"},
    {"config", "no"},
    {"input-default-bindings", "no"},
    {"input-vo-keyboard", "no"},
    {"osc", "no"},
    {"osd-level", "0"},
    {"load-scripts", "no"},
    // mpv's built-in scripts (statistics overlay, console, conditional
    // profiles) would each start a script thread and the OSD's fonts while
    // the first frame is on its way; the player uses none of them.
    {"load-stats-overlay", "no"},
    {"load-osd-console", "no"},
    {"load-auto-profiles", "no"},
    {"ytdl", "no"},
    {"sub-auto", "no"},
    // The player draws the subtitles over the picture itself; libmpv only
    // tells the due ones.
    {"sub-visibility", "no"},
    {"audio-file-auto", "no"},
    // libmpv's own order of sound outputs without SDL's: on Linux SDL plays
    // through the same PipeWire, PulseAudio, ALSA and JACK tried before it,
    // so it never finds a device they missed, and where none is found
    // closing it waits up to a tenth of a second for its ALSA device
    // watcher, in front of the first picture. Without a device the media
    // plays on silently (below).
    {"ao", "pipewire,pulse,alsa,jack"},
    {"audio-fallback-to-null", "yes"},
    {"hwdec", "no"},
    // Without hardware decoding the OpenGL renderer needs none of the
    // decoders' interop layers; probing them costs the first frame time.
    {"gpu-hwdec-interop", "no"},
    // The software renderer scales and converts each frame with libswscale's
    // fast bilinear path, the one libmpv's manual advises for its software
    // outputs: it writes the view's BGR0 pixels straight from the decoded
    // planes with its vector code. libmpv's default, zimg, converts to
    // planes of its own first, which libmpv then packs pixel by pixel: at
    // 1080p the two took half of the player's processor time, libswscale
    // takes about a third. The picture is zimg's bilinear one to about a
    // level on average.
    {"sws-allow-zimg", "no"},
    {"sws-fast", "yes"},
    {"sws-scaler", "bilinear"},
};

// The video decoder's threads: one for each processor this process may run
// on, at most 16 (libmpv's own bound). libmpv's choice is one more than the
// processors: one more frame in flight, with its pictures and its thread
// (about 6 MB at 1080p), that decodes nothing faster while every processor
// already decodes.
inline std::string decoderThreads() {
  cpu_set_t set;
  int cpus = sched_getaffinity(0, sizeof(set), &set) == 0 ? CPU_COUNT(&set) : 0;
  if (cpus <= 0) cpus = static_cast<int>(std::thread::hardware_concurrency());
  return std::to_string(std::clamp(cpus, 1, 16));
}

// Sets the table and the decoder's threads on a core not yet initialised.
inline void setMpvDefaults(mpv_handle* mpv) {
  for (const auto& [name, value] : kMpvDefaults) mpv_set_option_string(mpv, name, value);
  mpv_set_option_string(mpv, "vd-lavc-threads", decoderThreads().c_str());
}

}  // namespace orb
