// Whole P2SP downloads through the engine's C API (QJInit, QJCreateP2spTask,
// QJAddServerResource, QJStartTask and the status callback) on the real
// engine threads, from nginx, python3 mirrors and pyftpdlib on loopback;
// sha1sum is the oracle of the result.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <sstream>
#include <vector>

#include "hub_client/fake_hub_client.h"
#include "net_reactor/net_reactor.h"
#include "query/p2sp_hub_commands.h"
#include "task_manager/download_lib.h"
#include "utility/setting.h"
#include "utility/json_helper.h"
#include "utility/range_queue.h"
#include "utility/singleton_ex.h"
#include "download_dispatcher/p2sp_download_dispatcher.h"
#include "task_manager/p2sp_task.h"
#include "task_manager/p2sp_task_test_util.h"
#include "task_manager/qj_engine_test_util.h"
#include "task_manager/task_manager.h"

namespace {

using p2sptest::AddMirror;
using p2sptest::Sha1sum;
using p2sptest::StatusRecorder;

constexpr uint64_t kFileSize = 64ull << 20;
constexpr int kWaitSeconds = 300;

class P2spDownloadTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "p2sp_dl_XXXXXX").string();
    dir_ = new std::string(mkdtemp(tmpl.data()));
    servers_ = new p2sptest::Servers(*dir_);
    p2sptest::WritePattern(servers_->www() + "/big.bin", kFileSize);
    source_ = new std::string(Sha1sum(servers_->www() + "/big.bin"));
    p2sptest::WritePattern(servers_->www() + "/small.bin", 3 << 20);
    std::filesystem::create_directories(servers_->www() + "/slow");
    std::filesystem::create_hard_link(servers_->www() + "/big.bin",
                                      servers_->www() + "/slow/big.bin");
    ASSERT_TRUE(servers_->caOk());
    ASSERT_TRUE(servers_->StartNginx()) << p2sptest::ReadFile(*dir_ + "/error.log");
    // One engine for the suite: its start and stop are the slow part.
    engine_ = new p2sptest::SuiteEngine(*dir_);
    ASSERT_TRUE(engine_->ok());
    // The engine verifies HTTPS servers against the test's CA.
    const std::string ca = servers_->ca();
    ASSERT_EQ(DownloadLib::Instance().Run(
                  [ca] { return set_net_ssl_ca_file_path(ca.c_str(), nullptr) == 1 ? 9000 : 1; }),
              9000);
  }
  static void TearDownTestSuite() {
    delete engine_;
    engine_ = nullptr;
    delete servers_;
    if (getenv("P2SP_KEEP") == nullptr) std::filesystem::remove_all(*dir_);
    delete dir_;
    delete source_;
  }

  void SetUp() override {
    out_ = *dir_ + "/out-" + ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::filesystem::create_directories(out_);
  }

  uint64_t Create(const std::string& url, const std::string& name = "big.bin", uint32_t mode = 0) {
    p2sptest::TaskParam param{url, out_ + "/", name, "", mode};
    TAG_TASK_PARAM p = param.Param();
    uint64_t id = 0;
    EXPECT_EQ(QJCreateP2spTask(&p, &id), 9000);
    return id;
  }
  // Runs the task to its end; the status event (1 success, 3 failure).
  int32_t RunToEnd(uint64_t id) {
    const int32_t started = QJStartTask(id);
    EXPECT_EQ(started, 9000);
    return started == 9000 ? StatusRecorder::Get().Wait(id, kWaitSeconds) : 0;
  }
  int32_t OnTask(uint64_t id, const std::function<int32_t(P2spTask&)>& fn) {
    return DownloadLib::Instance().RunOnTaskManager([&](TaskManager& m) {
      Task* task = m.GetTaskById(id);
      return task != nullptr ? fn(*static_cast<P2spTask*>(task)) : 9104;
    });
  }
  std::string Result(const std::string& name = "big.bin") { return Sha1sum(out_ + "/" + name); }

  static std::string* dir_;
  static std::string* source_;
  static p2sptest::Servers* servers_;
  // The removal causes of the task's dropped resources, by URL.
  std::map<std::string, uint32_t> RemovalCauses(uint64_t id) {
    std::map<std::string, uint32_t> out;
    OnTask(id, [&](P2spTask& t) {
      t.GetDispatcher()->GetResourceManager()->GetResourceAllAbandoned([&](IResource* r) {
        out[r->GetInitUrl()] = r->m_removeCause;
        return true;
      });
      return 9000;
    });
    return out;
  }

  static p2sptest::SuiteEngine* engine_;
  std::string out_;
};

