#include "vod_play/vod_play_server.h"

#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <memory>
#include <regex>
#include <set>
#include <thread>

#include "vod_play/vod_client_session.h"
#include "vod_play/vod_play_test_util.h"
#include "utility/slog_capture.h"

namespace {

using dm_test::Content;
using vod_test::Get;
using vod_test::PathOf;
using vod_test::Reply;
using vod_test::Req;
using vod_test::Talk;

using VodPlayServerTest = vod_test::ServerTest;

TEST_F(VodPlayServerTest, LocalUrlFormAndItsRefusals) {
  const std::string url = Url("/home/u/My Films/a b%.mp4");
  std::smatch m;
  ASSERT_TRUE(
      std::regex_match(url, m, std::regex(R"(http://127\.0\.0\.1:(\d+)/([0-9a-f]{16})/(.*)/(.*))")))
      << url;
  EXPECT_EQ(m[1].str(), std::to_string(port_));
  On([&] { EXPECT_EQ(m[2].str(), server_->PathSign("/home/u/My Films")); });
  // Directory and name URL-encoded twice: a blank is %2520, '%' is %2525.
  EXPECT_EQ(m[3].str(), "%252Fhome%252Fu%252FMy%2520Films");
  EXPECT_EQ(m[4].str(), "a%2520b%2525.mp4");
  // A path ending in a separator has an empty name part.
  EXPECT_TRUE(std::regex_match(Url("/home/u/"), std::regex(R"(.*/%252Fhome%252Fu/)")));
  EXPECT_EQ(Url(""), "");
  EXPECT_EQ(Url("film.mp4"), "");
  On([&] { server_->Uinit(); });
  EXPECT_EQ(Url("/home/u/film.mp4"), "");
}

TEST_F(VodPlayServerTest, FinishedFileByRangeOnOneConnection) {
  const uint64_t size = 300007;
  ASSERT_EQ(::mkdir(dir_.Sub("films").c_str(), 0700), 0);
  const std::string path = dir_.Sub("films/a film%.mp4");
  fs_test::WriteFile(path, Content(0, size));
  const std::string p = PathOf(Url(path));
  On([&] {
    std::string name;
    EXPECT_EQ(server_->GetFileNameFromUri(p, name), 0) << p;
    EXPECT_EQ(name, path);
  });
  std::vector<Reply> r = Talk(port_, {
                                         {p},
                                         {p, "GET", {{"Range", "bytes=0-99"}}},
                                         {p, "GET", {{"Range", "bytes=1000-"}}},
                                         {p, "GET", {{"Range", "bytes=-500"}}},
                                         {p, "HEAD"},
                                         {p, "GET", {{"Range", "bytes=0-9,20-29"}}},
                                     });
  ASSERT_EQ(r.size(), 6u);
  for (const Reply& x : r) EXPECT_EQ(x.error, "");
  EXPECT_EQ(r[0].status, 200);
  EXPECT_TRUE(r[0].body == Content(0, size));
  EXPECT_EQ(r[0].Header("content-type"), "video/mpeg4");
  EXPECT_EQ(r[0].Header("accept-ranges"), "bytes");
  EXPECT_EQ(r[1].status, 206);
  EXPECT_EQ(r[1].Header("content-range"), "bytes 0-99/300007");
  EXPECT_TRUE(r[1].body == Content(0, 100));
  EXPECT_EQ(r[2].status, 206);
  EXPECT_EQ(r[2].Header("content-range"), "bytes 1000-300006/300007");
  EXPECT_TRUE(r[2].body == Content(1000, size - 1000));
  EXPECT_EQ(r[3].status, 206);
  EXPECT_EQ(r[3].Header("content-range"), "bytes 299507-300006/300007");
  EXPECT_TRUE(r[3].body == Content(size - 500, 500));
  EXPECT_EQ(r[4].status, 200);
  EXPECT_EQ(r[4].Header("content-length"), "300007");
  EXPECT_EQ(r[4].body, "");
  EXPECT_EQ(r[5].status, 200);  // several ranges: the whole file
  EXPECT_EQ(r[5].body.size(), size);
  for (const Reply& x : r) EXPECT_FALSE(x.closed);
  // One provider for every request of the file.
  EXPECT_EQ(Providers(), 1u);
  Reply past = Get(port_, p, "bytes=300007-");
  EXPECT_EQ(past.status, 416);
  EXPECT_EQ(past.Header("content-range"), "bytes */300007");
  // Idle providers go after a full period without a session.
  for (int i = 0; i < 2; ++i) On([&] { server_->OnTimerCleanProvider(); });
  EXPECT_EQ(Providers(), 0u);
}

TEST_F(VodPlayServerTest, RequestsOnOneConnectionAreOneSession) {
  const std::string path = dir_.Sub("one.mkv");
  fs_test::WriteFile(path, Content(0, 1000));
  const std::string p = PathOf(Url(path));
  std::vector<Reply> r = Talk(port_, {{p, "GET", {{"Range", "bytes=0-9"}}}, {p}});
  ASSERT_EQ(r.size(), 2u);
  EXPECT_TRUE(r[1].body == Content(0, 1000));
  // Both went through the one session the connection made.
  On([&] { EXPECT_EQ(server_->AcceptedCount(), 1u); });
  EXPECT_EQ(Providers(), 1u);
}

TEST_F(VodPlayServerTest, RefusalsReadNothing) {
  const std::string signedDir = dir_.Sub("signed");
  const std::string other = dir_.Sub("other");
  ASSERT_EQ(::mkdir(signedDir.c_str(), 0700), 0);
  ASSERT_EQ(::mkdir(other.c_str(), 0700), 0);
  fs_test::WriteFile(signedDir + "/film.mp4", Content(0, 64));
  fs_test::WriteFile(dir_.Sub("secret.mp4"), Content(7, 64));
  fs_test::WriteFile(other + "/film.mp4", Content(9, 64));
  ASSERT_EQ(::symlink(dir_.Sub("secret.mp4").c_str(), (signedDir + "/link.mp4").c_str()), 0);

  const std::string good = PathOf(Url(signedDir + "/film.mp4"));
  const std::string sig = good.substr(1, 16);
  const std::string encDir = good.substr(18, good.rfind('/') - 18);
  std::string otherSig;
  On([&] { otherSig = server_->PathSign(other); });
  const std::string earlier = PathOf(Url(dir_.Sub("secret.mp4")));

  struct Case {
    const char* what;
    Req req;
    int status;
  } cases[] = {
      {"wrong signature", {"/0000000000000000/" + encDir + "/film.mp4"}, 403},
      {"another directory's signature", {"/" + otherSig + "/" + encDir + "/film.mp4"}, 403},
      {"..", {"/" + sig + "/" + encDir + "/../secret.mp4"}, 403},
      {"%2e%2e%2f", {"/" + sig + "/" + encDir + "/%2e%2e%2fsecret.mp4"}, 403},
      {"twice-encoded ..", {"/" + sig + "/" + encDir + "/%252e%252e%252fsecret.mp4"}, 403},
      {"absolute name", {"/" + sig + "/" + encDir + "/%252Fetc%252Fpasswd"}, 403},
      {"symbolic link out", {"/" + sig + "/" + encDir + "/link.mp4"}, 403},
      {"NUL in the name", {"/" + sig + "/" + encDir + "/film.mp4%2500.txt"}, 403},
      {"foreign Host", {good, "GET", {}, "example.com:" + std::to_string(port_)}, 403},
      {"POST", {good, "POST"}, 405},
      {"not a play URL", {"/film.mp4"}, 404},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<Reply> r = Talk(port_, {c.req});
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].status, c.status);
    EXPECT_EQ(r[0].body, "");
  }
  EXPECT_EQ(Providers(), 0u);

  // A URL from an earlier process: a new key (and port) refuses it.
  On([&] {
    server_->Uinit();
    ASSERT_EQ(server_->Init(), 0);
    port_ = server_->GetPort();
  });
  EXPECT_EQ(Get(port_, earlier).status, 403);
  EXPECT_TRUE(Get(port_, PathOf(Url(signedDir + "/film.mp4"))).body == Content(0, 64));
}

