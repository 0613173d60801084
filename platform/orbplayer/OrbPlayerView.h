// The widgets that show the engine's picture; the engine makes one inside
// the container it is given (OrbPlayerMac::setView) and they only paint.
//
// OrbPlayerView is an OpenGL widget, for OpenGL on a graphics processor: once
// its context exists the engine starts an OpenGL renderer whose context
// shares with it, and the view draws each finished frame's texture. When its
// context goes away the engine falls back to software.
// OrbSoftwareView paints frames handed over as images: the software
// renderer's, and the OpenGL renderer's on a CPU rasterizer (OrbRenderPath.h
// says why).
//
// Both paint every pixel of their area, and both stay marked so
// (Qt::WA_OpaquePaintEvent) whatever style sheet their container has: a
// style sheet's polish clears the mark, and without it Qt fills the
// background of every widget under the picture, the window's included,
// before each frame is drawn over them.
#pragma once

#include <QOpenGLWidget>
#include <QPointer>
#include <QWidget>
#include <memory>

#include "platform/orbplayer/OrbRenderThread.h"

class OrbPlayerMac;
class QOpenGLTextureBlitter;

class OrbPlayerView : public QOpenGLWidget {
  Q_OBJECT

 public:
  OrbPlayerView(OrbPlayerMac* engine, QWidget* parent);
  ~OrbPlayerView() override;

  // Whether this process can make OpenGL contexts (a GUI application on a
  // platform with OpenGL). Asked on the GUI thread; the answer is kept.
  static bool openGLAvailable();
  // Whether those contexts draw on the CPU (a software rasterizer such as
  // Mesa's llvmpipe). Asked after openGLAvailable().
  static bool openGLDrawsOnCpu();
  // The context the question was answered with, once, when it draws on the
  // CPU (where each new context costs its own start); empty otherwise.
  static OrbRenderThread::OpenGL takeProbeContext();

  // Gives the engine its OpenGL render context when both are ready.
  void attachEngine();
  // Takes the OpenGL render context back; the engine goes on in software.
  Q_INVOKABLE void releaseEngine();

 protected:
  bool event(QEvent* event) override;
  void initializeGL() override;
  void resizeGL(int width, int height) override;
  void paintGL() override;

 private:
  QPointer<OrbPlayerMac> engine_;
  std::unique_ptr<QOpenGLTextureBlitter> blitter_;
  bool glReady_ = false;
};

class OrbSoftwareView : public QWidget {
  Q_OBJECT

 public:
  OrbSoftwareView(OrbPlayerMac* engine, QWidget* parent);

 protected:
  bool event(QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  QPointer<OrbPlayerMac> engine_;
};
