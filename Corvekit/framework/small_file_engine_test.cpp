// The framework library's small-file task and its C calls over the real
// engine, against nginx on 127.0.0.1.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "Corvekit/framework/framework_qj_api.h"
#include "task_manager/qj_e2e_test_util.h"

namespace {

// A small-file request whose texts live as long as it does.
class SfRequest {
 public:
  void Add(const std::string& url, const std::string& folder, const std::string& name) {
    urls_.push_back(url);
    folders_.push_back(folder);
    names_.push_back(name);
  }
  TAG_TASK_PARAM_SF Param(uint32_t mode, uint32_t concurrency, const std::string& taskPath) {
    files_.clear();
    for (size_t i = 0; i < urls_.size(); ++i) {
      files_.push_back(
          TAG_SF_SUB_FILE_PARAM{urls_[i].data(), static_cast<uint32_t>(urls_[i].size()),
                                folders_[i].data(), static_cast<uint32_t>(folders_[i].size()),
                                names_[i].data(), static_cast<uint32_t>(names_[i].size())});
    }
    taskPath_ = taskPath;
    TAG_TASK_PARAM_SF p{};
    p.nCreateMode = mode;
    p.nMaxConcurrent = concurrency;
    p.pSubFiles = files_.data();
    p.nSubFileCount = static_cast<uint32_t>(files_.size());
    p.szRefUrl = ref_.data();
    p.nRefUrlLen = static_cast<uint32_t>(ref_.size());
    p.szFilePath = taskPath_.data();
    p.nFilePathLen = static_cast<uint32_t>(taskPath_.size());
    return p;
  }
  size_t size() const { return urls_.size(); }