TEST_F(VodPlayServerTest, LocalPlaylistSegmentsBelowItsFolderLoad) {
  const std::string hls = dir_.Sub("show");
  ASSERT_EQ(::mkdir(hls.c_str(), 0700), 0);
  ASSERT_EQ(::mkdir((hls + "/seg").c_str(), 0700), 0);
  fs_test::WriteFile(hls + "/index.m3u8", "#EXTM3U\n#EXTINF:1,\nseg/0+1.ts\n#EXT-X-ENDLIST\n");
  fs_test::WriteFile(hls + "/seg/0+1.ts", Content(3, 4096));
  const std::string p = PathOf(Url(hls + "/index.m3u8"));
  Reply list = Get(port_, p);
  EXPECT_EQ(list.status, 200);
  // The player resolves the entry against the playlist's URL.
  Reply seg = Get(port_, p.substr(0, p.rfind('/')) + "/seg/0+1.ts");
  EXPECT_EQ(seg.status, 200);
  EXPECT_TRUE(seg.body == Content(3, 4096));
}

TEST_F(VodPlayServerTest, SynPlayReachesTheTask) {
  vod_test::PlayTask task(1001);
  tasks_.tasks.push_back(&task);
  On([&] {
    EXPECT_EQ(server_->SynPlayPos(1001, 5000), 9000);
    EXPECT_EQ(server_->SynPlayCached(1001, -3), 9000);
    EXPECT_EQ(server_->SynPlayState(1001, 5), 9000);
    EXPECT_EQ(server_->SynPlayBitrate(1001, 800000), 9000);
    EXPECT_EQ(server_->SynPlaySpeed(1001, 1.5f), 9000);
    EXPECT_EQ(server_->SynPlayBitrate(77, 1), 9104);
  });
  EXPECT_EQ(task.calls, (std::vector<std::string>{"pos 5000", "cached -3", "state 5",
                                                  "bitrate 800000", "speed 1.500000"}));
}

