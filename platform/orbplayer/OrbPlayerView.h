// The widgets that show the engine's picture; the engine makes one inside
// the container it is given (OrbPlayerMac::setView) and they only paint.
//
// OrbPlayerView is an OpenGL widget: once its context exists it hands the
// engine an OpenGL render context and draws each frame into its own frame
// buffer. When its context goes away the engine falls back to software.
// OrbSoftwareView shows the frames of the software renderer, for platforms
// without OpenGL.
#pragma once

#include <QOpenGLWidget>
#include <QPointer>
#include <QWidget>

class OrbPlayerMac;

class OrbPlayerView : public QOpenGLWidget {
  Q_OBJECT

 public:
  OrbPlayerView(OrbPlayerMac* engine, QWidget* parent);
  ~OrbPlayerView() override;

  // Whether this process can make OpenGL contexts (a GUI application on a
  // platform with OpenGL). Asked on the GUI thread; the answer is kept.
  static bool openGLAvailable();

  // Gives the engine its OpenGL render context when both are ready.
  void attachEngine();
  // Takes the OpenGL render context back; the engine goes on in software.
  Q_INVOKABLE void releaseEngine();

 protected:
  void initializeGL() override;
  void paintGL() override;

 private:
  static void* getProcAddress(void* context, const char* name);

  QPointer<OrbPlayerMac> engine_;
  bool glReady_ = false;
  bool grabbing_ = false;
};

class OrbSoftwareView : public QWidget {
  Q_OBJECT

 public:
  OrbSoftwareView(OrbPlayerMac* engine, QWidget* parent);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QPointer<OrbPlayerMac> engine_;
};
