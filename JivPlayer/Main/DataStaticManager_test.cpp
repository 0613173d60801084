/*
 * Feeds the statistics builder fixed player state and a hand-advanced clock, then compares the
 * records that reach its tracker. A test sets fixture fields and the PlayInfo statics, calls
 * make() to build a manager whose services read those fields, triggers events and reads the
 * results back by position through name(), attribution() and extra(). Records pile up in call
 * order, so an index depends on the events sent since the last records.clear(). PlayInfo and the
 * TZ variable are process-wide state and are set up and restored around every test.
 */
#include "Main/DataStaticManager.h"

#include <gtest/gtest.h>

#include <QTemporaryFile>
#include <ctime>

#include "platform/testing/TestHome.h"

namespace {

// A statistics fixture: a recording tracker, a virtual clock whose wall
// time starts at `start` (local time of the TZ the test sets), and fixed
// answers from the player's state.
class DataStaticTest : public ::testing::Test {
 protected:
  void SetUp() override {
    savedTz_ = qgetenv("TZ");
    setTimeZone("Europe/Berlin");
    PlayInfo::reset();
  }
  // Runs before the fixture's members are destroyed, so the manager is still alive while the zone
  // and PlayInfo are put back.
  void TearDown() override {
    qputenv("TZ", savedTz_);
    ::tzset();
    PlayInfo::reset();
  }
  // Changing TZ alters just the environment; tzset() makes the C library read it again, so that
  // local times built afterwards follow the new zone.
  static void setTimeZone(const char* tz) {
    qputenv("TZ", tz);
    ::tzset();
  }
  // Must run after SetUp, because the default start is evaluated at the call and means 10:00 in
  // the zone then in force. A second call replaces the manager but keeps the clock's position, the
  // records and the other fields.
  void make(QDateTime start = QDateTime(QDate(2026, 5, 4), QTime(10, 0))) {
    start_ = start;
    DataStaticManager::Services s;
    // Wall time and timers share one source: advancing the clock by 2500 ms moves now() by 2500 ms
    // and also lets due timers run. Separate sources would let reported durations drift from the
    // timer's firing time.
    s.now = [this] { return start_.addMSecs(clock.nowMs()); };
    s.scheduler = &clock;
    // The lambdas capture the fixture and read its fields when called, so a test may change info,
    // user, kind or a table after make() and the next event sees it.
    s.mainBundleInfo = [this] { return info; };
    s.isFirstLaunch = [this] { return firstLaunch; };
    s.finishFirstLaunch = [this] { firstLaunch = false; };
    s.track = [this](const QVariantMap& r) {
      records.push_back(r);
      return true;
    };
    s.systemLog = [this](const QString& line) { logLines << line; };
    s.currentUser = [this] { return user; };
    s.currentFileKind = [this] { return kind; };
    // A key that was not inserted yields an invalid QVariant, which is how the tests express a
    // setting that was never stored.
    s.userDefault = [this](const QString& key) { return defaults.value(key); };
    s.engineStatistics = [this] { return engineStats; };
    s.engineStatisticsDic = [this] { return engineDic; };
    s.engineConfig = [this](int id) { return configs.value(id); };
    s.panoramaMode = [this] { return panorama; };
    s.rendererConfig = [this] { return renderer; };
    s.screenScale = [] { return std::optional<double>(2.0); };
    s.isHideSubtitle = [] { return false; };
    // The prefix shows that a text went through localisation: a bare key in a record would lack
    // the "L:".
    s.localizedString = [](const QString& key) { return "L:" + key; };
    s.peerId = [] { return QStringLiteral("PEER"); };
    manager = std::make_unique<DataStaticManager>(std::move(s));
  }
  // at() throws when no such record exists, but a record without extra data gives an empty map,
  // the same as one with empty data. Check contains() on the record itself where that difference
  // matters.
  QVariantMap extra(std::size_t i) const {
    return records.at(i).value("QJTrackEventExtraData").toMap();
  }
  QString attribution(std::size_t i) const {
    return records.at(i).value("QJTrackEventAttribution").toString();
  }
  QString name(std::size_t i) const { return records.at(i).value("QJTrackEventName").toString(); }

