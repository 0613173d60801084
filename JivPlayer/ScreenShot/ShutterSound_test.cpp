#include "ScreenShot/ShutterSound.h"

#include <gtest/gtest.h>

#include <QFile>

namespace {

// The sound the build made plays to its end (on mpv's null output here).
TEST(ShutterSoundTest, TheBuiltSoundPlaysThrough) {
  const QString sound = QStringLiteral(JV_SHUTTER_SOUND);
  ASSERT_TRUE(QFile::exists(sound));
  EXPECT_TRUE(shutter_sound::playAndWait(sound, "null"));
  EXPECT_FALSE(shutter_sound::playAndWait(sound + ".missing", "null"));
  EXPECT_FALSE(shutter_sound::play(QString()));
}

}  // namespace
