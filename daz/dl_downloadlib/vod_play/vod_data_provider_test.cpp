// The play server over a file that is still downloading: a data manager fed
// by a fake origin on the engine thread, the task a recording stand-in.
#include "vod_play/vod_data_provider.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <thread>

#include "vod_play/vod_client_session.h"
#include "vod_play/vod_play_test_util.h"
#include "specail_logic/special_logic_manager.h"

namespace {

using dm_test::Content;
using dm_test::KiB;
using vod_test::Get;
using vod_test::PathOf;
using vod_test::Reply;

constexpr uint64_t B = 256 * KiB;

// An origin that hands over the bytes of `source` (a real file's content).
struct SourceResource : dm_test::DeliveringResource {
  SourceResource(IDataManagerWriteData* task) : DeliveringResource("src", RCF_ORIGIN, task) {}
  std::string source;
  void Give(DataFileOwner* file, uint64_t pos, uint64_t len) {
    char* buf = nullptr;
    ASSERT_EQ(file->AllocMemory(&buf, static_cast<unsigned>(len), 1, __FILE__, __LINE__), 0);
    std::memcpy(buf, source.data() + pos, len);
    m_dataWriter->OutputDataAndReleaseBuffer(this, &buf, pos, static_cast<uint32_t>(len));
    if (buf != nullptr) file->FreeMemory(buf);
  }
};

class VodDownloadingTest : public vod_test::ServerTest {
 protected:
  void Start(uint64_t size, const std::string& name = "film.mp4") {
    Make(size, name);
    task_play_.path = path_;
    task_play_.manager = manager_.get();
    tasks_.tasks = {&task_play_};
  }
  void Deliver(uint64_t pos, uint64_t len) {
    On([&] { origin_.Deliver(File(), pos, len); });
    WaitUntil([&] { return !File()->IsIOBusy(); });
  }
  // What the task's data manager hands the dispatcher: the player's range.
  range Prior(int* session = nullptr) {
    range out(0, 0);
    On([&] {
      RangeQueue q;
      int sid = -1;
      manager_->GetPriorRangeQueue(q, sid);
      if (q.RangeQueueSize() != 0) out = q.Ranges(0);
      if (session != nullptr) *session = sid;
    });
    return out;
  }

