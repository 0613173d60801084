// Draws libmpv's current frame in software into memory of the caller's, for
// the tests and benchmarks that drive a render context of their own.
#pragma once

#include <mpv/render.h>

#include <cstddef>

namespace jv::testing {

// `pixels` holds `height` packed rows of `width` 32-bit pixels in `format`
// (libmpv's name: "bgr0", "rgb0"). libmpv's result.
inline int renderSoftwareFrame(mpv_render_context* render, int width, int height, void* pixels,
                               const char* format = "bgr0") {
  int size[2] = {width, height};
  std::size_t stride = static_cast<std::size_t>(width) * 4;
  mpv_render_param params[] = {
      {MPV_RENDER_PARAM_SW_SIZE, size},
      {MPV_RENDER_PARAM_SW_FORMAT, const_cast<char*>(format)},
      {MPV_RENDER_PARAM_SW_STRIDE, &stride},
      {MPV_RENDER_PARAM_SW_POINTER, pixels},
      {MPV_RENDER_PARAM_INVALID, nullptr},
  };
  return mpv_render_context_render(render, params);
}

}  // namespace jv::testing