TEST_F(VodPlayServerTest, NoLogLineCarriesASignature) {
  const std::string path = dir_.Sub("logged.mp4");
  fs_test::WriteFile(path, Content(0, 100));
  SLogCapture log;
  const std::string p = PathOf(Url(path));
  const std::string sig = p.substr(1, 16);
  EXPECT_EQ(Get(port_, p).status, 200);
  EXPECT_EQ(Get(port_, p.substr(0, p.rfind('/')) + "/..%252Fx.mp4").status, 403);
  EXPECT_EQ(Talk(port_, {Req(p, "GET", {}, "localhost:" + std::to_string(port_))})[0].status, 403);
  EXPECT_GE(log.Count("no valid filename with uri:/-/"), 1);
  EXPECT_EQ(log.Count(sig), 0);
}

// A running task that fetches several files (HLS segments) into a folder.
struct FetchingTask : vod_test::PlayTask {
  FetchingTask() : PlayTask(2002, 16) {}
  bool WillFetchPlayFile(const std::string& p) const override { return pending.count(p) != 0; }
  std::set<std::string> pending;  // engine thread only
};

struct FetchingList : vod_test::TaskList {
  Task* GetTaskFetchingFile(const std::string& name) override {
    for (Task* t : tasks) {
      if (t->WillFetchPlayFile(name)) return t;
    }
    return nullptr;
  }
};

