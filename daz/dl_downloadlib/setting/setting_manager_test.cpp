#include "setting/setting_manager.h"

#include <gtest/gtest.h>
#include <json/reader.h>
#include <json/writer.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "hub_client/hub_client_test_util.h"
#include "query/flow_ctrl_test_util.h"
#include "query/protocol_flow_ctrl_query.h"
#include "utility/setting.h"
#include "task_stat/task_stat_module.h"
#include "utility/fs_test_util.h"
#include "utility/global_info.h"
#include "utility/json_helper.h"
#include "utility/pal_socket.h"
#include "utility/pal_time.h"
#include "utility/pal_timer.h"
#include "utility/python_oracle_test_util.h"
#include "utility/qj_errno.h"
#include "utility/singleton_ex.h"
#include "utility/slog_capture.h"
#include "utility/thread_test_util.h"

namespace {

using qjdownloadlib::StatReport;
using qjdownloadlib::TaskStatModule;

constexpr int64_t kWallStartMs = 1700000000000;
constexpr uint32_t kNow = 1700000000;  // wall clock in seconds at the start of each test

std::string Compact(const Json::Value& value) {
  Json::StreamWriterBuilder writer;
  writer["indentation"] = "";
  return Json::writeString(writer, value);
}

// Base64 through python3, the outside oracle for the file format.
std::string PyBase64(const std::string& bytes) {
  auto out = RunPythonOracle("import base64,sys\nsys.stdout.write(base64.b64encode(" +
                             PythonBytesLiteral(bytes) + ").decode())");
  EXPECT_TRUE(out.has_value());
  return out.value_or("");
}

// A document whose last query was `ago` seconds before the test's start.
Json::Value DocQueriedAgo(int64_t ago, Json::Value content = Json::Value(Json::objectValue)) {
  Json::Value doc;
  doc["content"] = std::move(content);
  doc["sign"] = "s0";
  doc["versionid"] = Json::Int64(4);
  doc["control"]["last_update_tick"] = Json::Int64(int64_t{kNow} - ago);
  return doc;
}

// The wall clock in seconds, as the manager reads it.
uint32_t Now() {
  uint32_t now = 0;
  EXPECT_EQ(pal_time(&now), 0);
  return now;
}

struct ListenerSpy : SettingManagerEvent {
  void OnSettingManagerUpdate(SettingManager* manager) override {
    ++updates;
    if (SingletonEx<Setting>::GetInstance() != nullptr) {
      seen = SingletonEx<Setting>::GetInstance()->GetDocument();
    }
  }
  int updates = 0;
  Json::Value seen;
};

struct SenderSpy : qjdownloadlib::IStatReportSender {
  void OnStatReport(const StatReport& report) override { reports.push_back(report); }
  std::vector<StatReport> reports;
};

// The manager lives on an engine worker thread (the download main thread's
// stand-in) whose timers run on a manual clock; every step runs there (On),
// and On returns once the worker has also run what the step queued. The
// engine information points the statistics folder at a scratch folder; a
// fake control server answers through the command-client seam.
class SettingManagerTest : public EngineThreadTest {
 protected:
  void SetUp() override {
    EngineThreadTest::SetUp();
    ASSERT_TRUE(dir_.ok());
    ASSERT_NE(SingletonEx<Setting>::CreateInstance(), nullptr);
    ASSERT_NE(SingletonEx<TaskStatModule>::CreateInstance(), nullptr);
    GlobalInfo* info = SingletonEx<GlobalInfo>::CreateInstance();
    ASSERT_NE(info, nullptr);
    const std::string key = "AK", name = "app", version = "1.2.3", peer = "PEER0001", guid = "G",
                      path = dir_.path();
    info->SetSystemInfo(key.data(), key.size(), name.data(), name.size(), version.data(),
                        version.size(), peer.data(), peer.size(), guid.data(), guid.size(),
                        path.data(), path.size(), nullptr, 0, nullptr, 0, 9, false);
    info->SetDodeVersion("Linux 6.1", 9);
    info->SetUserId("u42", 3);
    SingletonEx<TaskStatModule>::GetInstance()->SetReportSender(&sender_);

    worker_ = StartWorker(
        [](void* driver) {
          EXPECT_EQ(qj_init_thread_timer(static_cast<QJTimerDriver*>(driver)), 0);
        },
        &driver_);
    On([&] {
      manager_ = std::make_unique<SettingManager>();
      EXPECT_FALSE(manager_->Init(&listener_));
    });
  }