std::string* P2spDownloadTest::dir_ = nullptr;
std::string* P2spDownloadTest::source_ = nullptr;
p2sptest::Servers* P2spDownloadTest::servers_ = nullptr;
p2sptest::SuiteEngine* P2spDownloadTest::engine_ = nullptr;

TEST_F(P2spDownloadTest, OriginAndTwoMirrorsGiveTheSameBytes) {
  const uint16_t slow =
      servers_->StartMirror("slow", servers_->www() + "/big.bin", "plain", 4 << 20);
  ASSERT_NE(slow, 0);
  const uint64_t id = Create(servers_->Url(servers_->originPort(), "big.bin"));
  EXPECT_EQ(AddMirror(id, servers_->Url(servers_->mirrorPort(), "big.bin")), 9000);
  EXPECT_EQ(AddMirror(id, servers_->Url(slow, "big.bin")), 9000);
  ASSERT_EQ(RunToEnd(id), 1);
  TAG_QJ_TASK_INFO_EX info{};
  info.nLength = sizeof(info);
  EXPECT_EQ(QJGetTaskInfo(id, &info), 9000);
  EXPECT_EQ(info.nTaskStatus, 2u);
  EXPECT_EQ(info.nFileSize, kFileSize);
  EXPECT_EQ(QJReleaseTask(id), 9000);
  EXPECT_EQ(Result(), *source_);
  // Every server was asked for ranges of the file.
  EXPECT_GT(servers_->RangeRequests("origin"), 0);
  EXPECT_GT(servers_->RangeRequests("mirror"), 0);
  EXPECT_GT(servers_->RangeRequests("slow"), 0);
}

// A finished download tells the hubs where its file lives only when the
// origin is not a loopback or private address; the report never carries the
// origin's user information.
TEST_F(P2spDownloadTest, InsertReportOnlyForAnOriginOthersCanReach) {
  FakeHubCommandClient client;
  ScopedHubCommandClient scoped(&client);
  const std::string port = std::to_string(servers_->originPort());
  const std::string smallSum = Sha1sum(servers_->www() + "/small.bin");
  struct Case {
    std::string host;
    bool reported;
  };
  for (const Case& c : {Case{"127.0.0.1", false}, Case{"localhost", true}}) {
    const std::string name = "small-" + c.host + ".bin";
    const uint64_t id = Create("http://user:secret@" + c.host + ":" + port + "/small.bin", name);
    ASSERT_EQ(RunToEnd(id), 1) << c.host;
    std::string reportedUrl;
    size_t reports = 0;
    OnTask(id, [&](P2spTask&) {
      reports = client.Count(kProtocolReportInsertRes);
      if (const auto* p = client.LastParam<ReportInsertResParam>(kProtocolReportInsertRes))
        reportedUrl = p->url;
      client.Clear();
      return 9000;
    });
    EXPECT_EQ(QJReleaseTask(id), 9000);
    EXPECT_EQ(Result(name), smallSum) << c.host;
    EXPECT_EQ(reports, c.reported ? 1u : 0u) << c.host;
    if (c.reported) {
      EXPECT_EQ(reportedUrl, "http://localhost:" + port + "/small.bin");
    }
  }
}

// A finished download created again in continue mode (a host restoring its
// list) ends with the same file, even with no hub to check it against.
TEST_F(P2spDownloadTest, ContinuingAFinishedDownloadEndsWithTheSameFile) {
  const std::string url = servers_->Url(servers_->originPort(), "small.bin");
  const std::string sum = Sha1sum(servers_->www() + "/small.bin");
  for (uint32_t mode : {0u, static_cast<uint32_t>(QJ_CREATE_CONTINUE)}) {
    const uint64_t id = Create(url, "small.bin", mode);
    ASSERT_EQ(RunToEnd(id), 1) << mode;
    EXPECT_EQ(QJReleaseTask(id), 9000);
    EXPECT_EQ(Result("small.bin"), sum) << mode;
  }
}

