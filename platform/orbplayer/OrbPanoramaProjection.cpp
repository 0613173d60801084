/*
 * Maps view directions to points of an equirectangular picture in three forms that have to agree:
 * sourcePoint() on the CPU, the fragment shader on the GPU and a v360 filter string. The
 * horizontal field of view is 90 degrees in all of them. Mode 4 uses the whole picture, 5 and 3
 * its left half, 6 its top half; 3 covers only the front hemisphere.
 */
#include "platform/orbplayer/OrbPanoramaProjection.h"

#include <QLocale>
#include <algorithm>
#include <cmath>

namespace orb_panorama {

namespace {
constexpr double kPi = 3.14159265358979323846;
double radians(double degrees) { return degrees * kPi / 180; }
// QString::number ignores the locale, so the filter string gets a decimal point everywhere.
QString number(double value) { return QString::number(value, 'f', 4); }
}  // namespace

bool isProjected(VRMode mode) { return mode == 3 || mode == 4 || mode == 5 || mode == 6; }

// The result lies in (-180, 180]: 190 becomes -170 and -180 becomes 180. fmod leaves less than one
// full turn, so one correction is enough.
double wrapDegrees(double degrees) {
  if (!std::isfinite(degrees)) return 0;
  double wrapped = std::fmod(degrees, 360.0);
  if (wrapped <= -180) wrapped += 360;
  if (wrapped > 180) wrapped -= 360;
  return wrapped;
}

// x and y run from -1 to 1 with y up; the result runs from 0 to 1 with t down. In mode 4 the
// view's centre at yaw 90, pitch 0 gives (0.75, 0.5). aspect must be above 0.
std::optional<QPointF> sourcePoint(VRMode mode, double yawDegrees, double pitchDegrees, double x,
                                   double y, double aspect) {
  // Same steps as the fragment shader.
  double dx = x, dy = y / aspect, dz = 1;
  const double length = std::sqrt(dx * dx + dy * dy + dz * dz);
  dx /= length;
  dy /= length;
  dz /= length;
  // Pitch is applied before yaw, so yaw turns about the picture's vertical axis whatever the
  // pitch.
  const double cp = std::cos(radians(pitchDegrees)), sp = std::sin(radians(pitchDegrees));
  const double py = dy * cp + dz * sp, pz = -dy * sp + dz * cp;
  const double cy = std::cos(radians(yawDegrees)), sy = std::sin(radians(yawDegrees));
  const double rx = dx * cy + pz * sy, rz = -dx * sy + pz * cy;
  const double lon = std::atan2(rx, rz);
  // Rounding can put py just past 1, where asin would return NaN.
  const double lat = std::asin(std::clamp(py, -1.0, 1.0));
  double s = 0.5 + lon / (2 * kPi);
  double t = 0.5 - lat / kPi;
  if (mode == 5) {
    s *= 0.5;
  } else if (mode == 6) {
    t *= 0.5;
  } else if (mode == 3) {
    // Behind the viewer there is no picture; in front, longitudes -90 to 90 spread over s 0 to
    // 0.5.
    if (std::abs(lon) > kPi / 2) return std::nullopt;
    s = (0.5 + lon / kPi) * 0.5;
  }
  return QPointF(s, t);
}

const char* vertexShader() {
  return R"(
attribute vec2 vertex;
varying vec2 position;
void main() {
  position = vertex;
  gl_Position = vec4(vertex, 0.0, 1.0);
}
)";
}

// A change to the projection here belongs in sourcePoint() too. Only the two flips are extra, and
// where sourcePoint() returns nothing this paints black.
const char* fragmentShader() {
  return R"(
#ifdef GL_ES
precision highp float;
#endif
varying vec2 position;
uniform sampler2D frame;
uniform float yaw;
uniform float pitch;
uniform float aspect;
uniform int mode;
uniform float rowsUp;
uniform float viewDown;
void main() {
  vec2 p = position;
  if (viewDown > 0.5) p.y = -p.y;
  vec3 d = normalize(vec3(p.x, p.y / aspect, 1.0));
  float cp = cos(pitch);
  float sp = sin(pitch);
  d = vec3(d.x, d.y * cp + d.z * sp, -d.y * sp + d.z * cp);
  float cy = cos(yaw);
  float sy = sin(yaw);
  d = vec3(d.x * cy + d.z * sy, d.y, -d.x * sy + d.z * cy);
  float lon = atan(d.x, d.z);
  float lat = asin(clamp(d.y, -1.0, 1.0));
  float s = 0.5 + lon / 6.283185307179586;
  float t = 0.5 - lat / 3.141592653589793;
  if (mode == 5) {
    s = s * 0.5;
  } else if (mode == 6) {
    t = t * 0.5;
  } else if (mode == 3) {
    if (abs(lon) > 1.5707963267948966) {
      gl_FragColor = vec4(0.0, 0.0, 0.0, 1.0);
      return;
    }
    s = (0.5 + lon / 3.141592653589793) * 0.5;
  }
  if (rowsUp > 0.5) t = 1.0 - t;
  gl_FragColor = vec4(texture2D(frame, vec2(s, t)).rgb, 1.0);
}
)";
}

QString v360Filter(VRMode mode, double yawDegrees, double pitchDegrees, double aspect) {
  QString input;
  switch (mode) {
    case 4:
      input = QStringLiteral("input=e");
      break;
    case 5:
      input = QStringLiteral("input=e:in_stereo=sbs");
      break;
    case 6:
      input = QStringLiteral("input=e:in_stereo=tb");
      break;
    case 3:
      input = QStringLiteral("input=hequirect:in_stereo=sbs");
      break;
    default:
      return QString();
  }
  // Half the view's width is tan 45 = 1, so half its height is 1 / aspect: 16:9 gives about 58.7
  // degrees. The lower bound keeps a zero aspect from dividing.
  const double vfov = 2 * std::atan(1.0 / std::max(aspect, 0.01)) * 180 / kPi;
  return QStringLiteral("v360=%1:output=flat:h_fov=90:v_fov=%2:yaw=%3:pitch=%4:reset_rot=1")
      .arg(input, number(vfov), number(wrapDegrees(yawDegrees)),
           number(std::clamp(pitchDegrees, -90.0, 90.0)));
}

}  // namespace orb_panorama
