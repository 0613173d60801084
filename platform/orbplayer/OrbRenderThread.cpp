#include "platform/orbplayer/OrbRenderThread.h"

#include <mpv/client.h>
#include <mpv/render.h>
#include <mpv/render_gl.h>

#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFramebufferObject>
#include <QOpenGLFunctions>
#include <algorithm>
#include <chrono>
#include <utility>

#include "platform/orbplayer/OrbFrameLayout.h"
#include "platform/orbplayer/OrbPanoramaProjection.h"

#ifndef GL_BGRA
#define GL_BGRA 0x80E1
#endif

namespace {

void* glProcAddress(void* context, const char* name) {
  return reinterpret_cast<void*>(
      static_cast<QOpenGLContext*>(context)->getProcAddress(QByteArray(name)));
}

}  // namespace

OrbRenderThread::OrbRenderThread(mpv_handle* mpv, FrameReady frameReady)
    : mpv_(mpv), frameReady_(std::move(frameReady)) {
  setObjectName(QStringLiteral("orb-render"));
}

OrbRenderThread::~OrbRenderThread() {
  stop();
  // A renderer that never ran still holds its context.
  if (render_) {
    if (glContext_) glContext_->makeCurrent(surface_.get());
    for (auto& fbo : fbos_) fbo.reset();
    panorama_.release();
    freeReadBackTarget();
    mpv_render_context_free(render_);
    render_ = nullptr;
    if (glContext_) glContext_->doneCurrent();
  }
  delete glContext_;
}

void OrbRenderThread::onUpdate(void* self) {
  // libmpv calls this from its own threads: only note it and wake the loop.
  auto* thread = static_cast<OrbRenderThread*>(self);
  {
    std::lock_guard<std::mutex> guard(thread->mutex_);
    thread->updatePending_ = true;
  }
  thread->wake_.notify_one();
}

std::unique_ptr<OrbRenderThread> OrbRenderThread::startSoftware(mpv_handle* mpv,
                                                                FrameReady frameReady,
                                                                OrbImagePool::Make make) {
  std::unique_ptr<OrbRenderThread> thread(new OrbRenderThread(mpv, std::move(frameReady)));
  thread->images_ = OrbImagePool(make);
  mpv_render_param params[] = {
      {MPV_RENDER_PARAM_API_TYPE, const_cast<char*>(MPV_RENDER_API_TYPE_SW)},
      {MPV_RENDER_PARAM_INVALID, nullptr},
  };
  if (mpv_render_context_create(&thread->render_, mpv, params) < 0) {
    thread->render_ = nullptr;
    return nullptr;
  }
  mpv_render_context_set_update_callback(thread->render_, &OrbRenderThread::onUpdate, thread.get());
  thread->start();
  return thread;
}

std::unique_ptr<OrbRenderThread> OrbRenderThread::startOpenGL(mpv_handle* mpv,
                                                              QOpenGLContext* share,
                                                              FrameReady frameReady) {
  if (!share) return nullptr;
  auto thread = makeOpenGL(mpv, share, std::move(frameReady), {});
  if (thread) thread->start();
  return thread;
}

std::unique_ptr<OrbRenderThread> OrbRenderThread::startOpenGLImages(mpv_handle* mpv,
                                                                    FrameReady frameReady,
                                                                    OpenGL made,
                                                                    OrbImagePool::Make make) {
  auto thread = makeOpenGL(mpv, nullptr, std::move(frameReady), std::move(made));
  if (!thread) return nullptr;
  thread->readBack_ = true;
  thread->images_ = OrbImagePool(make);
  thread->start();
  return thread;
}