TEST_F(P2spDownloadTest, HttpsOriginIsVerifiedAndDownloads) {
  const uint64_t id = Create(servers_->Url(servers_->httpsPort(), "big.bin", "https"));
  EXPECT_EQ(AddMirror(id, servers_->Url(servers_->mirrorPort(), "big.bin")), 9000);
  ASSERT_EQ(RunToEnd(id), 1);
  EXPECT_EQ(QJReleaseTask(id), 9000);
  EXPECT_EQ(Result(), *source_);
  EXPECT_GT(servers_->RangeRequests("https"), 0);
}

// A server whose certificate no known CA signed is refused; with the
// verify flag the task ends with the certificate error.
TEST_F(P2spDownloadTest, UnverifiableHttpsOriginEndsAVerifyingTask) {
  const uint64_t id =
      Create(servers_->Url(servers_->strangerPort(), "big.bin", "https"), "stranger.bin");
  ASSERT_EQ(OnTask(id,
                   [](P2spTask& t) {
                     t.SetOriginResNeedVerifyPeer(nullptr);
                     return 9000;
                   }),
            9000);
  ASSERT_EQ(RunToEnd(id), 3);
  TAG_QJ_TASK_INFO_EX info{};
  EXPECT_EQ(QJGetTaskInfo(id, &info), 9000);
  EXPECT_EQ(info.nErrorCode, 119238);
  EXPECT_EQ(QJReleaseTask(id), 9000);
  EXPECT_EQ(p2sptest::ReadFile(servers_->Log("stranger")), "");  // no request got through
}

TEST_F(P2spDownloadTest, FtpOriginDownloads) {
  const uint16_t ftp = servers_->StartFtp("ftp");
  ASSERT_NE(ftp, 0);
  const uint64_t id = Create(servers_->Url(ftp, "big.bin", "ftp"));
  EXPECT_EQ(AddMirror(id, servers_->Url(servers_->mirrorPort(), "big.bin")), 9000);
  ASSERT_EQ(RunToEnd(id), 1);
  EXPECT_EQ(QJReleaseTask(id), 9000);
  EXPECT_EQ(Result(), *source_);
  EXPECT_NE(p2sptest::ReadFile(servers_->Log("ftp")).find("RETR"), std::string::npos);
}

// The content ids of the file as the python3 oracle gives them (binary).
struct ContentIds {
  std::string cid, gcid, bcid;
};

std::string Unhex(const std::string& hex) {
  std::string out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2)
    out.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return out;
}

ContentIds OracleIds(const std::string& path) {
  ContentIds ids;
  const std::string cmd = "/usr/bin/python3 " + p2sptest::SourceDir() +
                          "/../data_checker/content_id_oracle.py '" + path + "'";
  FILE* p = popen(cmd.c_str(), "r");
  if (p == nullptr) return ids;
  std::string text;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof(buf), p)) > 0) text.append(buf, n);
  pclose(p);
  std::istringstream in(text);
  std::string cid, gcid, bcid;
  in >> cid >> gcid >> bcid;
  ids.cid = Unhex(cid);
  ids.gcid = Unhex(gcid);
  ids.bcid = Unhex(bcid);
  return ids;
}

