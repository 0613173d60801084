// Whole P2SP downloads through the engine's C API (QJInit, QJCreateP2spTask,
// QJAddServerResource, QJStartTask and the status callback) on the real
// engine threads, from nginx, python3 mirrors and pyftpdlib on loopback;
// sha1sum is the oracle of the result.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "net_reactor/net_reactor.h"
#include "task_manager/download_lib.h"
#include "task_manager/p2sp_task.h"
#include "task_manager/p2sp_task_test_util.h"
#include "task_manager/qj_engine_test_util.h"
#include "task_manager/task_manager.h"

namespace {

using p2sptest::AddMirror;
using p2sptest::Sha1sum;
using p2sptest::StatusRecorder;

constexpr uint64_t kFileSize = 64ull << 20;
constexpr int kWaitSeconds = 40;

class P2spDownloadTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    char tmpl[] = "/tmp/p2sp_dl_XXXXXX";
    dir_ = new std::string(mkdtemp(tmpl));
    servers_ = new p2sptest::Servers(*dir_);
    p2sptest::WritePattern(servers_->www() + "/big.bin", kFileSize);
    source_ = new std::string(Sha1sum(servers_->www() + "/big.bin"));
    ASSERT_TRUE(servers_->caOk());
    ASSERT_TRUE(servers_->StartNginx()) << p2sptest::ReadFile(*dir_ + "/error.log");
  }
  static void TearDownTestSuite() {
    delete servers_;
    if (getenv("P2SP_KEEP") == nullptr) std::filesystem::remove_all(*dir_);
    delete dir_;
    delete source_;
  }

  void SetUp() override {
    DownloadMainThread::SetSeams(DownloadMainThread::Seams{});
    out_ = *dir_ + "/out-" + ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::filesystem::create_directories(out_);
    ASSERT_EQ(Start(), 9000);
    QJSetTaskStatusCallback(&StatusRecorder::Callback);
    // The engine verifies HTTPS servers against the test's CA.
    const std::string ca = servers_->ca();
    ASSERT_EQ(DownloadLib::Instance().Run([ca] {
      return set_net_ssl_ca_file_path(ca.c_str(), nullptr) == 1 ? 9000 : 1;
    }), 9000);
  }
  void TearDown() override {
    while (QJUnInit() == 9000) {
    }
    StatusRecorder::Get().Clear();
  }
  int32_t Start() {
    TAG_QJ_DOWNLOAD_LIB_INIT_PARAM p = texts_.Param();
    return QJInit(&p);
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
  InitTexts texts_{*dir_};
  std::string out_;
};

std::string* P2spDownloadTest::dir_ = nullptr;
std::string* P2spDownloadTest::source_ = nullptr;
p2sptest::Servers* P2spDownloadTest::servers_ = nullptr;

TEST_F(P2spDownloadTest, OriginAndTwoMirrorsGiveTheSameBytes) {
  const uint16_t slow = servers_->StartMirror("slow", servers_->www() + "/big.bin", "plain", 4 << 20);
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

TEST_F(P2spDownloadTest, HttpsOriginIsVerifiedAndDownloads) {
  const uint64_t id = Create(servers_->Url(servers_->httpsPort(), "big.bin", "https"));
  EXPECT_EQ(AddMirror(id, servers_->Url(servers_->mirrorPort(), "big.bin")), 9000);
  ASSERT_EQ(RunToEnd(id), 1);
  EXPECT_EQ(QJReleaseTask(id), 9000);
  EXPECT_EQ(Result(), *source_);
  EXPECT_GT(servers_->RangeRequests("https"), 0);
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

}  // namespace