std::unique_ptr<OrbRenderThread> OrbRenderThread::makeOpenGL(mpv_handle* mpv, QOpenGLContext* share,
                                                             FrameReady frameReady, OpenGL made) {
  std::unique_ptr<OrbRenderThread> thread(new OrbRenderThread(mpv, std::move(frameReady)));
  // The caller may be inside a paint or initialisation of the view, with
  // the view's context current: it is made current again afterwards.
  QOpenGLContext* previous = QOpenGLContext::currentContext();
  QSurface* previousSurface = previous ? previous->surface() : nullptr;

  std::unique_ptr<QOffscreenSurface> surface = std::move(made.surface);
  std::unique_ptr<QOpenGLContext> context = std::move(made.context);
  if (!context || !surface || share) {
    // On a CPU rasterizer each new context costs its own start (shader
    // compilation on the CPU): a context already made is taken over.
    const QSurfaceFormat format = share ? share->format() : QSurfaceFormat::defaultFormat();
    surface = std::make_unique<QOffscreenSurface>();
    surface->setFormat(format);
    surface->create();
    context = std::make_unique<QOpenGLContext>();
    context->setFormat(format);
    if (share) context->setShareContext(share);
    if (!context->create()) context.reset();
  }
  bool ok = context && surface->isValid() && context->shareContext() == share &&
            context->makeCurrent(surface.get());
  if (ok) {
    // Created here, with the context current, so that the video output can
    // start at once; from now on only the render thread touches it.
    mpv_opengl_init_params glParams{&glProcAddress, context.get()};
    mpv_render_param params[] = {
        {MPV_RENDER_PARAM_API_TYPE, const_cast<char*>(MPV_RENDER_API_TYPE_OPENGL)},
        {MPV_RENDER_PARAM_OPENGL_INIT_PARAMS, &glParams},
        {MPV_RENDER_PARAM_INVALID, nullptr},
    };
    ok = mpv_render_context_create(&thread->render_, mpv, params) >= 0;
    if (!ok) thread->render_ = nullptr;
    context->doneCurrent();
  }
  if (previous && previousSurface) previous->makeCurrent(previousSurface);
  if (!ok) return nullptr;
  context->moveToThread(thread.get());
  thread->glContext_ = context.release();
  thread->openGL_ = true;
  thread->surface_ = std::move(surface);
  mpv_render_context_set_update_callback(thread->render_, &OrbRenderThread::onUpdate, thread.get());
  return thread;
}

void OrbRenderThread::setTargetSize(const QSize& size) {
  {
    std::lock_guard<std::mutex> guard(mutex_);
    if (size == targetSize_) return;
    targetSize_ = size;
    redrawPending_ = true;
  }
  wake_.notify_one();
}

void OrbRenderThread::setPictureLeft(const QSize& frame, int left) {
  std::lock_guard<std::mutex> guard(mutex_);
  pictureFrame_ = frame;
  pictureLeft_ = left;
}

void OrbRenderThread::setWantImages(bool want) {
  std::lock_guard<std::mutex> guard(mutex_);
  wantImages_ = want;
}

void OrbRenderThread::redraw() {
  {
    std::lock_guard<std::mutex> guard(mutex_);
    redrawPending_ = true;
  }
  wake_.notify_one();
}

void OrbRenderThread::setProjection(VRMode mode, double yawDegrees, double pitchDegrees) {
  {
    std::lock_guard<std::mutex> guard(mutex_);
    const bool modeChanged = mode != projectionMode_;
    projectionMode_ = mode;
    projectionYaw_ = yawDegrees;
    projectionPitch_ = pitchDegrees;
    if (modeChanged) {
      redrawPending_ = true;
    } else {
      anglesPending_ = true;
    }
  }
  wake_.notify_one();
}

bool OrbRenderThread::renderProjected(const QSize& size, unsigned targetFbo, bool topFirst) {
  VRMode mode;
  double yaw, pitch;
  {
    std::lock_guard<std::mutex> guard(mutex_);
    mode = projectionMode_;
    yaw = projectionYaw_;
    pitch = projectionPitch_;
  }
  if (!orb_panorama::isProjected(mode)) return false;
  if (!reuseSource_ || !panorama_.hasSource()) {
    QOpenGLFramebufferObject* source = panorama_.source(OrbPanoramaPass::sourceSizeFor(size));
    if (!source) return false;
    mpv_opengl_fbo target{static_cast<int>(source->handle()), source->width(), source->height(), 0};
    int flipY = 1;
    mpv_render_param params[] = {
        {MPV_RENDER_PARAM_OPENGL_FBO, &target},
        {MPV_RENDER_PARAM_FLIP_Y, &flipY},
        {MPV_RENDER_PARAM_INVALID, nullptr},
    };
    if (mpv_render_context_render(render_, params) < 0) return false;
  }
  return panorama_.draw(glContext_, targetFbo, size, mode, yaw, pitch, topFirst);
}

