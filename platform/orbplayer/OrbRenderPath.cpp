/*
 * Sorts a renderer text into CPU or not, and turns three flags into one of the render paths.
 */
#include "platform/orbplayer/OrbRenderPath.h"

bool orbIsCpuRasterizer(const QByteArray& glRenderer) {
  // Lowercased because the names below are lowercase and contains() is case-sensitive: "Google
  // SwiftShader" matches as swiftshader.
  const QByteArray name = glRenderer.toLower();
  static const char* const kCpuRasterizers[] = {"llvmpipe", "softpipe", "software rasterizer",
                                                "swr", "swiftshader"};
  for (const char* cpu : kCpuRasterizers) {
    if (name.contains(cpu)) return true;
  }
  return false;
}

OrbRenderPath orbChooseRenderPath(bool openGLWanted, bool openGLAvailable, bool cpuRasterizer) {
  if (!openGLWanted || !openGLAvailable) return OrbRenderPath::kSoftware;
  return cpuRasterizer ? OrbRenderPath::kOpenGLImages : OrbRenderPath::kOpenGLTextures;
}
