#include "platform/orbplayer/MediaInfo.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

#include <sys/resource.h>
#include <unistd.h>

#include <QFile>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <mutex>

#include "platform/medialibs/MediaLibraries.h"

struct MediaInfo::Job {
  QString path;
  bool inBackground = false;
  int width = 0;
  int height = 0;
  int count = 0;
  qint64 durationMs = 0;
  CompletionBlock completion;
  std::atomic<bool> cancelled{false};
  // Held while a delivery runs, so that stop() returns only after it.
  std::mutex deliveryMutex;
  // Set when the worker has made its last delivery (or given up).
  std::atomic<bool> finished{false};
  // Pictures decoded for this request.
  std::atomic<int> decoded{0};
};

namespace {

// Owners of the FFmpeg objects of one request.
struct FormatCloser {
  void operator()(AVFormatContext* context) const { avformat_close_input(&context); }
};
struct CodecCloser {
  void operator()(AVCodecContext* context) const { avcodec_free_context(&context); }
};
struct FrameCloser {
  void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};
struct PacketCloser {
  void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};
struct ScaleCloser {
  void operator()(SwsContext* context) const { sws_freeContext(context); }
};

// The workers of the process, so that its exit can end them: a detached
// worker still in FFmpeg while exit finalises the libraries calls into
// code that is being torn down.
struct Workers {
  std::mutex mutex;
  std::condition_variable ended;
  int running = 0;
  bool exiting = false;
};
std::atomic<bool> exiting{false};

// Never destroyed: a worker that outlives the bound at exit still counts
// itself out.
Workers& workers() {
  static Workers* all = new Workers;
  return *all;
}

// How long the exit waits for the workers (each stops at its next check).
constexpr std::chrono::seconds kExitBound{5};

void endWorkersAtExit() { MediaInfo::endWorkers(kExitBound); }

// Counts a worker in, unless the exit has begun; the first one makes the
// exit end them all. The exit runs this handler before the libraries'
// finalisers, which come after every handler registered at run time.
bool workerStarts() {
  static std::once_flag registered;
  std::call_once(registered, [] { std::atexit(endWorkersAtExit); });
  Workers& all = workers();
  std::lock_guard<std::mutex> guard(all.mutex);
  if (all.exiting) return false;
  ++all.running;
  return true;
}

void workerEnds() {
  Workers& all = workers();
  std::lock_guard<std::mutex> guard(all.mutex);
  --all.running;
  all.ended.notify_all();
}

// Whether a worker stops: its request was stopped, or the process exits.
bool stopped(const std::atomic<bool>& cancelled) { return cancelled.load() || exiting.load(); }

int interrupted(void* opaque) { return stopped(*static_cast<std::atomic<bool>*>(opaque)) ? 1 : 0; }

bool interlacedPicture(const AVFrame& frame) {
#ifdef AV_FRAME_FLAG_INTERLACED
  return (frame.flags & AV_FRAME_FLAG_INTERLACED) != 0;
#else
  return frame.interlaced_frame != 0;
#endif
}

// Drains the decoder of its next picture. After a key packet that holds a
// whole picture, that picture comes at once: the decoder would otherwise
// hold it back until the frames after it had filled its reordering delay,
// and decode those too.
bool drainedPicture(AVCodecContext* codec, AVFrame* frame) {
  avcodec_send_packet(codec, nullptr);
  return avcodec_receive_frame(codec, frame) == 0;
}

// Reads packets of `streamIndex` and decodes until one frame comes out.
bool decodeOneFrame(AVFormatContext* format, AVCodecContext* codec, int streamIndex,
                    AVPacket* packet, AVFrame* frame, const std::atomic<bool>& cancelled) {
  // A bound on the packets read for one frame, so a broken stream ends.
  for (int reads = 0; reads < 2000 && !stopped(cancelled); ++reads) {
    const int got = avcodec_receive_frame(codec, frame);
    if (got == 0) return true;
    if (got != AVERROR(EAGAIN)) return false;
    const int read = av_read_frame(format, packet);
    if (read < 0) return drainedPicture(codec, frame);
    if (packet->stream_index == streamIndex) avcodec_send_packet(codec, packet);
    av_packet_unref(packet);
  }
  return false;
}

// Reads up to the stream's next packet (left in `packet`); false at the
// end or on an error.
bool readStreamPacket(AVFormatContext* format, int streamIndex, AVPacket* packet,
                      const std::atomic<bool>& cancelled) {
  for (int reads = 0; reads < 2000 && !stopped(cancelled); ++reads) {
    if (av_read_frame(format, packet) < 0) return false;
    if (packet->stream_index == streamIndex) return true;
    av_packet_unref(packet);
  }
  return false;
}

}  // namespace