QImage OrbRenderThread::latestImage() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return latestImage_;
}

quint64 OrbRenderThread::frameCount() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return frames_;
}

unsigned OrbRenderThread::beginPaint(QSize* size) {
  std::lock_guard<std::mutex> guard(mutex_);
  if (latestFbo_ < 0 || !fbos_[latestFbo_]) return 0;
  paintingFbo_ = latestFbo_;
  if (size) *size = fbos_[paintingFbo_]->size();
  return fbos_[paintingFbo_]->texture();
}

void OrbRenderThread::endPaint() {
  std::lock_guard<std::mutex> guard(mutex_);
  paintingFbo_ = -1;
}

void OrbRenderThread::stop() {
  {
    std::lock_guard<std::mutex> guard(mutex_);
    stopping_ = true;
  }
  wake_.notify_one();
  if (isRunning()) wait();
}

void OrbRenderThread::run() {
  if (glContext_ && !glContext_->makeCurrent(surface_.get())) {
    // Without its context this thread cannot draw; it still serves libmpv's
    // updates so that the video output never waits on it.
    qWarning("orbplayer: the render thread could not make its OpenGL context current");
  }
  bool haveFrame = false;  // a frame was rendered since the last update without one
  bool heldBack = false;   // a new frame waits for a size
  for (;;) {
    std::unique_lock<std::mutex> lock(mutex_);
    wake_.wait(lock,
               [this] { return stopping_ || updatePending_ || redrawPending_ || anglesPending_; });
    if (stopping_) break;
    const bool update = std::exchange(updatePending_, false);
    bool redraw = std::exchange(redrawPending_, false);
    const bool angles = std::exchange(anglesPending_, false);
    const QSize size = targetSize_;
    lock.unlock();

    bool newFrame = false;
    if (update) newFrame = (mpv_render_context_update(render_) & MPV_RENDER_UPDATE_FRAME) != 0;
    if (newFrame) heldBack = true;
    if (!heldBack && !((redraw || angles) && haveFrame)) continue;
    if (size.isEmpty()) continue;
    const bool isNew = heldBack;
    heldBack = false;
    // Only the view angles changed: the last frame is projected again.
    reuseSource_ = angles && !redraw && !isNew;
    if (isNew && !glContext_) waitForFrameTime();
    const bool ok = !glContext_ ? renderSoftware(size)
                    : readBack_ ? renderOpenGLImage(size)
                                : renderOpenGL(size);
    if (!ok) continue;
    haveFrame = true;
    // Redraws at a new size show the same frame: only new frames count as
    // frames of the media for the first-frame notice.
    if (frameReady_) frameReady_(isNew);
  }
  mpv_render_context_set_update_callback(render_, nullptr, nullptr);
  // Freed here, on its own thread and with its context current, before the
  // engine lets libmpv go.
  for (auto& fbo : fbos_) fbo.reset();
  panorama_.release();
  freeReadBackTarget();
  mpv_render_context_free(render_);
  render_ = nullptr;
  if (glContext_) {
    glContext_->doneCurrent();
    delete glContext_;
    glContext_ = nullptr;
  }
}

void OrbRenderThread::waitForFrameTime() {
  // libmpv hands a frame over up to its timing offset (50 ms) before it is
  // due and its render call waits out the rest. Waiting there would mean
  // choosing the image to draw into that early, while the GUI thread still
  // holds the frame it shows and has not yet taken the one before: a third
  // 1080p image, for every frame. So the thread waits here, until the
  // frame is due less the time its drawing takes, and draws without
  // libmpv's wait; by then the GUI thread has taken the last frame.
  mpv_render_frame_info info{};
  if (mpv_render_context_get_info(render_, {MPV_RENDER_PARAM_NEXT_FRAME_INFO, &info}) < 0) return;
  if (!(info.flags & MPV_RENDER_FRAME_INFO_PRESENT) || info.target_time <= 0) return;
  const qint64 wait = info.target_time - renderMicros_ - mpv_get_time_us(mpv_);
  if (wait <= 0) return;
  std::unique_lock<std::mutex> lock(mutex_);
  wake_.wait_for(lock, std::chrono::microseconds(std::min<qint64>(wait, 100000)),
                 [this] { return stopping_; });
}

