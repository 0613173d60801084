#include "Controller/FirstPictureWait.h"

#include <gtest/gtest.h>

#include <QStringList>

namespace {

// Work waits from an opening to its release and then runs in the order
// given; outside an opening it runs at once; a second opening before the
// release keeps the first one's work; work handed in while released work
// runs follows the same rules.
TEST(FirstPictureWait, KeepsWorkFromAnOpeningToItsReleaseInOrder) {
  FirstPictureWait wait;
  QStringList ran;
  auto note = [&](const char* name) { return [&ran, name] { ran << name; }; };

  wait.run(note("idle"));
  EXPECT_EQ(ran, QStringList{"idle"});

  wait.opening();
  EXPECT_TRUE(wait.waiting());
  wait.run(note("a"));
  wait.run(nullptr);  // nothing to keep
  wait.opening();     // a newer media before the picture
  wait.run(note("b"));
  EXPECT_EQ(ran, QStringList{"idle"});
  wait.release();
  EXPECT_FALSE(wait.waiting());
  EXPECT_EQ(ran, (QStringList{"idle", "a", "b"}));

  wait.run(note("after"));
  wait.release();  // a second release (the open's end after its picture)
  EXPECT_EQ(ran, (QStringList{"idle", "a", "b", "after"}));

  // Released work that starts another opening: what it hands in waits.
  wait.opening();
  wait.run([&] {
    ran << "opens";
    wait.opening();
    wait.run(note("next"));
  });
  wait.release();
  EXPECT_EQ(ran.last(), QStringLiteral("opens"));
  EXPECT_TRUE(wait.waiting());
  wait.release();
  EXPECT_EQ(ran.last(), QStringLiteral("next"));
}

}  // namespace
