/*
 * Exercises property observation on a small QObject with known setters. The closures record their
 * arguments or count calls, and since delivery is synchronous the tests can check the results
 * right after each setter, without an event loop. Covered are the values passed, separation
 * between properties, refused key paths and the lifetime of the targets. The class with Q_OBJECT
 * lives in this source file, hence the moc include at its end.
 */
#include "JVPublic/BlockTarget.h"

#include <gtest/gtest.h>

#include <QPointer>
#include <vector>

namespace {

// Has two observable properties and one, silent, without a NOTIFY signal. volumeChanged carries an
// argument and titleChanged none, so both kinds of signal get connected to the slot without
// arguments.
class Player : public QObject {
  Q_OBJECT
  Q_PROPERTY(int volume READ volume WRITE setVolume NOTIFY volumeChanged)
  Q_PROPERTY(QString title READ title WRITE setTitle NOTIFY titleChanged)
  Q_PROPERTY(int silent READ silent WRITE setSilent)

 public:
  int volume() const { return volume_; }
  void setVolume(int volume) {
    volume_ = volume;
    // The value must be stored before the signal goes out: the target reads the property during
    // the emit and would otherwise still get the old one.
    emit volumeChanged(volume);
  }
  QString title() const { return title_; }
  void setTitle(const QString& title) {
    title_ = title;
    emit titleChanged();
  }
  int silent() const { return 0; }
  void setSilent(int) {}

 signals:
  void volumeChanged(int volume);
  void titleChanged();

 private:
  int volume_ = 50;
  QString title_;
};

// The arguments of one closure call, copied so they can be checked after the call has returned.
struct Change {
  QObject* object;
  QVariant oldValue;
  QVariant newValue;
};

TEST(BlockTargetTest, EveryObservationFiresWithObjectOldAndNewValues) {
  Player player;
  std::vector<Change> first;
  std::vector<Change> second;
  addObserverForKeyPath(&player, "volume",
                        [&](QObject* o, const QVariant& was, const QVariant& is) {
                          first.push_back({o, was, is});
                        });
  addObserverForKeyPath(&player, "volume",
                        [&](QObject* o, const QVariant& was, const QVariant& is) {
                          second.push_back({o, was, is});
                        });

  player.setVolume(70);
  player.setVolume(70);  // set again to the same value: still a change notice
  player.setVolume(10);
  // ASSERT ends the test on a wrong count, because the loop below indexes three entries of each
  // vector.
  ASSERT_EQ(first.size(), 3u);
  ASSERT_EQ(second.size(), 3u);
  // Old and new per call: 50 was read at registration, and from then on each old value is the new
  // value of the call before.
  const int expected[][2] = {{50, 70}, {70, 70}, {70, 10}};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(first[i].object, &player);
    EXPECT_EQ(first[i].oldValue.toInt(), expected[i][0]);
    EXPECT_EQ(first[i].newValue.toInt(), expected[i][1]);
    EXPECT_EQ(second[i].oldValue, first[i].oldValue);
    EXPECT_EQ(second[i].newValue, first[i].newValue);
  }
}

TEST(BlockTargetTest, OnlyTheObservedPropertyFires) {
  Player player;
  std::vector<Change> titles;
  addObserverForKeyPath(&player, "title", [&](QObject* o, const QVariant& was, const QVariant& is) {
    titles.push_back({o, was, is});
  });
  player.setVolume(1);
  player.setTitle("Movie");
  ASSERT_EQ(titles.size(), 1u);
  // The title was still unset at registration, which reads as empty text.
  EXPECT_EQ(titles[0].oldValue.toString(), "");
  EXPECT_EQ(titles[0].newValue.toString(), "Movie");
}

// Each call stops for a different reason: an empty path, a property without a change signal, and a
// name the meta-object does not know.
TEST(BlockTargetTest, EmptyOrUnobservableKeyPathsRegisterNothing) {
  Player player;
  addObserverForKeyPath(&player, "", [](QObject*, const QVariant&, const QVariant&) {});
  addObserverForKeyPath(&player, "silent", [](QObject*, const QVariant&, const QVariant&) {});
  addObserverForKeyPath(&player, "missing", [](QObject*, const QVariant&, const QVariant&) {});
  EXPECT_TRUE(player.children().isEmpty());  // no registry attached
}

TEST(BlockTargetTest, TargetsGoWithTheObservedObject) {
  auto* player = new Player;
  int calls = 0;
  addObserverForKeyPath(player, "volume",
                        [&](QObject*, const QVariant&, const QVariant&) { ++calls; });
  addObserverForKeyPath(player, "title",
                        [&](QObject*, const QVariant&, const QVariant&) { ++calls; });
  // findChildren searches recursively by default, which matters here because the targets are
  // children of the registry and not of the player.
  QList<BlockTarget*> targets = player->findChildren<BlockTarget*>();
  ASSERT_EQ(targets.size(), 2);
  EXPECT_EQ(player->children().size(), 1);  // one registry holds both
  // A QPointer becomes null when its object is destroyed, so it can be tested after the delete.
  QPointer<BlockTarget> first(targets[0]);
  QPointer<BlockTarget> second(targets[1]);
  player->setVolume(3);
  EXPECT_EQ(calls, 1);
  delete player;
  EXPECT_TRUE(first.isNull());
  EXPECT_TRUE(second.isNull());
}

}  // namespace

#include "BlockTarget_test.moc"
