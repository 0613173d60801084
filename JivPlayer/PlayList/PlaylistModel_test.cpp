// The strip's decisions: filling, the current item, clicks, previous and
// next with wrap-around, the end of a media by the loop mode, and what an
// item's play request looks like.
#include "PlayList/PlaylistModel.h"

#include <gtest/gtest.h>

#include <QSet>

namespace {

// Every local path in these tests is made up; the fileExists lambda decides from the existing set
// whether it counts as present on disk.
FileKind modelLocal(const QString& p) { return LocalFile{p}; }
// An empty optional gives a cloud item without an id, which is a different item from any with one.
FileKind modelCloud(std::optional<QString> id) {
  CloudFile c;
  c.file.id = std::move(id);
  return c;
}

class PlaylistModelTest : public ::testing::Test {
 protected:
  // services() runs while the fixture is still being built, which works because the members its
  // lambdas use are declared before model.
  PlaylistModelTest() : model(services()) {}
  PlaylistModel::Services services() {
    PlaylistModel::Services s;
    // Requests are kept as maps, so the tests check the keys and value types that a reader of the
    // request sees, in posting order.
    s.postOpenRequest = [this](const PlayRequest& r) { posted << r.toMap(); };
    s.playCloudFile = [this](const QString& id) { calls << "playFile:" + id; };
    // Button and attribution are joined into one text, so calls keeps statistics, playback and
    // error calls in one ordered list. A press on next reads playNext|wyv_player_function_click.
    s.playAction = [this](const QString& b, const QString& a) { calls << b + "|" + a; };
    s.fileExists = [this](const QString& p) { return existing.contains(p); };
    s.logError = [this](const QString& m) { calls << "error:" + m; };
    // The mode is read when the model asks, not when the lambda is made, so a test can change it
    // after building a model.
    s.loopMode = [this] { return mode; };
    s.pause = [this] { calls << "pause"; };
    s.playFromBegin = [this] { calls << "playFromBegin"; };
    s.showStrip = [this] { calls << "showStrip"; };
    s.reloadData = [this] { ++reloads; };
    return s;
  }
  QString played() const {
    return posted.isEmpty() ? QString() : posted.last().value("videourlKey").toString();
  }
  // The paths enter existing because a later click, previous or next posts a local file only when
  // fileExists agrees. Filling itself makes the first item current but posts nothing.
  void fill(int n) {
    QStringList paths;
    for (int i = 0; i < n; ++i) paths << QStringLiteral("/m/%1.mkv").arg(i);
    for (const QString& p : paths) existing.insert(p);
    model.updatePlaylists(paths);
  }