// With the content ids known, mirrors are checked block by block: one that
// alters its answers is dropped for its error blocks (cause bit 2) and its
// blocks come from elsewhere; one of another size (bit 1) and one answering
// 404 (bit 4) are dropped too.
TEST_F(P2spDownloadTest, CheckedDownloadDropsBadMirrors) {
  const std::string file = servers_->www() + "/big.bin";
  const ContentIds ids = OracleIds(file);
  ASSERT_EQ(ids.cid.size(), 20u);
  ASSERT_EQ(ids.gcid.size(), 20u);
  const uint16_t corrupt = servers_->StartMirror("corrupt", file, "corrupt");
  const uint16_t shorter = servers_->StartMirror("short", file, "short");
  const uint16_t missing = servers_->StartMirror("missing", file, "missing");
  ASSERT_NE(corrupt, 0);
  ASSERT_NE(shorter, 0);
  ASSERT_NE(missing, 0);
  // The origin is rate-capped so that the mirrors take part.
  const uint16_t origin = servers_->StartMirror("capped", file, "plain", 8 << 20);
  const uint64_t id = Create(servers_->Url(origin, "big.bin"));
  ASSERT_EQ(OnTask(id,
                   [&](P2spTask& t) {
                     t.SetIndexDirect(ids.cid, ids.gcid, ids.bcid, true, kFileSize, 0);
                     return 9000;
                   }),
            9000);
  const std::string corruptUrl = servers_->Url(corrupt, "big.bin");
  const std::string shortUrl = servers_->Url(shorter, "big.bin");
  const std::string missingUrl = servers_->Url(missing, "big.bin");
  for (const std::string& url : {corruptUrl, shortUrl, missingUrl})
    EXPECT_EQ(AddMirror(id, url), 9000);
  ASSERT_EQ(RunToEnd(id), 1);
  const auto causes = RemovalCauses(id);
  EXPECT_EQ(QJReleaseTask(id), 9000);
  EXPECT_EQ(Result(), *source_);
  auto cause = [&](const std::string& url) {
    auto it = causes.find(url);
    return it != causes.end() ? it->second : 0u;
  };
  EXPECT_GT(servers_->RangeRequests("corrupt"), 0);
  EXPECT_NE(cause(corruptUrl) & (1u << 2), 0u) << "corrupting mirror";
  EXPECT_NE(cause(shortUrl) & (1u << 1), 0u) << "mirror of another size";
  EXPECT_NE(cause(missingUrl) & (1u << 4), 0u) << "mirror answering 404";
}

// A mirror that spoils some of its answers (one byte at the start of the
// body) among sound mirrors. A failed block that another source shared
// with it blames it once it is the one source in every failed block; one
// that it filled alone (mirror ranges end on block boundaries) blames it at
// once. Either way it is dropped for its error blocks (cause bit 2), the
// file still exact, the sound mirrors kept. It spoils every other answer:
// the engine asks each mirror for only a handful of long ranges of this
// file.
TEST_F(P2spDownloadTest, MirrorSpoilingSharedBlocksIsDropped) {
  const std::string file = servers_->www() + "/big.bin";
  const ContentIds ids = OracleIds(file);
  ASSERT_EQ(ids.cid.size(), 20u);
  const int every = 2;
  const uint16_t spoiler =
      servers_->StartMirror("spoiler", file, "corrupt" + std::to_string(every));
  // The sound mirrors capped, so that the spoiler, uncapped, keeps its share
  // of the ranges also when a busy machine makes it slow to start.
  const uint16_t soundA = servers_->StartMirror("soundA", file, "plain", 16 << 20);
  const uint16_t soundB = servers_->StartMirror("soundB", file, "plain", 16 << 20);
  ASSERT_NE(spoiler, 0);
  ASSERT_NE(soundA, 0);
  ASSERT_NE(soundB, 0);
  const uint16_t origin = servers_->StartMirror("capped5", file, "plain", 8 << 20);
  const uint64_t id = Create(servers_->Url(origin, "big.bin"));
  ASSERT_EQ(OnTask(id,
                   [&](P2spTask& t) {
                     t.SetIndexDirect(ids.cid, ids.gcid, ids.bcid, true, kFileSize, 0);
                     return 9000;
                   }),
            9000);
  const std::string spoilerUrl = servers_->Url(spoiler, "big.bin");
  for (const std::string& url :
       {spoilerUrl, servers_->Url(soundA, "big.bin"), servers_->Url(soundB, "big.bin")})
    EXPECT_EQ(AddMirror(id, url), 9000);
  ASSERT_EQ(RunToEnd(id), 1);
  const auto causes = RemovalCauses(id);
  EXPECT_EQ(QJReleaseTask(id), 9000);
  EXPECT_EQ(Result(), *source_);
  ASSERT_GE(servers_->RangeRequests("spoiler"), every) << "the spoiler spoiled nothing";
  auto it = causes.find(spoilerUrl);
  EXPECT_TRUE(it != causes.end() && (it->second & (1u << 2)) != 0)
      << "spoiling mirror still in use";
  for (const std::string& url :
       {servers_->Url(soundA, "big.bin"), servers_->Url(soundB, "big.bin")}) {
    auto sound = causes.find(url);
    EXPECT_TRUE(sound == causes.end() || (sound->second & (1u << 2)) == 0) << url << " blamed";
  }
}