TEST_F(VodPlayServerTest, SegmentNotYetWholeWaitsForItsTask) {
  FetchingList list;
  FetchingTask task;
  list.tasks.push_back(&task);
  On([&] {
    server_ = std::make_unique<VodPlayServer>(&list);
    ASSERT_EQ(server_->Init(), 0);
    port_ = server_->GetPort();
  });
  const std::string hls = dir_.Sub("stream");
  ASSERT_EQ(::mkdir(hls.c_str(), 0700), 0);
  fs_test::WriteFile(
      hls + "/index.m3u8",
      "#EXTM3U\n#EXTINF:1,\nindex/0.ts\n#EXTINF:1,\nindex/1.ts\n#EXTINF:1,\nindex/2.ts\n"
      "#EXT-X-ENDLIST\n");
  const std::string p = PathOf(Url(hls + "/index.m3u8"));
  const std::string base = p.substr(0, p.rfind('/'));
  On([&] {
    for (const char* n : {"/index/0.ts", "/index/1.ts", "/index/2.ts"})
      task.pending.insert(hls + n);
  });
  struct Player {
    std::atomic<bool> done{false};
    Reply reply;
    std::thread thread;
  };
  auto play = [&](Player& pl, const std::string& name) {
    pl.thread = std::thread([&pl, this, path = base + name] {
      pl.reply = Get(port_, path);
      pl.done = true;
    });
  };
  auto tick = [&] { On([&] { driver_.Advance(VodClientSession::kSizeWaitMs); }); };

  // The segment comes whole under its name (its folder made with it): the
  // waiting player gets it on the next tick.
  Player first;
  play(first, "/index/0.ts");
  // Ticks count from the moment the request waits: before that the session
  // may not have read it yet.
  ASSERT_TRUE(WaitUntil([&] { return server_->SessionsWaitingForSize() == 1; }));
  for (int i = 0; i < 5; ++i) tick();
  EXPECT_FALSE(first.done);
  ASSERT_EQ(::mkdir((hls + "/index").c_str(), 0700), 0);
  fs_test::WriteFile(hls + "/index/0.ts", Content(5, 70000));
  On([&] { task.pending.erase(hls + "/index/0.ts"); });
  tick();
  ASSERT_TRUE(WaitUntil([&] { return first.done.load(); }));
  first.thread.join();
  EXPECT_EQ(first.reply.status, 200);
  EXPECT_TRUE(first.reply.body == Content(5, 70000));

  // The task gives the file up: 404 then. A file the playlist does not
  // name: 404 at once.
  Player second;
  play(second, "/index/1.ts");
  ASSERT_TRUE(WaitUntil([&] { return server_->SessionsWaitingForSize() == 1; }));
  tick();
  EXPECT_FALSE(second.done);
  On([&] { task.pending.erase(hls + "/index/1.ts"); });
  tick();
  ASSERT_TRUE(WaitUntil([&] { return second.done.load(); }));
  second.thread.join();
  EXPECT_EQ(second.reply.status, 404);
  EXPECT_EQ(Get(port_, base + "/index/9.ts").status, 404);

  // The same time-out as a task's file whose size never comes.
  Player third;
  play(third, "/index/2.ts");
  ASSERT_TRUE(WaitUntil([&] { return server_->SessionsWaitingForSize() == 1; }));
  for (int i = 0; i + 1 < VodClientSession::kMaxSizeWaits; ++i) tick();
  EXPECT_FALSE(third.done);
  tick();
  ASSERT_TRUE(WaitUntil([&] { return third.done.load(); }));
  third.thread.join();
  EXPECT_EQ(third.reply.status, 503);
  On([&] { server_.reset(); });
}

