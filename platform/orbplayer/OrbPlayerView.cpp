/*
 * Shows the engine's picture in one of two widgets and answers, once per process, whether OpenGL
 * contexts can be made and whether they draw on the CPU. The OpenGL view attaches the engine to
 * its context when the context is initialised and detaches it before that context dies. While
 * attached it blits the render thread's texture; otherwise it paints the engine's current image as
 * the software view does. Both views hold the engine through a guarded pointer, so they go on
 * painting black after it is destroyed.
 */
#include "platform/orbplayer/OrbPlayerView.h"

#include <QGuiApplication>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QOpenGLTextureBlitter>
#include <QPainter>
#include <QRegion>
#include <utility>

#include "platform/orbplayer/OrbPlayerFilter.h"
#include "platform/orbplayer/OrbPlayerMac.h"
#include "platform/orbplayer/OrbRenderPath.h"
#include "platform/orbplayer/OrbRenderThread.h"

namespace {

// Fits the frame inside the area with its aspect kept: a 1920x1080 frame in a 400x300 area is
// drawn at 400x225. A null frame still has to paint, since Qt clears nothing under an opaque
// widget.
void paintFrame(QPainter& painter, const QRect& area, const QImage& frame) {
  if (frame.isNull()) {
    painter.fillRect(area, Qt::black);
    return;
  }
  QSize size = frame.size();
  size.scale(area.size(), Qt::KeepAspectRatio);
  const QRect target(area.center().x() - size.width() / 2, area.center().y() - size.height() / 2,
                     size.width(), size.height());
  // Only the bars beside the picture are filled: the frame covers the rest,
  // and each pass over the whole view is a pass of the CPU.
  for (const QRect& bar : QRegion(area).subtracted(QRegion(target))) {
    painter.fillRect(bar, Qt::black);
  }
  painter.drawImage(target, frame);
}

// After the base class has handled `event`: a (re)polish by a style sheet
// must not take the view's opaque mark (see OrbPlayerView.h).
void keepOpaque(QWidget* view, const QEvent* event) {
  if (event->type() == QEvent::Polish || event->type() == QEvent::StyleChange) {
    view->setAttribute(Qt::WA_OpaquePaintEvent);
  }
}

}  // namespace

OrbPlayerView::OrbPlayerView(OrbPlayerMac* engine, QWidget* parent)
    : QOpenGLWidget(parent), engine_(engine) {
  setAttribute(Qt::WA_OpaquePaintEvent);
}

OrbPlayerView::~OrbPlayerView() {
  // The engine lets go while the context it shares with still exists.
  if (glReady_) releaseEngine();
  glReady_ = false;
  // The base class destroys the context after this destructor: its notice
  // must not reach a view that is already gone.
  if (QOpenGLContext* c = context()) QObject::disconnect(c, nullptr, this, nullptr);
}

namespace {

struct OpenGLProbe {
  bool available = false;
  bool onCpu = false;
};

// Kept for the first renderer; GUI thread only.
OrbRenderThread::OpenGL& probeContext() {
  // Never deleted, so no OpenGL object is destroyed during static destruction, after the
  // application object has gone.
  static auto* made = new OrbRenderThread::OpenGL;
  return *made;
}

const OpenGLProbe& openGLProbe() {
  // Runs once and keeps its answer, failures included: a first call before the QGuiApplication
  // exists would answer no for the whole process.
  static const OpenGLProbe probe = [] {
    OpenGLProbe result;
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return result;
    const QString platform = QGuiApplication::platformName();
    if (platform == QStringLiteral("offscreen") || platform == QStringLiteral("minimal")) {
      return result;
    }
    OrbRenderThread::OpenGL made{std::make_unique<QOpenGLContext>(),
                                 std::make_unique<QOffscreenSurface>()};
    if (!made.context->create()) return result;
    made.surface->create();
    if (!made.context->makeCurrent(made.surface.get())) return result;
    result.available = true;
    const auto* renderer =
        reinterpret_cast<const char*>(made.context->functions()->glGetString(GL_RENDERER));
    result.onCpu = orbIsCpuRasterizer(QByteArray(renderer ? renderer : ""));
    // A context can be current on one thread at a time, so it is let go here before another owner
    // takes it.
    made.context->doneCurrent();
    if (result.onCpu) probeContext() = std::move(made);
    return result;
  }();
  return probe;
}

}  // namespace

