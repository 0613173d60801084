// How a 360-degree picture is shown flat: each pixel of the view is a ray
// from a 90-degree horizontal field of view, turned by the horizontal then
// the vertical view angle, and looked up in the equirectangular picture.
//
// Show modes: 4 the whole picture, 5 its left half (side by side), 6 its
// top half (top and bottom), 3 its left half covering 180 degrees; 0, 8 and
// every other number show the picture flat.
//
// The OpenGL renderers run fragmentShader() with the angles as uniforms, so
// turning the view costs one draw. The software renderer has no shader: it
// uses libmpv's v360 filter (v360Filter()), which rebuilds its tables at
// every angle change.
#pragma once

#include <QPointF>
#include <QString>
#include <optional>

#include "platform/orbplayer/OrbPlayerTypes.h"

namespace orb_panorama {

bool isProjected(VRMode mode);

// Degrees wrapped into (-180, 180].
double wrapDegrees(double degrees);

// The point of the source picture (0...1 across, 0...1 down from the top)
// that the view shows at (x, y), both -1...1 with y growing upwards, in a
// view `aspect` times as wide as tall. None where the mode has no picture
// (mode 3 behind the viewer).
std::optional<QPointF> sourcePoint(VRMode mode, double yawDegrees, double pitchDegrees, double x,
                                   double y, double aspect);

// The shader's sources: the vertex shader takes "vertex" (-1...1 quad
// corners); the fragment shader reads "frame" with uniforms "yaw", "pitch"
// (radians), "aspect", "mode", "rowsUp" (1 when the texture's first row
// is the picture's bottom) and "viewDown" (1 when the target's first row is
// the view's top).
const char* vertexShader();
const char* fragmentShader();

// The software renderer's filter for a mode and angles, with the view's
// aspect ratio; empty for a flat mode.
QString v360Filter(VRMode mode, double yawDegrees, double pitchDegrees, double aspect);

}  // namespace orb_panorama