  void TearDown() override {
    On([&] {
      manager_.reset();
      qj_uninit_thread_timer();
    });
    EngineThreadTest::TearDown();
    SingletonEx<TaskStatModule>::GetInstance()->SetReportSender(nullptr);
    SingletonEx<GlobalInfo>::DestroyInstance();
    SingletonEx<TaskStatModule>::DestroyInstance();
    SingletonEx<Setting>::DestroyInstance();
  }

  void On(std::function<void()> fn) { RunOnAndSettle(worker_, std::move(fn)); }

  // A fresh manager as at the next start of the engine: the document store
  // is empty again and Init loads the file.
  bool Restart() {
    bool loaded = false;
    SingletonEx<Setting>::GetInstance()->SetDocument(Json::Value());
    On([&] {
      manager_ = std::make_unique<SettingManager>();
      loaded = manager_->Init(&listener_);
    });
    return loaded;
  }

  Json::Value Doc() const { return SingletonEx<Setting>::GetInstance()->GetDocument(); }
  void SetDoc(const Json::Value& doc) { SingletonEx<Setting>::GetInstance()->SetDocument(doc); }
  std::string FilePath() const { return dir_.Sub("setting.cfg"); }
  std::string MarkerPath() const { return dir_.Sub("setting.cfg.crash"); }
  bool Exists(const std::string& path) const {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
  }

  // Forces a query and lets its 3000 ms timer fire, so the pack is with the
  // hub client.
  void SendForcedQuery() {
    On([&] {
      manager_->TryQueryNewSetting(true);
      driver_.Advance(SettingManager::kQueryDelayMs);
    });
    ASSERT_EQ(hub_.OpenCount(), 1u);
  }

  int64_t Stat(const char* key) const {
    return SingletonEx<TaskStatModule>::GetInstance()->GetStatValue(manager_->GetReportId(), key,
                                                                    -999);
  }

  fs_test::TempDir dir_;
  PalManualClock clock_{1000000, kWallStartMs};
  ScopedPalClock use_clock_{&clock_};
  QJManualTimerDriver driver_{&clock_};
  SLogCapture log_;
  FakeFlowCtrlServer hub_;
  ScopedHubCommandClient use_hub_{&hub_};
  ListenerSpy listener_;
  SenderSpy sender_;
  pthread_t worker_ = 0;
  std::unique_ptr<SettingManager> manager_;
};

// --- The settings file ---

TEST_F(SettingManagerTest, FirstStartWithoutAFileLoadsNothingAndLeavesNoMarker) {
  bool loaded = true;
  On([&] { loaded = manager_->Init(&listener_); });
  EXPECT_FALSE(loaded);
  EXPECT_FALSE(Exists(MarkerPath()));
  EXPECT_FALSE(Exists(FilePath()));
  EXPECT_TRUE(Doc().isNull());
  EXPECT_EQ(manager_->GetLocalFilePath(), FilePath());
}

TEST_F(SettingManagerTest, SaveAndLoadRoundTrip) {
  Json::Value doc = DocQueriedAgo(100);
  doc["content"]["server"]["ctrl_host"] = "ctrl.test";
  doc["content"]["task"]["int64_vod_buffer_size"] = Json::Int64(125829120);
  doc["content"]["upload"]["bool_upload_switch"] = true;
  doc["content"]["name"]["text"] = "caf\xc3\xa9 \"quoted\"";
  doc["sign"] = "abc";
  doc["versionid"] = Json::Int64(9007199254740993LL);
  SetDoc(doc);
  On([&] { manager_->SaveSettingsToFile(); });

  // The file is standard Base64 of the styled JSON: python3 decodes it.
  const std::string file = fs_test::ReadFile(FilePath());
  EXPECT_EQ(file.find('\n'), std::string::npos) << "no line breaks";
  auto decoded =
      RunPythonOracle("import base64,sys\nsys.stdout.buffer.write(base64.b64decode(open('" +
                      FilePath() + "','rb').read(), validate=True))");
  ASSERT_TRUE(decoded.has_value());
  EXPECT_EQ(ParseJsonText(*decoded), doc);
  EXPECT_NE(decoded->find("\n\t"), std::string::npos);  // styled: indented members
  EXPECT_EQ(PyBase64(*decoded), file);
  struct stat st;
  ASSERT_EQ(::stat(FilePath().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0077, 0u) << "private to the user";

  EXPECT_TRUE(Restart());
  EXPECT_EQ(Doc(), doc);
  EXPECT_FALSE(Exists(MarkerPath()));
  EXPECT_EQ(manager_->GetSignature(), "abc");
  EXPECT_EQ(manager_->GetVersionID(), 9007199254740993LL);
  EXPECT_EQ(log_.Count("LoadSettingFromFile file_content="), 1);

  // Uninit writes the document back unchanged.
  On([&] { manager_->Uninit(); });
  EXPECT_EQ(fs_test::ReadFile(FilePath()), file);
}

// Set while a save is about to replace the file: what the file holds at the
// moment a crash would do most harm.
std::string* s_fileAtReplace = nullptr;
std::string s_pathAtReplace;

TEST_F(SettingManagerTest, SaveReplacesTheFileAtomically) {
  SetDoc(DocQueriedAgo(100));
  On([&] { manager_->SaveSettingsToFile(); });
  const std::string old_file = fs_test::ReadFile(FilePath());

  Json::Value next = DocQueriedAgo(5);
  next["content"]["server"]["ctrl_host"] = "next.test";
  SetDoc(next);
  std::string at_replace;
  s_fileAtReplace = &at_replace;
  s_pathAtReplace = FilePath();
  JsonHelper::SetBeforeReplaceHookForTest(
      [](const char*) { *s_fileAtReplace = fs_test::ReadFile(s_pathAtReplace); });
  On([&] { manager_->SaveSettingsToFile(); });
  JsonHelper::SetBeforeReplaceHookForTest(nullptr);
  s_fileAtReplace = nullptr;

  EXPECT_EQ(at_replace, old_file) << "the old file stays whole until the new one is complete";
  EXPECT_TRUE(Restart());
  EXPECT_EQ(Doc(), next);
  // No temporary file is left beside it.
  size_t entries = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir_.path())) {
    (void)entry;
    ++entries;
  }
  EXPECT_EQ(entries, 1u);
}

