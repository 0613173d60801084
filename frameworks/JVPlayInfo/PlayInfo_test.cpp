/*
 * Checks the static PlayInfo record that holds the figures of one playback. Values are staged in
 * tempDic and tempLaunchSource, moved into the live fields by updatePlayInfo(), and partly cleared
 * by resetData(), while reset() restores the start values. Other values, such as playId,
 * loadDuration, fileSize and isUseFilter, are worked out from those fields when read. Since the
 * state is static and shared by the tests, each test that touches it calls reset() first.
 */
#include "JVPlayInfo/PlayInfo.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <QTimeZone>

namespace {

TEST(PlayInfoTest, ResetDataKeepsTheOutcomeAndTheStagedValues) {
  PlayInfo::reset();
  const QDateTime t = QDateTime::fromSecsSinceEpoch(1'700'000'000);
  PlayInfo::isError = true;
  PlayInfo::errorCode = -5;
  PlayInfo::isMetal = true;
  PlayInfo::startLoadTime = t;
  // A staged entry that updatePlayInfo() has not yet taken. It has to survive resetData(), so that
  // clearing the last playback does not lose what was prepared for the next one.
  PlayInfo::tempDic = {{"gcidKey", "G"}};
  PlayInfo::gcid = "old";
  PlayInfo::fileId = "F";
  PlayInfo::bufferTimes = 3;
  PlayInfo::bufferStartTime = t;
  // playId follows from this time: it is the start of play in whole seconds since the epoch, here
  // 1'700'000'000. Once resetData() has emptied the time, playId reads 0 again.
  PlayInfo::setVideoStartPlayTime(t);
  EXPECT_EQ(PlayInfo::playId, 1'700'000'000);
  PlayInfo::resetData();
  EXPECT_TRUE(PlayInfo::isError);
  EXPECT_EQ(PlayInfo::errorCode, -5);
  EXPECT_TRUE(PlayInfo::isMetal);
  EXPECT_EQ(PlayInfo::startLoadTime, t);
  EXPECT_EQ(PlayInfo::tempDic.value("gcidKey"), "G");
  EXPECT_EQ(PlayInfo::isVip, "0");
  EXPECT_TRUE(PlayInfo::gcid.isEmpty());
  EXPECT_TRUE(PlayInfo::fileId.isEmpty());
  EXPECT_EQ(PlayInfo::bufferTimes, 0);
  // The times are optionals, so cleared means holding no value, not holding some early date.
  EXPECT_FALSE(PlayInfo::bufferStartTime);
  EXPECT_FALSE(PlayInfo::videoStartPlayTime);
  EXPECT_EQ(PlayInfo::playId, 0);
}

// One staged map covers the key names, the type conversions and the fallbacks in a single update.
// Raw numbers become enum cases (videoSource 7 gives openUrl, urlFrom 3 gives cloudFile), a text
// that is no number gives 0 for subTaskId, and a key without a field is dropped along with the
// rest.
TEST(PlayInfoTest, UpdatePlayInfoMovesTheStagedValuesAndEmptiesThem) {
  PlayInfo::reset();
  const QDateTime t = QDateTime::fromSecsSinceEpoch(1'700'000'000);
  PlayInfo::tempDic = {{"playstateKey", "onGetPlayUrlComplete"},
                       {"playurlCompleteKey", qint64(1'700'000'000)},
                       {"startLoadTimeKey", t},
                       {"gcidKey", "G"},
                       {"cidKey", "C"},
                       {"isVipKey", "1"},
                       {"videoSourceKey", 7},
                       {"filePathKey", "/m/a.mkv"},
                       {"fileNameKey", "a.mkv"},
                       {"urlFromKey", 3},
                       {"taskId", 12},
                       {"subTaskId", "not a number"},
                       {"fileId", "F"},
                       {"mediaId", "M"},
                       {"mediaName", "N"},
                       {"unknownKey", 1}};
  PlayInfo::updatePlayInfo();
  EXPECT_TRUE(PlayInfo::tempDic.isEmpty());
  EXPECT_EQ(PlayInfo::playState, "onGetPlayUrlComplete");
  // The value is staged as a qint64 but read as seconds in a double, hence the floating-point
  // comparison.
  EXPECT_DOUBLE_EQ(PlayInfo::onGetPlayUrlComplete, 1'700'000'000);
  EXPECT_EQ(PlayInfo::startLoadTime, t);
  EXPECT_EQ(PlayInfo::gcid, "G");
  EXPECT_EQ(PlayInfo::cid, "C");
  EXPECT_EQ(PlayInfo::isVip, "1");
  EXPECT_EQ(PlayInfo::videoSource, PlaySource::openUrl);
  EXPECT_EQ(PlayInfo::filePath, QString("/m/a.mkv"));
  EXPECT_EQ(PlayInfo::fileName, QString("a.mkv"));
  EXPECT_EQ(PlayInfo::urlFrom, URLOpenFrom::cloudFile);
  EXPECT_EQ(PlayInfo::taskId, 12);
  EXPECT_EQ(PlayInfo::subTaskId, 0);
  EXPECT_EQ(PlayInfo::fileId, "F");
  EXPECT_EQ(PlayInfo::mediaId, "M");
  EXPECT_EQ(PlayInfo::mediaName, "N");

  // A path that is not text leaves none; a start-load time that is no date too.
  PlayInfo::tempDic = {{"filePathKey", 5}, {"startLoadTimeKey", "yesterday"}};
  // The first update left both fields filled, so finding them empty now shows that a staged value
  // of the wrong type clears the field instead of leaving the earlier value in place.
  PlayInfo::updatePlayInfo();
  EXPECT_FALSE(PlayInfo::filePath);
  EXPECT_FALSE(PlayInfo::startLoadTime);
}

}  // namespace

namespace {

TEST(PlayInfoTest, StartValuesAndTheLazyPlayUrlTime) {
  PlayInfo::reset();
  EXPECT_EQ(PlayInfo::errorCode, -1);
  EXPECT_TRUE(PlayInfo::isMetal);
  EXPECT_EQ(PlayInfo::isVip, "0");
  EXPECT_EQ(PlayInfo::launchSource, -1);
  EXPECT_EQ(PlayInfo::tempLaunchSource, -1);
  // reset() itself sets it to 0 (after its first use took the time).
  EXPECT_DOUBLE_EQ(PlayInfo::onGetPlayUrlComplete, 0);
  // A value other than the start value -1, so that the check after resetData() can tell kept from
  // restored.
  PlayInfo::errorCode = 7;
  PlayInfo::tempDataDic = {{"k", 1}};
  PlayInfo::resetData();
  EXPECT_EQ(PlayInfo::errorCode, 7);
  EXPECT_EQ(PlayInfo::tempDataDic.value("k"), 1);
  EXPECT_DOUBLE_EQ(PlayInfo::onGetPlayUrlComplete, 0);
}

TEST(PlayInfoTest, LazyPlayUrlTimeTakesTheTimeOfItsFirstUse) {
  playinfo_detail::LazySeconds fresh;
  // Taken before the first read, to give a lower bound for the time the object picks up.
  const double before = QDateTime::currentMSecsSinceEpoch() / 1000.0;
  const double first = fresh;
  // The millisecond of slack allows for rounding when milliseconds are turned into seconds in a
  // double.
  EXPECT_GE(first, before - 0.001);
  EXPECT_DOUBLE_EQ(static_cast<double>(fresh), first);  // only the first use takes the time
  playinfo_detail::LazySeconds written;
  // A write before the first read settles the value, so the later read gives 12.5 and not the
  // clock.
  written = 12.5;
  EXPECT_DOUBLE_EQ(static_cast<double>(written), 12.5);
}

// The staged launch source differs from tempDic in that an update moves it even when nothing was
// staged: the unset value -1 then overwrites the live one. A source therefore counts for one
// update.
TEST(PlayInfoTest, LaunchSourceMovesAtEveryUpdate) {
  PlayInfo::reset();
  PlayInfo::tempLaunchSource = static_cast<qint64>(ClientLaunchSource::urlScheme);
  PlayInfo::updatePlayInfo();
  EXPECT_EQ(PlayInfo::launchSource, 1);
  EXPECT_EQ(PlayInfo::tempLaunchSource, -1);
  PlayInfo::updatePlayInfo();  // nothing staged: unset
  EXPECT_EQ(PlayInfo::launchSource, -1);
  PlayInfo::tempLaunchSource = 2;
  PlayInfo::resetData();  // keeps the staged source
  EXPECT_EQ(PlayInfo::tempLaunchSource, 2);
}

// Each table sets only the input fields and then reads the derived value, which shows that the
// value follows the fields without a separate update call.
TEST(PlayInfoTest, DerivedValuesByTable) {
  PlayInfo::reset();
  // Fractions are cut towards zero: 999'700 ms gives 999, and -1'500 ms gives -1, where rounding
  // down would give -2. No start time gives 0.
  const struct {
    std::optional<QDateTime> start;
    qint64 playId;
  } ids[] = {{std::nullopt, 0},
             {QDateTime::fromMSecsSinceEpoch(999'700, Qt::UTC), 999},
             {QDateTime::fromMSecsSinceEpoch(-1'500, Qt::UTC), -1},
             {QDateTime::fromSecsSinceEpoch(1'700'000'000), 1'700'000'000}};
  for (const auto& c : ids) {
    PlayInfo::videoStartPlayTime = c.start;
    EXPECT_EQ(static_cast<qint64>(PlayInfo::playId), c.playId);
  }

  const QDateTime t = QDateTime::fromSecsSinceEpoch(1'700'000'000);
  // The duration is play minus load in seconds and needs both times. 2500 ms apart gives 2.5, and
  // a play time three seconds before the load gives -3, so negative spans are not clamped.
  const struct {
    std::optional<QDateTime> load, play;
    double seconds;
  } loads[] = {{std::nullopt, t, 0},
               {t, std::nullopt, 0},
               {t, t.addMSecs(2500), 2.5},
               {t, t.addSecs(-3), -3}};
  for (const auto& c : loads) {
    PlayInfo::startLoadTime = c.load;
    PlayInfo::startPlayTime = c.play;
    EXPECT_DOUBLE_EQ(static_cast<double>(PlayInfo::loadDuration), c.seconds);
  }

  QTemporaryDir dir;
  QFile file(dir.filePath("m.bin"));
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(QByteArray(1234, 'x'));
  // Closing flushes the 1234 bytes to disk, so the size read through the path below is complete.
  file.close();
  // Only an existing regular file has a size here. No path, a missing file, a web address and a
  // directory all give 0.
  const struct {
    std::optional<QString> path;
    qint64 size;
  } sizes[] = {{std::nullopt, 0},
               {dir.filePath("missing"), 0},
               {QString("http://host/a.mkv"), 0},
               {dir.path(), 0},
               {dir.filePath("m.bin"), 1234}};
  for (const auto& c : sizes) {
    PlayInfo::filePath = c.path;
    EXPECT_EQ(static_cast<qint64>(PlayInfo::fileSize), c.size)
        << c.path.value_or("none").toStdString();
  }

  // Zero alone means no filter; a negative id such as -2 still counts as one in use.
  for (const auto& [id, on] : {std::pair{0, false}, {3, true}, {-2, true}}) {
    PlayInfo::filterId = id;
    EXPECT_EQ(static_cast<bool>(PlayInfo::isUseFilter), on) << id;
  }
  // Clears the path into the temporary directory, which is deleted when the test ends.
  PlayInfo::reset();
}

}  // namespace
