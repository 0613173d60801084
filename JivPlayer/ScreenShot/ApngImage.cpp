/*
 * Loads an animated PNG or GIF fully into memory and steps through it at a fixed rate. Opening
 * checks the raw bytes against the bounds first, then demuxes and decodes each packet into an RGBA
 * image with its delay. From the delays a plan is made: one frame index per tick of a chosen rate.
 * Playback walks that plan, one entry for each call.
 */
#include "ScreenShot/ApngImage.h"

#include <QFile>
#include <cmath>
#include <vector>

#include "ScreenShot/AnimatedImageBounds.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

namespace apng_plan {

// Picks the lowest listed rate that drops few enough frames. With delays 1.0 and 0.5 and integrity
// 1, rate 1 ends both frames at tick 1, which is one drop and too many; rate 2 ends them at ticks
// 2 and 3, so the plan is 0, 0, 1.
Plan make(const std::vector<float>& delays, float integrity) {
  Plan plan;
  const int n = int(delays.size());
  if (n == 0) return plan;
  std::vector<float> ends(n);
  float sum = 0;
  for (int k = 0; k < n; ++k) ends[k] = sum += delays[k];
  static const int rates[] = {1, 2, 3, 4, 5, 6, 10, 12, 15, 20, 30, 60};
  std::vector<long> ticks(n);
  // Fills `ticks` with each frame's end in whole ticks of `rate` and returns the drops: a frame
  // ending in the same tick as the one before gets no tick of its own.
  const auto ticksFor = [&](int rate) {
    const float step = 1.0f / float(rate);
    int drops = 0;
    for (int k = 0; k < n; ++k) {
      ticks[k] = long(ends[k] / step);
      if (k > 0 && ticks[k] == ticks[k - 1]) ++drops;
    }
    return drops;
  };
  // This stays when no listed rate is good enough, 60 itself included.
  plan.framePerSecond = 60;
  for (int rate : rates) {
    // With 10 frames and integrity 0.75 the limit is 2.5, so two drops pass and three do not.
    if (float(ticksFor(rate)) <= float(n) * (1.0f - integrity)) {
      plan.framePerSecond = rate;
      break;
    }
  }
  ticksFor(plan.framePerSecond);
  const long last = ticks[n - 1];
  int k = 0;
  // Tick t shows the first frame that ends at or after t. The end ticks do not decrease and the
  // last one equals `last`, so k stays within range. When `last` is 0 the plan is empty.
  for (long t = 1; t <= last; ++t) {
    while (ticks[k] < t) ++k;
    plan.displayIndex << k;
  }
  return plan;
}

}  // namespace apng_plan

namespace {

// Frees whatever was set up on each early return of open(); members still null are harmless to
// these calls.
struct Demuxer {
  AVFormatContext* format = nullptr;
  AVCodecContext* codec = nullptr;
  SwsContext* scale = nullptr;
  ~Demuxer() {
    sws_freeContext(scale);
    avcodec_free_context(&codec);
    avformat_close_input(&format);
  }
};

QImage toImage(Demuxer& d, const AVFrame* frame) {
  // The context is reused while size and format stay the same and replaced otherwise, so the
  // result must be stored back. Source and target sizes are equal: only the pixel format changes.
  d.scale = sws_getCachedContext(d.scale, frame->width, frame->height, AVPixelFormat(frame->format),
                                 frame->width, frame->height, AV_PIX_FMT_RGBA, SWS_POINT, nullptr,
                                 nullptr, nullptr);
  if (!d.scale) return {};
  QImage image(frame->width, frame->height, QImage::Format_RGBA8888);
  uint8_t* planes[4] = {image.bits(), nullptr, nullptr, nullptr};
  const int strides[4] = {int(image.bytesPerLine()), 0, 0, 0};
  sws_scale(d.scale, frame->data, frame->linesize, 0, frame->height, planes, strides);
  return image;
}

}  // namespace

