/*
 * Checks the archive of playback choices on real files and the snapshot of the playing state
 * against the settings store. The fixture resets the shared settings around each test, because a
 * key left behind would decide which media the next test remembers or restores. Ages count from
 * the fixed kNow, so results do not depend on the day of the run. Some tests also read the file
 * with python3, which shows its layout independently of the decoder here. The two write-failure
 * tests compare the archive's bytes before and after.
 */
#include "Setting/PlayConfig.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include "JVPublic/PlistFile.h"
#include "Setting/SettingService.h"
#include "platform/DefaultsStore.h"
#include "platform/testing/TestHome.h"
#include "platform/testing/WithoutFileRights.h"

namespace {

using jv::testing::TestHome;

// This is 15 January 2027, 08:00 UTC, the year the python check expects.
const QDateTime kNow = QDateTime::fromSecsSinceEpoch(1'800'000'000, Qt::UTC);

class PlayConfigTest : public ::testing::Test {
 protected:
  void SetUp() override {
    jv::DefaultsStore::setStandard(nullptr);
    SettingService::resetForTesting();
  }
  void TearDown() override {
    // The hook is shared by all saves in the process, so one left set would also run in later
    // tests.
    PlistFile::beforeRename = nullptr;
    SettingService::resetForTesting();
  }
  // The age counts back from kNow, so a negative one dates the record ahead: -3600 is an hour in
  // the future.
  static PlayConfigModel record(const QString& key, qint64 ageSeconds) {
    PlayConfigModel r;
    r.gcid = key;
    r.date = kNow.addSecs(-ageSeconds);
    r.name = QFileInfo(key).fileName();
    return r;
  }
  // Ids start at 0 and names at 1, so track(1) is called "Audio Track 2".
  static AudioTrackModel track(int id) {
    AudioTrackModel t;
    t.id = id;
    t.name = QStringLiteral("Audio Track %1").arg(id + 1);
    return t;
  }
  // Makes key the current media, which is where remembering and restoring take their key from.
  void open(const QString& key) {
    SettingService::setMd5(key);
    SettingService::setName(QFileInfo(key).fileName());
  }
  // Records the engine configs in the order they are sent instead of setting them. The settings
  // store is still really changed.
  std::vector<std::pair<qint64, QString>> restore() {
    std::vector<std::pair<qint64, QString>> sent;
    restoreAutoConfig([&](qint64 id, const QString& v) { sent.emplace_back(id, v); });
    return sent;
  }
  // python3's plistlib reads the archive as an outside reader would.
  QString python(const QString& expression) const {
    // The expression becomes the arguments of print and sees the list of records as r, so values
    // parted by commas come out parted by spaces. If python3 cannot start, the text is empty and
    // the comparison fails.
    QProcess p;
    p.start("python3", {"-c",
                        "import plistlib,sys; "
                        "r=plistlib.load(open(sys.argv[1],'rb'))['PlayConfigModels']; print(" +
                            expression + ")",
                        PlayConfigArchive::path()});
    p.waitForFinished();
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
  }

  // As a member it exists before SetUp() runs and lasts until after TearDown().
  TestHome home_;
};

using Sent = std::vector<std::pair<qint64, QString>>;

TEST_F(PlayConfigTest, OldRecordsArePrunedAtStartUp) {
  // The limit is 1296000 seconds: 16 days are 1382400 and go, 14 days are 1209600 and stay. The
  // edge record is exactly at the limit and goes too.
  ASSERT_TRUE(
      PlayConfigArchive::save({record("/m/old.mkv", 16 * 86400), record("/m/new.mkv", 14 * 86400),
                               record("/m/future.mkv", -3600), record("/m/edge.mkv", 1296000)}));
  PlayConfigArchive::prune(kNow);
  const auto records = PlayConfigArchive::load();
  ASSERT_TRUE(records);
  ASSERT_EQ(records->size(), 2);
  EXPECT_EQ((*records)[0].gcid, "/m/new.mkv");
  EXPECT_EQ((*records)[1].gcid, "/m/future.mkv");
  // Nothing restored for the pruned file.
  open("/m/old.mkv");
  EXPECT_TRUE(restore().empty());
  // No archive at all: pruning writes nothing.
  QFile::remove(PlayConfigArchive::path());
  PlayConfigArchive::prune(kNow);
  EXPECT_FALSE(QFile::exists(PlayConfigArchive::path()));
}

TEST_F(PlayConfigTest, ChannelThenTrackGiveOneRecordLast) {
  open("/m/other.mkv");
  rememberAudioChannel(AudioChannel::right, kNow);
  open("/m/a b.mkv");
  rememberAudioChannel(AudioChannel::left, kNow);
  open("/m/other2.mkv");
  rememberAudioChannel(AudioChannel::stereo, kNow);
  // Opening the middle key again moves its record to the end when the track is remembered, and the
  // channel left must survive that change.
  open("/m/a b.mkv");
  rememberAudioTrack(track(1), kNow);
  const auto records = PlayConfigArchive::load();
  ASSERT_TRUE(records);
  ASSERT_EQ(records->size(), 3);
  EXPECT_EQ(records->back().gcid, "/m/a b.mkv");
  EXPECT_EQ(records->back().audioChannel, AudioChannel::left);
  ASSERT_TRUE(records->back().audioTrack);
  EXPECT_EQ(records->back().audioTrack->id, 1);
  EXPECT_EQ(records->back().name, "a b.mkv");
  // The outside reader sees the keys as written.
  EXPECT_EQ(python("[x['gcid'] for x in r]"), "['/m/other.mkv', '/m/other2.mkv', '/m/a b.mkv']");
  EXPECT_EQ(
      python("r[-1]['audioChannel.id'], r[-1]['audioTrack']['id'], r[-1]['audioTrack']['name'], "
             "r[-1]['name'], r[-1]['date'].year"),
      "1 1 Audio Track 2 a b.mkv 2027");
  // The channel is sent before the track. Both texts are "1" here, the id of left and the id of
  // track(1), so the config numbers tell them apart.
  EXPECT_EQ(restore(), (Sent{{423, "1"}, {403, "1"}}));
  EXPECT_EQ(SettingService::audioChannel(), AudioChannel::left);
  // Another text for the same file does not match.
  open("/m/a%20b.mkv");
  EXPECT_TRUE(restore().empty());
}

TEST_F(PlayConfigTest, TrackOnlyRestoresAsStereo) {
  open("/m/t.mkv");
  rememberAudioTrack(track(0), kNow);
  EXPECT_EQ(python("r[0]['audioChannel.id']"), "0");
  // Set to another channel first, so the stereo found afterwards must come from the restore.
  SettingService::setAudioChannel(AudioChannel::right);
  EXPECT_EQ(restore(), (Sent{{423, "0"}, {403, "0"}}));
  EXPECT_EQ(SettingService::audioChannel(), AudioChannel::stereo);
}

TEST_F(PlayConfigTest, NothingRememberedWithoutAMedia) {
  rememberAudioChannel(AudioChannel::left, kNow);
  rememberAudioTrack(track(0), kNow);
  EXPECT_FALSE(QFile::exists(PlayConfigArchive::path()));
  EXPECT_TRUE(restore().empty());
}

// The records are 10 and 5 seconds old, yet the younger one is not preferred: two matches count as
// none.
TEST_F(PlayConfigTest, TwoRecordsOfOneKeyRestoreNothing) {
  PlayConfigModel a = record("/m/d.mkv", 10);
  a.audioChannel = AudioChannel::left;
  PlayConfigModel b = record("/m/d.mkv", 5);
  b.audioTrack = track(2);
  ASSERT_TRUE(PlayConfigArchive::save({a, b}));
  open("/m/d.mkv");
  EXPECT_TRUE(restore().empty());
  // The next save replaces both with one record holding only its own field.
  rememberAudioTrack(track(3), kNow);
  const auto records = PlayConfigArchive::load();
  ASSERT_EQ(records->size(), 1);
  EXPECT_EQ(records->front().audioTrack->id, 3);
  EXPECT_EQ(records->front().audioChannel, AudioChannel::stereo);  // written as 0
}

TEST_F(PlayConfigTest, DecodingRules) {
  // Each case below changes one entry of this valid map, so a failure points to a single rule.
  const QVariantMap good = record("/m/x", 0).encode();
  const struct {
    const char* what;
    QVariantMap entry;
    bool decodes;
  } cases[] = {
      {"whole", good, true},
      {"empty gcid",
       [&] {
         QVariantMap m = good;
         m["gcid"] = "";
         return m;
       }(),
       false},
      {"no date",
       [&] {
         QVariantMap m = good;
         m.remove("date");
         return m;
       }(),
       false},
      {"date as text",
       [&] {
         QVariantMap m = good;
         // QVariant could convert this text to a date, so the case shows that the type itself is
         // checked.
         m["date"] = "2027-01-01";
         return m;
       }(),
       false},
      {"gcid a number",
       [&] {
         QVariantMap m = good;
         // The number would convert to the text "5", which is not empty; it must be refused by its
         // type.
         m["gcid"] = 5;
         return m;
       }(),
       false},
      {"other class",
       [&] {
         QVariantMap m = good;
         m["$class"] = "X";
         return m;
       }(),
       false},
      {"unknown channel",
       [&] {
         QVariantMap m = good;
         m["audioChannel.id"] = 7;
         return m;
       }(),
       true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(PlayConfigModel::decode(c.entry).has_value(), c.decodes) << c.what;
  // The table shows just that such a record survives; here its channel must also come out unset.
  QVariantMap unknown = good;
  unknown["audioChannel.id"] = 7;
  EXPECT_FALSE(PlayConfigModel::decode(unknown)->audioChannel);
  // Unreadable archives load as none.
  QDir().mkpath(QFileInfo(PlayConfigArchive::path()).path());
  // In turn: text that is no property list, an empty file, a dictionary with text where the list
  // belongs, and a list as the root, which fails although its one record is good.
  for (const QByteArray& text : {QByteArray("garbage"), QByteArray(""),
                                 *PlistFile::serialize(QVariantMap{{"PlayConfigModels", "x"}}),
                                 *PlistFile::serialize(QVariantList{good})}) {
    TestHome::writeFile(PlayConfigArchive::path(), text);
    EXPECT_FALSE(PlayConfigArchive::load()) << text.constData();
  }
}

TEST_F(PlayConfigTest, KilledBeforeTheRenameLeavesTheOldArchive) {
  ASSERT_TRUE(PlayConfigArchive::save({record("/m/keep.mkv", 0)}));
  const QByteArray before = TestHome::readFile(PlayConfigArchive::path());
  // The save runs in a child process, so it can be killed halfway while the parent lives on to
  // inspect the file.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // SIGKILL cannot be caught, so the child ends inside the save with no cleanup run.
    PlistFile::beforeRename = [](const QString&) { ::kill(::getpid(), SIGKILL); };
    SettingService::setMd5(QStringLiteral("/m/new.mkv"));
    // If the hook never ran, the child would go on to _exit(0) and the WIFSIGNALED check would
    // fail. _exit also keeps the child from running the exit handlers it shares with the parent.
    rememberAudioChannel(AudioChannel::left, kNow);
    ::_exit(0);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(TestHome::readFile(PlayConfigArchive::path()), before);
  EXPECT_EQ(python("[x['gcid'] for x in r]"), "['/m/keep.mkv']");
}

TEST_F(PlayConfigTest, FailedWriteKeepsTheOldArchive) {
  ASSERT_TRUE(PlayConfigArchive::save({record("/m/keep.mkv", 0)}));
  const QByteArray before = TestHome::readFile(PlayConfigArchive::path());
  const QString folder = QFileInfo(PlayConfigArchive::path()).path();
  // Write permission is taken from the folder, not the file, because creating and renaming files
  // needs it on the folder.
  ASSERT_TRUE(QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
  // Root writes into every folder: the save runs without those rights.
  bool writable = true, saved = true;
  ASSERT_TRUE(jv::testing::runWithoutFileRights([&] {
    // Noted separately, so a setup that left the folder writable is not mistaken for a wrong
    // result of save().
    writable = ::access(QFile::encodeName(folder).constData(), W_OK) == 0;
    // An empty list would change the bytes if it were written, so the comparison at the end means
    // something.
    saved = PlayConfigArchive::save({});
  }));
  EXPECT_FALSE(writable);
  EXPECT_FALSE(saved);
  // Given back because removing files from the folder needs write permission on it.
  QFile::setPermissions(folder,
                        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  EXPECT_EQ(TestHome::readFile(PlayConfigArchive::path()), before);
}

TEST_F(PlayConfigTest, PlaySettingRoundTrip) {
  SettingService::setFilterPath("/looks/warm.png");
  SettingService::setCurrentFilter(FilterModel("Warm", 3, "/looks/warm.png"));
  SettingService::setAudioOffset(1.5);
  SettingService::setSubtitleOffset(-0.25);
  SettingService::setAspectRatio(1.5);
  SettingService::setRotation(90);
  SettingService::setPanoramaMode(2);
  SettingService::setAudioChannel(AudioChannel::right);
  // The speed comes from the lambda, so the engine is not asked.
  const PlaySetting saved = PlaySetting::current([] { return QStringLiteral("150"); });
  EXPECT_EQ(saved.speed, "150");
  EXPECT_EQ(saved.panoramaMode, 2u);

  // Clears the store, so the values checked below can come from nowhere but apply().
  SettingService::resetForTesting();
  SettingService::setAspectRatio(0);
  saved.apply();
  EXPECT_EQ(SettingService::filterPath(), "/looks/warm.png");
  EXPECT_EQ(SettingService::currentFilter(), FilterModel("Warm", 3, "/looks/warm.png"));
  EXPECT_EQ(SettingService::audioOffset(), 1.5);
  EXPECT_EQ(SettingService::subtitleOffset(), -0.25);
  EXPECT_EQ(SettingService::aspectRatio(), 1.5);
  EXPECT_EQ(SettingService::rotation(), 90);
  // A turn by 90 degrees swaps width and height, so the ratio 1.5 is displayed as 1 / 1.5, about
  // 0.667. This needs both the ratio and the rotation restored.
  EXPECT_DOUBLE_EQ(SettingService::displayAspectRatio(), 1 / 1.5);
  EXPECT_EQ(SettingService::audioChannel(), AudioChannel::right);
}

}  // namespace
