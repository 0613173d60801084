#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSet>
#include <QDir>
#include <thread>

#include "JVPublic/Common.h"
#include "platform/testing/TestHome.h"

namespace {

using jv::testing::TestHome;

// Runs python3 with `script` and the arguments; its standard output.
QByteArray python(const QString& script, const QStringList& arguments = {}) {
  QProcess process;
  process.start(QStringLiteral("python3"), QStringList{QStringLiteral("-c"), script} + arguments);
  EXPECT_TRUE(process.waitForFinished(60000));
  EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
  return process.readAllStandardOutput();
}

QImage picture() {
  QImage image(4, 3, QImage::Format_RGB32);
  image.fill(QColor(200, 30, 40));
  image.setPixel(1, 1, qRgb(0, 255, 0));
  return image;
}

class PlayHistoryTest : public ::testing::Test {
 protected:
  QString file() const { return common_.playlistDataPath(); }
  QVariantList stored() const { return common_.readFromPlist(file()); }
  static QVariantMap entry(const QString& path, const QVariantMap& more = {}) {
    QVariantMap map = more;
    map.insert("filePath", path);
    return map;
  }

  TestHome home_;
  Common common_;
};

TEST_F(PlayHistoryTest, FileIsInThePlayersDataFolder) {
  EXPECT_EQ(file(), home_.dataHome() + "/JivPlayer/JivPlayerData/playdata.plist");
}

TEST_F(PlayHistoryTest, SaveAppendsNewFilesAndUpdatesKnownOnesInPlace) {
  common_.saveLastPlayInfoForLocalFile("/m/a.mkv", 30, 100, picture());
  common_.saveLastPlayInfoForLocalFile("/m/b.mkv", 120, 100, picture());  // beyond the end
  const QVariantList list = stored();
  ASSERT_EQ(list.size(), 2);
  const QVariantMap a = list[0].toMap();
  EXPECT_EQ(a.keys(), (QStringList{"duration", "filePath", "image", "position"}));
  EXPECT_EQ(a["position"].toDouble(), 30);
  EXPECT_EQ(a["duration"].toDouble(), 100);
  EXPECT_EQ(QImage::fromData(a["image"].toByteArray(), "TIFF").pixel(1, 1), qRgb(0, 255, 0));
  EXPECT_EQ(list[1].toMap(), entry("/m/b.mkv"));  // the path alone

  // Beyond the duration only the position of a known file changes.
  const QByteArray image = a["image"].toByteArray();
  common_.saveLastPlayInfoForLocalFile("/m/a.mkv", 120, 50, QImage());
  QVariantMap after = stored()[0].toMap();
  EXPECT_EQ(after["position"].toDouble(), 120);
  EXPECT_EQ(after["duration"].toDouble(), 100);
  EXPECT_EQ(after["image"].toByteArray(), image);

  // No image keeps the stored one; an image without a TIFF form removes it.
  common_.saveLastPlayInfoForLocalFile("/m/a.mkv", 40, 100);
  EXPECT_EQ(stored()[0].toMap()["image"].toByteArray(), image);
  common_.saveLastPlayInfoForLocalFile("/m/a.mkv", 41, 100, QImage());
  after = stored()[0].toMap();
  EXPECT_FALSE(after.contains("image"));
  EXPECT_EQ(after["position"].toDouble(), 41);
  EXPECT_EQ(stored().size(), 2);
}

TEST_F(PlayHistoryTest, SaveKeepsOtherKeysOrderAndEntriesItCannotRead) {
  const QDateTime played = QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC);
  common_.updatePlayItemToFile({entry("/m/new.mkv", {{"position", 0}, {"playdate", played}}),
                                QStringLiteral("not an entry"), QVariantMap{{"other", 1}},
                                entry("/m/old.mkv")});
  common_.saveLastPlayInfoForLocalFile("/m/new.mkv", 12.5, 60);
  const QVariantList list = stored();
  ASSERT_EQ(list.size(), 4);
  EXPECT_EQ(list[0].toMap()["playdate"].toDateTime(), played);
  EXPECT_EQ(list[0].toMap()["position"].toDouble(), 12.5);
  EXPECT_EQ(list[1], QVariant(QStringLiteral("not an entry")));
  EXPECT_EQ(list[2].toMap(), (QVariantMap{{"other", 1}}));
}