TEST_F(VodPlayServerTest, AUrlServesItsFileAndNothingElseOfTheFolder) {
  const std::string films = dir_.Sub("films");
  ASSERT_EQ(::mkdir(films.c_str(), 0700), 0);
  ASSERT_EQ(::mkdir((films + "/sub").c_str(), 0700), 0);
  fs_test::WriteFile(films + "/film.mp4", Content(0, 500));
  fs_test::WriteFile(films + "/.other.mp4.js", "{\"url\":\"http://o/?token=s3cret\"}");
  fs_test::WriteFile(films + "/other.mp4", Content(1, 500));
  fs_test::WriteFile(films + "/.hidden.mp4", Content(2, 500));
  fs_test::WriteFile(films + "/sub/x.mp4", Content(3, 500));
  const std::string show = dir_.Sub("show");
  ASSERT_EQ(::mkdir(show.c_str(), 0700), 0);
  ASSERT_EQ(::mkdir((show + "/index").c_str(), 0700), 0);
  fs_test::WriteFile(
      show + "/index.m3u8",
      "#EXTM3U\n#EXT-X-KEY:METHOD=AES-128,URI=\"index/1.key\"\n#EXTINF:1,\nindex/0.ts\n"
      "#EXTINF:1,\nindex/1.ts\n#EXTINF:1,\nindex/2.ts\n#EXT-X-ENDLIST\n");
  fs_test::WriteFile(show + "/index.m3u8.bak", "#EXTM3U\nhttp://o/0.ts?token=s3cret\n");
  fs_test::WriteFile(show + "/index.m3u8.Ab12Cd", "#EXTM3U\n");
  fs_test::WriteFile(show + "/hls.cfg", "{}");
  fs_test::WriteFile(show + "/index/0.ts", Content(4, 500));
  fs_test::WriteFile(show + "/index/1.key", Content(5, 16));
  fs_test::WriteFile(show + "/index/1.ts.part", Content(6, 100));
  // Files nobody's playlist names, put into the folder by someone else.
  fs_test::WriteFile(show + "/notes.txt", "planted");
  fs_test::WriteFile(show + "/index/9.ts", Content(7, 500));
  fs_test::WriteFile(show + "/index/extra.key", Content(8, 16));

  const std::string film = PathOf(Url(films + "/film.mp4"));
  const std::string filmDir = film.substr(0, film.rfind('/'));
  const std::string list = PathOf(Url(show + "/index.m3u8"));
  const std::string showDir = list.substr(0, list.rfind('/'));
  SLogCapture log;
  struct Case {
    std::string path;
    int status;
  } cases[] = {
      {film, 200},
      {filmDir + "/.other.mp4.js", 404},
      {filmDir + "/other.mp4?token=s3cret", 404},
      {filmDir + "/.hidden.mp4", 404},
      {filmDir + "/sub/x.mp4", 404},
      {list, 200},
      {showDir + "/index/0.ts", 200},
      {showDir + "/index/1.key", 200},
      {showDir + "/index.m3u8.bak", 404},
      {showDir + "/index.m3u8.Ab12Cd", 404},
      {showDir + "/hls.cfg", 404},
      {showDir + "/index/1.ts.part", 404},
      {showDir + "/notes.txt", 404},
      {showDir + "/index/9.ts", 404},
      {showDir + "/index/extra.key", 404},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    std::vector<Reply> r = Talk(port_, {Req(c.path)});
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].status, c.status);
    if (c.status != 200) {
      EXPECT_EQ(r[0].body, "");
    }
  }
  EXPECT_GE(log.Count("no valid filename with uri:/-/"), 1);
  EXPECT_EQ(log.Count("s3cret"), 0);
}

