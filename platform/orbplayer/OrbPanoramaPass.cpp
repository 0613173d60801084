/*
 * Projects an equirectangular picture held in one frame buffer onto another by drawing a single
 * full-target quad. A caller gets the buffer from source(), fills it, then calls draw() as often
 * as the view turns. After release() a new source() call is needed before draw() does anything
 * again.
 */
#include "platform/orbplayer/OrbPanoramaPass.h"

#include <QOpenGLContext>
#include <QOpenGLFramebufferObject>
#include <QOpenGLFunctions>
#include <QOpenGLShaderProgram>
#include <algorithm>

#include "platform/orbplayer/OrbPanoramaProjection.h"

OrbPanoramaPass::OrbPanoramaPass() = default;
OrbPanoramaPass::~OrbPanoramaPass() = default;

QSize OrbPanoramaPass::sourceSizeFor(const QSize& target) {
  // Only the target's width counts: 1000 gives 2000 x 1000, 3000 meets the cap at 4096 x 2048, and
  // 0 still gives 2 x 1.
  const int width = std::clamp(target.width() * 2, 2, 4096);
  return QSize(width, width / 2);
}

QOpenGLFramebufferObject* OrbPanoramaPass::source(const QSize& size) {
  if (!source_ || source_->size() != size) {
    source_ = std::make_unique<QOpenGLFramebufferObject>(size);
    sourceDrawn_ = false;
    if (!source_->isValid()) {
      source_.reset();
      return nullptr;
    }
  }
  // Set when the buffer is handed out, so the caller has to fill it before the next draw().
  sourceDrawn_ = true;
  return source_.get();
}

bool OrbPanoramaPass::hasSource() const { return source_ && sourceDrawn_; }

bool OrbPanoramaPass::draw(QOpenGLContext* context, unsigned targetFbo, const QSize& size,
                           VRMode mode, double yawDegrees, double pitchDegrees, bool topFirst) {
  // A failed shader build is remembered, even across release(), so it is not compiled again for
  // every frame.
  if (!hasSource() || programFailed_) return false;
  if (!program_) {
    program_ = std::make_unique<QOpenGLShaderProgram>();
    // Takes effect only at link time, so it comes before link(); the quad below is fed through
    // attribute 0.
    program_->bindAttributeLocation("vertex", 0);
    if (!program_->addShaderFromSourceCode(QOpenGLShader::Vertex, orb_panorama::vertexShader()) ||
        !program_->addShaderFromSourceCode(QOpenGLShader::Fragment,
                                           orb_panorama::fragmentShader()) ||
        !program_->link()) {
      qWarning("orbplayer: the panorama shader failed: %s", qPrintable(program_->log()));
      program_.reset();
      programFailed_ = true;
      return false;
    }
  }
  QOpenGLFunctions* gl = context->functions();
  gl->glBindFramebuffer(GL_FRAMEBUFFER, targetFbo);
  gl->glViewport(0, 0, size.width(), size.height());
  gl->glDisable(GL_BLEND);
  gl->glDisable(GL_DEPTH_TEST);
  gl->glActiveTexture(GL_TEXTURE0);
  gl->glBindTexture(GL_TEXTURE_2D, source_->texture());
  gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  // Across the seam behind the viewer the picture continues on its other side.
  gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
  gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  program_->bind();
  constexpr double kRadians = 3.14159265358979323846 / 180;
  program_->setUniformValue("frame", 0);
  program_->setUniformValue("yaw",
                            static_cast<GLfloat>(orb_panorama::wrapDegrees(yawDegrees) * kRadians));
  program_->setUniformValue("pitch",
                            static_cast<GLfloat>(std::clamp(pitchDegrees, -90.0, 90.0) * kRadians));
  program_->setUniformValue(
      "aspect", static_cast<GLfloat>(double(size.width()) / std::max(1, size.height())));
  program_->setUniformValue("mode", static_cast<GLint>(mode));
  // The source has its bottom row first, so the shader flips its row coordinate; viewDown
  // separately flips the target.
  program_->setUniformValue("rowsUp", 1.0f);
  program_->setUniformValue("viewDown", topFirst ? 1.0f : 0.0f);
  static const GLfloat quad[] = {-1, -1, 1, -1, -1, 1, 1, 1};
  // With a buffer bound, the quad's pointer would be read as an offset into it.
  gl->glBindBuffer(GL_ARRAY_BUFFER, 0);
  program_->enableAttributeArray(0);
  program_->setAttributeArray(0, GL_FLOAT, quad, 2);
  gl->glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
  program_->disableAttributeArray(0);
  program_->release();
  gl->glBindTexture(GL_TEXTURE_2D, 0);
  // Frame buffer 0 is left bound, not the caller's earlier one; the viewport and the disabled
  // blending and depth test also stay as set here.
  gl->glBindFramebuffer(GL_FRAMEBUFFER, 0);
  return true;
}

void OrbPanoramaPass::release() {
  program_.reset();
  source_.reset();
  sourceDrawn_ = false;
}