int MediaInfo::decodedPictures() const { return job_ ? job_->decoded.load() : 0; }

std::shared_ptr<MediaInfo> MediaInfo::initWithMediaPath(const QString& mediaPath) {
  if (mediaPath.isEmpty()) return nullptr;
  return std::shared_ptr<MediaInfo>(new MediaInfo(mediaPath));
}

MediaInfo::~MediaInfo() { destroy(); }

std::vector<qint64> MediaInfo::positionsFor(int count, qint64 durationMs, qint64 mediaDurationMs) {
  std::vector<qint64> positions;
  if (count <= 0) return positions;
  qint64 span = durationMs;
  if (mediaDurationMs > 0 && (span <= 0 || span > mediaDurationMs)) span = mediaDurationMs;
  if (span < 0) span = 0;
  positions.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    positions.push_back(count == 1 ? span : span * i / (count - 1));
  }
  return positions;
}

void MediaInfo::keyImgWithWidth(int width, int height, int count, int duration,
                                CompletionBlock completionBlock) {
  destroy();
  auto job = std::make_shared<Job>();
  job->path = path_;
  job->width = width;
  job->height = height;
  job->count = count;
  job->durationMs = duration;
  job->inBackground = inBackground_;
  job->completion = std::move(completionBlock);
  job_ = job;
  // FFmpeg is loaded by the asking thread, not by the short-lived worker
  // (see jv::media::load).
  jv::media::load(jv::media::Library::AvFormat);
  if (!workerStarts()) {
    job->finished.store(true);  // the process exits: nothing is delivered
    return;
  }
  worker_ = std::thread([job]() mutable {
    run(job);
    job.reset();  // its hold on the request goes before it counts itself out
    workerEnds();
  });
}

bool MediaInfo::endWorkers(std::chrono::milliseconds bound) {
  Workers& all = workers();
  std::unique_lock<std::mutex> lock(all.mutex);
  all.exiting = true;
  exiting.store(true);
  return all.ended.wait_for(lock, bound, [&] { return all.running == 0; });
}

void MediaInfo::destroy() {
  if (job_) {
    job_->cancelled.store(true);
    if (!worker_.joinable() || worker_.get_id() != std::this_thread::get_id()) {
      // Wait for a delivery that may be running on the worker right now
      // (called from a delivery, the worker stops by itself after it).
      std::lock_guard<std::mutex> guard(job_->deliveryMutex);
    }
  }
  // The worker owns its job and only looks at it from now on: it stops at
  // its next check without anyone waiting for the frame it is decoding (the
  // caller may be the GUI thread).
  if (worker_.joinable()) worker_.detach();
  job_.reset();
}

bool MediaInfo::finished() const { return !job_ || job_->finished.load(); }

