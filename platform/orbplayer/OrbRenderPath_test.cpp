/*
 * Checks both functions against tables of cases; no OpenGL context is needed, since they take only
 * a text or flags.
 */
#include "platform/orbplayer/OrbRenderPath.h"

#include <gtest/gtest.h>

namespace {

TEST(OrbRenderPath, CpuRasterizersAreToldFromTheirRendererText) {
  // The AMD text mentions LLVM yet must give false, so matching on LLVM would be too broad. The
  // empty text contains none of the names and gives false too.
  const struct {
    const char* renderer;
    bool cpu;
  } cases[] = {
      {"llvmpipe (LLVM 15.0.6, 256 bits)", true},
      {"softpipe", true},
      {"Software Rasterizer", true},
      {"SWR (LLVM 12.0.0, 256 bits)", true},
      {"Google SwiftShader", true},
      {"Mesa Intel(R) UHD Graphics 620 (KBL GT2)", false},
      {"AMD Radeon RX 6600 (navi23, LLVM 15.0.6, DRM 3.49, 6.1.0-13-amd64)", false},
      {"NVIDIA GeForce GTX 1060/PCIe/SSE2", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(orbIsCpuRasterizer(c.renderer), c.cpu) << c.renderer;
}

TEST(OrbRenderPath, OpenGLWhenWantedAndAvailableThroughImagesOnTheCpu) {
  // In the last row cpu is set but the path stays kSoftware: unwanted OpenGL returns before
  // cpuRasterizer is read.
  const struct {
    bool wanted, available, cpu;
    OrbRenderPath path;
  } cases[] = {
      {true, true, false, OrbRenderPath::kOpenGLTextures},
      {true, true, true, OrbRenderPath::kOpenGLImages},
      {true, false, false, OrbRenderPath::kSoftware},
      {false, true, false, OrbRenderPath::kSoftware},
      {false, true, true, OrbRenderPath::kSoftware},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(orbChooseRenderPath(c.wanted, c.available, c.cpu), c.path)
        << c.wanted << c.available << c.cpu;
  }
}

}  // namespace
