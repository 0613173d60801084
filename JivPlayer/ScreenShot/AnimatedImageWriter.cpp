/*
 * Encodes a list of images as a GIF or animated PNG with FFmpeg. Worker threads scale the images
 * and pass them through JPEG, while the calling thread takes the results in order and pushes each
 * through a filter graph, an encoder and a muxer, draining each stage into the next. At the end
 * the stages are flushed in that same order before the trailer is written. An animated PNG of one
 * frame is patched afterwards, once the file is closed. Saving does all this under a temporary
 * name and publishes the file only on success.
 */
#include "ScreenShot/AnimatedImageWriter.h"

#include <QBuffer>
#include <QFile>
#include <algorithm>
#include <atomic>
#include <future>
#include <memory>
#include <thread>
#include <vector>

#include <QtEndian>
#include <zlib.h>

#include "ScreenShot/CaptureFile.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
}

namespace animated_image {
namespace {

constexpr AVRational kTimeBase{1, 100};  // GIF delays count hundredths
constexpr int kFrameTicks = 10;          // 0.1 s

// The frame as the capture panel has always kept it: scaled to the output
// size and passed once through JPEG, so that the animation looks like the
// stills (without the lossy GIF quality setting on top).
QImage prepared(const QImage& frame, int width, int height) {
  // A frame already at the output size is used as it is, which skips a needless resampling.
  QImage scaled =
      frame.size() == QSize(width, height)
          ? frame
          : frame.scaled(width, height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  QByteArray jpeg;
  QBuffer buffer(&jpeg);
  buffer.open(QIODevice::WriteOnly);
  QImage round;
  // If either JPEG step fails, the scaled image is kept without the round trip, so the frame is
  // not lost.
  if (scaled.save(&buffer, "JPEG", 50) && round.loadFromData(jpeg, "JPEG")) scaled = round;
  // RGB888 has the same byte order as AV_PIX_FMT_RGB24, three bytes a pixel, which is what lets
  // encode() copy whole rows.
  return scaled.convertToFormat(QImage::Format_RGB888);
}

// The graph owns both filter contexts, so freeing it frees them too; `source` and `sink` must not
// be used or freed after that.
struct Graph {
  AVFilterGraph* graph = nullptr;
  AVFilterContext* source = nullptr;
  AVFilterContext* sink = nullptr;
  ~Graph() { avfilter_graph_free(&graph); }
};

// Builds source, description and sink, then configures the whole. On failure the partly built
// graph stays in `g`, whose destructor frees it.
bool buildGraph(Graph& g, int width, int height, Kind kind) {
  g.graph = avfilter_graph_alloc();
  if (!g.graph) return false;
  const QByteArray args =
      QStringLiteral("video_size=%1x%2:pix_fmt=%3:time_base=%4/%5:pixel_aspect=1/1")
          .arg(width)
          .arg(height)
          .arg(int(AV_PIX_FMT_RGB24))
          .arg(kTimeBase.num)
          .arg(kTimeBase.den)
          .toLatin1();
  if (avfilter_graph_create_filter(&g.source, avfilter_get_by_name("buffer"), "in",
                                   args.constData(), nullptr, g.graph) < 0)
    return false;
  if (avfilter_graph_create_filter(&g.sink, avfilter_get_by_name("buffersink"), "out", nullptr,
                                   nullptr, g.graph) < 0)
    return false;
  // The sink's format has to equal the pix_fmt that openOutput() gives the encoder, since filtered
  // frames are sent on unconverted. The list ends at AV_PIX_FMT_NONE.
  const AVPixelFormat formats[] = {kind == Kind::gif ? AV_PIX_FMT_PAL8 : AV_PIX_FMT_RGB24,
                                   AV_PIX_FMT_NONE};
  if (av_opt_set_int_list(g.sink, "pix_fmts", formats, AV_PIX_FMT_NONE, AV_OPT_SEARCH_CHILDREN) < 0)
    return false;
  AVFilterInOut* outputs = avfilter_inout_alloc();
  AVFilterInOut* inputs = avfilter_inout_alloc();
  bool ok = outputs && inputs;
  if (ok) {
    // The names are seen from outside the description: the source's output feeds its open input,
    // so it is called "in", and the sink takes its open output, called "out".
    outputs->name = av_strdup("in");
    outputs->filter_ctx = g.source;
    inputs->name = av_strdup("out");
    inputs->filter_ctx = g.sink;
    // For a GIF the frames are split in two: one branch builds a single palette from all of them,
    // the other waits for that palette and is then mapped to it. The graph therefore holds the
    // GIF's frames until the input ends, and memory grows with their number.
    const char* description = kind == Kind::gif
                                  ? "split[a][b];[a]palettegen=stats_mode=full[p];[b][p]paletteuse"
                                  : "null";
    ok = avfilter_graph_parse_ptr(g.graph, description, &inputs, &outputs, nullptr) >= 0 &&
         avfilter_graph_config(g.graph, nullptr) >= 0;
  }
  // Parsing replaces both lists with whatever it left unlinked, so they are freed here on success
  // and failure alike.
  avfilter_inout_free(&inputs);
  avfilter_inout_free(&outputs);
  return ok;
}

// Owns the muxer, the encoder and the open file; the stream belongs to `format`. The file is
// closed before the context that points to it is freed. After a successful encode() `pb` is
// already null, so it is not closed twice.
struct Output {
  AVFormatContext* format = nullptr;
  AVCodecContext* codec = nullptr;
  AVStream* stream = nullptr;
  ~Output() {
    avcodec_free_context(&codec);
    if (format) {
      if (format->pb) avio_closep(&format->pb);
      avformat_free_context(format);
    }
  }
};

// The order matters: the encoder is opened before its parameters are copied to the stream, and the
// stream and the file must both exist before the header is written.
bool openOutput(Output& o, int width, int height, Kind kind, const QString& path) {
  const QByteArray file = QFile::encodeName(path);
  if (avformat_alloc_output_context2(&o.format, nullptr, kind == Kind::gif ? "gif" : "apng",
                                     file.constData()) < 0)
    return false;
  const AVCodec* codec =
      avcodec_find_encoder(kind == Kind::gif ? AV_CODEC_ID_GIF : AV_CODEC_ID_APNG);
  if (!codec) return false;
  o.codec = avcodec_alloc_context3(codec);
  if (!o.codec) return false;
  o.codec->width = width;
  o.codec->height = height;
  o.codec->pix_fmt = kind == Kind::gif ? AV_PIX_FMT_PAL8 : AV_PIX_FMT_RGB24;
  o.codec->time_base = kTimeBase;
  // 100 / 10 gives 10 frames a second, in step with kFrameTicks.
  o.codec->framerate = AVRational{100, kFrameTicks};
  // This flag must be set before avcodec_open2, which decides where the encoder puts its headers.
  if (o.format->oformat->flags & AVFMT_GLOBALHEADER) o.codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  if (avcodec_open2(o.codec, codec, nullptr) < 0) return false;
  o.stream = avformat_new_stream(o.format, nullptr);
  if (!o.stream || avcodec_parameters_from_context(o.stream->codecpar, o.codec) < 0) return false;
  // Only a request: writing the header may choose another time base, which is why drainEncoder()
  // rescales each packet.
  o.stream->time_base = kTimeBase;
  if (avio_open(&o.format->pb, file.constData(), AVIO_FLAG_WRITE) < 0) return false;
  AVDictionary* options = nullptr;
  // Both loop fields count repeats after the first play; 0 means endless.
  // The animated-PNG muxer plays once unless told.
  av_dict_set(&options, kind == Kind::gif ? "loop" : "plays", "0", 0);
  const int header = avformat_write_header(o.format, &options);
  // The muxer leaves the options it did not recognize in the dictionary, so it needs freeing
  // whatever the result.
  av_dict_free(&options);
  return header >= 0;
}

// Moves every packet the encoder has ready into the file.
bool drainEncoder(Output& o, AVPacket* packet) {
  for (;;) {
    const int r = avcodec_receive_packet(o.codec, packet);
    // EAGAIN means the encoder wants more input, and EOF comes once it has been flushed; in both
    // cases nothing is left to move and this is no failure.
    if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return true;
    if (r < 0) return false;
    // The duration is set in encoder ticks, so this has to come before the rescaling, which
    // converts it together with the timestamps.
    packet->duration = kFrameTicks;
    packet->stream_index = o.stream->index;
    av_packet_rescale_ts(packet, o.codec->time_base, o.stream->time_base);
    // This call takes over the packet's reference and leaves the packet blank, so it can be reused
    // without an unref.
    if (av_interleaved_write_frame(o.format, packet) < 0) return false;
  }
}

// Moves every filtered frame into the encoder.
bool drainGraph(Graph& g, Output& o, AVFrame* frame, AVPacket* packet) {
  for (;;) {
    const int r = av_buffersink_get_frame(g.sink, frame);
    if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return true;
    if (r < 0) return false;
    const int sent = avcodec_send_frame(o.codec, frame);
    // The encoder keeps its own reference, so the frame is emptied at once, also when sending
    // failed, and is ready for the next turn.
    av_frame_unref(frame);
    if (sent < 0 || !drainEncoder(o, packet)) return false;
  }
}

QByteArray pngChunk(const char* type, const QByteArray& body) {
  QByteArray chunk(4, Qt::Uninitialized);
  // The length counts the body alone, while the CRC below covers type and body. An 8-byte body
  // makes a chunk of 20 bytes.
  qToBigEndian<quint32>(quint32(body.size()), chunk.data());
  QByteArray typed = QByteArray(type, 4) + body;
  chunk += typed;
  QByteArray crc(4, Qt::Uninitialized);
  qToBigEndian<quint32>(
      quint32(crc32(0, reinterpret_cast<const Bytef*>(typed.constData()), uInt(typed.size()))),
      crc.data());
  return chunk + crc;
}

// FFmpeg's animated-PNG muxer stores a capture of one frame as a still PNG.
// A capture is an animation whatever its length, so the file gets the
// animation control chunk (endless) and the frame's control chunk (0.1 s)
// before its image data, which stays the default image.
bool makeSingleFrameAnimated(const QString& path, int width, int height) {
  QFile file(path);
  if (!file.open(QIODevice::ReadWrite)) return false;
  QByteArray data = file.readAll();
  // The first chunk's type sits at byte 12, after the 8-byte signature and the 4-byte length.
  if (data.size() < 8 + 12 || data.mid(12, 4) != "IHDR") return false;
  if (data.contains("acTL")) return true;
  // The frame control chunk goes right before the image data it describes.
  qsizetype at = 8;
  // Each step skips length, type and CRC (12 bytes) plus the data: an IHDR of 13 bytes moves `at`
  // from 8 to 33. The walk stops at the image data or when fewer than 12 bytes remain.
  while (at + 12 <= data.size() && data.mid(at + 4, 4) != "IDAT")
    at += 12 + qsizetype(qFromBigEndian<quint32>(data.constData() + at));
  if (at + 12 > data.size()) return false;
  QByteArray actl(8, '\0');
  qToBigEndian<quint32>(1, actl.data());      // frames
  qToBigEndian<quint32>(0, actl.data() + 4);  // plays: endless
  // The bytes not set below stay zero, among them the frame's x and y offsets at 12 and 16.
  QByteArray fctl(26, '\0');
  qToBigEndian<quint32>(0, fctl.data());  // sequence number
  qToBigEndian<quint32>(quint32(width), fctl.data() + 4);
  qToBigEndian<quint32>(quint32(height), fctl.data() + 8);
  qToBigEndian<quint16>(kFrameTicks, fctl.data() + 20);  // delay: 10/100 s
  qToBigEndian<quint16>(100, fctl.data() + 22);
  data.insert(at, pngChunk("acTL", actl) + pngChunk("fcTL", fctl));
  // The new data is 58 bytes longer than the old (20 + 38), so writing from the start covers all
  // of the old content and no truncation is needed.
  return file.seek(0) && file.write(data) == data.size() && file.flush();
}

}  // namespace

QString extension(Kind kind) {
  return kind == Kind::gif ? QStringLiteral("gif") : QStringLiteral("png");
}

bool encode(const QList<QImage>& frames, int width, int height, Kind kind, const QString& path) {
  if (frames.isEmpty() || width <= 0 || height <= 0) return false;
  // Both formats keep the size in 16-bit fields.
  if (width > 65535 || height > 65535) return false;
  Graph graph;
  Output output;
  if (!buildGraph(graph, width, height, kind) || !openOutput(output, width, height, kind, path))
    return false;
  std::unique_ptr<AVFrame, void (*)(AVFrame*)> frame(av_frame_alloc(),
                                                     [](AVFrame* f) { av_frame_free(&f); });
  std::unique_ptr<AVPacket, void (*)(AVPacket*)> packet(av_packet_alloc(),
                                                        [](AVPacket* p) { av_packet_free(&p); });
  if (!frame || !packet) return false;
  // The frames are prepared on a few threads ahead of the encoder, which
  // takes them in order.
  const int count = int(frames.size());
  // Each worker writes only the slots whose index it drew, and the vector is never resized, so the
  // slots need no lock.
  std::vector<QImage> ready(static_cast<size_t>(count));
  std::vector<std::future<void>> workers;
  // One core is left for the encoder: 3 cores give 2 workers, 8 give 4. An unknown count is
  // reported as 0 and still gives 1.
  const int threads = std::clamp(int(std::thread::hardware_concurrency()) - 1, 1, 4);
  std::atomic<int> next{0};
  std::vector<std::promise<void>> done(static_cast<size_t>(count));
  for (int t = 0; t < threads; ++t) {
    workers.push_back(std::async(std::launch::async, [&] {
      for (int i = next++; i < count; i = next++) {
        ready[size_t(i)] = prepared(frames[i], width, height);
        // Setting the promise after the image is stored makes the finished image visible to the
        // waiting thread.
        done[size_t(i)].set_value();
      }
    }));
  }
  // Stops the workers early on a failure below, before `ready` goes away.
  struct Stop {
    std::atomic<int>& next;
    int count;
    std::vector<std::future<void>>& workers;
    ~Stop() {
      // Workers finish the frame they are on, then draw an index of at least `count` and leave.
      // They use this function's locals by reference, so they must end before those are destroyed;
      // `stop` is declared last and thus destroyed first.
      next = count;
      for (auto& w : workers) w.wait();
    }
  } stop{next, count, workers};
  int64_t pts = 0;
  for (int i = 0; i < count; ++i) {
    done[size_t(i)].get_future().wait();
    // Moving the image out empties its slot, so its pixels are freed at the end of this turn.
    const QImage image = std::move(ready[size_t(i)]);
    // The unref at the end of each turn resets these fields, so they are set anew for every frame.
    frame->format = AV_PIX_FMT_RGB24;
    frame->width = width;
    frame->height = height;
    if (av_frame_get_buffer(frame.get(), 0) < 0) return false;
    // Rows are copied one by one because both sides may pad them: at width 5 a row has 15 bytes of
    // pixels, but QImage starts the next after 16.
    for (int y = 0; y < height; ++y)
      memcpy(frame->data[0] + y * frame->linesize[0], image.constScanLine(y), size_t(width) * 3);
    frame->pts = pts;
    pts += kFrameTicks;
    const int added =
        av_buffersrc_add_frame(graph.source, frame.get());  // takes the frame's reference
    // Needed when adding failed, as the frame then still holds its buffer.
    av_frame_unref(frame.get());
    if (added < 0 || !drainGraph(graph, output, frame.get(), packet.get())) return false;
  }
  // A null frame ends the input. For a GIF the palette is made only now, so the drain below yields
  // all of its frames.
  if (av_buffersrc_add_frame(graph.source, nullptr) < 0) return false;
  if (!drainGraph(graph, output, frame.get(), packet.get())) return false;
  if (avcodec_send_frame(output.codec, nullptr) < 0 || !drainEncoder(output, packet.get()))
    return false;
  if (av_write_trailer(output.format) < 0) return false;
  avio_flush(output.format->pb);
  // The error is read after the flush, which may be what raises it, and before closing, which
  // frees `pb`.
  const bool clean = output.format->pb->error >= 0;
  if (avio_closep(&output.format->pb) < 0 || !clean) return false;
  return kind != Kind::apng || frames.size() > 1 || makeSingleFrameAnimated(path, width, height);
}

std::optional<QString> save(const QList<QImage>& frames, int width, int height, Kind kind,
                            const QString& folder, const QDateTime& now) {
  const QString ext = extension(kind);
  const QString temporary = capture_file::makeTemporary(folder, ext);
  if (temporary.isEmpty()) return std::nullopt;
  if (!encode(frames, width, height, kind, temporary)) {
    // encode() has returned, so its file handle is closed by now and the partial file can be
    // removed.
    QFile::remove(temporary);
    return std::nullopt;
  }
  return capture_file::publish(temporary, folder, now, ext);
}

}  // namespace animated_image