 private:
  std::vector<std::string> urls_, folders_, names_;
  std::vector<TAG_SF_SUB_FILE_PARAM> files_;
  std::string taskPath_;
  std::string ref_ = "http://user:secret@ref.example/page?token=abc";
};

// Waits (bounded, many seconds) until the task succeeded or failed.
TAG_QJ_TASK_INFO_EX WaitEnd(uint64_t id) {
  TAG_QJ_TASK_INFO_EX info{};
  for (int i = 0; i < 1200; ++i) {
    info = qje2e::TaskInfo(id);
    if (info.nTaskStatus == QJ_TASK_SUCCESS || info.nTaskStatus == QJ_TASK_FAILED) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return info;
}

size_t Lines(const std::vector<qje2e::LogLine>& lines, int status) {
  size_t n = 0;
  for (const auto& l : lines) n += l.status == status ? 1 : 0;
  return n;
}

TEST(SmallFileApiTest, CallsBeforeInitialisationAndArgumentChecks) {
  SfRequest req;
  req.Add("http://127.0.0.1:1/a", "/tmp/x", "a");
  TAG_TASK_PARAM_SF p = req.Param(0, 0, "/tmp/x");
  uint64_t id = 5;
  EXPECT_EQ(QJCreateSFTask(&p, &id), 9102);
  EXPECT_EQ(QJCreateSFTask(&p, nullptr), 9112);
  EXPECT_EQ(QJSetMac("ab", 2), 9102);
  EXPECT_EQ(QJSetMac("", 0), 9112);
  EXPECT_EQ(QJSetImei(nullptr, 4), 9112);
  EXPECT_EQ(QJSetHttpProxy(1, 0, "127.0.0.1", 9), 9112);
  TAG_SF_TASK_STATUS st[1];
  EXPECT_EQ(QJGetSubFileStatus(1, st, 1), 9102);
  TAG_QJ_PREMIUM_RES_INFO premium{};
  EXPECT_EQ(QJGetPremiumResInfo(1, 0, &premium), 9102);
  char buf[16];
  EXPECT_EQ(QJGetLocalUrlById(1, 0, buf, sizeof buf), 9102);
}

// A MAC handed without terminator, its last byte the last of a readable
// page: the log line reads only its own bytes.
TEST(SmallFileApiTest, MacWithoutTerminatorAtAPageEdgeIsReadWithinItsLength) {
  const long page = sysconf(_SC_PAGESIZE);
  char* base = static_cast<char*>(mmap(nullptr, static_cast<size_t>(page) * 2,
                                       PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
  ASSERT_NE(base, MAP_FAILED);
  ASSERT_EQ(mprotect(base + page, static_cast<size_t>(page), PROT_NONE), 0);
  char* mac = base + page - 6;
  std::memcpy(mac, "A1B2C3", 6);
  qje2e::Folder folder;
  {
    qje2e::Engine engine(folder.path());
    ASSERT_TRUE(engine.started());
    EXPECT_EQ(QJSetMac(mac, 6), 9000);
    EXPECT_EQ(QJSetImei(mac, 6), 9000);
    // A NUL inside the length: the copy stops there, the length stays 3.
    EXPECT_EQ(QJSetMac("a\0c", 3), 9000);
  }
  munmap(base, static_cast<size_t>(page) * 2);
}

TEST(SmallFileApiTest, ListsWithOtherSchemesOrUnsafeNamesMakeNoTask) {
  qje2e::Folder folder;
  qje2e::Engine engine(folder.path());
  ASSERT_TRUE(engine.started());
  const std::string out = folder.out() + "/";
  struct Case {
    const char* name;
    std::string third;
    std::string file;
    int32_t result;
  };
  const std::vector<Case> cases = {
      {"ftp", "ftp://127.0.0.1/c", "c", 9113},
      {"separator", "http://127.0.0.1/c", "sub/c", 9112},
      {"parent", "http://127.0.0.1/c", "..", 9112},
      {"dot", "http://127.0.0.1/c", ".", 9112},
      {"empty", "http://127.0.0.1/c", "", 9112},
      {"nul", "http://127.0.0.1/c", std::string("c\0/../../x", 10), 9112},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SfRequest req;
    req.Add("http://127.0.0.1/a", out, "a");
    req.Add("https://127.0.0.1/b", out, "b");
    req.Add(c.third, out, c.file);
    TAG_TASK_PARAM_SF p = req.Param(0, 0, out);
    uint64_t id = 77;
    EXPECT_EQ(QJCreateSFTask(&p, &id), c.result);
    EXPECT_EQ(id, 0u);
  }
  TAG_SF_TASK_STATUS st[2];
  EXPECT_EQ(QJGetSubFileStatus(424242, st, 2), 9104);
  TAG_QJ_PREMIUM_RES_INFO premium{};
  EXPECT_EQ(QJGetPremiumResInfo(424242, 0, &premium), 9104);
  EXPECT_EQ(QJSetHttpProxy(424242, 8080, "127.0.0.1", 9), 9104);
}

// A file that is missing on the server is tried four times (the first try
// and three retries), then marked failed; the task ends with 170017.
TEST(SmallFileEngineTest, MissingFileIsRetriedThenFailed) {
  qje2e::Folder folder;
  p2sptest::WriteFile(folder.www() + "/a", std::string(1000, 'a'));
  p2sptest::WriteFile(folder.www() + "/c", std::string(3000, 'c'));
  qje2e::Nginx nginx(folder, {""});
  ASSERT_TRUE(nginx.ok());
  qje2e::Engine engine(folder.path());
  ASSERT_TRUE(engine.started());
  const std::string out = folder.out() + "/";
  SfRequest req;
  req.Add(nginx.Url(0, "a"), out, "a");
  req.Add(nginx.Url(0, "missing"), out, "b");
  req.Add(nginx.Url(0, "c"), out, "c");
  TAG_TASK_PARAM_SF p = req.Param(0, 2, out);
  uint64_t id = 0;
  ASSERT_EQ(QJCreateSFTask(&p, &id), 9000);
  ASSERT_NE(id, 0u);
  TAG_SF_TASK_STATUS st[4] = {9, 9, 9, 9};
  EXPECT_EQ(QJGetSubFileStatus(id, st, 3), 9000);
  EXPECT_EQ(st[0], 0);
  ASSERT_EQ(QJStartTask(id), 9000);
  const TAG_QJ_TASK_INFO_EX info = WaitEnd(id);
  EXPECT_EQ(info.nTaskStatus, static_cast<uint32_t>(QJ_TASK_FAILED));
  EXPECT_EQ(info.nErrorCode, 170017);
  EXPECT_EQ(QJGetSubFileStatus(id, st, 3), 9000);
  EXPECT_EQ(st[0], 2);
  EXPECT_EQ(st[1], 3);
  EXPECT_EQ(st[2], 2);
  EXPECT_EQ(p2sptest::ReadFile(out + "c"), std::string(3000, 'c'));
  ASSERT_TRUE(nginx.WaitIdle());
  EXPECT_EQ(Lines(nginx.Lines(0), 404), 4u);
  // The proxy is for HLS and fuzzy tasks only.
  EXPECT_EQ(QJSetHttpProxy(id, 8080, "127.0.0.1", 9), 9112);
  EXPECT_EQ(QJReleaseTask(id), 9000);
}

// 200 files of 1 to 64 KiB. A first engine, in a child process, is killed
// mid-way; the task created again in continue mode fetches exactly the
// files its progress file did not record, and every file ends whole.
TEST(SmallFileEngineTest, KilledMidwayThenContinuedFetchesOnlyUnfinishedFiles) {
  qje2e::Folder folder;
  std::mt19937 rng(85);
  std::vector<std::string> bodies;
  for (int i = 0; i < 200; ++i) {
    std::string body(std::uniform_int_distribution<size_t>(1024, 65536)(rng), '\0');
    for (char& c : body) c = static_cast<char>(rng());
    p2sptest::WriteFile(folder.www() + "/f" + std::to_string(i), body);
    bodies.push_back(std::move(body));
  }
  qje2e::Nginx nginx(folder, {""});
  ASSERT_TRUE(nginx.ok());
  const std::string out = folder.out() + "/";
  SfRequest req;
  for (int i = 0; i < 200; ++i)
    req.Add(nginx.Url(0, "f" + std::to_string(i)), out, "f" + std::to_string(i));

  int midway[2];
  ASSERT_EQ(pipe(midway), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(midway[0]);
    qje2e::Engine engine(folder.path() + "/child");
    TAG_TASK_PARAM_SF p = req.Param(0, 3, out);
    uint64_t id = 0;
    if (!engine.started() || QJSetSpeedLimit(3000000, -1) != 9000 ||
        QJCreateSFTask(&p, &id) != 9000 || QJStartTask(id) != 9000) {
      _exit(3);
    }
    // A good part done, the task is all but stopped, so that the kill comes
    // mid-way however long the parent takes to see it.
    while (qje2e::TaskInfo(id).nDownloadedFileCount < 40)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    QJSetSpeedLimit(1024, -1);
    const char ready = 1;
    if (write(midway[1], &ready, 1) != 1) _exit(4);
    for (;;) pause();
  }
  close(midway[1]);
  pollfd told{midway[0], POLLIN, 0};
  EXPECT_EQ(poll(&told, 1, 240000), 1) << "the child never got 40 files done";
  close(midway[0]);
  // Kill once a good part is recorded as complete.
  const std::string cfg = out + ".sf.cfg";
  const std::string countCmd =
      "python3 -c \"import base64,json,sys\ntry:\n "
      "d=json.loads(base64.b64decode(open(sys.argv[1],'rb').read()))\n"
      " print(sum(1 for k in d if k.startswith('sub_file_info')))\nexcept Exception:\n "
      "print(0)\" " +
      cfg;
  int recorded = 0;
  for (int i = 0; i < 600 && recorded < 40; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    recorded = std::atoi(qje2e::CommandLine(countCmd).c_str());
  }
  kill(child, SIGKILL);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status));
  recorded = std::atoi(qje2e::CommandLine(countCmd).c_str());
  ASSERT_GE(recorded, 40);
  ASSERT_LT(recorded, 200);
  ASSERT_TRUE(nginx.WaitIdle());
  const size_t before = nginx.Lines(0).size();

  qje2e::Engine engine(folder.path());
  ASSERT_TRUE(engine.started());
  TAG_TASK_PARAM_SF p = req.Param(QJ_CREATE_CONTINUE, 3, out);
  uint64_t id = 0;
  ASSERT_EQ(QJCreateSFTask(&p, &id), 9000);
  ASSERT_EQ(QJStartTask(id), 9000);
  const TAG_QJ_TASK_INFO_EX info = WaitEnd(id);
  EXPECT_EQ(info.nTaskStatus, static_cast<uint32_t>(QJ_TASK_SUCCESS));
  EXPECT_EQ(info.nErrorCode, 0);
  EXPECT_EQ(info.nDownloadedFileCount, 200u);
  std::vector<TAG_SF_TASK_STATUS> st(201, 9);
  EXPECT_EQ(QJGetSubFileStatus(id, st.data(), 201), 9112);
  EXPECT_EQ(QJGetSubFileStatus(id, st.data(), 200), 9000);
  EXPECT_EQ(std::set<int32_t>(st.begin(), st.begin() + 200), std::set<int32_t>{2});
  for (int i = 0; i < 200; ++i) {
    ASSERT_EQ(p2sptest::ReadFile(out + "f" + std::to_string(i)), bodies[static_cast<size_t>(i)])
        << i;
  }
  ASSERT_TRUE(nginx.WaitIdle());
  EXPECT_EQ(nginx.Lines(0).size() - before, static_cast<size_t>(200 - recorded));

  // Nothing runs: the premium sum holds zeros and the emergency mark.
  TAG_QJ_PREMIUM_RES_INFO premium{};
  EXPECT_EQ(QJGetPremiumResInfo(id, 0, &premium), 9000);
  EXPECT_EQ(premium.nEmergency, 1u);
  EXPECT_EQ(premium.ullDcdnRecvBytes, 0u);
  EXPECT_EQ(QJReleaseTask(id), 9000);
}

}  // namespace

#include "Corvekit/framework/framework_commands.h"
#include "Corvekit/framework/framework_upload_service.h"
#include "Corvekit/framework/small_file_api.h"
#include "task_manager/download_lib.h"
#include "task_manager/download_main_thread.h"
#include "task_manager/task_manager.h"
#include "utility/global_info.h"
#include "utility/singleton_ex.h"

namespace {

TEST(FrameworkCommandTest, IdentityCopyStopsAtANulAndKeepsTheLength) {
  struct Probe : qjdownloadlib::SetMacCommand {
    void Drop() { Release(); }
  };
  auto* c = new Probe();
  ASSERT_EQ(c->Init("a\0c", 3), 0);
  EXPECT_EQ(c->Length(), 3u);
  EXPECT_EQ(std::string(c->Text(), 4), std::string("a\0\0\0", 4));
  c->Drop();
}

// The pipe limits land on the engine main thread: the seeding pipe number
// in the framework's upload module, the download limit in the engine's
// information record (a negative one stored as -1).
TEST(FrameworkCommandTest, PipeLimitsReachTheUploadModuleAndTheEngineRecord) {
  EXPECT_EQ(corvekit::FacadeSetPipeLimit(3, 7), 9102);
  qje2e::Folder folder;
  qje2e::Engine engine(folder.path());
  ASSERT_TRUE(engine.started());
  struct Row {
    int upload, download, uploadSeen, downloadSeen;
  };
  for (const Row& r : std::vector<Row>{{3, 7, 3, 7}, {-5, -9, -1, -1}, {0, 0, 0, 0}}) {
    SCOPED_TRACE(r.upload);
    ASSERT_EQ(corvekit::FacadeSetPipeLimit(r.upload, r.download), 9000);
    int uploadSeen = -100, downloadSeen = -100;
    ASSERT_EQ(DownloadLib::Instance().RunOnTaskManager([&](TaskManager&) {
      auto* service = dynamic_cast<corvekit::FrameworkUploadService*>(
          SingletonEx<DownloadMainThread>::GetInstance()->GetUploadService());
      if (service != nullptr) uploadSeen = service->Module().GetMaxUploadPipeNum();
      downloadSeen = SingletonEx<GlobalInfo>::GetInstance()->max_download_pipe;
      return 9000;
    }),
              9000);
    EXPECT_EQ(uploadSeen, r.uploadSeen);
    EXPECT_EQ(downloadSeen, r.downloadSeen);
  }
}

TEST(FrameworkCommandTest, LocalUrlIntoShortBuffersGivesTheNeededSize) {
  const std::string url(40, 'u');
  struct Case {
    int32_t size;
    std::string text;
    int32_t result;
  };
  for (const Case& c : std::vector<Case>{
           {8, "", 9301}, {9, "", 9301}, {16, "41", 9301}, {40, "41", 9301}, {41, url, 9000}}) {
    SCOPED_TRACE(c.size);
    std::vector<char> buf(static_cast<size_t>(c.size), 'x');
    EXPECT_EQ(corvekit::CopyLocalUrl(url, buf.data(), c.size), c.result);
    EXPECT_EQ(std::string(buf.data()), c.text);
  }
}

}  // namespace

#include "hls_task/hls_task_playlists_test_util.h"

namespace {

// An HLS download in the framework library, from an ffmpeg-made stream on
// nginx: stopped part-way its resume file holds the task URL and the five
// totals (no duration); continued, the local copy plays in ffprobe.
TEST(FrameworkHlsEngineTest, ResumeFileHoldsTheFiveTotalsAndTheCopyPlays) {
  qje2e::Folder folder;
  const std::string www = folder.www();
  ASSERT_EQ(RunShell("cd " + www +
                     " && ffmpeg -v error -f lavfi -i testsrc=size=96x64:rate=10 -t 6 "
                     "-c:v libx264 -g 10 -f hls -hls_time 1 -hls_list_size 0 -hls_playlist_type "
                     "vod index.m3u8"),
            "");
  qje2e::Nginx nginx(folder, {""});
  ASSERT_TRUE(nginx.ok());
  qje2e::Engine engine(folder.path());
  ASSERT_TRUE(engine.started());
  // Slowed down, so that the stop comes part-way.
  ASSERT_EQ(QJSetSpeedLimit(8000, -1), 9000);
  const HlsTaskParamTexts texts{nginx.Url(0, "index.m3u8"), folder.out(), "hls", 0, 0};
  TAG_TASK_PARAM_HLS p = texts.Param();
  uint64_t id = 0;
  ASSERT_EQ(QJCreateHLSTask(&p, &id), 9000);
  ASSERT_EQ(QJStartTask(id), 9000);
  const std::string local = folder.out() + "/hls/";
  for (int i = 0; i < 600 && !std::filesystem::exists(local + "index.m3u8"); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  ASSERT_EQ(QJStopTask(id), 9000);
  ASSERT_TRUE(std::filesystem::exists(local + "hls.cfg"));
  EXPECT_EQ(qje2e::CommandLine("python3 -c \"import base64,json,sys;"
                               "print(','.join(sorted(json.loads(base64.b64decode(open(sys.argv[1],"
                               "'rb').read())))))\" " +
                               local + "hls.cfg"),
            "downloaded_data_size,downloaded_file_count,downloaded_file_size,selected_bandwidth,"
            "selected_file_count,task_url");
  EXPECT_EQ(QJReleaseTask(id), 9000);

  ASSERT_EQ(QJSetSpeedLimit(-1, -1), 9000);
  const HlsTaskParamTexts again{nginx.Url(0, "index.m3u8"), folder.out(), "hls", 0, 1};
  p = again.Param();
  ASSERT_EQ(QJCreateHLSTask(&p, &id), 9000);
  ASSERT_EQ(QJStartTask(id), 9000);
  const TAG_QJ_TASK_INFO_EX info = WaitEnd(id);
  ASSERT_EQ(info.nTaskStatus, static_cast<uint32_t>(QJ_TASK_SUCCESS)) << info.nErrorCode;
  const std::string seconds = RunShell(
      "ffprobe -v error -allowed_extensions ALL -show_entries format=duration "
      "-of csv=p=0 " +
      local + "index.m3u8");
  EXPECT_NEAR(std::atof(seconds.c_str()), 6.0, 0.5) << seconds;
  EXPECT_EQ(QJReleaseTask(id), 9000);
}

}  // namespace