  dm_test::DeliveringResource origin_{"o", RCF_ORIGIN, &task_};
  vod_test::PlayTask task_play_{1001};
};

TEST_F(VodDownloadingTest, MissingDataWaitsTellsTheTaskAndNewDataWakesIt) {
  Start(8 * B);
  Deliver(0, B);
  const std::string p = PathOf(Url(path_));
  Reply reply;
  std::thread player([&] { reply = Get(port_, p, "bytes=0-" + std::to_string(4 * B - 1)); });
  // The first piece went out; the session waits at B and the task hears of
  // it through the provider's PriorRange.
  ASSERT_TRUE(WaitUntil([&] {
    RangeQueue q;
    int sid = -1;
    manager_->GetPriorRangeQueue(q, sid);
    return q.RangeQueueSize() == 1 && q.Ranges(0).pos == B;
  }));
  int session = -1;
  EXPECT_EQ(Prior(&session), range(B, 3 * B));
  EXPECT_GE(session, 1);
  On([&] { EXPECT_GT(task_play_.priorChanges, 0); });
  // The rest arrives out of order, the piece at the read position last.
  for (uint64_t at : {3 * B, 2 * B, B}) Deliver(at, B);
  player.join();
  EXPECT_EQ(reply.status, 206);
  EXPECT_EQ(reply.Header("content-range"),
            "bytes 0-" + std::to_string(4 * B - 1) + "/" + std::to_string(8 * B));
  EXPECT_TRUE(reply.body == Content(0, 4 * B));
  // The player has gone: the task is asked for nothing.
  ASSERT_TRUE(WaitUntil([&] { return server_->SessionCount() == 0; }));
  EXPECT_EQ(Prior(), range(0, 0));
}

TEST_F(VodDownloadingTest, StopUnderAResponseClosesItAndTheFileStillServes) {
  Start(8 * B);
  Deliver(0, B);
  // On disk before the stop, so that the stopped task's config claims it.
  ASSERT_TRUE(WaitUntil([&] { return File()->m_rqWritten.IsInnerRange(range(0, B)); }, 300));
  const std::string p = PathOf(Url(path_));
  Reply reply;
  std::thread player([&] { reply = Get(port_, p); });
  ASSERT_TRUE(WaitUntil([&] {
    RangeQueue q;
    int sid = -1;
    manager_->GetPriorRangeQueue(q, sid);
    return q.RangeQueueSize() == 1 && q.Ranges(0).pos == B;
  }));
  On([&] {
    task_play_.status = 4;
    manager_->Stop();
  });
  player.join();
  EXPECT_NE(reply.error, "");  // the body ended early: the connection closed
  On([&] { EXPECT_EQ(task_play_.consumer, nullptr); });
  // What was written serves from the file itself; what was not closes the
  // connection (no task will bring it).
  Reply head = Get(port_, p, "bytes=100-199");
  EXPECT_EQ(head.status, 206);
  EXPECT_TRUE(head.body == Content(100, 100));
  EXPECT_NE(Get(port_, p, "bytes=" + std::to_string(5 * B) + "-").error, "");
}

// A download that finishes while a player is still reading its response:
// the response goes on from the finished file to its last byte (a player
// whose connection closed there would stop playing).
TEST_F(VodDownloadingTest, ADownloadThatFinishesUnderAResponseCarriesItOnFromTheFile) {
  constexpr uint64_t kSize = 64 * B;  // 16 MiB, far more than the sockets hold
  Start(kSize);
  const std::string p = PathOf(Url(path_));
  bool connected = false;
  const int fd = vod_test::ConnectLoopback(port_, 60, connected);
  ASSERT_TRUE(connected);
  // The player reads nothing until the download has ended: a small receive
  // buffer keeps most of the body at the server meanwhile.
  const int small = 64 * 1024;
  ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
  const std::string req =
      "GET " + p + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port_) + "\r\n\r\n";
  ASSERT_EQ(::send(fd, req.data(), req.size(), MSG_NOSIGNAL), static_cast<ssize_t>(req.size()));
  // The session waits for the first byte: the task hears of the range.
  ASSERT_TRUE(WaitUntil([&] {
    RangeQueue q;
    int sid = -1;
    manager_->GetPriorRangeQueue(q, sid);
    return q.RangeQueueSize() == 1 && q.Ranges(0).pos == 0;
  }));
  EXPECT_EQ(Prior(), range(0, kSize));
  for (uint64_t at = 0; at < kSize; at += B) Deliver(at, B);
  // The task told its end: the provider left it. The end comes from the
  // file-system thread's answers, not from a timer, so the wait leaves the
  // manual clock where it is: moved on in each round, it would pass the
  // server's stall time-out on a slow machine, and the server would rightly
  // close a player that has taken nothing for that long.
  ASSERT_TRUE(WaitUntil([&] { return task_play_.consumer == nullptr; }));
  std::string got;
  char buf[256 * 1024];
  size_t head = std::string::npos;
  while (head == std::string::npos || got.size() < head + 4 + kSize) {
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) break;
    got.append(buf, static_cast<size_t>(n));
    if (head == std::string::npos) head = got.find("\r\n\r\n");
  }
  ::close(fd);
  ASSERT_NE(head, std::string::npos);
  EXPECT_EQ(got.compare(0, 15, "HTTP/1.1 200 OK"), 0) << got.substr(0, head);
  ASSERT_EQ(got.size(), head + 4 + kSize) << "the response ended early";
  EXPECT_TRUE(got.compare(head + 4, kSize, Content(0, kSize)) == 0);
}

TEST_F(VodDownloadingTest, UnknownSizeWaitsOnTheFileSizeTimer) {
  Start(~0ULL);
  const std::string p = PathOf(Url(path_));
  std::atomic<bool> done{false};
  Reply reply;
  std::thread player([&] {
    reply = Get(port_, p, "bytes=0-99");
    done = true;
  });
  ASSERT_TRUE(WaitUntil([&] { return server_->AcceptedCount() == 1; }));
  for (int i = 0; i < 5; ++i) On([&] { driver_.Advance(VodClientSession::kSizeWaitMs); });
  EXPECT_FALSE(done);
  On([&] { manager_->SetTaskSize(2 * B); });
  Deliver(0, B);
  ASSERT_TRUE(WaitUntil([&] { return done.load(); }, VodClientSession::kSizeWaitMs));
  player.join();
  EXPECT_EQ(reply.status, 206);
  EXPECT_EQ(reply.Header("content-range"), "bytes 0-99/" + std::to_string(2 * B));
  EXPECT_TRUE(reply.body == Content(0, 100));
}