// A raw connection to the server, for what an HTTP client library will not
// send; reads give up after 20 s so that a fault fails rather than hangs.
struct RawConnection {
  explicit RawConnection(int port) { fd = vod_test::ConnectLoopback(port, 20, ok); }
  ~RawConnection() { ::close(fd); }
  void Send(const std::string& text) const {
    (void)::send(fd, text.data(), text.size(), MSG_NOSIGNAL);
  }
  // One response (head and body of Content-Length bytes); empty when the
  // server closed the connection first.
  std::string Response() {
    for (;;) {
      const size_t end = buffer.find("\r\n\r\n");
      if (end != std::string::npos) {
        size_t length = 0;
        const size_t at = buffer.find("Content-Length: ");
        if (at != std::string::npos && at < end) length = std::stoul(buffer.substr(at + 16));
        if (buffer.size() >= end + 4 + length) {
          std::string out = buffer.substr(0, end + 4 + length);
          buffer.erase(0, out.size());
          return out;
        }
      }
      char b[65536];
      const ssize_t n = ::recv(fd, b, sizeof b, 0);
      if (n <= 0) return std::string();
      buffer.append(b, static_cast<size_t>(n));
    }
  }
  // True once the server has closed the connection (no bytes came; a
  // reset when it closed with bytes of ours unread).
  bool Closed(int flags = 0) {
    char b[16];
    const ssize_t n = ::recv(fd, b, sizeof b, flags);
    return n == 0 || (n < 0 && errno == ECONNRESET);
  }
  int fd = -1;
  bool ok = false;
  std::string buffer;
};

TEST_F(VodPlayServerTest, RequestLimitsAndTimeOutsOnTheEnginesClock) {
  const std::string path = dir_.Sub("limits.mp4");
  fs_test::WriteFile(path, Content(0, 1000));
  const std::string p = PathOf(Url(path));
  const std::string host = "127.0.0.1:" + std::to_string(port_);
  const std::string get = "GET " + p + " HTTP/1.1\r\nHost: " + host + "\r\n";
  auto advance = [&](uint32_t ms) { On([&] { driver_.Advance(ms); }); };
  auto accepted = [&](uint64_t n) {
    return WaitUntil([&] { return server_->AcceptedCount() == n; });
  };
  auto status = [](const std::string& response) {
    return response.size() > 12 ? std::atoi(response.c_str() + 9) : 0;
  };

  struct Row {
    const char* what;
    std::string request;
    int status;
  } rows[] = {
      {"two Host headers", get + "Host: evil.example\r\n\r\n", 400},
      {"a range starting at 2^64-1", get + "Range: bytes=18446744073709551615-\r\n\r\n", 416},
      {"a range past the end", get + "Range: bytes=1000-\r\n\r\n", 416},
      {"a plain range", get + "Range: bytes=10-19\r\n\r\n", 206},
  };
  uint64_t connections = 0;
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    RawConnection c(port_);
    ASSERT_TRUE(c.ok);
    ++connections;
    c.Send(r.request);
    EXPECT_EQ(status(c.Response()), r.status);
  }

  {
    SCOPED_TRACE("a head completed just in time is answered; a late one is not");
    RawConnection slow(port_), late(port_);
    connections += 2;
    ASSERT_TRUE(accepted(connections));
    slow.Send(get.substr(0, 20));
    late.Send(get.substr(0, 20));
    advance(VodClientSession::kHeadTimeoutMs - 1);
    slow.Send(get.substr(20) + "\r\n");
    EXPECT_EQ(status(slow.Response()), 200);
    advance(1);
    EXPECT_TRUE(late.Closed());
    // The answered one is now idle, with its own time.
    advance(VodClientSession::kIdleTimeoutMs - 2);
    slow.Send(get + "Range: bytes=0-9\r\n\r\n");
    EXPECT_EQ(status(slow.Response()), 206);
    // The idle time starts once the response has gone out on the server's
    // side, which the client may see first: the clock moves a full period
    // at a time until the connection is closed.
    EXPECT_TRUE(
        WaitUntil([&] { return slow.Closed(MSG_DONTWAIT); }, VodClientSession::kIdleTimeoutMs));
  }
  ASSERT_TRUE(WaitUntil([&] { return server_->SessionCount() == 0; }));
}