TEST_F(SettingManagerTest, TinyDocumentsEncodeWithinTheirBuffer) {
  // Texts of one and two bytes need more room than twice their length.
  for (const Json::Value& value : {Json::Value(7), Json::Value("")}) {
    SetDoc(value);
    On([&] { manager_->SaveSettingsToFile(); });
    const std::string text = Json::writeString(Json::StreamWriterBuilder(), value);
    ASSERT_LT(text.size(), 3u);
    EXPECT_EQ(fs_test::ReadFile(FilePath()), PyBase64(text)) << text;
  }
  // A null document leaves no file at all.
  SetDoc(Json::Value());
  On([&] { manager_->SaveSettingsToFile(); });
  EXPECT_FALSE(Exists(FilePath()));
}

TEST_F(SettingManagerTest, LoadTakesUnpaddedTextCommentsAndRepairsWrongTypes) {
  // Unpadded Base64 of a commented document whose sign and version have the
  // wrong types: loaded, with an empty sign and version 0 written back.
  std::string json =
      "// from an older engine!\n{\"content\":{\"a\":{\"b\":1}},"
      "\"sign\":{\"x\":1},\"versionid\":\"12\"}";
  std::string encoded = PyBase64(json);
  while (!encoded.empty() && encoded.back() == '=') encoded.pop_back();
  ASSERT_NE(json.size() % 3, 0u);
  fs_test::WriteFile(FilePath(), encoded);

  EXPECT_TRUE(Restart());
  Json::Value doc = Doc();
  EXPECT_EQ(doc["content"]["a"]["b"], 1);
  EXPECT_EQ(doc["sign"], "");
  EXPECT_EQ(doc["versionid"], 0);
  EXPECT_EQ(manager_->GetSignature(), "");
  EXPECT_EQ(manager_->GetVersionID(), 0);
  EXPECT_FALSE(Exists(MarkerPath()));
}

struct BadFileCase {
  const char* name;
  std::function<std::string()> bytes;
};

class SettingManagerBadFileTest : public SettingManagerTest,
                                  public ::testing::WithParamInterface<BadFileCase> {};