std::shared_ptr<ApngImage> ApngImage::open(const QString& path, int loopCount, float integrity) {
  Demuxer d;
  const QByteArray file = QFile::encodeName(path);
  // Only the two animation demuxers may read the file.
  QFile probe(path);
  if (!probe.open(QIODevice::ReadOnly)) return nullptr;
  // Checked before readAll(), so that no more than this is ever loaded.
  if (probe.size() > animated_image_bounds::kMaxFileBytes) return nullptr;
  const QByteArray bytes = probe.readAll();
  probe.close();
  // The four letters match both GIF87a and GIF89a.
  const bool gif = bytes.startsWith("GIF8");
  if (!gif && !bytes.startsWith("\x89PNG\r\n\x1a\n")) return nullptr;
  const char* demuxer = gif ? "gif" : "apng";
  // What the file asks of memory is known before anything is decoded.
  if (!animated_image_bounds::allowed(gif ? animated_image_bounds::gifShape(bytes)
                                          : animated_image_bounds::pngShape(bytes)))
    return nullptr;
  // The same bounds for FFmpeg's own reading: a frame of no more pixels,
  // and probing that reads little of the file.
  const QByteArray maxPixels = QByteArray::number(animated_image_bounds::kMaxFramePixels);
  AVDictionary* options = nullptr;
  // Delays are taken as the file states them: no minimum-delay rewrite.
  if (gif) av_dict_set(&options, "min_delay", "0", 0);
  av_dict_set(&options, "probesize", "1048576", 0);
  av_dict_set(&options, "max_probe_packets", "32", 0);
  av_dict_set(&options, "analyzeduration", "1000000", 0);
  // On failure this call frees the context and sets it to null, so the destructor has nothing left
  // to close.
  const int opened =
      avformat_open_input(&d.format, file.constData(), av_find_input_format(demuxer), &options);
  av_dict_free(&options);
  if (opened < 0) return nullptr;
  std::vector<AVDictionary*> probing(d.format->nb_streams, nullptr);
  // Probing may open decoders of its own, so the pixel limit is given here for each stream and
  // again below for the decoder that is kept.
  for (AVDictionary*& o : probing) av_dict_set(&o, "max_pixels", maxPixels.constData(), 0);
  const int probed = avformat_find_stream_info(d.format, probing.data());
  for (AVDictionary*& o : probing) av_dict_free(&o);
  if (probed < 0) return nullptr;
  const int stream = av_find_best_stream(d.format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  if (stream < 0) return nullptr;
  const AVStream* st = d.format->streams[stream];
  const AVCodec* decoder = avcodec_find_decoder(st->codecpar->codec_id);
  if (!decoder || !(d.codec = avcodec_alloc_context3(decoder)) ||
      avcodec_parameters_to_context(d.codec, st->codecpar) < 0)
    return nullptr;
  AVDictionary* decoding = nullptr;
  av_dict_set(&decoding, "max_pixels", maxPixels.constData(), 0);
  const int ready = avcodec_open2(d.codec, decoder, &decoding);
  av_dict_free(&decoding);
  if (ready < 0) return nullptr;

  auto image = std::make_shared<ApngImage>();
  image->loopCount = loopCount;
  AVPacket* packet = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  const auto receive = [&] {
    while (avcodec_receive_frame(d.codec, frame) >= 0) av_frame_unref(frame);
  };
  int64_t pixels = 0;  // of the frames kept so far
  // The loop also ends on a read error; the frames decoded up to then are kept.
  while (av_read_frame(d.format, packet) >= 0) {
    if (packet->stream_index == stream) {
      // Frames past the bounds (should the walk have counted fewer than
      // the demuxer finds) are not kept.
      if (int(image->frames_.size()) >= animated_image_bounds::kMaxFrames) {
        av_packet_unref(packet);
        break;
      }
      // The duration counts in the stream's time base: 10 ticks of 1/100 make 0.1 s.
      double delay = packet->duration > 0 ? packet->duration * av_q2d(st->time_base) : 0;
      if (!std::isfinite(delay) || delay <= 0) delay = 0.1;  // a zero delay shows 0.1 s
      image->delays_.push_back(float(delay));
      QImage decoded;
      if (avcodec_send_packet(d.codec, packet) >= 0 && avcodec_receive_frame(d.codec, frame) >= 0) {
        decoded = toImage(d, frame);
        av_frame_unref(frame);
      }
      receive();
      // A packet that fails to decode repeats the previous image, so its delay keeps its place in
      // the timing. With no frame before it, the null image is kept.
      if (decoded.isNull() && !image->frames_.empty()) decoded = image->frames_.back();
      pixels += int64_t(decoded.width()) * decoded.height();
      // Eight frames of 4096 x 4096 reach the total exactly and are kept; a ninth ends the
      // loading.
      if (pixels > animated_image_bounds::kMaxTotalPixels) {
        // The delay was added before decoding, so it is taken back to keep both lists the same
        // length.
        image->delays_.pop_back();
        av_packet_unref(packet);
        break;
      }
      image->frames_.push_back(decoded);
    }
    av_packet_unref(packet);
  }
  av_frame_free(&frame);
  av_packet_free(&packet);
  if (image->frames_.empty()) return nullptr;
  image->plan_ = apng_plan::make(image->delays_, integrity);
  return image;
}

QImage ApngImage::frame(int index) const {
  if (index < 0 || index >= int(frames_.size())) return {};
  return frames_[size_t(index)];
}

// Returns the frame to show now and moves on by one entry; while paused it returns the same frame
// each time.
int ApngPlayback::tick() {
  const QList<int>& plan = image_->displayIndex();
  if (plan.isEmpty()) return 0;
  const int shown = plan[indexAt_];
  if (!play) return shown;
  const int n = int(plan.size());
  indexAt_ = (indexAt_ + 1) % n;
  // A loop is counted on reaching the last entry, not after it. With the plan 0, 0, 1 and
  // loopCount 1, the second call clears `play` and later calls return 1, so playback rests on the
  // last frame. A count starting at 0 goes negative and does not stop it. The count lives in the
  // image, so playbacks over the same image share it.
  if (indexAt_ == n - 1 && --image_->loopCount == 0) play = false;
  return shown;
}
