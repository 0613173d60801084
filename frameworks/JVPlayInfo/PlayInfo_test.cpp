#include "JVPlayInfo/PlayInfo.h"

#include <gtest/gtest.h>

namespace {

TEST(PlayInfoTest, ResetDataKeepsTheOutcomeAndTheStagedValues) {
  PlayInfo::reset();
  const QDateTime t = QDateTime::fromSecsSinceEpoch(1'700'000'000);
  PlayInfo::isError = true;
  PlayInfo::errorCode = -5;
  PlayInfo::isMetal = true;
  PlayInfo::startLoadTime = t;
  PlayInfo::tempDic = {{"gcidKey", "G"}};
  PlayInfo::gcid = "old";
  PlayInfo::fileId = "F";
  PlayInfo::bufferTimes = 3;
  PlayInfo::bufferStartTime = t;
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
  EXPECT_FALSE(PlayInfo::bufferStartTime);
  EXPECT_FALSE(PlayInfo::videoStartPlayTime);
  EXPECT_EQ(PlayInfo::playId, 0);
}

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
  PlayInfo::updatePlayInfo();
  EXPECT_FALSE(PlayInfo::filePath);
  EXPECT_FALSE(PlayInfo::startLoadTime);
}

}  // namespace