// A file that cannot be used is not loaded and leaves the crash marker, as a
// crash while loading would; the next start deletes both and runs on the
// defaults.
TEST_P(SettingManagerBadFileTest, LeavesTheMarkerAndTheNextStartDeletesBoth) {
  fs_test::WriteFile(FilePath(), GetParam().bytes());
  Json::Value before;
  before["content"]["keep"]["me"] = 1;

  SetDoc(before);
  bool loaded = true;
  On([&] { loaded = manager_->LoadSettingFromFile(); });
  EXPECT_FALSE(loaded);
  EXPECT_EQ(Doc(), before) << "document unchanged";
  EXPECT_TRUE(Exists(MarkerPath()));
  EXPECT_TRUE(Exists(FilePath()));

  EXPECT_FALSE(Restart());
  EXPECT_FALSE(Exists(MarkerPath()));
  EXPECT_FALSE(Exists(FilePath()));
  EXPECT_EQ(log_.Count("[ERROR][SettingManager]"), 1);
  EXPECT_EQ(log_.Count(".crash exist, remove settings: " + FilePath()), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Files, SettingManagerBadFileTest,
    ::testing::Values(
        BadFileCase{"Empty", [] { return std::string(); }},
        BadFileCase{"Oversized",
                    [] {
                      // Valid Base64 of a valid document, but 600000 bytes long.
                      std::string text = PyBase64("{\"content\":{}}");
                      return text + std::string(600000 - text.size(), ' ');
                    }},
        BadFileCase{"NotBase64", [] { return std::string("!!!!"); }},
        BadFileCase{"NotJson", [] { return PyBase64("content: none"); }},
        BadFileCase{"JsonArray", [] { return PyBase64("[{\"content\":{}}]"); }},
        BadFileCase{"NestedPastTheReaderLimit",
                    [] { return PyBase64(std::string(2000, '[') + std::string(2000, ']')); }},
        BadFileCase{"TruncatedDocument", [] { return PyBase64("{\"content\":{\"a\":"); }}),
    [](const ::testing::TestParamInfo<BadFileCase>& info) { return std::string(info.param.name); });

TEST_F(SettingManagerTest, FileOfExactlyTheLimitIsRead) {
  std::string text = PyBase64("{\"content\":{\"a\":{\"b\":2}}}");
  // Blanks outside the alphabet are skipped by the decoder.
  fs_test::WriteFile(FilePath(),
                     text + std::string(SettingManager::kMaxFileSize - text.size(), ' '));
  EXPECT_TRUE(Restart());
  EXPECT_EQ(Doc()["content"]["a"]["b"], 2);
}

TEST_F(SettingManagerTest, MarkerFromThePreviousStartThrowsAGoodFileAway) {
  SetDoc(DocQueriedAgo(10));
  On([&] { manager_->SaveSettingsToFile(); });
  fs_test::WriteFile(MarkerPath(), "");
  EXPECT_FALSE(Restart());
  EXPECT_TRUE(Doc().isNull());
  EXPECT_FALSE(Exists(FilePath()));
  EXPECT_FALSE(Exists(MarkerPath()));
  // Saving removes a marker too.
  fs_test::WriteFile(MarkerPath(), "");
  SetDoc(DocQueriedAgo(10));
  On([&] { manager_->SaveSettingsToFile(); });
  EXPECT_FALSE(Exists(MarkerPath()));
}

// --- When a query is due ---

struct DueCase {
  const char* name;
  std::function<Json::Value()> doc;
  bool due;
};

class SettingManagerDueTest : public SettingManagerTest,
                              public ::testing::WithParamInterface<DueCase> {};

TEST_P(SettingManagerDueTest, Decides) {
  SetDoc(GetParam().doc());
  bool due = !GetParam().due;
  On([&] { due = manager_->IsNeedQueryNewSetting(); });
  EXPECT_EQ(due, GetParam().due);
}

Json::Value WithInterval(Json::Value doc, const Json::Value& interval) {
  doc["content"]["query_config"]["int32_query_interval"] = interval;
  return doc;
}

Json::Value WithTick(const Json::Value& tick) {
  Json::Value doc;
  doc["control"]["last_update_tick"] = tick;
  return doc;
}

INSTANTIATE_TEST_SUITE_P(
    Table, SettingManagerDueTest,
    ::testing::Values(DueCase{"NoDocument", [] { return Json::Value(); }, true},
                      DueCase{"NoControl", [] { return Json::Value(Json::objectValue); }, true},
                      DueCase{"ControlNotAnObject",
                              [] {
                                Json::Value d;
                                d["control"] = 5;
                                return d;
                              },
                              true},
                      DueCase{"TickAsText", [] { return WithTick("1699999990"); }, true},
                      DueCase{"TickNegative", [] { return WithTick(-5); }, true},
                      DueCase{"TickBeyond32Bits", [] { return WithTick(Json::UInt64(1) << 40); },
                              true},
                      DueCase{"HundredSecondsAgo", [] { return DocQueriedAgo(100); }, false},
                      DueCase{"OneSecondShort", [] { return DocQueriedAgo(1799); }, false},
                      DueCase{"ExactlyTheInterval", [] { return DocQueriedAgo(1800); }, true},
                      DueCase{"ClockSetBack", [] { return DocQueriedAgo(-3600); }, true},
                      DueCase{"StampedNow", [] { return DocQueriedAgo(0); }, true},
                      DueCase{"ShortIntervalFromTheServer",
                              [] { return WithInterval(DocQueriedAgo(100), 60); }, true},
                      DueCase{"IntervalAsTextIsIgnored",
                              [] { return WithInterval(DocQueriedAgo(100), "60"); }, false},
                      DueCase{"TimedQueryOff", [] { return WithTick(987654321); }, false}),
    [](const ::testing::TestParamInfo<DueCase>& info) { return std::string(info.param.name); });

TEST_F(SettingManagerTest, UnreadableWallClockMakesAQueryDue) {
  SetDoc(DocQueriedAgo(100));
  clock_.SetWallError(EINVAL);
  bool due = false;
  On([&] { due = manager_->IsNeedQueryNewSetting(); });
  EXPECT_TRUE(due);
}

// --- Arming and sending ---

TEST_F(SettingManagerTest, OnlyADueOrForcedQueryIsArmedAndItGoesOutAfter3000Ms) {
  Json::Value doc = DocQueriedAgo(100);
  doc["content"]["setting_stat"]["setting_cfg_switch"] = true;
  SetDoc(doc);
  On([&] { manager_->InitStat(); });
  ASSERT_NE(manager_->GetReportId(), 0u);

  On([&] { manager_->TryQueryNewSetting(false); });
  EXPECT_EQ(Stat("isNeedQuery"), 0);
  EXPECT_FALSE(manager_->HasQuery());
  EXPECT_EQ(manager_->GetTimerId(), 0u);

  On([&] { manager_->TryQueryNewSetting(true); });
  EXPECT_EQ(Stat("isNeedQuery"), 1);
  EXPECT_TRUE(manager_->HasQuery());
  const uint64_t timer = manager_->GetTimerId();
  EXPECT_NE(timer, 0u);

  // Armed: further calls, forced ones included, change nothing, not even
  // the statistic (the query is not due: had it been read, it would be 0).
  On([&] {
    manager_->TryQueryNewSetting(true);
    manager_->TryQueryNewSetting(false);
    manager_->TryQueryNewSetting();
  });
  EXPECT_EQ(manager_->GetTimerId(), timer);
  EXPECT_EQ(Stat("isNeedQuery"), 1);

  On([&] { driver_.Advance(2999); });
  EXPECT_TRUE(hub_.requests.empty());
  On([&] { driver_.Advance(1); });
  ASSERT_EQ(hub_.requests.size(), 1u);
  EXPECT_EQ(manager_->GetTimerId(), 0u);
  EXPECT_EQ(Stat("QueryCtrlServerTimes"), 1);

  // The pack: every value a text.
  Json::Value pack = ParseJsonText(hub_.requests[0].body);
  char ip[16] = {};
  pal_inet_ntoa(pal_get_local_ip(), ip, sizeof(ip));
  Json::Value expected;
  expected["sdkversion"] = "5.1020.7310.4";
  expected["appkey"] = "AK";
  expected["appversion"] = "1.2.3";
  expected["peerid"] = "PEER0001";
  expected["net"] = "9";
  expected["ip"] = ip;
  expected["miuiversion"] = "Linux 6.1";
  expected["uid"] = "u42";
  expected["sign"] = "";  // nothing loaded from a file yet
  expected["versionid"] = "0";
  EXPECT_EQ(pack, expected) << Compact(pack);
}

TEST_F(SettingManagerTest, ChangedUserForcesAQueryThroughTheEngineInformation) {
  SetDoc(DocQueriedAgo(100));
  GlobalInfo* info = SingletonEx<GlobalInfo>::GetInstance();
  On([&] {
    info->SetSettingQueryTrigger(manager_.get());
    info->SetUserId("u43", 3);
    info->SetSettingQueryTrigger(nullptr);
  });
  EXPECT_TRUE(manager_->HasQuery());
  EXPECT_NE(manager_->GetTimerId(), 0u);
}

// --- Results ---

TEST_F(SettingManagerTest, NewContentReplacesTheOldAndIsSaved) {
  Json::Value old = DocQueriedAgo(5000);
  old["content"]["old"]["k"] = 1;
  old["content"]["setting_stat"]["setting_cfg_switch"] = true;
  SetDoc(old);
  On([&] { manager_->InitStat(); });
  SendForcedQuery();
  On([&] {
    driver_.Advance(250);
    ASSERT_TRUE(hub_.Answer(R"({"ret":0,"msg":"ok","sign":"s1","versionid":5,
        "content":{"query_config":{"int32_query_interval":600},"x":{"y":1}}})"));
  });

  const uint32_t now = Now();
  Json::Value doc = Doc();
  EXPECT_EQ(doc["content"],
            ParseJsonText(R"({"query_config":{"int32_query_interval":600},"x":{"y":1}})"));
  EXPECT_EQ(doc["sign"], "s1");
  EXPECT_EQ(doc["versionid"], 5);
  EXPECT_EQ(Compact(doc["control"]), "{\"last_update_tick\":" + std::to_string(now) + "}");
  EXPECT_EQ(listener_.updates, 1);
  EXPECT_EQ(listener_.seen, doc) << "the listener hears after the document changed";
  EXPECT_FALSE(manager_->HasQuery());
  EXPECT_EQ(Stat("QueryCtrlServerSuccessTimes"), 1);
  EXPECT_EQ(Stat("QueryCtrlServerResult"), 1);
  EXPECT_EQ(Stat("QueryCtrlServerTimeCosts"), 250);
  EXPECT_EQ(Stat("QueryCtrlServerFailedCode"), 0);

  // Saved: the next start sees the new document, and the next pack carries
  // the new sign and version.
  EXPECT_TRUE(Restart());
  EXPECT_EQ(Compact(Doc()), Compact(doc));
  On([&] { manager_->InitStat(); });  // the stored switch went with the old content
  SendForcedQuery();
  EXPECT_EQ(manager_->GetReportId(), 0u);
  Json::Value pack = ParseJsonText(hub_.requests.back().body);
  EXPECT_EQ(pack["sign"], "s1");
  EXPECT_EQ(pack["versionid"], "5");
}

struct ReplyCase {
  const char* name;
  const char* reply;
  const char* content;  // expected content afterwards
  const char* sign;
  int64_t versionid;
  int32_t interval;
};

class SettingManagerReplyTest : public SettingManagerTest,
                                public ::testing::WithParamInterface<ReplyCase> {};

// Start: content {"old":{"k":1}, interval 600}, sign "s0", version 4.
TEST_P(SettingManagerReplyTest, UpdatesTheDocument) {
  const ReplyCase& c = GetParam();
  Json::Value start = DocQueriedAgo(
      5000, ParseJsonText(R"({"old":{"k":1},"query_config":{"int32_query_interval":600}})"));
  SetDoc(start);
  On([&] {
    // The manager's own sign comes from the file; save and load to set it.
    manager_->SaveSettingsToFile();
    ASSERT_TRUE(manager_->LoadSettingFromFile());
  });
  SendForcedQuery();
  On([&] { ASSERT_TRUE(hub_.Answer(c.reply)); });

  Json::Value doc = Doc();
  EXPECT_EQ(Compact(doc["content"]), Compact(ParseJsonText(c.content)));
  EXPECT_EQ(doc["sign"], c.sign);
  EXPECT_EQ(doc["versionid"].asInt64(), c.versionid);
  EXPECT_EQ(doc["content"]["query_config"]["int32_query_interval"], c.interval);
  EXPECT_EQ(doc["control"]["last_update_tick"].asUInt(), Now());
  EXPECT_EQ(listener_.updates, 1);
}

INSTANTIATE_TEST_SUITE_P(
    Replies, SettingManagerReplyTest,
    ::testing::Values(
        ReplyCase{"SameSignKeepsContentButTakesTheVersion",
                  R"({"ret":0,"sign":"s0","versionid":6,"content":{"new":{"k":2}}})",
                  R"({"old":{"k":1},"query_config":{"int32_query_interval":600}})", "s0", 6, 600},
        ReplyCase{"NewSignWithoutObjectContentKeepsContent",
                  R"({"ret":0,"sign":"s2","versionid":7,"content":[1,2]})",
                  R"({"old":{"k":1},"query_config":{"int32_query_interval":600}})", "s2", 7, 600},
        ReplyCase{"NewContentWithoutIntervalGetsTheDefault",
                  R"({"ret":0,"sign":"s3","versionid":8,"content":{"new":{"k":2}}})",
                  R"({"new":{"k":2},"query_config":{"int32_query_interval":1800}})", "s3", 8, 1800},
        ReplyCase{"EmptySignAlwaysTakesContent",
                  R"({"ret":0,"versionid":9,"content":{"new":{"k":3}}})",
                  R"({"new":{"k":3},"query_config":{"int32_query_interval":1800}})", "", 9, 1800},
        ReplyCase{"WrongTypesFromTheServerNeverThrow",
                  R"({"ret":0,"sign":12,"versionid":"9",
                      "content":{"query_config":"600","x":{"y":1}}})",
                  R"({"query_config":{"int32_query_interval":1800},"x":{"y":1}})", "", 0, 1800},
        ReplyCase{"IntervalAsTextIsReplacedByTheDefault",
                  R"({"ret":0,"sign":"s4","versionid":1,
                      "content":{"query_config":{"int32_query_interval":"60"}}})",
                  R"({"query_config":{"int32_query_interval":1800}})", "s4", 1, 1800}),
    [](const ::testing::TestParamInfo<ReplyCase>& info) { return std::string(info.param.name); });

