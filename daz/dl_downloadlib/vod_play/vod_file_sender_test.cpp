// The play server's two sending paths under one download: bytes written to
// the data file (synced or not) go out through the file sender, bytes still
// in the engine's memory through the engine's reads, and a player reading
// random ranges while the file is written gets the source's bytes either
// way.
#include "vod_play/vod_file_sender.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <uv.h>

#include <fstream>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <numeric>
#include <random>
#include <thread>

#include "vod_play/vod_play_test_util.h"

namespace {

using dm_test::Content;
using dm_test::KiB;
using vod_test::PathOf;

constexpr uint64_t kPiece = 256 * KiB;

// One keep-alive connection that sends range requests and reads whole
// responses.
struct Player {
  explicit Player(int port) : port(port) { fd = vod_test::ConnectLoopback(port, 30, ok); }
  ~Player() { ::close(fd); }
  // The body of a 206 answer to "bytes=first-last"; empty with `why` set
  // when the answer is anything else.
  std::string Range(const std::string& path, uint64_t first, uint64_t last, std::string& why) {
    const std::string req = "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                            "\r\nRange: bytes=" + std::to_string(first) + "-" +
                            std::to_string(last) + "\r\n\r\n";
    if (::send(fd, req.data(), req.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(req.size())) {
      why = "send failed";
      return std::string();
    }
    for (;;) {
      const size_t end = buffer.find("\r\n\r\n");
      if (end != std::string::npos) {
        if (buffer.compare(0, 12, "HTTP/1.1 206") != 0) {
          why = buffer.substr(0, buffer.find("\r\n"));
          return std::string();
        }
        const size_t at = buffer.find("Content-Length: ");
        const size_t length = at < end ? std::stoul(buffer.substr(at + 16)) : 0;
        if (buffer.size() >= end + 4 + length) {
          std::string body = buffer.substr(end + 4, length);
          buffer.erase(0, end + 4 + length);
          return body;
        }
      }
      char b[256 * 1024];
      const ssize_t n = ::recv(fd, b, sizeof b, 0);
      if (n <= 0) {
        why = n == 0 ? "connection ended" : std::string("recv failed: ") + strerror(errno);
        return std::string();
      }
      buffer.append(b, static_cast<size_t>(n));
    }
  }
  int port;
  int fd = -1;
  bool ok = false;
  std::string buffer;
};

class VodFileSenderTest : public vod_test::ServerTest {
 protected:
  void Start(uint64_t size) {
    Make(size, "film.mp4");
    task_play_.path = path_;
    task_play_.manager = manager_.get();
    tasks_.tasks = {&task_play_};
  }
  void Deliver(uint64_t pos, uint64_t len) {
    On([&] { origin_.Deliver(File(), pos, len); });
    WaitUntil([&] { return !File()->IsIOBusy(); });
  }
  uint64_t SenderBytes() {
    uint64_t n = 0;
    On([&] { n = server_->FileSender() != nullptr ? server_->FileSender()->SentBytes() : 0; });
    return n;
  }

