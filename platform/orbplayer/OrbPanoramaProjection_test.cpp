#include "platform/orbplayer/OrbPanoramaProjection.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using orb_panorama::sourcePoint;

TEST(OrbPanoramaProjectionTest, CentreRayFollowsTheAngles) {
  struct Row {
    VRMode mode;
    double yaw, pitch;
    double s, t;
  } rows[] = {
      {4, 0, 0, 0.5, 0.5},  {4, 90, 0, 0.75, 0.5},     {4, -90, 0, 0.25, 0.5},
      {4, 0, 90, 0.5, 0.0}, {4, 0, -90, 0.5, 1.0},     {4, 450, 0, 0.75, 0.5},  // angles wrap
      {5, 0, 0, 0.25, 0.5}, {5, 90, 0, 0.375, 0.5},     // the left half holds the whole sphere
      {6, 0, 0, 0.5, 0.25}, {6, 0, 90, 0.5, 0.0},       // the top half
      {3, 0, 0, 0.25, 0.5}, {3, 60, 0, 5.0 / 12, 0.5},  // 180 degrees over the left half
  };
  for (const Row& r : rows) {
    const auto p = sourcePoint(r.mode, r.yaw, r.pitch, 0, 0, 16.0 / 9.0);
    ASSERT_TRUE(p) << r.mode << " " << r.yaw;
    EXPECT_NEAR(p->x(), r.s, 1e-9) << r.mode << " " << r.yaw << " " << r.pitch;
    EXPECT_NEAR(p->y(), r.t, 1e-9) << r.mode << " " << r.yaw << " " << r.pitch;
  }
  // Behind the viewer mode 3 has no picture.
  EXPECT_FALSE(sourcePoint(3, 180, 0, 0, 0, 1));
}

TEST(OrbPanoramaProjectionTest, NinetyDegreesAcrossTheView) {
  // The view's left and right edges are 45 degrees either side.
  EXPECT_NEAR(sourcePoint(4, 0, 0, 1, 0, 2)->x(), 0.5 + 45.0 / 360, 1e-9);
  EXPECT_NEAR(sourcePoint(4, 0, 0, -1, 0, 2)->x(), 0.5 - 45.0 / 360, 1e-9);
  // The top edge of a 2:1 view: atan(0.5) above the horizon.
  EXPECT_NEAR(sourcePoint(4, 0, 0, 0, 1, 2)->y(), 0.5 - std::atan(0.5) / M_PI, 1e-9);
}

TEST(OrbPanoramaProjectionTest, SoftwareFilterText) {
  EXPECT_TRUE(orb_panorama::v360Filter(0, 10, 10, 2).isEmpty());
  EXPECT_TRUE(orb_panorama::v360Filter(8, 10, 10, 2).isEmpty());
  EXPECT_EQ(
      orb_panorama::v360Filter(4, 370, 95, 1),
      "v360=input=e:output=flat:h_fov=90:v_fov=90.0000:yaw=10.0000:pitch=90.0000:reset_rot=1");
  EXPECT_TRUE(orb_panorama::v360Filter(5, 0, 0, 1).startsWith("v360=input=e:in_stereo=sbs:"));
  EXPECT_TRUE(orb_panorama::v360Filter(6, 0, 0, 1).startsWith("v360=input=e:in_stereo=tb:"));
  EXPECT_TRUE(
      orb_panorama::v360Filter(3, 0, 0, 1).startsWith("v360=input=hequirect:in_stereo=sbs:"));
  for (auto [in, out] :
       {std::pair{180.0, 180.0}, {-180.0, 180.0}, {190.0, -170.0}, {-190.0, 170.0}, {720.0, 0.0}}) {
    EXPECT_DOUBLE_EQ(orb_panorama::wrapDegrees(in), out) << in;
  }
}

}  // namespace