TEST_F(SettingManagerTest, FailureBacksOffFor1800SecondsAndKeepsTheContent) {
  Json::Value start = DocQueriedAgo(
      5000, ParseJsonText(R"({"old":{"k":1},"query_config":{"int32_query_interval":60}})"));
  start["content"]["setting_stat"]["setting_cfg_switch"] = true;
  SetDoc(start);
  On([&] { manager_->InitStat(); });
  SendForcedQuery();
  On([&] {
    driver_.Advance(40);
    ASSERT_TRUE(hub_.Fail(119205));
  });

  Json::Value doc = Doc();
  EXPECT_EQ(doc["content"]["old"]["k"], 1);
  EXPECT_EQ(doc["content"]["query_config"]["int32_query_interval"], 1800);
  EXPECT_EQ(doc["control"]["last_update_tick"].asUInt(), Now());
  EXPECT_EQ(doc["sign"], "s0");
  EXPECT_EQ(listener_.updates, 0);
  EXPECT_FALSE(manager_->HasQuery());
  EXPECT_EQ(Stat("QueryCtrlServerFailedCode"), 119205);
  EXPECT_EQ(Stat("QueryCtrlServerTimeCosts"), 40);
  EXPECT_EQ(Stat("QueryCtrlServerSuccessTimes"), 0);

  // Saved, so the back-off holds across a restart.
  Json::Value saved = doc;
  EXPECT_TRUE(Restart());
  EXPECT_EQ(Compact(Doc()), Compact(saved));

  // The next timed query comes 1800 seconds later.
  clock_.AdvanceMs(1799 * 1000);
  On([&] { manager_->TryQueryNewSetting(false); });
  EXPECT_FALSE(manager_->HasQuery());
  clock_.AdvanceMs(1000);
  On([&] { manager_->TryQueryNewSetting(false); });
  EXPECT_TRUE(manager_->HasQuery());

  // An answer that is not usable is a failure too (code -1).
  On([&] { driver_.Advance(SettingManager::kQueryDelayMs); });
  On([&] { manager_->InitStat(); });
  On([&] { ASSERT_TRUE(hub_.Answer(R"({"ret":1,"msg":"busy"})")); });
  EXPECT_EQ(Stat("QueryCtrlServerFailedCode"), -1);
  EXPECT_EQ(listener_.updates, 0);
}

