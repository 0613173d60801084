// The engine's thumbnail extractor: key images of a media file at evenly
// spaced times, made with FFmpeg's libraries (seek, decode one frame, scale)
// on a worker thread of its own, so that asking for a hundred images costs
// a fraction of what a second player instance would.
//
// keyImgWithWidth() asks for `count` images of width x height pixels over
// the first `duration` milliseconds of the media (the whole media when
// `duration` is 0 or less, or longer than the media): image i is taken at
// duration * i / (count - 1), a single image at `duration` itself. Each
// image goes to the completion, on the worker thread, with its time in
// milliseconds and a flag that is true for the last one. A time whose frame
// cannot be read is delivered without an image (so the last flag always
// arrives, unless the media cannot be opened at all). The worker of a
// request made in the background runs at the lowest priority.
//
// A new request, destroy() and the destructor stop the running one; once
// they return, the completion of the stopped request is not called again.
// They never wait for the worker to end (only for a delivery in progress),
// so the GUI thread may call them; the stopped worker ends by itself.
// destroy() and the destructor may be called from the completion itself.
//
// The process's exit stops every worker and waits a few seconds for them to
// end (endWorkers()), so that no FFmpeg work goes on while the libraries
// are being finalised; a request made after that starts no worker.
#pragma once

#include <QImage>
#include <QString>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <thread>

class MediaInfo {
 public:
  // The scheduling priority ("nice") of a background request's worker and
  // its decoder's threads: the lowest, so that they never slow the media
  // that plays.
  static constexpr int kBackgroundNice = 19;

  using CompletionBlock =
      std::function<void(const std::optional<QImage>& image, qint64 positionMs, bool isLast)>;

  // None for an empty path. The media is opened when images are asked for.
  static std::shared_ptr<MediaInfo> initWithMediaPath(const QString& mediaPath);

  ~MediaInfo();
  MediaInfo(const MediaInfo&) = delete;
  MediaInfo& operator=(const MediaInfo&) = delete;

  const QString& mediaPath() const { return path_; }

  void keyImgWithWidth(int width, int height, int count, int duration,
                       CompletionBlock completionBlock);
  // Whether the next requests are made in the background (nobody waits for
  // their pictures); off until set.
  void setInBackground(bool inBackground) { inBackground_ = inBackground; }
  void destroy();
  // True once the current request made its last delivery or gave up (and
  // when there is none): dropping the extractor then loses nothing.
  bool finished() const;
  // How many pictures the current request has decoded (for its tests).
  int decodedPictures() const;

  // The times, in milliseconds, at which a request takes its images, for a
  // media `mediaDurationMs` long (0 or less: unknown).
  static std::vector<qint64> positionsFor(int count, qint64 durationMs, qint64 mediaDurationMs);

  // Stops every worker of the process, waits up to `bound` for them to end
  // and lets no new one start; true when none runs any more. Run at exit.
  static bool endWorkers(std::chrono::milliseconds bound);

 private:
  struct Job;
  explicit MediaInfo(QString path) : path_(std::move(path)) {}
  bool inBackground_ = false;
  static void run(const std::shared_ptr<Job>& job);

  QString path_;
  std::shared_ptr<Job> job_;
  std::thread worker_;
};