  dm_test::DeliveringResource origin_{"o", RCF_ORIGIN, &task_};
  vod_test::PlayTask task_play_{1001};
};

TEST_F(VodFileSenderTest, ThousandRandomRangesWhileTheFileIsWrittenMatchTheSource) {
  constexpr uint64_t kSize = 128 * kPiece;  // 32 MiB
  constexpr int kPlayers = 2;
  constexpr int kRequestsEach = 500;
  Start(kSize);
  const std::string path = PathOf(Url(path_));

  // Progress of the players paces the writer: a piece goes in after every
  // few answers, or after a short while when the players wait for data (on
  // a loaded machine the download may then finish first: the players read
  // on from the finished file).
  std::mutex mu;
  std::condition_variable cv;
  int answered = 0;
  int finished = 0;
  std::atomic<uint64_t> front{2 * kPiece};

  std::atomic<uint64_t> bodyBytes{0};
  std::atomic<int> wrong{0};
  std::vector<std::thread> players;
  for (int p = 0; p < kPlayers; ++p) {
    players.emplace_back([&, p] {
      Player player(port_);
      ASSERT_TRUE(player.ok);
      std::mt19937_64 rng(100 + p);
      for (int i = 0; i < kRequestsEach; ++i) {
        // Mostly behind the download front, now and then across it (the
        // session then waits for the writer).
        const uint64_t len = 1 + rng() % (1024 * KiB);
        const uint64_t reach = std::min(kSize, front.load() + (i % 8 == 0 ? kPiece : 0));
        const uint64_t first = reach > len ? rng() % (reach - len + 1) : 0;
        std::string why;
        const std::string body = player.Range(path, first, first + len - 1, why);
        {
          std::lock_guard<std::mutex> lock(mu);
          ++answered;
        }
        cv.notify_all();
        ASSERT_EQ(why, "") << "request " << i << " of player " << p;
        bodyBytes += body.size();
        if (body != Content(first, len)) {
          ADD_FAILURE() << "bytes " << first << "+" << len << " differ from the source";
          ++wrong;
        }
      }
      std::lock_guard<std::mutex> lock(mu);
      ++finished;
    });
  }
  // The writer is this thread, the one that may post to the engine.
  {
    std::vector<uint64_t> order(kSize / kPiece);
    std::iota(order.begin(), order.end(), 0);
    // Pieces come roughly in order, a few out of it, as from a download.
    std::mt19937 rng(7);
    for (size_t i = 0; i + 1 < order.size(); i += 2) {
      if (rng() % 3 == 0) std::swap(order[i], order[i + 1]);
    }
    int seen = 0;
    for (size_t i = 0; i < order.size(); ++i) {
      const range piece(order[i] * kPiece, kPiece);
      Deliver(piece.pos, piece.len);
      // A third of the pieces are written and synced at once, a third
      // written but not yet synced, a third left in the engine's memory
      // (or on their way to the file) until a later write: both sending
      // paths carry bytes, and the file sender also those not yet synced.
      if (i % 3 != 2) {
        WaitUntil([&] { return File()->m_rqWritten.IsInnerRange(piece); }, 100);
      }
      if (i % 3 == 0) On([&] { File()->SyncWrittenNow(); });
      if (i % 2 == 1) front = (i + 1) * kPiece;
      std::unique_lock<std::mutex> lock(mu);
      cv.wait_for(lock, std::chrono::milliseconds(50),
                  [&] { return finished == kPlayers || answered >= seen + 8; });
      seen = answered;
    }
    On([&] { File()->SyncWrittenNow(); });
  }

  for (std::thread& t : players) t.join();

  EXPECT_EQ(wrong, 0);
  // Both paths carried bytes: the data file's written part and the rest.
  const uint64_t fromFile = SenderBytes();
  EXPECT_GT(fromFile, 0u);
  EXPECT_LT(fromFile, bodyBytes.load());
}

// Syncing follows the config saves, seconds apart: a player must not wait
// for it to be served from the file. Bytes whose write has completed go
// out through the file sender whether synced or not.
TEST_F(VodFileSenderTest, WrittenButUnsyncedRangesGoOutThroughTheFileSender) {
  Start(8 * kPiece);
  const std::string path = PathOf(Url(path_));
  Deliver(0, 4 * kPiece);
  WaitUntil([&] { return File()->m_rqWritten.IsInnerRange(range(0, 4 * kPiece)); }, 100);
  // As before the first sync after the writes.
  On([&] { File()->m_rqSynced.Clear(); });
  Player player(port_);
  ASSERT_TRUE(player.ok);
  std::string why;
  const uint64_t first = 100;
  const uint64_t last = 3 * kPiece - 1;
  const std::string body = player.Range(path, first, last, why);
  ASSERT_EQ(why, "");
  EXPECT_TRUE(body == Content(first, last - first + 1));
  // The sender counts a job's bytes once its last sendfile call has
  // returned, and the player may read them all before that: the count is
  // waited for. Had the engine's reads served the range, it stays 0.
  WaitUntil([&] {
    return server_->FileSender() != nullptr &&
           server_->FileSender()->SentBytes() >= last - first + 1;
  });
  EXPECT_EQ(SenderBytes(), last - first + 1);
}

// A player that hung up before its range went out: the send fails with a
// broken pipe and the process lives on (sendfile raises SIGPIPE, whose
// default action would end the test program here).
TEST(VodFileSenderAlone, APlayerThatHungUpFailsTheJobWithoutEndingTheProcess) {
  std::string tmpl = (std::filesystem::temp_directory_path() / "vod_sender_XXXXXX").string();
  ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
  const std::string file = std::string(tmpl) + "/film.bin";
  {
    std::ofstream out(file, std::ios::binary);
    out << Content(0, 4 * 1024 * KiB);
  }
  int pair[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
  ::close(pair[1]);
  uv_loop_t loop;
  ASSERT_EQ(uv_loop_init(&loop), 0);
  {
    VodFileSender sender;
    ASSERT_TRUE(sender.Start(&loop));
    auto job = std::make_shared<VodSendJob>();
    job->socket = std::make_shared<VodFd>(pair[0]);
    job->path = file;
    job->len = 4 * 1024 * KiB;
    sender.Post(job);
    // The worker holds the job until its result has come back on the loop.
    while (job.use_count() > 1) uv_run(&loop, UV_RUN_ONCE);
    EXPECT_EQ(job->result, VodSendJob::Result::kFailed);
    EXPECT_EQ(job->error, EPIPE);
    EXPECT_EQ(job->sent, 0u);
    sender.Stop();
  }
  uv_run(&loop, UV_RUN_DEFAULT);
  EXPECT_EQ(uv_loop_close(&loop), 0);
  std::filesystem::remove_all(tmpl);
}

}  // namespace