TEST_F(SettingManagerTest, FailureRepairsADocumentOfTheWrongShape) {
  Json::Value doc;
  doc["content"] = "not settings";
  doc["control"] = Json::Value(Json::arrayValue);
  SetDoc(doc);
  SendForcedQuery();
  On([&] { ASSERT_TRUE(hub_.Fail(-1)); });
  Json::Value after = Doc();
  EXPECT_EQ(Compact(after["content"]), R"({"query_config":{"int32_query_interval":1800}})");
  EXPECT_EQ(after["control"]["last_update_tick"].asUInt(), Now());
}

TEST_F(SettingManagerTest, QueryThatCannotBeSentBlocksUntilStopped) {
  // A deployment that names no control server.
  Json::Value doc = DocQueriedAgo(5000);
  doc["content"]["server"]["ctrl_host"] = "";
  SetDoc(doc);
  {
    ScopedHubCommandClient none(nullptr);
    On([&] {
      manager_->TryQueryNewSetting(false);
      driver_.Advance(SettingManager::kQueryDelayMs);
    });
  }
  EXPECT_EQ(log_.Count("QueryNewSetting not sent, ret=115002"), 1);
  EXPECT_TRUE(manager_->HasQuery());
  On([&] { manager_->TryQueryNewSetting(true); });
  EXPECT_EQ(manager_->GetTimerId(), 0u) << "the stuck query blocks new ones";
  EXPECT_EQ(Doc(), doc) << "nothing stamped";

  On([&] { manager_->StopQueryNewSetting(); });
  EXPECT_FALSE(manager_->HasQuery());
  SendForcedQuery();
  EXPECT_EQ(hub_.requests.size(), 1u);
}