// Connections that carry no request do not lock players out: near the cap
// the oldest of them are closed for each new one, a response under way is
// never cut, and a request already sent on a connection the loop has not
// read yet is answered even when a burst of idle connections follows it.
TEST_F(VodPlayServerTest, IdleConnectionsMakeRoomForSignedRequests) {
  const uint64_t bigSize = 16 << 20;
  const std::string big = dir_.Sub("big.mp4");
  const std::string small = dir_.Sub("small.mp4");
  fs_test::WriteFile(big, Content(0, bigSize));
  fs_test::WriteFile(small, Content(5, 1000));
  const std::string host = "127.0.0.1:" + std::to_string(port_);
  const std::string getBig = "GET " + PathOf(Url(big)) + " HTTP/1.1\r\nHost: " + host + "\r\n\r\n";
  const std::string getSmall =
      "GET " + PathOf(Url(small)) + " HTTP/1.1\r\nHost: " + host + "\r\n\r\n";
  auto status = [](const std::string& response) {
    return response.size() > 12 ? std::atoi(response.c_str() + 9) : 0;
  };
  auto accepted = [&](uint64_t n) {
    return WaitUntil([&] { return server_->AcceptedCount() == n; });
  };
  auto open = [&] {
    size_t n = 0;
    On([&] { n = server_->OpenSessionCount(); });
    return n;
  };

  // A player reading slowly: its response stays under way through what follows.
  RawConnection reader(port_);
  ASSERT_TRUE(reader.ok);
  reader.Send(getBig);
  ASSERT_TRUE(
      WaitUntil([&] { return server_->OpenSessionCount() == 1 && server_->SessionCount() == 1; }));

  // 200 connections that never complete a request, one in four having sent
  // part of a head.
  std::vector<std::unique_ptr<RawConnection>> idle;
  for (int i = 0; i < 200; ++i) {
    idle.push_back(std::make_unique<RawConnection>(port_));
    ASSERT_TRUE(idle.back()->ok) << i;
    if (i % 4 == 0) idle.back()->Send("GET /" + std::to_string(i) + " HT");
  }
  ASSERT_TRUE(accepted(201));
  EXPECT_LE(open(), VodPlayServer::kMakeRoomFrom);
  RawConnection player(port_);
  ASSERT_TRUE(player.ok);
  player.Send(getSmall);
  const std::string answer = player.Response();
  EXPECT_EQ(status(answer), 200);
  EXPECT_TRUE(answer.substr(answer.size() - 1000) == Content(5, 1000));
  // Oldest first: the first idle ones are gone, the latest are still open.
  for (int i : {0, 1, 100}) EXPECT_TRUE(idle[i]->Closed()) << i;
  for (int i : {180, 199}) EXPECT_FALSE(idle[i]->Closed(MSG_DONTWAIT)) << i;

  // A burst the server accepts in one turn: a player's connection with its
  // request sent, then 100 idle connections behind it. The engine thread
  // is held while they connect, so the server sees them all at once.
  std::unique_ptr<RawConnection> early;
  std::vector<std::unique_ptr<RawConnection>> burst;
  On([&] {
    early = std::make_unique<RawConnection>(port_);
    early->Send(getSmall);
    for (int i = 0; i < 100; ++i) burst.push_back(std::make_unique<RawConnection>(port_));
  });
  ASSERT_TRUE(early->ok);
  EXPECT_EQ(status(early->Response()), 200);
  EXPECT_FALSE(early->Closed(MSG_DONTWAIT)) << "kept alive for its next request";
  ASSERT_TRUE(accepted(303));
  EXPECT_LE(open(), VodPlayServer::kMakeRoomFrom);

  // The slow reader's response was never cut.
  const std::string whole = reader.Response();
  EXPECT_EQ(status(whole), 200);
  ASSERT_GE(whole.size(), bigSize);
  EXPECT_TRUE(whole.substr(whole.size() - bigSize) == Content(0, bigSize));
}

