// How the engine's picture reaches the screen, chosen when it is given a
// view: which renderer draws the frames and which widget shows them.
//
// On a graphics processor the OpenGL renderer's textures go straight to an
// OpenGL widget, whose copy into the window and Qt's composition of the
// window cost next to nothing there. On a CPU rasterizer (Mesa's llvmpipe,
// as under Xvfb) each of those passes over the whole window costs as much
// CPU as drawing the frame itself; there the frame is read back into an
// image once and a plain widget paints it into the window's backing store,
// which is what an X output without OpenGL costs.
#pragma once

#include <QByteArray>

enum class OrbRenderPath {
  kSoftware,        // libmpv's software renderer; a plain widget paints its images
  kOpenGLImages,    // OpenGL on a CPU rasterizer, read back into images a plain widget paints
  kOpenGLTextures,  // OpenGL on a graphics processor; an OpenGL widget paints its textures
};

// Whether an OpenGL implementation draws with the CPU, from its GL_RENDERER
// text ("llvmpipe (LLVM 15.0.6, 256 bits)", "softpipe", "Software
// Rasterizer", ...).
bool orbIsCpuRasterizer(const QByteArray& glRenderer);

// The path for a view: OpenGL when it is wanted and the platform can make
// contexts, through images when those contexts draw on the CPU.
OrbRenderPath orbChooseRenderPath(bool openGLWanted, bool openGLAvailable, bool cpuRasterizer);