void MediaInfo::run(const std::shared_ptr<Job>& job) {
  // Previews made in the background (for a seek bar nobody hovers yet)
  // give way to the playing media and the window: the worker and the
  // decoder's threads, which take its priority, run at their full pace when
  // those leave the processors free. A caller that waits for its picture
  // keeps the worker at its own priority.
  if (job->inBackground) setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), kBackgroundNice);
  struct MarkFinished {
    Job& job;
    ~MarkFinished() { job.finished.store(true); }
  } mark{*job};
  auto deliver = [&job](const std::optional<QImage>& image, qint64 position, bool last) {
    std::lock_guard<std::mutex> guard(job->deliveryMutex);
    if (stopped(job->cancelled) || !job->completion) return;
    job->completion(image, position, last);
  };

  if (stopped(job->cancelled)) return;
  AVFormatContext* rawFormat = avformat_alloc_context();
  if (!rawFormat) return;
  rawFormat->interrupt_callback.callback = &interrupted;
  rawFormat->interrupt_callback.opaque = &job->cancelled;
  const QByteArray path = QFile::encodeName(job->path);
  if (avformat_open_input(&rawFormat, path.constData(), nullptr, nullptr) < 0) return;
  std::unique_ptr<AVFormatContext, FormatCloser> format(rawFormat);
  if (avformat_find_stream_info(format.get(), nullptr) < 0) return;

  const AVCodec* decoder = nullptr;
  const int streamIndex =
      av_find_best_stream(format.get(), AVMEDIA_TYPE_VIDEO, -1, -1, &decoder, 0);
  if (streamIndex < 0 || !decoder) return;
  AVStream* stream = format->streams[streamIndex];
  std::unique_ptr<AVCodecContext, CodecCloser> codec(avcodec_alloc_context3(decoder));
  if (!codec || avcodec_parameters_to_context(codec.get(), stream->codecpar) < 0) return;
  codec->thread_count = 0;
  codec->thread_type = FF_THREAD_SLICE;  // frame threads would delay the first frame
  if (avcodec_open2(codec.get(), decoder, nullptr) < 0) return;

  std::unique_ptr<AVFrame, FrameCloser> frame(av_frame_alloc());
  std::unique_ptr<AVPacket, PacketCloser> packet(av_packet_alloc());
  if (!frame || !packet) return;

  int outWidth = job->width;
  int outHeight = job->height;
  const int sourceWidth = codec->width > 0 ? codec->width : 1;
  const int sourceHeight = codec->height > 0 ? codec->height : 1;
  if (outWidth <= 0 && outHeight <= 0) {
    outWidth = sourceWidth;
    outHeight = sourceHeight;
  } else if (outWidth <= 0) {
    outWidth = std::max(1, outHeight * sourceWidth / sourceHeight);
  } else if (outHeight <= 0) {
    outHeight = std::max(1, outWidth * sourceHeight / sourceWidth);
  }

  const qint64 mediaMs = format->duration > 0 ? format->duration / (AV_TIME_BASE / 1000) : 0;
  const std::vector<qint64> positions = positionsFor(job->count, job->durationMs, mediaMs);
  const qint64 startTs = stream->start_time != AV_NOPTS_VALUE ? stream->start_time : 0;
  std::unique_ptr<SwsContext, ScaleCloser> scaler;
  // Progressive video holds a whole picture in each packet; a field of
  // interlaced video may come in a packet of its own.
  bool wholePictures = stream->codecpar->field_order == AV_FIELD_PROGRESSIVE;
  // A seek lands on the key frame at or before its time: times that share
  // one get the same picture, decoded once (the key frame's place in the
  // file tells them apart).
  std::optional<QImage> lastImage;
  std::optional<int64_t> lastKey;

  for (std::size_t i = 0; i < positions.size(); ++i) {
    if (stopped(job->cancelled)) return;
    const bool last = i + 1 == positions.size();
    const qint64 target =
        startTs + av_rescale_q(positions[i] * 1000, AVRational{1, 1000000}, stream->time_base);
    std::optional<QImage> image;
    // At most two passes: the second decodes the way interlaced video
    // needs, for good, once a drained picture turned out interlaced (its
    // packet may have held one field) or did not come.
    for (int pass = 0; pass < 2; ++pass) {
      if (av_seek_frame(format.get(), streamIndex, target, AVSEEK_FLAG_BACKWARD) < 0 ||
          !readStreamPacket(format.get(), streamIndex, packet.get(), job->cancelled))
        break;
      const int64_t key = packet->pos >= 0 ? packet->pos : packet->dts;
      const bool sameKey = lastImage && lastKey && key != AV_NOPTS_VALUE && *lastKey == key;
      avcodec_flush_buffers(codec.get());
      if (!sameKey) avcodec_send_packet(codec.get(), packet.get());
      av_packet_unref(packet.get());
      if (sameKey) {
        image = lastImage;
        break;
      }
      const bool drained = wholePictures;
      const bool decoded = drained ? drainedPicture(codec.get(), frame.get())
                                   : decodeOneFrame(format.get(), codec.get(), streamIndex,
                                                    packet.get(), frame.get(), job->cancelled);
      if (drained && (!decoded || interlacedPicture(*frame))) {
        av_frame_unref(frame.get());
        wholePictures = false;
        continue;
      }
      if (!decoded) break;
      job->decoded.fetch_add(1);
      scaler.reset(sws_getCachedContext(
          scaler.release(), frame->width, frame->height, static_cast<AVPixelFormat>(frame->format),
          outWidth, outHeight, AV_PIX_FMT_RGBA, SWS_BILINEAR, nullptr, nullptr, nullptr));
      if (scaler) {
        QImage out(outWidth, outHeight, QImage::Format_RGBA8888);
        uint8_t* planes[4] = {out.bits(), nullptr, nullptr, nullptr};
        int strides[4] = {static_cast<int>(out.bytesPerLine()), 0, 0, 0};
        sws_scale(scaler.get(), frame->data, frame->linesize, 0, frame->height, planes, strides);
        image = std::move(out);
        lastImage = image;
        lastKey = key;
      }
      av_frame_unref(frame.get());
      break;
    }
    deliver(image, positions[i], last);
  }
}