  QList<QVariantMap> posted;
  QStringList calls;
  QSet<QString> existing;
  PlayLoopMode mode = PlayLoopMode::list;
  int reloads = 0;
  // Declared last, so it is built after and destroyed before the members that its service lambdas
  // reach through the fixture.
  PlaylistModel model;
};

TEST_F(PlaylistModelTest, FillingTheList) {
  EXPECT_FALSE(model.updatePlaylists({}));
  EXPECT_FALSE(model.updatePlaylists({"", ""}));
  EXPECT_TRUE(model.datas().empty());
  EXPECT_FALSE(model.selectedFileKind());
  EXPECT_EQ(reloads, 0);
  EXPECT_TRUE(model.updatePlaylists({"/a", "/b", "/c"}));
  ASSERT_EQ(model.datas().size(), 3u);
  EXPECT_EQ(model.selectedIndex(), 0);
  EXPECT_EQ(reloads, 1);
  // updatePlaylists replaces the list without asking for the strip to show; only setPlaylist below
  // does that.
  EXPECT_FALSE(calls.contains("showStrip"));
  // Empty again changes nothing.
  model.updatePlaylists({""});
  EXPECT_EQ(model.datas().size(), 3u);

  // The host's list: without a list the items stay; the strip shows.
  model.setPlaylist(std::nullopt, modelLocal("/c"));
  EXPECT_EQ(model.datas().size(), 3u);
  EXPECT_EQ(model.selectedIndex(), 2);
  // Comparing the whole list also proves that setting the current item this way plays nothing.
  EXPECT_EQ(calls, QStringList{"showStrip"});
  // Without an item the current one stays; an empty list empties.
  model.setPlaylist(std::vector<FileKind>{modelCloud("x"), modelCloud("y")}, std::nullopt);
  EXPECT_EQ(model.datas().size(), 2u);
  // The current item is still the local /c, which equals neither cloud item, so it has no index
  // although the list has entries.
  EXPECT_FALSE(model.selectedIndex());
  // An empty vector is a given list and clears the items, unlike nullopt, which leaves them.
  model.setPlaylist(std::vector<FileKind>{}, std::nullopt);
  EXPECT_TRUE(model.datas().empty());
}

TEST_F(PlaylistModelTest, PreviousAndNextWrapWhileTheButtonsFollowTheEnds) {
  fill(3);
  struct Case {
    int from;
    bool forward;
    int to;
  };
  // The third and fourth cases are the wraps: next from index 2 gives 0 and previous from index 0
  // gives 2.
  const Case cases[] = {{0, true, 1},  {1, true, 2},  {2, true, 0},
                        {0, false, 2}, {2, false, 1}, {1, false, 0}};
  for (const Case& c : cases) {
    // Sets the current item without playing, so each case starts from its own index whatever the
    // case before it left.
    model.setSelectedFileKind(model.datas()[c.from]);
    posted.clear();
    calls.clear();
    c.forward ? model.playNext() : model.playLast();
    EXPECT_EQ(model.selectedIndex(), c.to) << c.from << c.forward;
    EXPECT_EQ(played(), QStringLiteral("/m/%1.mkv").arg(c.to));
    // The full comparison also shows that a local item neither reaches playFile nor logs an error.
    EXPECT_EQ(calls, QStringList{(c.forward ? "playNext" : "playPre") +
                                 QStringLiteral("|wyv_player_function_click")});
  }
  struct Buttons {
    int index, count;
    playlist::SkipButtons expected;
  };
  // At index 0 of 3 the backward button is off, although playLast from there would wrap to index
  // 2. A single item turns both off.
  const Buttons buttons[] = {
      {0, 3, {false, true}}, {1, 3, {true, true}}, {2, 3, {true, false}}, {0, 1, {false, false}}};
  for (const Buttons& b : buttons)
    EXPECT_EQ(playlist::skipButtons(b.index, b.count), b.expected) << b.index;

  // One item: both ways give it.
  model.updatePlaylists({"/m/0.mkv"});
  // This index() belongs to the FileKind value and tells which alternative it holds, here the
  // local file. It is not a position in the list.
  EXPECT_EQ(model.adjacentItem(true)->index(), 0u);
  EXPECT_TRUE(sameFileKind(*model.adjacentItem(false), modelLocal("/m/0.mkv")));
}

// The statistics event is recorded on every call, also when nothing plays.
TEST_F(PlaylistModelTest, StatisticsOnEveryCall) {
  // The list is still empty here, so both calls only record their event.
  model.playNext();
  model.playLast();
  fill(2);
  // Two playable items, but the current one is not among them, so there is no neighbour to start
  // from and nothing is posted.
  model.setSelectedFileKind(modelLocal("/elsewhere"));
  model.playNext();
  EXPECT_EQ(calls,
            (QStringList{"playNext|wyv_player_function_click", "playPre|wyv_player_function_click",
                         "playNext|wyv_player_function_click"}));
  EXPECT_TRUE(posted.isEmpty());
}

TEST_F(PlaylistModelTest, EndOfMediaByTheLoopMode) {
  struct Case {
    PlayLoopMode mode;
    int count;
    bool currentInList;
    QStringList calls;
    int selectedAfter;  // -1: not in the list
  };
  const QString next = "playNext|wyv_player_function_click";
  // The pause and repeat rows ignore the count, and repeat plays again even when the current item
  // is not in the list. Only list mode looks at the neighbours: three items with index 0 current
  // go on to 1, while one item starts over.
  const Case cases[] = {
      {PlayLoopMode::pause, 1, true, {"pause"}, 0},
      {PlayLoopMode::pause, 3, true, {"pause"}, 0},
      {PlayLoopMode::repeat, 1, true, {"playFromBegin"}, 0},
      {PlayLoopMode::repeat, 3, true, {"playFromBegin"}, 0},
      {PlayLoopMode::repeat, 3, false, {"playFromBegin"}, -1},
      {PlayLoopMode::list, 1, true, {"playFromBegin"}, 0},
      {PlayLoopMode::list, 3, true, {next}, 1},
      {PlayLoopMode::list, 3, false, {}, -1},
      {PlayLoopMode::list, 0, false, {}, -1},
  };
  for (const Case& c : cases) {
    // Each case needs a new model: updatePlaylists keeps the old items when it gets no paths, so
    // the zero-count case would otherwise inherit the list of the case before.
    PlaylistModel m(services());
    QStringList paths;
    for (int i = 0; i < c.count; ++i) paths << QStringLiteral("/m/%1.mkv").arg(i);
    for (const QString& p : paths) existing.insert(p);
    m.updatePlaylists(paths);
    if (!c.currentInList) m.setSelectedFileKind(modelLocal("/other.mkv"));
    mode = c.mode;
    // Cleared after the filling, so that only what the end of the media causes is compared.
    calls.clear();
    posted.clear();
    m.autoPlayNextHandle();
    EXPECT_EQ(calls, c.calls) << int(c.mode) << " " << c.count << c.currentInList;
    EXPECT_EQ(m.selectedIndex().value_or(-1), c.selectedAfter);
    EXPECT_EQ(posted.size(), c.calls == QStringList{next} ? 1 : 0);
  }
  // Two items without a next one is the case in which list mode neither repeats nor moves on.
  EXPECT_EQ(playlist::endOfMediaAction(PlayLoopMode::list, 2, false), playlist::EndAction::nothing);
}

TEST_F(PlaylistModelTest, WhatAnItemPlays) {
  existing.insert("/m/a.mkv");
  model.switchPlay(modelLocal("/m/a.mkv"));
  ASSERT_EQ(posted.size(), 1);
  const QVariantMap expected{
      {"videourlKey", "/m/a.mkv"}, {"addToPlaylist", "0"}, {"playSourceKey", 3}, {"urlFromKey", 0}};
  EXPECT_EQ(posted[0], expected);
  // QVariant can treat equal numbers of different numeric types as equal, so the map comparison
  // alone does not pin the type to int.
  EXPECT_EQ(posted[0].value("playSourceKey").typeId(), QMetaType::Int);
  EXPECT_EQ(posted[0].value("addToPlaylist").typeId(), QMetaType::QString);
  // A URL is no absolute path: it goes on without a file.
  model.switchPlay(modelLocal("http://127.0.0.1/v.mp4"));
  EXPECT_EQ(played(), "http://127.0.0.1/v.mp4");
  // A missing absolute path logs and posts nothing.
  model.switchPlay(modelLocal("/gone.mkv"));
  EXPECT_EQ(posted.size(), 2);
  // Only the missing absolute path logs. The URL was not in existing either, yet it left no error,
  // so the file check was not applied to it.
  EXPECT_EQ(calls, QStringList{"error:待播放的本地文件存在异常 path = [/gone.mkv]"});
  calls.clear();
  model.switchPlay(modelCloud("f1"));
  model.switchPlay(modelCloud(std::nullopt));
  // A cloud item without an id is still handed on, with an empty text as its id.
  EXPECT_EQ(calls, (QStringList{"playFile:f1", "playFile:"}));
}

TEST_F(PlaylistModelTest, Clicks) {
  fill(3);
  ::testing::internal::CaptureStdout();
  // Index 3 is the first one past a list of three. Both refused clicks print a line to standard
  // output and leave the current item alone.
  EXPECT_EQ(model.clickItem(3), PlaylistModel::Click::outOfRange);
  EXPECT_EQ(model.clickItem(-1), PlaylistModel::Click::outOfRange);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "index out of range for array\nindex out of range for array\n");
  EXPECT_EQ(model.selectedIndex(), 0);
  EXPECT_TRUE(posted.isEmpty());