TEST_F(VodDownloadingTest, ATaskThatStartsTakesOverTheProviderOfItsFile) {
  Start(4 * B);
  Deliver(0, B);
  task_play_.status = 0;  // idle: a request reads the file itself
  const std::string p = PathOf(Url(path_));
  Get(port_, p, "bytes=0-99");
  EXPECT_EQ(Providers(), 1u);
  On([&] { EXPECT_EQ(task_play_.consumer, nullptr); });
  task_play_.status = 1;
  On([&] { server_->NoticeTaskStart(&task_play_); });
  On([&] { EXPECT_NE(task_play_.consumer, nullptr); });
  Reply r = Get(port_, p, "bytes=10-109");
  EXPECT_EQ(r.status, 206);
  EXPECT_TRUE(r.body == Content(10, 100));
  EXPECT_EQ(Providers(), 1u);
  // A released task leaves its providers.
  On([&] { server_->NoticeTaskRelease(&task_play_); });
  On([&] { EXPECT_EQ(task_play_.consumer, nullptr); });
}

// A P2SP task hears of its start and of a file name given after the start
// through its special-logic listener, which hands it the providers of its
// file each time.
TEST_F(VodDownloadingTest, TheTasksListenerHandsItTheProvidersOfItsFile) {
  Start(4 * B);
  Deliver(0, B);
  SpecialLogicManager logic(nullptr, nullptr, nullptr, nullptr, 0);
  VodPlayServer::SetInstance(server_.get());
  const std::function<void()> notices[] = {[&] { logic.OnTaskStarted(&task_play_, 0); },
                                           [&] { logic.OnLaterFileNameSet(&task_play_); }};
  for (const auto& notice : notices) {
    task_play_.status = 0;  // idle: a request reads the file itself
    Get(port_, PathOf(Url(path_)), "bytes=0-99");
    ASSERT_EQ(Providers(), 1u);
    On([&] { EXPECT_EQ(task_play_.consumer, nullptr); });
    task_play_.status = 1;
    On(notice);
    On([&] { EXPECT_NE(task_play_.consumer, nullptr); });
    On([&] { server_->NoticeTaskRelease(&task_play_); });
  }
  VodPlayServer::SetInstance(nullptr);
}

// ffprobe reads an MP4 whose index sits at its end while only what the
// player asks for is downloaded: the fake dispatcher below delivers the
// pieces the data manager's PriorRange names, nothing else.
TEST_F(VodDownloadingTest, FfprobeReadsAPartlyDownloadedMp4) {
  const std::string clip = dir_.Sub("src.mp4");
  const std::string make =
      "ffmpeg -v error -y -f lavfi -i testsrc=duration=4:size=960x540:rate=25 "
      "-f lavfi -i sine=duration=4 -c:v mpeg4 -q:v 2 -c:a aac -shortest '" +
      clip + "'";
  ASSERT_EQ(std::system(make.c_str()), 0);
  SourceResource src(&task_);
  {
    std::ifstream f(clip, std::ios::binary);
    src.source.assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
  }
  const uint64_t size = src.source.size();
  ASSERT_GT(size, 8 * 32 * KiB);
  // The index is at the end (no faststart): the player must fetch the tail
  // out of order.
  ASSERT_EQ(src.source.find("moov"), src.source.rfind("moov"));
  ASSERT_GT(src.source.find("moov"), src.source.find("mdat"));
  Start(size, "clip.mp4");
  const std::string url = Url(path_);
  std::atomic<bool> done{false};
  std::string out;
  std::thread player([&] {
    std::string cmd = "ffprobe -v error -show_entries format=duration -of csv=p=0 '" + url + "'";
    if (FILE* pf = popen(cmd.c_str(), "r")) {
      char line[128] = {};
      if (fgets(line, sizeof line, pf) != nullptr) out = line;
      pclose(pf);
    }
    done = true;
  });
  std::vector<uint64_t> fetched;  // where each delivered piece started
  for (int round = 0; round < 2000 && !done; ++round) {
    const range want = Prior();
    if (want.len == 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      continue;
    }
    const uint64_t len = std::min<uint64_t>(32 * KiB, std::min(want.len, size - want.pos));
    fetched.push_back(want.pos);
    On([&] { src.Give(File(), want.pos, len); });
    WaitUntil([&] { return !File()->IsIOBusy(); });
  }
  player.join();
  ASSERT_FALSE(fetched.empty());
  EXPECT_NEAR(std::atof(out.c_str()), 4.0, 0.2) << out;
  // The tail was fetched. Whether it came before the middle and the probe
  // ended before the download did depends on the machine's pace: on a busy
  // one the pieces the data manager names run ahead of the probe's reads.
  EXPECT_TRUE(
      std::any_of(fetched.begin(), fetched.end(), [&](uint64_t at) { return at > size / 2; }));
}