void OrbRenderThread::waitForFreeImage() {
  // The GUI thread lets go of the frame it shows once it has taken the next
  // one and the X server has read it: a few milliseconds late on a busy
  // machine, rarely more than a frame. Past that bound the pool makes a
  // third image rather than hold the picture back any longer. Polled: the
  // images are let go wherever their last holder drops them.
  constexpr auto kImageWait = std::chrono::milliseconds(50);
  constexpr auto kPoll = std::chrono::milliseconds(1);
  const auto until = std::chrono::steady_clock::now() + kImageWait;
  std::unique_lock<std::mutex> lock(mutex_);
  while (!stopping_ && images_.wouldGrow() && std::chrono::steady_clock::now() < until) {
    wake_.wait_for(lock, kPoll, [this] { return stopping_; });
  }
}

bool OrbRenderThread::renderSoftware(const QSize& size) {
  // Qt's native 32-bit layout (0xffRRGGBB, bytes B G R X on this machine):
  // the backing store takes it without converting each pixel.
  static_assert(Q_BYTE_ORDER == Q_LITTLE_ENDIAN,
                "bgr0 is Format_RGB32 only on little-endian machines");
  // An image nobody else holds: a picture being painted is never drawn
  // over, and bits() needs no copy.
  waitForFreeImage();
  int shift = 0;
  {
    std::lock_guard<std::mutex> guard(mutex_);
    if (pictureFrame_ == size) shift = orb_frame::shiftFor(pictureLeft_);
  }
  QImage& image =
      images_.writable(size, QImage::Format_RGB32, orb_frame::bytesPerLine(size.width()));
  uchar* pixels = image.bits() + qsizetype(shift) * 4;
  int dimensions[2] = {size.width(), size.height()};
  size_t stride = static_cast<size_t>(image.bytesPerLine());
  int block = 0;  // waited for in waitForFrameTime()
  mpv_render_param params[] = {
      {MPV_RENDER_PARAM_SW_SIZE, dimensions},
      {MPV_RENDER_PARAM_SW_FORMAT, const_cast<char*>("bgr0")},
      {MPV_RENDER_PARAM_SW_STRIDE, &stride},
      {MPV_RENDER_PARAM_SW_POINTER, pixels},
      {MPV_RENDER_PARAM_BLOCK_FOR_TARGET_TIME, &block},
      {MPV_RENDER_PARAM_INVALID, nullptr},
  };
  const qint64 started = mpv_get_time_us(mpv_);
  if (mpv_render_context_render(render_, params) < 0) return false;
  renderMicros_ = mpv_get_time_us(mpv_) - started;
  QImage frame = orb_frame::shifted(image, size, shift);
  std::lock_guard<std::mutex> guard(mutex_);
  latestImage_ = std::move(frame);
  ++frames_;
  return true;
}