TEST_F(SettingManagerTest, StopDropsAnArmedOrSentQuery) {
  SetDoc(DocQueriedAgo(5000));
  On([&] {
    manager_->TryQueryNewSetting(false);
    manager_->StopQueryNewSetting();
    driver_.Advance(SettingManager::kQueryDelayMs);
  });
  EXPECT_TRUE(hub_.requests.empty()) << "armed query dropped with its timer";
  EXPECT_EQ(driver_.ArmedCount(), 0u);

  SendForcedQuery();
  On([&] { manager_->StopQueryNewSetting(); });
  EXPECT_EQ(hub_.cancelled.size(), 1u);
  EXPECT_EQ(hub_.OpenCount(), 0u);
  EXPECT_EQ(listener_.updates, 0);
  EXPECT_EQ(Doc(), DocQueriedAgo(5000));
}

TEST_F(SettingManagerTest, ListenerMayStopOrRetryFromWithinTheUpdate) {
  struct Reentrant : SettingManagerEvent {
    void OnSettingManagerUpdate(SettingManager* manager) override {
      manager->TryQueryNewSetting(true);  // still in progress: ignored
      manager->StopQueryNewSetting();
      manager->TryQueryNewSetting(true);  // idle now: armed again
      ++updates;
    }
    int updates = 0;
  } reentrant;
  SetDoc(DocQueriedAgo(5000));
  On([&] { manager_->Init(&reentrant); });
  SendForcedQuery();
  On([&] { ASSERT_TRUE(hub_.Answer(R"({"ret":0,"sign":"a"})")); });
  EXPECT_EQ(reentrant.updates, 1);
  EXPECT_TRUE(manager_->HasQuery()) << "the query armed by the listener survives";
  EXPECT_NE(manager_->GetTimerId(), 0u);
  On([&] { driver_.Advance(SettingManager::kQueryDelayMs); });
  EXPECT_EQ(hub_.requests.size(), 2u);
}