// A mirror that spoils one answer in twenty (the first, then every
// twentieth) beside the origin alone. The spoiled answer may begin inside a
// block whose other bytes came from the origin, so that no failed block
// lies wholly in the mirror's data; but the mirror is the only source other
// than the origin in it, and it is dropped for it (cause bit 2) at its first
// failed block. No other mirror takes part: one racing the spoiler for the
// rest of a range it is slow to send (as another mirror may on a busy
// machine) shares the failed block with it, and one failed block shared by
// two mirrors blames neither (that narrowing is
// MirrorSpoilingSharedBlocksIsDropped's).
TEST_F(P2spDownloadTest, MirrorSpoilingOneAnswerInTwentyIsDroppedAtItsFirstErrorBlock) {
  const std::string file = servers_->www() + "/big.bin";
  const ContentIds ids = OracleIds(file);
  ASSERT_EQ(ids.cid.size(), 20u);
  const uint16_t spoiler = servers_->StartMirror("rare", file, "corrupt1in20");
  ASSERT_NE(spoiler, 0);
  const uint16_t origin = servers_->StartMirror("capped20", file, "plain", 8 << 20);
  const uint64_t id = Create(servers_->Url(origin, "big.bin"));
  ASSERT_EQ(OnTask(id,
                   [&](P2spTask& t) {
                     t.SetIndexDirect(ids.cid, ids.gcid, ids.bcid, true, kFileSize, 0);
                     return 9000;
                   }),
            9000);
  const std::string spoilerUrl = servers_->Url(spoiler, "big.bin");
  EXPECT_EQ(AddMirror(id, spoilerUrl), 9000);
  ASSERT_EQ(RunToEnd(id), 1);
  const auto causes = RemovalCauses(id);
  EXPECT_EQ(QJReleaseTask(id), 9000);
  EXPECT_EQ(Result(), *source_);
  ASSERT_GE(servers_->RangeRequests("rare"), 1) << "the mirror took no part";
  auto it = causes.find(spoilerUrl);
  EXPECT_TRUE(it != causes.end() && (it->second & (1u << 2)) != 0)
      << "spoiling mirror still in use after " << servers_->RangeRequests("rare")
      << " answers; its requests:\n"
      << p2sptest::ReadFile(servers_->Log("rare")) << "the origin's:\n"
      << p2sptest::ReadFile(servers_->Log("capped20"));
}

// The ranged requests of a server log from line `from` on ("a-b"): the
// bytes they cover together and their lowest start. Pipes racing for one
// range ask for it more than once, so overlaps count once. A request
// without range is the origin's first request, which the engine ends once
// it knows the size.
struct Requested {
  uint64_t bytes = 0;
  uint64_t lowest = ~0ull;
};
Requested RangedRequests(const std::string& log, size_t from) {
  std::istringstream in(p2sptest::ReadFile(log));
  std::vector<std::pair<uint64_t, uint64_t>> spans;
  size_t n = 0;
  for (std::string line; std::getline(in, line); ++n) {
    const size_t at = line.find("bytes=");
    if (n < from || at == std::string::npos) continue;
    unsigned long long a = 0, b = 0;
    if (std::sscanf(line.c_str() + at, "bytes=%llu-%llu", &a, &b) != 2 || b < a) continue;
    spans.emplace_back(a, b + 1);
  }
  std::sort(spans.begin(), spans.end());
  Requested r;
  uint64_t end = 0;
  for (const auto& [a, b] : spans) {
    r.lowest = std::min<uint64_t>(r.lowest, a);
    const uint64_t start = std::max(a, end);
    if (b > start) r.bytes += b - start;
    end = std::max(end, b);
  }
  return r;
}

size_t LineCount(const std::string& path) {
  std::istringstream in(p2sptest::ReadFile(path));
  size_t n = 0;
  for (std::string line; std::getline(in, line);) ++n;
  return n;
}

// The bytes from the file's start that a task config under `folder` records
// as written: what a continued task may skip.
uint64_t RecordedFromStart(const std::string& folder) {
  uint64_t best = 0;
  std::error_code ec;
  for (const auto& e : std::filesystem::recursive_directory_iterator(
           folder, std::filesystem::directory_options::skip_permission_denied, ec)) {
    if (e.path().extension() != ".js") continue;
    Json::Value root;
    RangeQueue written;
    if (JsonHelper::Load(e.path().string(), root, true) != 0 ||
        !JsonHelper::GetRangeQueue(root, "rqWrited", written) || written.Ranges().empty()) {
      continue;
    }
    const range& first = written.Ranges().front();
    if (first.pos == 0) best = std::max<uint64_t>(best, first.len);
  }
  return best;
}