TEST_F(PlayHistoryTest, LookupsUseTheFirstEntryAndComparePathsExactly) {
  EXPECT_EQ(common_.getPlayPositionForLocalFile("/m/a.mkv"), 0);  // no file yet
  EXPECT_FALSE(common_.getPlayThumForLocalFile("/m/a.mkv"));
  const QString composed = QString::fromUtf8("/m/caf\xC3\xA9.mkv");
  const QString decomposed = QString::fromUtf8("/m/cafe\xCC\x81.mkv");
  common_.updatePlayItemToFile({
      entry("/m/a.mkv", {{"position", 5.5}, {"duration", 90.0}, {"image", QByteArray("tiff")}}),
      entry("/m/a.mkv", {{"position", 7.0}}),
      entry("/m/A.mkv", {{"position", 9.0}}),
      entry("/m/nopos.mkv", {{"duration", 10.0}, {"image", QStringLiteral("not data")}}),
      entry(composed, {{"position", 3.0}}),
  });
  EXPECT_EQ(common_.getPlayPositionForLocalFile("/m/a.mkv"), 5.5);
  EXPECT_EQ(common_.getVideoDuration("/m/a.mkv"), 90);
  EXPECT_EQ(common_.getPlayThumForLocalFile("/m/a.mkv"), QByteArray("tiff"));
  EXPECT_EQ(common_.getPlayPositionForLocalFile("/m/A.mkv"), 9);  // case matters
  EXPECT_EQ(common_.getPlayPositionForLocalFile("/m/nopos.mkv"), 0);
  EXPECT_FALSE(common_.getPlayThumForLocalFile("/m/nopos.mkv"));
  EXPECT_EQ(common_.getPlayPositionForLocalFile(decomposed), 3);  // canonically equal
  EXPECT_EQ(common_.getVideoDuration("/m/unknown.mkv"), 0);
}

TEST_F(PlayHistoryTest, ReadingTheListShowsEachPathOnceAndLeavesTheFile) {
  const QVariantMap first = entry("/m/a.mkv", {{"position", 1.0}});
  const QVariantMap b = entry("/m/b.mkv");
  const QVariantMap second = entry("/m/a.mkv", {{"position", 2.0}});
  const QVariantMap third = entry("/m/a.mkv", {{"position", 3.0}});
  common_.updatePlayItemToFile({first, b, second, QVariantMap{{"no path", 1}}, third});
  const QByteArray before = TestHome::readFile(file());

  const QVariantList shown = common_.readPlayHistoryRecord();
  EXPECT_EQ(shown, (QVariantList{first, b}));
  EXPECT_EQ(TestHome::readFile(file()), before);
  EXPECT_EQ(common_.readPlayHistoryRecord(), shown);
}

TEST_F(PlayHistoryTest, RemoveTakesEveryEntryEqualToTheFirstMatch) {
  const QVariantMap twin = entry("/m/a.mkv", {{"position", 4.0}});
  const QVariantMap sameNameOtherValues = entry("/m/a.mkv", {{"position", 8.0}});
  const QVariantMap other = entry("/m/b.mkv");
  common_.updatePlayItemToFile({twin, other, twin, sameNameOtherValues});
  common_.removeHistoryitem("/m/a.mkv");
  EXPECT_EQ(stored(), (QVariantList{other, sameNameOtherValues}));
  common_.removeHistoryitem("/m/none.mkv");
  EXPECT_EQ(stored(), (QVariantList{other, sameNameOtherValues}));

  common_.deletePlaylistFile();
  EXPECT_FALSE(QFile::exists(file()));
  common_.removeHistoryitem("/m/b.mkv");  // no file: nothing is created
  EXPECT_FALSE(QFile::exists(file()));
}

TEST_F(PlayHistoryTest, OldEntriesGetAPlaydateOnceAndAMissingFileBecomesAnEmptyList) {
  common_.updateOldPlayHistoryDatas();
  ASSERT_TRUE(QFile::exists(file()));
  EXPECT_TRUE(stored().isEmpty());

  const QDateTime kept = QDateTime::fromSecsSinceEpoch(1600000000, Qt::UTC);
  common_.updatePlayItemToFile({entry("/m/old.mkv"), entry("/m/dated.mkv", {{"playdate", kept}})});
  const QDateTime before = QDateTime::currentDateTimeUtc().addSecs(-1);
  common_.updateOldPlayHistoryDatas();
  const QDateTime given = stored()[0].toMap()["playdate"].toDateTime();
  EXPECT_GE(given, before);
  EXPECT_EQ(stored()[1].toMap()["playdate"].toDateTime(), kept);
  common_.updateOldPlayHistoryDatas();
  EXPECT_EQ(stored()[0].toMap()["playdate"].toDateTime(), given);
}