// --- Statistics ---

TEST_F(SettingManagerTest, StatisticsReportOnlyWithItsSwitch) {
  SetDoc(DocQueriedAgo(100));
  On([&] {
    manager_->InitStat();
    manager_->TryQueryNewSetting(false);
    manager_->UninitStat();
  });
  EXPECT_EQ(manager_->GetReportId(), 0u);
  EXPECT_TRUE(sender_.reports.empty());

  Json::Value doc = DocQueriedAgo(5000);
  doc["content"]["setting_stat"]["setting_cfg_switch"] = true;
  SetDoc(doc);
  On([&] { manager_->InitStat(); });
  ASSERT_NE(manager_->GetReportId(), 0u);
  for (const char* key :
       {"isNeedQuery", "QueryCtrlServerTimes", "QueryCtrlServerSuccessTimes",
        "QueryCtrlServerTimeCosts", "QueryCtrlServerResult", "QueryCtrlServerFailedCode"}) {
    EXPECT_EQ(Stat(key), 0) << key;
  }
  SendForcedQuery();
  On([&] { ASSERT_TRUE(hub_.Answer(R"({"ret":0,"sign":"n"})")); });
  On([&] { manager_->UninitStat(); });
  EXPECT_EQ(manager_->GetReportId(), 0u);
  ASSERT_EQ(sender_.reports.size(), 1u);
  const StatReport& report = sender_.reports[0];
  EXPECT_EQ(report.name, "SettingCtrlStat");
  EXPECT_EQ(std::get<std::string>(report.values.at("OSVersion")), "Linux 6.1");
  EXPECT_EQ(std::get<int64_t>(report.values.at("QueryCtrlServerTimes")), 1);
  EXPECT_EQ(std::get<int64_t>(report.values.at("QueryCtrlServerSuccessTimes")), 1);
  EXPECT_EQ(std::get<int64_t>(report.values.at("isNeedQuery")), 1);
}

}  // namespace