  jv::testing::TestHome home_;
  jv::rx::VirtualTimeScheduler clock;
  QDateTime start_;
  // Present but empty by default, which differs from nullopt: an empty dictionary still produces a
  // startup event, while a missing one suppresses it.
  std::optional<QVariantMap> info = QVariantMap{};
  bool firstLaunch = false;
  std::vector<QVariantMap> records;
  QStringList logLines;
  std::optional<DriveUserInfo> user;
  std::optional<FileKind> kind;
  QVariantMap defaults;
  std::optional<std::pair<qint64, qint64>> engineStats;
  QVariantMap engineDic;
  QMap<int, QString> configs;
  int panorama = 0;
  int renderer = 0;
  // Declared after the clock and the tables its services point to, so it is destroyed before them.
  // Moving it above them would leave a live manager holding references to dead members.
  std::unique_ptr<DataStaticManager> manager;
  QByteArray savedTz_;
};

TEST_F(DataStaticTest, StartupEventsByChannelAndFirstLaunch) {
  struct Case {
    const char* what;
    std::optional<QVariantMap> info;
    bool first;
    int source;
    QStringList attributions;
    QString channel;
    QString startupFrom;
  };
  const Case cases[] = {
      {"first launch from the store",
       QVariantMap{{"InstallationFrom", "MAS"}},
       true,
       2,
       {"install", "startup"},
       "appstore",
       "clickicon"},
      {"same version again",
       QVariantMap{{"InstallationFrom", "MAS"}},
       false,
       1,
       {"startup"},
       "appstore",
       "clickfile"},
      {"host installer",
       QVariantMap{{"InstallationFrom", "Skarvel"}},
       false,
       0,
       {"startup"},
       "client",
       "client"},
      {"no installation key", QVariantMap{}, false, 7, {"startup"}, "wyv_guanwang", ""},
      {"no information dictionary", std::nullopt, true, 2, {}, "", ""},
  };
  for (const Case& c : cases) {
    records.clear();
    info = c.info;
    firstLaunch = c.first;
    // A fresh manager per case keeps the launch time of one case out of the next. The last case
    // expects no launch time and would otherwise find the one set by the case before it.
    make();
    manager->appStartupFrom(c.source);
    QStringList seen;
    for (std::size_t i = 0; i < records.size(); ++i) seen << attribution(i);
    EXPECT_EQ(seen, c.attributions) << c.what;
    if (c.attributions.isEmpty()) {
      EXPECT_FALSE(manager->launchTime()) << c.what;
      continue;
    }
    // Startup is the last record in both shapes: index 1 after an install event on a first launch,
    // index 0 otherwise.
    const QVariantMap startup = extra(records.size() - 1);
    EXPECT_EQ(startup.value("channelid"), c.channel) << c.what;
    EXPECT_EQ(startup.value("startup_from"), c.startupFrom) << c.what;
    // The type is checked separately because toBool() would also accept the text "true";
    // no_sign_play, by contrast, is sent as text.
    EXPECT_EQ(startup.value("isfirststart").typeId(), QMetaType::Bool) << c.what;
    // Compared with the case's own value, not with firstLaunch, because finishFirstLaunch clears
    // that field.
    EXPECT_EQ(startup.value("isfirststart").toBool(), c.first) << c.what;
    EXPECT_EQ(startup.value("no_sign_play"), "0") << c.what;
    if (c.first) {
      EXPECT_EQ(name(0), "revari_install_uninstall");
      EXPECT_EQ(extra(0), (QVariantMap{{"channel", c.channel},
                                       {"type", "offline"},
                                       {"result", "success"},
                                       {"errorcode", ""}}));
    }
    EXPECT_EQ(manager->launchTime(), start_) << c.what;
    EXPECT_TRUE(manager->hasOnlineTimer()) << c.what;
  }
}

TEST_F(DataStaticTest, OnlineTimeIsCutAtLocalMidnight) {
  make(QDateTime(QDate(2026, 5, 4), QTime(23, 59, 30)));
  manager->appStartupFrom(2);
  records.clear();
  // From 23:59:30 to midnight is 30000 ms, so the timer must stay silent at 29999 and fire on the
  // next millisecond.
  clock.advanceBy(29999);
  EXPECT_TRUE(records.empty());
  clock.advanceBy(1);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(attribution(0), "startup_online_time");
  EXPECT_EQ(extra(0), (QVariantMap{{"startup_from", "clickicon"}, {"time", "30000"}}));
  // The next piece is a whole day.
  clock.advanceBy(86400LL * 1000 - 1);
  EXPECT_EQ(records.size(), 1u);
  clock.advanceBy(1);
  // The second piece is measured from midnight, not from launch; without moving the start, it
  // would read 86430000.
  EXPECT_EQ(extra(1).value("time"), "86400000");
}

TEST_F(DataStaticTest, MidnightTimerOnADaylightSavingDayIsStill86400SecondsFromMidnight) {
  // 29 March 2026: clocks go forward in Berlin; 00:30 is half an hour after midnight.
  make(QDateTime(QDate(2026, 3, 29), QTime(0, 30)));
  // Setting the launch time is enough to arm the timer; no startup event is needed, so records
  // begins empty.
  manager->setLaunchTime(start_);
  // The delay is 86400 s less the 1800 s already gone, 84600 s. As this day has 23 hours, the
  // timer fires at 01:00 local time on 30 March.
  clock.advanceBy(86400LL * 1000 - 1800 * 1000 - 1);
  EXPECT_TRUE(records.empty());
  clock.advanceBy(1);
  EXPECT_EQ(records.size(), 1u);
}

TEST_F(DataStaticTest, OnlineTimeBeforeAnyLaunchIsZeroAndSchedulesATimer) {
  make();
  manager->dataStatic_online_time();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(extra(0).value("time"), "0");
  // isNull() holds for a missing key as well as for a null value, so this accepts either form of
  // an unset start source.
  EXPECT_TRUE(extra(0).value("startup_from").isNull());
  EXPECT_TRUE(manager->hasOnlineTimer());
}

TEST_F(DataStaticTest, StartupDurationWindowTimesAndExit) {
  make();
  manager->stat_startup_duration(2);
  EXPECT_TRUE(records.empty());  // no date stored
  // Stored 1500 ms before the current time, which gives "1500.000000": milliseconds with six
  // decimals, unlike the whole-number texts of the window times.
  defaults.insert("startdurationkey", start_.addMSecs(-1500));
  manager->stat_startup_duration(2);
  EXPECT_EQ(extra(0), (QVariantMap{{"duration", "1500.000000"}, {"is_load", "no"}}));
  manager->stat_startup_duration(1);
  EXPECT_EQ(extra(1).value("is_load"), "yes");
  manager->dataStatic_client_effective_show();
  // Tested on the raw record, since extra() could not tell absent data from an empty map.
  EXPECT_FALSE(records.back().contains("QJTrackEventExtraData"));
  clock.advanceBy(2500);
  manager->dataStatic_window_show_endTime();
  manager->dataStatic_window_show_endTime();  // does not reset the start
  EXPECT_EQ(extra(3).value("time"), "2500");
  EXPECT_EQ(extra(4).value("time"), "2500");
  manager->dataStatic_exitApp("quit");
  EXPECT_EQ(extra(5), (QVariantMap{{"exit_type", "quit"}}));
  // Compares pointers: one key keeps returning the same shared object, and different keys get
  // different ones.
  EXPECT_EQ(manager->dataStatic_getPlayInfo("a"), manager->dataStatic_getPlayInfo("a"));
  EXPECT_NE(manager->dataStatic_getPlayInfo("a"), manager->dataStatic_getPlayInfo("b"));
}

TEST_F(DataStaticTest, SharedAttributes) {
  make();
  struct Case {
    std::optional<DriveUserInfo> user;
    std::optional<FileKind> kind;
    QString login, vip, source;
  };
  // Login and VIP are judged independently. The second row has an empty first text, so it is not
  // logged in, yet its VIP flag still gives "1"; the third is logged in, and its unset flag counts
  // as "0".
  const Case cases[] = {
      {std::nullopt, std::nullopt, "0", "0", "native"},
      {DriveUserInfo{"", true}, LocalFile{"/a"}, "0", "1", "native"},
      {DriveUserInfo{"u", std::nullopt}, CloudFile{}, "1", "0", "ruved"},
  };
  for (const Case& c : cases) {
    user = c.user;
    kind = c.kind;
    EXPECT_EQ(manager->isLogin(), c.login);
    EXPECT_EQ(manager->isVip(), c.vip);
    EXPECT_EQ(manager->sourceString(), c.source);
  }
  const std::pair<PlaySource, const char*> froms[] = {{PlaySource::unknown, "unknow"},
                                                      {PlaySource::managerRelate, "manager_relate"},
                                                      {PlaySource::finished, "mac_finished"},
                                                      {PlaySource::other, "other"}};
  for (const auto& [source, text] : froms) {
    PlayInfo::videoSource = source;
    EXPECT_EQ(manager->playFrom(), text);
    // playFrom() also writes the enum's number to the log, as its last line.
    EXPECT_EQ(logLines.last(), QString::number(static_cast<int>(source)));
  }
  // Covers three kinds of escaping: the space becomes %20, the slash becomes %2F rather than
  // staying a separator, and ç becomes its two UTF-8 bytes.
  PlayInfo::fileName = "a b/ç.mkv";
  QTemporaryFile media;  // fileSize is read from the file at filePath
  ASSERT_TRUE(media.open());
  media.write(QByteArray(2048, 'x'));
  // The size is read from disk, so the 2048 bytes must leave the write buffer first; otherwise the
  // file could still look empty.
  media.flush();
  PlayInfo::filePath = media.fileName();
  PlayInfo::duration = 125;
  EXPECT_EQ(manager->fileAttributes(),
            (QVariantMap{
                {"filename", "a%20b%2F%C3%A7.mkv"}, {"filesize", "2048"}, {"filetime", "125.0"}}));
  PlayInfo::filterId = 3;
  EXPECT_EQ(manager->styleFilterAttributes(),
            (QVariantMap{{"is_stylefilter", "yes"}, {"stylefilter_id", "3"}}));
  EXPECT_EQ(DataStaticManager::shortestText(12.345), "12.345");
}

TEST_F(DataStaticTest, PlayStartAndOpenResults) {
  make();
  PlayInfo::videoSource = PlaySource::openDrag;
  // The load time is cut to whole seconds before it becomes milliseconds: 2.9 gives "2000", not
  // "2900", and 0.99 gives "0". The setting is matched as text, since "2" yields surround "0"
  // while "2.0" yields "1".
  const std::tuple<double, QString, QString, QString> cases[] = {
      {2.9, "2", "2000", "0"}, {0.99, "2.0", "0", "1"}, {3, "6", "3000", "1"}};
  for (const auto& [load, config, loadText, surround] : cases) {
    records.clear();
    manager->dataStatic_Play_startPlayWithPlayId(77, load, config);
    EXPECT_EQ(attribution(0), "wyv_player_start");
    EXPECT_EQ(extra(0).value("loadtime"), loadText);
    EXPECT_EQ(extra(0).value("surround_sound"), surround);
    EXPECT_EQ(extra(0).value("playid"), "77");
    EXPECT_EQ(extra(0).value("play_from"), "open_drag");
    EXPECT_EQ(extra(0).value("rendertype"), "Metal");  // the start value of isMetal
    EXPECT_TRUE(extra(0).contains("filetime"));
  }
  records.clear();
  PlayInfo::isMetal = false;
  manager->dataStatic_Play_startPlayWithPlayId(77, 1, "1");
  EXPECT_EQ(extra(0).value("rendertype"), "OpenGL");
  // The start event also stores the current time in PlayInfo, from which the end and summary
  // events compute the play time.
  EXPECT_EQ(PlayInfo::startPlayTime, start_);
  records.clear();
  manager->openFileError();
  EXPECT_EQ(extra(0).value("errorcode"), "0");
  EXPECT_TRUE(extra(0).contains("filename"));
  manager->dataStatic_play_startUpWithIsSuccess(false);
  EXPECT_EQ(extra(1).value("result"), "fail");
  manager->dataStatic_Vorl_openfail();
  EXPECT_EQ(extra(2).value("fileurl"), "");
  EXPECT_EQ(extra(2).value("erro"), "");
}

TEST_F(DataStaticTest, PlayEndAndSummaryWithoutAStartTime) {
  make();
  // With no start time the two events differ: the summary reports 60000 ms, whereas the end event
  // reports a playtime of "0" and omits play_duration. An empty path drops the link key from both.
  manager->dataStatic_Vorl_optimizeData();
  EXPECT_EQ(extra(0).value("play_duration").toDouble(), 60000.0);
  EXPECT_FALSE(extra(0).contains("fileurl"));
  EXPECT_EQ(extra(0).value("filesize"), 0);
  EXPECT_EQ(extra(0).value("play_type"), "native");
  EXPECT_TRUE(logLines.contains("onOpenComplete = 0"));
  manager->dataStatic_Play_endPlay(1);
  EXPECT_EQ(extra(1).value("playtime"), "0");
  EXPECT_FALSE(extra(1).contains("play_duration"));
  EXPECT_FALSE(extra(1).contains("url"));
  // End types 1 and 2 are swapped in the report, 1 becoming "2" and 2 becoming "1", while 0 stays
  // "0". The value goes out under both key spellings.
  EXPECT_EQ(extra(1).value("endtype"), "2");
  EXPECT_EQ(extra(1).value("end_type"), "2");
  manager->dataStatic_Play_endPlay(2);
  EXPECT_EQ(extra(2).value("endtype"), "1");
}

TEST_F(DataStaticTest, PlayEndAndSummaryTables) {
  make();
  PlayInfo::startPlayTime = start_;
  PlayInfo::filePath = "/m/film.mkv";
  PlayInfo::fileName = "film.mkv";
  PlayInfo::urlFrom = URLOpenFrom::cloudFile;
  PlayInfo::gcid = "OWN";
  engineStats = std::make_pair(qint64(900), qint64(60));
  // The engine's dictionary wins over the player's own values: its gcid replaces "OWN", and extra
  // keys such as fps are passed through.
  engineDic = {{"gcid", "ENGINE"}, {"fps", 25}};
  configs[425] = "2";
  kind = CloudFile{};
  // The same 12345 ms appears in two units: play_duration is the number of milliseconds, playtime
  // is the text "12.345" in seconds.
  clock.advanceBy(12345);
  manager->dataStatic_Vorl_optimizeData();
  EXPECT_EQ(extra(0).value("gcid"), "ENGINE");
  EXPECT_EQ(extra(0).value("fps"), 25);
  EXPECT_EQ(extra(0).value("suffix"), "mkv");
  EXPECT_EQ(extra(0).value("play_type"), "cloud");
  EXPECT_EQ(extra(0).value("filesize"), 900);
  EXPECT_EQ(extra(0).value("play_duration").toDouble(), 12345.0);
  const std::pair<int, QString> modes[] = {{7, "normal"}, {8, ""}, {4, "2D%E5%85%A8%E6%99%AF"}};
  for (const auto& [m, label] : modes) {
    panorama = m;
    // Ending playback leaves the stored start time in place, so repeated calls in this loop report
    // the same playtime.
    manager->dataStatic_Play_endPlay(0);
    const QVariantMap end = extra(records.size() - 1);
    EXPECT_EQ(end.value("video_mode"), label);
    EXPECT_EQ(end.value("surround_sound"), "1");
    EXPECT_EQ(end.value("playtime"), "12.345");
    EXPECT_EQ(end.value("url"), "/m/film.mkv");
    EXPECT_EQ(end.value("play_type"), "yp_play");
    EXPECT_EQ(end.value("clarity_option_show"), "1");
    EXPECT_EQ(end.value("endtype"), "0");
  }
  // A signed link reaches the reports without its user information and query.
  PlayInfo::filePath = "http://user:pw@127.0.0.1:8080/v/film.mp4?g=abc&e=1&s=SIGNATURE";
  manager->dataStatic_Play_endPlay(0);
  EXPECT_EQ(extra(records.size() - 1).value("url"), "http://127.0.0.1:8080/v/film.mp4");
  PlayInfo::filePath = "/m/film.mkv";
}

TEST_F(DataStaticTest, SpeedResolutionAndBufferEventsOnlyForCloudAndDownloadingMedia) {
  make();
  // The engine gives the speed in hundredths, so "100" is reported as "1.0x"; the target speed is
  // already a factor.
  configs[104] = "100";
  const std::tuple<URLOpenFrom, int, QString> cases[] = {
      {URLOpenFrom::local, 0, ""},
      {URLOpenFrom::onlineSite, 0, ""},
      {URLOpenFrom::playWhileDownloading, 1, "player_speed_option_click"},
      {URLOpenFrom::cloudFile, 1, "ypplay_speed_option_click"}};
  // The last row leaves urlFrom at cloudFile, and the checks after the loop rely on that for their
  // events and ypplay_ names. Keep that row last.
  for (const auto& [from, count, attr] : cases) {
    records.clear();
    PlayInfo::urlFrom = from;
    manager->clickVideoSpeedButtionWithTargetSpeedVal(1.5, false);
    ASSERT_EQ(records.size(), std::size_t(count));
    if (!count) continue;
    EXPECT_EQ(attribution(0), attr);
    EXPECT_EQ(extra(0).value("current_speed"), "1.0x");
    EXPECT_EQ(extra(0).value("click_id"), "1.5x");
    EXPECT_EQ(extra(0).contains("taskid"), from == URLOpenFrom::playWhileDownloading);
  }
  // Text that is not a number counts as zero and still sends the event.
  configs[104] = "abc";
  manager->clickVideoSpeedButtionWithTargetSpeedVal(2, false);
  EXPECT_EQ(extra(records.size() - 1).value("current_speed"), "0.0x");
  records.clear();
  manager->showBufferView();
  manager->clickBufferView();
  manager->clickClarityButtionWithCurrentMediaName("720P", "1080P", false);
  EXPECT_EQ(attribution(0), "ypplay_buffer_show");
  EXPECT_EQ(attribution(1), "ypplay_buffer_click");
  EXPECT_EQ(extra(2).value("click_id"), "1080P");
}

TEST_F(DataStaticTest, InterfaceEvents) {
  make();
  // "QQ Mail" must give "qq" although it contains "Mail", so matching on "Mail" alone would
  // misfile it. Titles without a mapping, such as "Notes", come back unchanged.
  const std::pair<QString, QString> shares[] = {
      {"Mail", "email"}, {"WeChat", "weixin"},    {"Messages", "message"}, {"AirDrop", "AirDrop"},
      {"QQ Mail", "qq"}, {"隔空投送", "airdrop"}, {"Notes", "Notes"}};
  for (const auto& [title, target] : shares)
    EXPECT_EQ(DataStaticManager::shareTarget(title), target);
  // Sends nothing while no appearance is stored; an unknown stored value such as "purple" is
  // reported as "system".
  manager->apperanceSetting();
  EXPECT_TRUE(records.empty());
  defaults.insert("appearanceKey", "purple");
  manager->apperanceSetting();
  EXPECT_EQ(extra(0).value("button"), "system");
  // The size is multiplied by the fixture's screen scale of 2.0, so 400 by 225 becomes "800*450".
  manager->dataStatic_gif_operate("start", 400, 225);
  EXPECT_EQ(extra(1).value("resolution"), "800*450");
  renderer = 1;
  manager->selectRenderer();
  EXPECT_EQ(extra(2).value("button"), "openGL");
  manager->switchMetalTipActionWithIsCancel(true);
  EXPECT_EQ(extra(3).value("button"), "no");
  // Five entries go in, but the four counts add up to four: the close entry belongs to none of
  // them.
  manager->subtitleSidebarShow({Subtitle::close(), Subtitle::builtIn("a", 0),
                                Subtitle::builtIn("b", 1), Subtitle::cloud("c.srt", "", "i", ""),
                                Subtitle::online("o.srt", "M", SubtitleResponse::Subtitle())});
  EXPECT_EQ(extra(4).value("embedded_subtitle"), "2");
  EXPECT_EQ(extra(4).value("other_local_subtitle"), "0");
  EXPECT_EQ(extra(4).value("other_yunpan_subtitle"), "1");
  EXPECT_EQ(extra(4).value("online_subtitle"), "1");
  manager->subtitleCloseClick(Subtitle::close(), true);
  EXPECT_EQ(extra(5), (QVariantMap{{"filename", "L:subtitle_close_title"},
                                   {"gcid", ""},
                                   {"clickid", "close"},
                                   {"result", "success"}}));
  SubtitleResponse::Subtitle record;
  record.gcid = "CID";
  // For an online subtitle the identifier comes from its response record, "CID", and not from the
  // "MEDIA" argument.
  manager->subtitleCloseClick(Subtitle::online("s.srt", "MEDIA", record), false);
  EXPECT_EQ(extra(6).value("gcid"), "CID");
  EXPECT_EQ(extra(6).value("filename"), "s.srt");
  EXPECT_EQ(extra(6).value("clickid"), "online");
  manager->playAction("mute", "wyv_player_function_click");
  EXPECT_EQ(attribution(7), "wyv_player_function_click");
  manager->playAction(DataStaticConstant::ActionId::existFileter, "wyv_player_function_click");
  EXPECT_EQ(extra(8).value("button"), "existFileter");
  manager->playAction(DataStaticConstant::ActionId::showThumHistory, "wyv_player_function_click");
  EXPECT_EQ(extra(9).value("button"), "showThumHistory");  // the name, not the raw text
}

TEST_F(DataStaticTest, CastingEvents) {
  make();
  // Click type 2 is a close, so the receiver is left out even though the device flag is true; type
  // 4 names the receiver.
  manager->castDeviceStartLinkClick(true, 2);
  EXPECT_FALSE(extra(0).contains("projection_receive"));
  EXPECT_EQ(extra(0).value("clickid"), "close");
  manager->castDeviceStartLinkClick(true, 4);
  EXPECT_EQ(extra(1).value("clickid"), "brenox_tv_card");
  EXPECT_EQ(extra(1).value("projection_receive"), "brenox_tv");
  manager->seatchCastListResultWithHasQJTV(false, 0, false, true);
  EXPECT_EQ(extra(2).value("project_device_num"), "0");
  EXPECT_EQ(extra(2).value("result"), "fail");
  EXPECT_EQ(extra(2).value("is_same_result"), "1");
  manager->castLinkResultWithIsQJTV(false, true, true);
  // Linking reports its outcome as a digit, while the device search above uses words such as
  // "fail".
  EXPECT_EQ(extra(3).value("result"), "1");
  EXPECT_EQ(extra(3).value("mode"), "enhanced");
  EXPECT_EQ(extra(3).value("source"), "native");
  // The source is looked up when an event is sent, so changing the file kind affects the following
  // events without a new manager.
  kind = CloudFile{};
  manager->showCastListTrack();
  EXPECT_EQ(extra(4).value("source"), "ruved");
  manager->castPanelPageClickTrack(3, false, "1080P");
  EXPECT_EQ(extra(5).value("clickid"), "speed_switch");
  EXPECT_EQ(extra(5).value("projection_receive"), "other_tv");
  manager->castTrengthenTipsClick(false);
  EXPECT_EQ(extra(6).value("clickid"), "installation_tutorial");
  for (std::size_t i = 0; i < records.size(); ++i) EXPECT_EQ(name(i), "revari_palyer");
}

}  // namespace