bool OrbPlayerView::openGLAvailable() { return openGLProbe().available; }

bool OrbPlayerView::openGLDrawsOnCpu() { return openGLProbe().onCpu; }

OrbRenderThread::OpenGL OrbPlayerView::takeProbeContext() {
  // Leaves the holder empty, so a second call, or one before the probe has run, gets nothing.
  return std::exchange(probeContext(), {});
}

bool OrbPlayerView::event(QEvent* event) {
  const bool handled = QOpenGLWidget::event(event);
  keepOpaque(this, event);
  return handled;
}

void OrbPlayerView::initializeGL() {
  glReady_ = true;
  blitter_ = std::make_unique<QOpenGLTextureBlitter>();
  blitter_->create();
  // Qt calls initializeGL again if the widget gets a new context, so this puts everything back to
  // the state before the first call.
  connect(context(), &QOpenGLContext::aboutToBeDestroyed, this, [this] {
    releaseEngine();
    if (blitter_) blitter_->destroy();
    blitter_.reset();
    glReady_ = false;
  });
  attachEngine();
}

void OrbPlayerView::attachEngine() {
  // Does nothing until both sides are ready, or when already attached, so repeated calls are
  // harmless.
  if (!glReady_ || !engine_ || !engine_->mpv_ || engine_->isUsingOpenGL()) return;
  engine_->attachOpenGL(context());
}

void OrbPlayerView::releaseEngine() {
  if (!engine_ || !engine_->isUsingOpenGL()) return;
  engine_->detachOpenGL();
}

void OrbPlayerView::resizeGL(int, int) {
  if (engine_) engine_->updateTargetSize();
}

void OrbPlayerView::paintGL() {
  OrbPlayerMac* engine = engine_.data();
  if (!engine || !engine->isUsingOpenGL() || !blitter_) {
    QPainter painter(this);
    paintFrame(painter, rect(), engine ? engine->currentFrame() : QImage());
    return;
  }
  // Only the texture the render thread finished is drawn here; nothing of
  // libmpv runs on this thread.
  QOpenGLFunctions* gl = context()->functions();
  gl->glClearColor(0, 0, 0, 1);
  gl->glClear(GL_COLOR_BUFFER_BIT);
  // The clear has already run, so the view stays black until there is a picture to show.
  if (!engine->pictureShown_) return;
  OrbRenderThread* renderer = engine->renderer_.get();
  QSize textureSize;
  const GLuint texture = renderer->beginPaint(&textureSize);
  if (texture) {
    const qreal ratio = devicePixelRatioF();
    // The framebuffer is in device pixels: a 400x300 widget at ratio 2 needs an 800x600 viewport.
    const QRect viewport(0, 0, qRound(width() * ratio), qRound(height() * ratio));
    gl->glViewport(0, 0, viewport.width(), viewport.height());
    blitter_->bind();
    // The texture is stretched over the whole viewport with no aspect correction here, unlike
    // paintFrame.
    blitter_->blit(texture, QOpenGLTextureBlitter::targetTransform(QRectF(viewport), viewport),
                   QOpenGLTextureBlitter::OriginBottomLeft);
    blitter_->release();
  }
  // Pairs with beginPaint even when it returned no texture.
  renderer->endPaint();
}

OrbSoftwareView::OrbSoftwareView(OrbPlayerMac* engine, QWidget* parent)
    : QWidget(parent), engine_(engine) {
  setAttribute(Qt::WA_OpaquePaintEvent);
}

bool OrbSoftwareView::event(QEvent* event) {
  const bool handled = QWidget::event(event);
  keepOpaque(this, event);
  return handled;
}

void OrbSoftwareView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  if (engine_) engine_->updateTargetSize();
}

void OrbSoftwareView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  paintFrame(painter, rect(), engine_ ? engine_->currentFrame() : QImage());
}