TEST_F(PlayHistoryTest, MalformedFileReadsAsEmpty) {
  TestHome::writeFile(file(), "<plist><array><dict><key>filePath</key></array>");
  EXPECT_TRUE(common_.readPlayHistoryRecord().isEmpty());
  EXPECT_EQ(common_.getPlayPositionForLocalFile("/m/a.mkv"), 0);
}

TEST_F(PlayHistoryTest, AnUnreadableEntryIsSkippedAndTheOthersSurviveTheNextSave) {
  TestHome::writeFile(file(), R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><array>
  <dict><key>filePath</key><string>/m/a.mkv</string><key>position</key><real>10</real></dict>
  <dict><key>filePath</key><string>/m/bad.mkv</string><key>playdate</key><date>yesterday</date></dict>
  <dict><key>filePath</key><string>/m/b.mkv</string><key>position</key><real>20</real></dict>
</array></plist>)");
  EXPECT_EQ(common_.getPlayPositionForLocalFile("/m/b.mkv"), 20);
  common_.saveLastPlayInfoForLocalFile("/m/c.mkv", 5, 50);
  const QVariantList list = stored();
  ASSERT_EQ(list.size(), 3);
  EXPECT_EQ(list[0].toMap()["filePath"], "/m/a.mkv");
  EXPECT_EQ(list[1].toMap()["filePath"], "/m/b.mkv");
  EXPECT_EQ(list[2].toMap()["filePath"], "/m/c.mkv");
  EXPECT_FALSE(QFile::exists(file() + ".corrupt"));
}

TEST_F(PlayHistoryTest, AFileThatCannotBeParsedIsMovedAsideBeforeTheNextSave) {
  const QByteArray broken = "<plist><array><dict><key>filePath</key></array>";
  TestHome::writeFile(file(), broken);
  common_.saveLastPlayInfoForLocalFile("/m/new.mkv", 1, 10);
  QFile aside(file() + ".corrupt");
  ASSERT_TRUE(aside.open(QIODevice::ReadOnly));
  EXPECT_EQ(aside.readAll(), broken);
  ASSERT_EQ(stored().size(), 1);
  EXPECT_EQ(stored()[0].toMap()["filePath"], "/m/new.mkv");
}

TEST_F(PlayHistoryTest, HistoryAndSettingsFilesArePrivate) {
  common_.saveLastPlayInfoForLocalFile("/m/a.mkv", 1, 10);
  EXPECT_EQ(QFile::permissions(file()), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                            QFileDevice::ReadUser | QFileDevice::WriteUser);
  QDir().mkpath(QFileInfo(common_.settingFilePath()).path());
  common_.writePlistFile({{"k", "v"}}, common_.settingFilePath());
  EXPECT_EQ(QFile::permissions(common_.settingFilePath()) &
                (QFileDevice::ReadGroup | QFileDevice::ReadOther | QFileDevice::WriteGroup |
                 QFileDevice::WriteOther),
            QFileDevice::Permissions());
  EXPECT_EQ(common_.getSettingInfo("k"), "v");
}

TEST_F(PlayHistoryTest, ConcurrentWritersLoseNothing) {
  // Two saves and the list code adding at the front, each on its own thread.
  const auto saver = [this](const QString& folder) {
    return std::thread([this, folder] {
      for (int i = 0; i < 100; ++i) {
        common_.saveLastPlayInfoForLocalFile(QStringLiteral("/%1/%2.mkv").arg(folder).arg(i), i,
                                             1000);
      }
    });
  };
  std::thread first = saver("first");
  std::thread second = saver("second");
  std::thread lister([this] {
    for (int i = 0; i < 100; ++i) {
      (void)common_.modifyPlayHistory([i](QVariantList& list) {
        list.prepend(entry(QStringLiteral("/listed/%1.mkv").arg(i), {{"position", 0}}));
      });
    }
  });
  first.join();
  second.join();
  lister.join();
  const QVariantList list = stored();
  ASSERT_EQ(list.size(), 300);
  QSet<QString> paths;
  for (const QVariant& e : list) paths.insert(e.toMap()["filePath"].toString());
  for (int i = 0; i < 100; ++i) {
    EXPECT_TRUE(paths.contains(QStringLiteral("/first/%1.mkv").arg(i))) << i;
    EXPECT_TRUE(paths.contains(QStringLiteral("/second/%1.mkv").arg(i))) << i;
    EXPECT_TRUE(paths.contains(QStringLiteral("/listed/%1.mkv").arg(i))) << i;
  }
}