// At the download front a player is not sent each short piece as it
// comes: its response waits for a longer one, asking the task for what
// follows what came, and what there is goes out at the next tick of the
// session timer; then the rest, byte-exact.
TEST_F(VodDownloadingTest, AtTheFrontAShortPieceWaitsForMoreOrTheNextTick) {
  Start(8 * B);
  constexpr uint64_t kShort = 32 * KiB;
  static_assert(kShort < VodClientSession::kMinFilePiece);
  const std::string p = PathOf(Url(path_));
  bool connected = false;
  const int fd = vod_test::ConnectLoopback(port_, 60, connected);
  ASSERT_TRUE(connected);
  const std::string request = "GET " + p + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port_) +
                              "\r\nRange: bytes=0-" + std::to_string(4 * B - 1) + "\r\n\r\n";
  ASSERT_EQ(::send(fd, request.data(), request.size(), MSG_NOSIGNAL),
            static_cast<ssize_t>(request.size()));
  // What the task's data manager hands the dispatcher (on the engine thread).
  auto prior = [&] {
    RangeQueue q;
    int sid = -1;
    manager_->GetPriorRangeQueue(q, sid);
    return q.RangeQueueSize() == 1 ? q.Ranges(0) : range(0, 0);
  };
  ASSERT_TRUE(WaitUntil([&] { return prior() == range(0, 4 * B); }));
  Deliver(0, kShort);
  ASSERT_TRUE(WaitUntil([&] { return prior() == range(kShort, 4 * B - kShort); }));
  std::string in;
  char buf[65536];
  auto take = [&](size_t atLeast) {
    while (in.size() < atLeast) {
      const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
      if (n <= 0) return false;
      in.append(buf, static_cast<size_t>(n));
    }
    return true;
  };
  ASSERT_TRUE(take(1));
  const size_t head = in.find("\r\n\r\n");
  ASSERT_NE(head, std::string::npos);
  for (ssize_t n; (n = ::recv(fd, buf, sizeof buf, MSG_DONTWAIT)) > 0;)
    in.append(buf, static_cast<size_t>(n));
  EXPECT_EQ(in.size(), head + 4) << "no body before the tick";
  On([&] { driver_.Advance(VodPlayServer::kSessionTimerMs); });
  ASSERT_TRUE(take(head + 4 + kShort));
  EXPECT_EQ(in.size(), head + 4 + kShort);
  for (uint64_t at = kShort; at < 4 * B; at += kShort) Deliver(at, kShort);
  ASSERT_TRUE(take(head + 4 + 4 * B));
  EXPECT_TRUE(in.compare(head + 4, 4 * B, Content(0, 4 * B)) == 0);
  ::close(fd);
}