// A player's connection that asks for a whole file and reads nothing: its
// receive buffer is small, so the server's socket fills at once.
int NonReadingPlayer(int port, const std::string& request) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  const int small = 4096;
  ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      ::send(fd, request.data(), request.size(), MSG_NOSIGNAL) !=
          static_cast<ssize_t>(request.size())) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Whether the server has ended the connection (reset or closed), waiting up
// to `waitMs` for it; bytes not yet read do not hide the end.
bool Ended(int fd, int waitMs) {
  pollfd p{fd, POLLRDHUP, 0};
  return ::poll(&p, 1, waitMs) == 1 && (p.revents & (POLLERR | POLLHUP | POLLRDHUP)) != 0;
}

// 64 players that ask for a whole file and never read fill what once was the
// cap: a new player's request is answered as soon as one of them has taken
// nothing for kPushOutStillMs (the one still longest, the oldest of those as
// still, gives way), and every one is reset once it has taken nothing for
// the stall time-out, not before.
TEST_F(VodPlayServerTest, PlayersThatTakeNothingGiveWayAndGoAtTheStallTimeOut) {
  const std::string big = dir_.Sub("big.mp4");
  const std::string small = dir_.Sub("small.mp4");
  fs_test::WriteFile(big, Content(0, 32 << 20));
  fs_test::WriteFile(small, Content(5, 1000));
  const std::string host = "127.0.0.1:" + std::to_string(port_);
  const std::string getBig = "GET " + PathOf(Url(big)) + " HTTP/1.1\r\nHost: " + host + "\r\n\r\n";
  const std::string getSmall =
      "GET " + PathOf(Url(small)) + " HTTP/1.1\r\nHost: " + host + "\r\n\r\n";
  auto status = [](const std::string& response) {
    return response.size() > 12 ? std::atoi(response.c_str() + 9) : 0;
  };
  auto advance = [&](int64_t ms) { On([&] { driver_.Advance(ms); }); };
  constexpr size_t kStill = 64;
  On([&] { server_->SetMaxConnectionsForTest(kStill); });
  On([&] { EXPECT_EQ(server_->StallTimeoutMs(), VodPlayServer::kDefaultStallMs); });
  SLogCapture log;

  std::vector<int> still;
  for (size_t i = 0; i < kStill; ++i) {
    still.push_back(NonReadingPlayer(port_, getBig));
    ASSERT_GE(still.back(), 0) << i;
  }
  ASSERT_TRUE(WaitUntil([&] { return server_->SessionsHeldBack() == kStill; }));
  {
    SCOPED_TRACE("every one of them has only just stopped: a newcomer is refused");
    RawConnection early(port_);
    early.Send(getSmall);
    EXPECT_EQ(early.Response(), "");
  }
  advance(VodPlayServer::kPushOutStillMs);
  RawConnection player(port_);
  ASSERT_TRUE(player.ok);
  player.Send(getSmall);
  const std::string answer = player.Response();
  EXPECT_EQ(status(answer), 200);
  EXPECT_TRUE(answer.size() >= 1000 && answer.substr(answer.size() - 1000) == Content(5, 1000));
  EXPECT_TRUE(Ended(still[0], 20000));
  for (size_t i = 1; i < kStill; ++i) EXPECT_FALSE(Ended(still[i], 0)) << i;

  // Just short of the time-out they are all there; at it, all gone.
  advance(VodPlayServer::kDefaultStallMs - VodPlayServer::kPushOutStillMs - 1000);
  for (size_t i = 1; i < kStill; ++i) EXPECT_FALSE(Ended(still[i], 0)) << i;
  advance(1000);
  for (size_t i = 1; i < kStill; ++i) EXPECT_TRUE(Ended(still[i], 20000)) << i;
  EXPECT_EQ(log.Count("the player took nothing for"), static_cast<int>(kStill));
  // The player that read is still served on its connection.
  player.Send(getSmall);
  EXPECT_EQ(status(player.Response()), 200);
  for (int fd : still) ::close(fd);
}

}  // namespace
