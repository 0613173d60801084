// The OpenGL renderers' panorama step, on the render thread with its
// context current: libmpv draws the whole equirectangular picture into a
// frame buffer of this pass, and the pass projects it into the frame buffer
// that is handed over, with the view angles as uniforms. Turning the view
// draws the same source again without asking libmpv for the frame.
#pragma once

#include <QSize>
#include <memory>

#include "platform/orbplayer/OrbPlayerTypes.h"

class QOpenGLContext;
class QOpenGLFramebufferObject;
class QOpenGLShaderProgram;

class OrbPanoramaPass {
 public:
  OrbPanoramaPass();
  ~OrbPanoramaPass();

  // The size the source is drawn at for a view of `target` pixels: twice as
  // wide as tall, at most 4096 x 2048.
  static QSize sourceSizeFor(const QSize& target);
  // The frame buffer libmpv draws the picture into (bottom row first), made
  // or remade at `size`; none when it cannot be made.
  QOpenGLFramebufferObject* source(const QSize& size);
  // A source picture is there to project again.
  bool hasSource() const;
  // Projects the source into frame buffer `targetFbo` of `size`. `topFirst`:
  // the target's first row is the picture's top (a read-back image).
  bool draw(QOpenGLContext* context, unsigned targetFbo, const QSize& size, VRMode mode,
            double yawDegrees, double pitchDegrees, bool topFirst);
  // Frees the OpenGL objects; the context must be current.
  void release();

 private:
  std::unique_ptr<QOpenGLFramebufferObject> source_;
  std::unique_ptr<QOpenGLShaderProgram> program_;
  bool sourceDrawn_ = false;
  bool programFailed_ = false;
};