bool OrbRenderThread::renderOpenGL(const QSize& size) {
  int index = 0;
  bool wantImages = false;
  {
    std::lock_guard<std::mutex> guard(mutex_);
    while (index == latestFbo_ || index == paintingFbo_) ++index;
    wantImages = wantImages_;
  }
  auto& fbo = fbos_[index];
  if (!fbo || fbo->size() != size) {
    fbo = std::make_unique<QOpenGLFramebufferObject>(size);
    if (!fbo->isValid()) {
      fbo.reset();
      return false;
    }
  }
  // Drawn the way the window's own frame buffer would be (bottom row
  // first), so the view paints the texture with OpenGL's usual origin.
  if (!renderProjected(size, fbo->handle(), false)) {
    mpv_opengl_fbo target{static_cast<int>(fbo->handle()), size.width(), size.height(), 0};
    int flipY = 1;
    mpv_render_param params[] = {
        {MPV_RENDER_PARAM_OPENGL_FBO, &target},
        {MPV_RENDER_PARAM_FLIP_Y, &flipY},
        {MPV_RENDER_PARAM_INVALID, nullptr},
    };
    if (mpv_render_context_render(render_, params) < 0) return false;
  }
  // The view samples the texture from its own context: the drawing must be
  // finished before it is handed over.
  glContext_->functions()->glFinish();
  QImage image;
  if (wantImages) image = fbo->toImage(false);
  std::lock_guard<std::mutex> guard(mutex_);
  latestFbo_ = index;
  latestImage_ = image;
  ++frames_;
  return true;
}

bool OrbRenderThread::renderOpenGLImage(const QSize& size) {
  QOpenGLFunctions* gl = glContext_->functions();
  // Desktop OpenGL stores and reads back in the images' own byte order
  // (B G R A, Qt's Format_RGB32 on this machine), so the read-back is a
  // plain copy; OpenGL ES reads R G B A.
  const bool bgra = !glContext_->isOpenGLES();
  const GLenum pixelFormat = bgra ? GL_BGRA : GL_RGBA;
  if (!readBackFbo_ || readBackSize_ != size) {
    freeReadBackTarget();
    gl->glGenTextures(1, &readBackTexture_);
    gl->glBindTexture(GL_TEXTURE_2D, readBackTexture_);
    gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    gl->glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, size.width(), size.height(), 0, pixelFormat,
                     GL_UNSIGNED_BYTE, nullptr);
    gl->glBindTexture(GL_TEXTURE_2D, 0);
    gl->glGenFramebuffers(1, &readBackFbo_);
    gl->glBindFramebuffer(GL_FRAMEBUFFER, readBackFbo_);
    gl->glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D,
                               readBackTexture_, 0);
    const bool complete = gl->glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    gl->glBindFramebuffer(GL_FRAMEBUFFER, 0);
    if (!complete) {
      freeReadBackTarget();
      return false;
    }
    readBackSize_ = size;
  }
  // Drawn top row first, as an image holds its rows.
  if (!renderProjected(size, readBackFbo_, true)) {
    mpv_opengl_fbo target{static_cast<int>(readBackFbo_), size.width(), size.height(), 0};
    int flipY = 0;
    mpv_render_param params[] = {
        {MPV_RENDER_PARAM_OPENGL_FBO, &target},
        {MPV_RENDER_PARAM_FLIP_Y, &flipY},
        {MPV_RENDER_PARAM_INVALID, nullptr},
    };
    if (mpv_render_context_render(render_, params) < 0) return false;
  }
  const QImage::Format imageFormat = bgra ? QImage::Format_RGB32 : QImage::Format_RGBX8888;
  // As in software: an image nobody else holds.
  waitForFreeImage();
  QImage& image = images_.writable(size, imageFormat);
  uchar* pixels = image.bits();
  gl->glBindFramebuffer(GL_FRAMEBUFFER, readBackFbo_);
  gl->glPixelStorei(GL_PACK_ALIGNMENT, 4);  // 32-bit pixels: rows are packed
  gl->glReadPixels(0, 0, size.width(), size.height(), pixelFormat, GL_UNSIGNED_BYTE, pixels);
  gl->glBindFramebuffer(GL_FRAMEBUFFER, 0);
  std::lock_guard<std::mutex> guard(mutex_);
  latestImage_ = image;
  ++frames_;
  return true;
}

void OrbRenderThread::freeReadBackTarget() {
  if (!glContext_ || QOpenGLContext::currentContext() != glContext_) return;
  QOpenGLFunctions* gl = glContext_->functions();
  if (readBackFbo_) gl->glDeleteFramebuffers(1, &readBackFbo_);
  if (readBackTexture_) gl->glDeleteTextures(1, &readBackTexture_);
  readBackFbo_ = 0;
  readBackTexture_ = 0;
  readBackSize_ = QSize();
}