// A download killed with SIGKILL and continued finishes identical, and the
// continued task asks only for what was not written.
TEST_F(P2spDownloadTest, KilledDownloadContinues) {
  const std::string file = servers_->www() + "/big.bin";
  // The origin trickles until the first run is killed, so that the kill
  // falls well into the download; the continued run takes the rest at full
  // speed (what it asks for is checked, not how fast it comes).
  const std::string unthrottled = servers_->Log("resume-unthrottled");
  const uint16_t origin =
      servers_->StartMirror("resume", file, "plain", 512 << 10, "", unthrottled);
  ASSERT_NE(origin, 0);
  const std::string url = servers_->Url(origin, "big.bin");
  // The first run is this test binary in its child role.
  pid_t child = 0;
  const std::string filter = "--gtest_filter=P2spKilledChild.Download";
  const std::string env1 = "P2SP_CHILD_URL=" + url, env2 = "P2SP_CHILD_OUT=" + out_ + "/";
  std::vector<char*> argv = {const_cast<char*>("/proc/self/exe"), const_cast<char*>(filter.c_str()),
                             nullptr};
  std::vector<std::string> envs;
  for (char** e = environ; *e != nullptr; ++e) envs.emplace_back(*e);
  envs.push_back(env1);
  envs.push_back(env2);
  std::vector<char*> envp;
  for (auto& e : envs) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  argv[0] = self.data();
  ASSERT_EQ(posix_spawn(&child, self.c_str(), nullptr, nullptr, argv.data(), envp.data()), 0);
  // Kill it once its config records the first 2 MiB as written (bounded
  // wait), well into the download.
  const std::string log = servers_->Log("resume");
  for (int i = 0; i < 30000 && RecordedFromStart(out_) < (2u << 20); ++i) usleep(10000);
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  ASSERT_GE(RecordedFromStart(out_), 2u << 20) << "the first run recorded no progress";
  const size_t before = LineCount(log);
  std::ofstream(unthrottled).put('x');

  const uint64_t id = Create(url, "big.bin", QJ_CREATE_CONTINUE);
  ASSERT_EQ(RunToEnd(id), 1);
  EXPECT_EQ(QJReleaseTask(id), 9000);
  EXPECT_EQ(Result(), *source_);
  // What the first run recorded on disk (it began at the file's start) is
  // not asked for again: the continued task starts past it and asks for
  // nothing below its start.
  const Requested after = RangedRequests(log, before);
  EXPECT_GE(after.lowest, 1ull << 20);
  EXPECT_LE(after.bytes, kFileSize - after.lowest);
}

}  // namespace

// The first run of KilledDownloadContinues, in a child process that the
// test kills; skipped when run on its own.
TEST(P2spKilledChild, Download) {
  const char* url = getenv("P2SP_CHILD_URL");
  const char* out = getenv("P2SP_CHILD_OUT");
  if (url == nullptr || out == nullptr)
    GTEST_SKIP() << "runs only as the child of KilledDownloadContinues";
  DownloadMainThread::SetSeams(DownloadMainThread::Seams{});
  InitTexts texts(std::string(out) + "child");
  TAG_QJ_DOWNLOAD_LIB_INIT_PARAM p = texts.Param();
  ASSERT_EQ(QJInit(&p), 9000);
  // The smallest task buffer, so that what the kill finds is mostly on disk.
  ASSERT_EQ(QJSetDownloadBufferSize(1, 1, 1), 9000);
  // The task records what is on disk every "update_interval" ms (10 s by
  // default); a short interval makes the kill below fall after a record.
  DownloadLib::Instance().Run([] {
    SingletonEx<Setting>::GetInstance()->ChangeDocument([](Json::Value& doc) {
      doc["task_config"]["update_interval"] = Json::Int64{500};
      return 0;
    });
    return 9000;
  });
  p2sptest::TaskParam param{url, out, "big.bin", "", 0};
  TAG_TASK_PARAM tp = param.Param();
  uint64_t id = 0;
  ASSERT_EQ(QJCreateP2spTask(&tp, &id), 9000);
  ASSERT_EQ(QJStartTask(id), 9000);
  for (;;) pause();  // until killed
}