  // Two clicks on one tile play it once.
  EXPECT_EQ(model.clickItem(1), PlaylistModel::Click::played);
  EXPECT_EQ(model.clickItem(1), PlaylistModel::Click::alreadyCurrent);
  EXPECT_EQ(posted.size(), 1);
  EXPECT_EQ(model.selectedIndex(), 1);
  // Click A, Next, click A plays A again.
  posted.clear();
  model.clickItem(0);
  model.playNext();
  model.clickItem(0);
  // Three posts: the click on 0 plays because 1 was current, next moves on to 1, and that makes
  // the second click on 0 play again.
  ASSERT_EQ(posted.size(), 3);
  EXPECT_EQ(posted[0].value("videourlKey"), "/m/0.mkv");
  EXPECT_EQ(posted[1].value("videourlKey"), "/m/1.mkv");
  EXPECT_EQ(posted[2].value("videourlKey"), "/m/0.mkv");
  // A deleted file becomes current and logs; nothing is posted.
  existing.remove("/m/2.mkv");
  posted.clear();
  model.clickItem(2);
  // The current item moves even though the file turns out to be missing, so the strip marks the
  // clicked tile.
  EXPECT_EQ(model.selectedIndex(), 2);
  EXPECT_TRUE(posted.isEmpty());
  EXPECT_TRUE(calls.last().startsWith("error:"));
}

TEST(FileKindTest, Equality) {
  struct Case {
    FileKind a, b;
    bool same;
  };
  // Two cloud items without an id count as the same, and a local path never equals a cloud id with
  // the same text.
  const Case cases[] = {
      {modelLocal("/a"), modelLocal("/a"), true}, {modelLocal("/a"), modelLocal("/b"), false},
      {modelCloud("1"), modelCloud("1"), true},   {modelCloud("1"), modelCloud("2"), false},
      {modelCloud({}), modelCloud({}), true},     {modelCloud({}), modelCloud("1"), false},
      {modelLocal("1"), modelCloud("1"), false},
  };
  for (const Case& c : cases) EXPECT_EQ(sameFileKind(c.a, c.b), c.same);
}

}  // namespace
