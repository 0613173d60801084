// The thread that draws the engine's picture. It owns libmpv's render
// context: libmpv's update callback wakes it, it renders the new frame and
// hands the finished picture over (an image in software and in OpenGL on a
// CPU rasterizer, a texture in OpenGL on a graphics processor); the widgets
// only paint what was handed over.
//
// Why a thread of its own: libmpv's video output waits for each queued frame
// to be rendered. A renderer on the GUI thread stalls that wait whenever the
// GUI thread sits in a synchronous libmpv call (or in layout, or in a paint),
// and the synchronous call in turn waits for libmpv's core: both are only
// released by libmpv's timeout. This thread calls nothing of libmpv but the
// render functions (and its clock) and never waits for the GUI thread, so
// the video output is served at once whatever the GUI thread does.
//
// The GUI thread never waits for this thread either: sizes and requests are
// handed over under a mutex held for a few instructions, finished frames come
// back as queued calls. The only join is when the renderer is stopped (the
// engine lets libmpv go, or moves between OpenGL and software), after which
// the render context has been freed on this thread.
#pragma once

#include <QImage>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QSize>
#include <QThread>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

#include "platform/orbplayer/OrbImagePool.h"
#include "platform/orbplayer/OrbPanoramaPass.h"

struct mpv_handle;
struct mpv_render_context;
class QOpenGLFramebufferObject;

class OrbRenderThread : public QThread {
 public:
  // An OpenGL context made on the GUI thread with the surface it was made
  // current on, neither current anywhere, for a renderer to take over.
  struct OpenGL {
    std::unique_ptr<QOpenGLContext> context;
    std::unique_ptr<QOffscreenSurface> surface;
  };

  // Runs on the render thread after each finished picture: `isNew` for a
  // new frame of the media, false for the same frame drawn again (at a new
  // size). It must only post (a queued call) and never wait for another
  // thread.
  using FrameReady = std::function<void(bool isNew)>;

  ~OrbRenderThread() override;

  // A renderer drawing in software into images (made by `make` when
  // given). None when libmpv refuses the render context.
  static std::unique_ptr<OrbRenderThread> startSoftware(mpv_handle* mpv, FrameReady frameReady,
                                                        OrbImagePool::Make make = nullptr);
  // A renderer drawing with OpenGL into textures that `share` (the view's
  // context, current on no thread) can paint. None when no context sharing
  // with it can be made or libmpv refuses the render context. Called on the
  // GUI thread.
  static std::unique_ptr<OrbRenderThread> startOpenGL(mpv_handle* mpv, QOpenGLContext* share,
                                                      FrameReady frameReady);
  // A renderer drawing with OpenGL and reading each frame back into an
  // image, for a plain widget to paint (OpenGL on a CPU rasterizer, where
  // one read-back costs less than an OpenGL widget's copy and Qt's
  // composition of the window). It takes over `made` when given (a
  // context that does not share), else makes its own; its images are made
  // by `make` when given. None when no context can be made or libmpv
  // refuses the render context. Called on the GUI thread.
  static std::unique_ptr<OrbRenderThread> startOpenGLImages(mpv_handle* mpv, FrameReady frameReady,
                                                            OpenGL made = {},
                                                            OrbImagePool::Make make = nullptr);

  bool isOpenGL() const { return openGL_; }
  // Whether each frame is handed over as an image (latestImage()) rather
  // than as a texture.
  bool handsImages() const { return !openGL_ || readBack_; }

  // The size in device pixels to render at; an empty size holds frames back
  // until a size is known. A change redraws the current frame.
  void setTargetSize(const QSize& size);
  // Where libmpv put the picture's left edge (pixels from the frame's) when
  // it last drew a frame of `frame`'s size, as its video output tells it.
  // Software frames of that size are laid out for it in their images
  // (OrbFrameLayout); a stale or missing value costs speed, never a pixel.
  void setPictureLeft(const QSize& frame, int left);
  // Whether each frame should be read back as an image too (captures while
  // the OpenGL renderer draws).
  void setWantImages(bool want);
  // Renders the current frame again (after a renderer setting changed).
  void redraw();
  // OpenGL: shows the picture projected in panorama show mode `mode` at the
  // given view angles (degrees); a flat mode shows it as it is. A change of
  // angles alone projects the last frame again without libmpv.
  void setProjection(VRMode mode, double yawDegrees, double pitchDegrees);

  // The last finished frame as an image (software, or OpenGL with images
  // wanted); null before the first one.
  QImage latestImage() const;
  // How many frames have been finished.
  quint64 frameCount() const;

  // OpenGL: the texture of the last finished frame, kept from being drawn
  // over until endPaint(). 0 when there is none. Called with the sharing
  // context current.
  unsigned beginPaint(QSize* size);
  void endPaint();

  // Asks the thread to end, frees the render context there and joins.
  void stop();

 protected:
  void run() override;

 private:
  OrbRenderThread(mpv_handle* mpv, FrameReady frameReady);
  static void onUpdate(void* self);
  // Software: waits until shortly before the next frame is due. Render
  // thread.
  void waitForFrameTime();
  // Images: waits a moment (kImageWait at most) while the pool's two images
  // are both held, for the GUI thread to let go of the older frame.
  // Render thread.
  void waitForFreeImage();
  bool renderSoftware(const QSize& size);
  bool renderOpenGL(const QSize& size);
  bool renderOpenGLImage(const QSize& size);
  static std::unique_ptr<OrbRenderThread> makeOpenGL(mpv_handle* mpv, QOpenGLContext* share,
                                                     FrameReady frameReady, OpenGL made);
  void freeReadBackTarget();

  mpv_handle* mpv_;
  mpv_render_context* render_ = nullptr;
  FrameReady frameReady_;

  // OpenGL: the context made current on this thread, its surface, and three
  // frame buffers, so that one is always free while the view paints another
  // and a third holds the latest frame.
  QOpenGLContext* glContext_ = nullptr;
  bool openGL_ = false;
  std::unique_ptr<QOffscreenSurface> surface_;
  std::unique_ptr<QOpenGLFramebufferObject> fbos_[3];
  // OpenGL with read-back: one frame buffer whose texture is stored in the
  // images' own byte order, so reading it back is a plain copy.
  bool readBack_ = false;
  unsigned readBackFbo_ = 0;
  unsigned readBackTexture_ = 0;
  QSize readBackSize_;

  mutable std::mutex mutex_;
  std::condition_variable wake_;
  bool stopping_ = false;
  bool updatePending_ = false;
  bool redrawPending_ = false;
  bool wantImages_ = false;
  QSize targetSize_;
  QSize pictureFrame_;  // the frame size pictureLeft_ was told for
  int pictureLeft_ = 0;
  OrbImagePool images_;  // render thread only
  QImage latestImage_;
  int latestFbo_ = -1;
  int paintingFbo_ = -1;
  quint64 frames_ = 0;
  qint64 renderMicros_ = 0;  // how long the last image took to draw (render thread)
  // Panorama: the projection asked for, whether only its angles changed
  // since the last frame, and (render thread) the pass that draws it.
  VRMode projectionMode_ = 0;
  double projectionYaw_ = 0;
  double projectionPitch_ = 0;
  bool anglesPending_ = false;
  bool reuseSource_ = false;
  OrbPanoramaPass panorama_;
  // Draws the frame (or, with reuseSource_, the last one) projected into
  // `targetFbo`; false when the mode is flat or the pass cannot draw.
  bool renderProjected(const QSize& size, unsigned targetFbo, bool topFirst);
};