// The resident memory of this process, in KiB.
long RssKiB() {
  std::ifstream f("/proc/self/status");
  std::string line;
  while (std::getline(f, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
  }
  return -1;
}

// One player of many: a range request on a connection of its own, read as
// it comes.
struct RangeReader {
  int fd = -1;
  uint64_t pos = 0;
  uint64_t len = 0;
  std::string in;
  bool ended = false;   // the server closed (after the body, or early)
  bool failed = false;  // a reset or another error
};

// 500 players each waiting for a range of a file that is still downloading
// are all held, none refused or reset, and each is answered byte-exact as
// its bytes arrive. While they wait each costs the server its socket and
// the session; the pieces read from the engine's memory stay within the
// server's budget.
TEST_F(VodDownloadingTest, FiveHundredReadersOfADownloadingFileAreAllAnswered) {
  constexpr uint64_t kSize = 64 * B;  // 16 MiB
  constexpr size_t kReaders = 500;
  Start(kSize);
  const std::string p = PathOf(Url(path_));
  const std::string host = "127.0.0.1:" + std::to_string(port_);
  const std::string content = Content(0, kSize);
  const long rssBefore = RssKiB();
  std::mt19937_64 random(117);
  std::vector<RangeReader> readers(kReaders);
  for (RangeReader& r : readers) {
    r.len = 16 * KiB + random() % (512 * KiB);
    r.pos = random() % (kSize - r.len);
    bool connected = false;
    r.fd = vod_test::ConnectLoopback(port_, 60, connected);
    ASSERT_TRUE(connected);
    const std::string request = "GET " + p + " HTTP/1.1\r\nHost: " + host +
                                "\r\nRange: bytes=" + std::to_string(r.pos) + "-" +
                                std::to_string(r.pos + r.len - 1) + "\r\nConnection: close\r\n\r\n";
    ASSERT_EQ(::send(r.fd, request.data(), request.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(request.size()));
  }
  // All held, waiting for bytes not yet there.
  ASSERT_TRUE(WaitUntil([&] { return server_->OpenSessionCount() == kReaders; }));
  On([&] {
    EXPECT_EQ(server_->AcceptedCount(), kReaders);
    EXPECT_EQ(server_->SessionsHeldBack(), 0u);
  });
  const long rssWaiting = RssKiB();

  // The players read beside the download.
  std::thread players([&] {
    std::vector<pollfd> fds(kReaders);
    size_t open = kReaders;
    char buf[65536];
    for (int turn = 0; open > 0 && turn < 60000; ++turn) {
      for (size_t i = 0; i < kReaders; ++i)
        fds[i] = {readers[i].ended ? -1 : readers[i].fd, POLLIN, 0};
      if (::poll(fds.data(), fds.size(), 10) <= 0) continue;
      for (size_t i = 0; i < kReaders; ++i) {
        if (fds[i].revents == 0) continue;
        RangeReader& r = readers[i];
        const ssize_t n = ::recv(r.fd, buf, sizeof buf, MSG_DONTWAIT);
        if (n > 0) {
          r.in.append(buf, static_cast<size_t>(n));
          continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
        r.ended = true;
        r.failed = n < 0;
        --open;
      }
    }
  });
  for (uint64_t at = 0; at < kSize; at += B) Deliver(at, B);
  players.join();
  const long rssAfter = RssKiB();

  size_t answered = 0;
  for (size_t i = 0; i < kReaders; ++i) {
    const RangeReader& r = readers[i];
    ::close(r.fd);
    EXPECT_TRUE(r.ended && !r.failed) << i;
    const size_t head = r.in.find("\r\n\r\n");
    ASSERT_NE(head, std::string::npos) << i;
    EXPECT_EQ(r.in.compare(0, 12, "HTTP/1.1 206"), 0) << i;
    const bool exact = r.in.size() == head + 4 + r.len &&
                       r.in.compare(head + 4, r.len, content, r.pos, r.len) == 0;
    EXPECT_TRUE(exact) << i;
    answered += exact ? 1 : 0;
  }
  EXPECT_EQ(answered, kReaders);
  On([&] { EXPECT_LE(server_->PeakPieceBytes(), VodPlayServer::kMaxPieceBytes); });
  std::printf(
      "500 readers: RSS %ld KiB before, %ld KiB with all waiting (%.1f KiB each, "
      "both ends of each connection in this process), %ld KiB after; "
      "session %zu bytes; piece bytes at most %llu\n",
      rssBefore, rssWaiting, static_cast<double>(rssWaiting - rssBefore) / kReaders, rssAfter,
      sizeof(VodClientSession), static_cast<unsigned long long>(server_->PeakPieceBytes()));
}

}  // namespace
