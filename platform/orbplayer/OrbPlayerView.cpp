#include "platform/orbplayer/OrbPlayerView.h"

#include <mpv/render_gl.h>

#include <QGuiApplication>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QPainter>

#include "platform/orbplayer/OrbPlayerFilter.h"
#include "platform/orbplayer/OrbPlayerMac.h"

namespace {

void paintFrame(QPainter& painter, const QRect& area, const QImage& frame) {
  painter.fillRect(area, Qt::black);
  if (frame.isNull()) return;
  QSize size = frame.size();
  size.scale(area.size(), Qt::KeepAspectRatio);
  const QRect target(area.center().x() - size.width() / 2, area.center().y() - size.height() / 2,
                     size.width(), size.height());
  painter.drawImage(target, frame);
}

}  // namespace

OrbPlayerView::OrbPlayerView(OrbPlayerMac* engine, QWidget* parent)
    : QOpenGLWidget(parent), engine_(engine) {
  setAttribute(Qt::WA_OpaquePaintEvent);
}

OrbPlayerView::~OrbPlayerView() {
  if (glReady_) releaseEngine();
  glReady_ = false;
  // The base class destroys the context after this destructor: its notice
  // must not reach a view that is already gone.
  if (QOpenGLContext* c = context()) QObject::disconnect(c, nullptr, this, nullptr);
}

bool OrbPlayerView::openGLAvailable() {
  static const bool available = [] {
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return false;
    const QString platform = QGuiApplication::platformName();
    if (platform == QStringLiteral("offscreen") || platform == QStringLiteral("minimal")) {
      return false;
    }
    QOpenGLContext context;
    if (!context.create()) return false;
    QOffscreenSurface surface;
    surface.create();
    const bool ok = context.makeCurrent(&surface);
    if (ok) context.doneCurrent();
    return ok;
  }();
  return available;
}

void* OrbPlayerView::getProcAddress(void*, const char* name) {
  QOpenGLContext* context = QOpenGLContext::currentContext();
  if (!context) return nullptr;
  return reinterpret_cast<void*>(context->getProcAddress(QByteArray(name)));
}

void OrbPlayerView::initializeGL() {
  glReady_ = true;
  connect(context(), &QOpenGLContext::aboutToBeDestroyed, this, [this] {
    releaseEngine();
    glReady_ = false;
  });
  attachEngine();
}

void OrbPlayerView::attachEngine() {
  if (!glReady_ || !engine_ || !engine_->mpv_ || engine_->glAttached_) return;
  makeCurrent();
  engine_->attachOpenGL(&OrbPlayerView::getProcAddress, nullptr);
  doneCurrent();
}

void OrbPlayerView::releaseEngine() {
  if (!engine_ || !engine_->glAttached_) return;
  makeCurrent();
  engine_->detachOpenGL();
  doneCurrent();
}

void OrbPlayerView::paintGL() {
  OrbPlayerMac* engine = engine_.data();
  if (!engine || !engine->glAttached_ || !engine->render_) {
    QPainter painter(this);
    paintFrame(painter, rect(), engine ? engine->currentFrame() : QImage());
    return;
  }
  const qreal ratio = devicePixelRatioF();
  mpv_opengl_fbo fbo{static_cast<int>(defaultFramebufferObject()), qRound(width() * ratio),
                     qRound(height() * ratio), 0};
  int flipY = 1;
  mpv_render_param params[] = {
      {MPV_RENDER_PARAM_OPENGL_FBO, &fbo},
      {MPV_RENDER_PARAM_FLIP_Y, &flipY},
      {MPV_RENDER_PARAM_INVALID, nullptr},
  };
  mpv_render_context_render(engine->render_, params);
  // Repaints of the same frame (exposure, resizing) are not new frames.
  if (!engine->glNewFrame_) return;
  engine->glNewFrame_ = false;
  engine->frameRendered(nullptr);
  // Captures want the frame as an image: read it back after this paint.
  auto filter = OrbPlayerFilter::current();
  if (!grabbing_ && filter && filter->isNeedGif()) {
    QMetaObject::invokeMethod(
        this,
        [this] {
          if (!engine_) return;
          grabbing_ = true;
          const QImage frame = grabFramebuffer();
          grabbing_ = false;
          engine_->frameRendered(&frame);
        },
        Qt::QueuedConnection);
  }
}

OrbSoftwareView::OrbSoftwareView(OrbPlayerMac* engine, QWidget* parent)
    : QWidget(parent), engine_(engine) {
  setAttribute(Qt::WA_OpaquePaintEvent);
}

void OrbSoftwareView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  paintFrame(painter, rect(), engine_ ? engine_->currentFrame() : QImage());
}