TEST_F(PlayHistoryTest, PlistlibReadsWhatThePlayerWrites) {
  const QDateTime played = QDateTime::fromSecsSinceEpoch(1765000000, Qt::UTC);
  common_.saveLastPlayInfoForLocalFile(QString::fromUtf8("/m/\xE5\xBD\xB1 & <x>.mkv"), 30.25, 100,
                                       picture());
  (void)common_.modifyPlayHistory([&](QVariantList& list) {
    list.prepend(entry("/m/new.mkv", {{"position", 0}, {"duration", 0.0}, {"playdate", played}}));
  });
  const QByteArray out = python(R"PY(
import plistlib, sys, json
with open(sys.argv[1], 'rb') as f:
    data = plistlib.load(f)
def kind(v):
    return type(v).__name__
print(json.dumps([{k: [kind(v), v.isoformat() if kind(v) == 'datetime' else
                       (v[:4].hex() if isinstance(v, bytes) else v)]
                   for k, v in e.items()} for e in data]))
)PY",
                                {file()});
  const QJsonArray entries = QJsonDocument::fromJson(out).array();
  ASSERT_EQ(entries.size(), 2) << out.toStdString();
  const QJsonObject listed = entries[0].toObject();
  EXPECT_EQ(listed["filePath"].toArray()[1].toString(), "/m/new.mkv");
  EXPECT_EQ(listed["position"].toArray()[0].toString(), "int");
  EXPECT_EQ(listed["duration"].toArray()[0].toString(), "float");
  EXPECT_EQ(listed["playdate"].toArray()[0].toString(), "datetime");
  EXPECT_EQ(listed["playdate"].toArray()[1].toString(), "2025-12-06T05:46:40");
  const QJsonObject saved = entries[1].toObject();
  EXPECT_EQ(saved["filePath"].toArray()[1].toString(),
            QString::fromUtf8("/m/\xE5\xBD\xB1 & <x>.mkv"));
  EXPECT_EQ(saved["position"].toArray(), (QJsonArray{"float", 30.25}));
  EXPECT_EQ(saved["duration"].toArray(), (QJsonArray{"float", 100.0}));
  EXPECT_EQ(saved["image"].toArray()[0].toString(), "bytes");
  const QString magic = saved["image"].toArray()[1].toString();
  EXPECT_TRUE(magic == "49492a00" || magic == "4d4d002a") << magic.toStdString();  // TIFF
}

TEST_F(PlayHistoryTest, ThePlayerReadsWhatPlistlibWrites) {
  QDir().mkpath(home_.dataHome() + "/JivPlayer/JivPlayerData");
  python(R"PY(
import plistlib, sys, datetime
entries = [
    {'filePath': '/m/new.mkv', 'position': 0, 'duration': 0.0,
     'playdate': datetime.datetime(2026, 1, 2, 3, 4, 5)},
    {'filePath': '/m/seen.mkv', 'position': 61.5, 'duration': 3600.0,
     'image': bytes(range(256)) * 3, 'watched': True},
]
with open(sys.argv[1], 'wb') as f:
    plistlib.dump(entries, f, fmt=plistlib.FMT_XML)
)PY",
         {file()});
  EXPECT_EQ(common_.getPlayPositionForLocalFile("/m/seen.mkv"), 61.5);
  EXPECT_EQ(common_.getVideoDuration("/m/seen.mkv"), 3600);
  QByteArray expected;
  for (int round = 0; round < 3; ++round) {
    for (int i = 0; i < 256; ++i) expected.append(static_cast<char>(i));
  }
  EXPECT_EQ(common_.getPlayThumForLocalFile("/m/seen.mkv"), expected);
  const QVariantList shown = common_.readPlayHistoryRecord();
  ASSERT_EQ(shown.size(), 2);
  const QVariantMap first = shown[0].toMap();
  EXPECT_EQ(first["position"].typeId(), QMetaType::LongLong);
  EXPECT_EQ(first["duration"].typeId(), QMetaType::Double);
  EXPECT_EQ(first["playdate"].toDateTime(), QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5), Qt::UTC));
  EXPECT_EQ(shown[1].toMap()["watched"], QVariant(true));

  // A save keeps every key and type of the entries it does not touch.
  common_.saveLastPlayInfoForLocalFile("/m/seen.mkv", 70, 3600);
  const QByteArray out = python(R"PY(
import plistlib, sys
with open(sys.argv[1], 'rb') as f:
    data = plistlib.load(f)
print(type(data[0]['position']).__name__, data[0]['playdate'].isoformat(),
      data[1]['position'], data[1]['watched'], len(data[1]['image']))
)PY",
                                {file()});
  EXPECT_EQ(out.trimmed(), "int 2026-01-02T03:04:05 70.0 True 768");
}

}  // namespace
