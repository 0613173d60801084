// Sockets and name resolution on 127.0.0.1 and ::1, with ports the system
// picks; the port-range tests look for free ports at run time.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "ptl/transport/core/dns_service.h"
#include "ptl/transport/core/event_loop.h"
#include "ptl/transport/core/tcp_listen_socket.h"
#include "ptl/transport/core/tcp_socket.h"
#include "ptl/transport/core/udp_socket.h"
#include "ptl/ptl.h"
#include "utility/slog.h"

namespace PTL {
namespace {

// The socket tests that loop over these run the same steps once for IPv4 and once for IPv6.
const char* const kHosts[] = {"127.0.0.1", "::1"};
unsigned short FamilyOf(const char* host) { return std::strchr(host, ':') ? AF_INET6 : AF_INET; }

// Guards g_lines. Watch appends under it, and the port-range test takes it both to clear the lines
// and to count them.
std::mutex g_linesMutex;
std::vector<std::string> g_lines;
void Watch(const char* text, int length) {
  std::lock_guard<std::mutex> lock(g_linesMutex);
  // The length is passed on explicitly, so the text needs no terminating zero, and the copy lets
  // the line outlive the call.
  g_lines.emplace_back(text, static_cast<size_t>(length));
}

// A TCP socket holding a port busy, outside the loop.
struct BusyPort {
  // Stays or becomes -1 when the port could not be taken. ok() reports that, and the destructor
  // then has nothing to close.
  int fd = -1;
  BusyPort(uint16_t port, bool v6 = false) {
    fd = ::socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM, 0);
    NetAddr a = v6 ? NetAddr(AF_INET6, "::1", port) : NetAddr(AF_INET, "127.0.0.1", port);
    // Limits the socket to IPv6. The option has to be set before bind to have its effect there.
    if (v6) {
      int on = 1;
      ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof(on));
    }
    // The port is held by a socket that listens, not just one that is bound. On failure the
    // descriptor is closed here and set back to -1, so the destructor does not close it a second
    // time.
    if (::bind(fd, &a.sa, a.length()) != 0 || ::listen(fd, 1) != 0) {
      ::close(fd);
      fd = -1;
    }
  }
  ~BusyPort() {
    if (fd >= 0) ::close(fd);
  }
  bool ok() const { return fd >= 0; }
};

// Owns an event loop for one test. The destructor calls Run while the loop member still exists, so
// that close callbacks still pending at the end of a test can run and release their sockets.
struct Loop {
  EventLoop loop;
  Loop() { EXPECT_EQ(loop.Init(), 0); }
  ~Loop() { loop.Run(); }
  void RunUntil(const std::function<bool()>& done) {
    // The limit counts turns, not time, as UV_RUN_ONCE may wait for an event. Running out of turns
    // is not reported, so the caller has to check afterwards that its condition was met.
    for (int i = 0; i < 100000 && !done(); ++i) loop.RunOnce(UV_RUN_ONCE);
  }
};

// Close comes before the loop has run, so the connect is still pending. libuv then completes the
// connect request as cancelled ahead of the close callback, and TcpSocket drops that result
// because the handle is closing.
TEST(PtlSocketTest, CloseDuringPendingConnectReportsOnlyTheClose) {
  for (const char* host : kHosts) {
    SCOPED_TRACE(host);
    Loop l;
    // A listener that never accepts keeps the connect pending only briefly
    // on loopback; closing at once, before the loop runs, is what counts.
    TcpListenSocket* listener = nullptr;
    uint16_t port = 0;
    NetAddr any(FamilyOf(host), host, 0);
    ASSERT_EQ(CreateTcpListenSocket(&l.loop, any, 8, nullptr, 0, listener, port), 0);
    TcpSocket* s = l.loop.CreateTcpSocket(0);
    ASSERT_NE(s, nullptr);
    // ConnectCb and CloseCb are plain function pointers, so their lambdas cannot capture and the
    // counters must be static. They are set back to 0 for each host, or the second pass would
    // start with the first one's count.
    static int connects, closes;
    connects = closes = 0;
    NetAddr to(FamilyOf(host), host, port);
    ASSERT_EQ(s->Connect(
                  to.sa, [](TcpSocket*, int) { ++connects; }, nullptr),
              0);
    EXPECT_EQ(s->Close([](TcpSocket* closed) {
      ++closes;
      closed->Release();
    }),
              TcpSocket::kCloseLater);
    listener->Close([](TcpListenSocket* closed) { closed->Release(); });
    l.loop.Run();
    EXPECT_EQ(connects, 0);
    EXPECT_EQ(closes, 1);
  }
}

// Sends 200 bytes to a socket created with a size of 64 and expects the first 64 bytes, marked
// with UV_UDP_PARTIAL.
TEST(PtlSocketTest, OversizeDatagramArrivesCutWithThePartialFlag) {
  for (const char* host : kHosts) {
    SCOPED_TRACE(host);
    Loop l;
    long got = 0;
    int flags = 0;
    std::string first;
    int closed = 0;
    auto onClose = [&closed](UdpSocket* s) {
      ++closed;
      s->Release();
    };
    UdpSocket* rx = l.loop.CreateUdpSocket(
        nullptr,
        [&](UdpSocket*, long n, unsigned char* d, const NetAddr* from, int f) {
          // libuv can also report a read of 0 bytes with no sender when nothing is left to
          // receive. Taking such a call would overwrite the result the test waits for.
          if (n <= 0 || from == nullptr) return;
          got = n;
          flags = f;
          first.assign(reinterpret_cast<char*>(d), static_cast<size_t>(n));
        },
        onClose, 0, 64);
    // 0 means still pending, 1 sent and -1 failed, so the wait below ends on a failed send too,
    // and the check for 1 then reports it.
    int sent = 0;
    UdpSocket* tx = l.loop.CreateUdpSocket(
        [&](UdpSocket*, int status, unsigned long) { sent = status == 0 ? 1 : -1; }, nullptr,
        onClose, 0, 64);
    ASSERT_NE(rx, nullptr);
    ASSERT_NE(tx, nullptr);
    NetAddr bindTo(FamilyOf(host), host, 0);
    ASSERT_EQ(rx->BindAddr(bindTo, 0), 0);
    ASSERT_EQ(rx->StartRecv(), 0);
    // The receiver was bound to port 0, so the port the system picked has to be read back before
    // anything can be sent to it.
    NetAddr local;
    ASSERT_EQ(rx->GetSockName(local), 0);
    std::string big(200, 'q');
    // Repeating the alphabet ties a byte to its position: the last one expected, at index 63, is
    // 'l' (63 % 26 = 11). A shifted piece of the datagram would fail the comparison, which a run
    // of equal letters would not show.
    for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>('a' + i % 26);
    ASSERT_EQ(tx->Send(local, big.data(), big.size(), 7), 0);
    l.RunUntil([&] { return got != 0 && sent != 0; });
    EXPECT_EQ(sent, 1);
    EXPECT_EQ(got, 64);
    EXPECT_TRUE(flags & UV_UDP_PARTIAL);
    EXPECT_EQ(first, big.substr(0, 64));
    EXPECT_EQ(rx->Close(), UdpSocket::kCloseLater);
    tx->Close();
    // Both sockets are released in their close callbacks, so the count of 2 can be checked only
    // after this run.
    l.loop.Run();
    EXPECT_EQ(closed, 2);
  }
}

TEST(PtlSocketTest, TcpInfoComesFromTheKernel) {
  Loop l;
  TcpListenSocket* listener = nullptr;
  uint16_t port = 0;
  static TcpSocket* accepted;
  accepted = nullptr;
  ASSERT_EQ(CreateTcpListenSocket(
                &l.loop, NetAddr(AF_INET, "127.0.0.1", 0), 8,
                [](TcpListenSocket*, int status, TcpSocket* s) {
                  if (status == 0) accepted = s;
                },
                0, listener, port),
            0);
  TcpSocket* s = l.loop.CreateTcpSocket(0);
  static int connected;
  // 1 stands for no result yet: libuv reports success as 0 and errors as negative numbers.
  connected = 1;
  NetAddr to(AF_INET, "127.0.0.1", port);
  ASSERT_EQ(s->Connect(
                to.sa, [](TcpSocket*, int status) { connected = status; }, nullptr),
            0);
  // The connect result and the accepted socket may come in different turns. Both are needed, since
  // the test closes the accepted socket as well.
  l.RunUntil([&] { return connected != 1 && accepted != nullptr; });
  ASSERT_EQ(connected, 0);
  const PtlTcpInfo* info = s->GetPtlTcpInfo();
  ASSERT_NE(info, nullptr);
  EXPECT_GT(info->mss, 0u);
  EXPECT_GT(info->sendCwnd, 0u);
  EXPECT_EQ(s->TagSocketApplyNativeProp(nullptr), UV_EPROTONOSUPPORT);
  auto release = [](TcpSocket* closed) { closed->Release(); };
  s->Close(release);
  // Close marks the handle as closing at once, so the record is refused even though the close
  // callback has not run yet.
  EXPECT_EQ(s->GetPtlTcpInfo(), nullptr);  // closing
  accepted->Close(release);
  listener->Close([](TcpListenSocket* closed) { closed->Release(); });
}

struct Answer {
  int calls = 0;
  // Starts at 1, neither success nor a libuv error, so an answer that was not delivered cannot
  // pass for one that was.
  int status = 1;
  bool empty = false;
};
void OnAnswer(int status, DNSService::Addresses&& result, unsigned long user) {
  // The user value is the address of the caller's Answer, which therefore has to live until the
  // lookup has ended.
  auto* a = reinterpret_cast<Answer*>(user);
  a->calls++;
  a->status = status;
  a->empty = result.empty();
}

TEST(PtlDnsTest, EmptyAnswerGivesMinus12AndCancelledLookupNeverCallsBack) {
  // libuv's completion with status 0 and no list, as an empty answer comes.
  Answer empty;
  auto* cookie = new DNSService::CookieType{};
  cookie->callback = &OnAnswer;
  cookie->req.data = reinterpret_cast<void*>(&empty);
  DNSService::OnResolved(&cookie->req, 0, nullptr);
  EXPECT_EQ(empty.calls, 1);
  // UV_ENOMEM is -12 on Linux, the number in the test's name.
  EXPECT_EQ(empty.status, UV_ENOMEM);
  EXPECT_TRUE(empty.empty);

  Loop l;
  Answer cancelled, found;
  DNSService::CookieType* c1 = nullptr;
  DNSService::CookieType* c2 = nullptr;
  ASSERT_EQ(l.loop.Resolver().Resolve(AF_INET, "127.0.0.1", 80, &OnAnswer,
                                      reinterpret_cast<unsigned long>(&cancelled), c1),
            0);
  // The loop has not run since Resolve, so no answer can have been delivered before the cancel.
  // The same lookup made again afterwards shows that the resolver still answers.
  l.loop.Resolver().Cancel(c1);
  ASSERT_EQ(l.loop.Resolver().Resolve(AF_INET, "127.0.0.1", 80, &OnAnswer,
                                      reinterpret_cast<unsigned long>(&found), c2),
            0);
  l.loop.Run();
  EXPECT_EQ(cancelled.calls, 0);
  EXPECT_EQ(found.calls, 1);
  EXPECT_EQ(found.status, 0);
}

// Three consecutive ports that are free now on both loopbacks.
uint16_t FreeRun(uint16_t from) {
  // Steps by three, so the candidate runs do not overlap: from 30000 it tries 30000 to 30002, then
  // 30003 to 30005. The sockets of a pass are closed at its end, which leaves the ports free for
  // the caller.
  for (uint32_t p = from; p + 2 < 65000; p += 3) {
    bool all = true;
    for (bool v6 : {false, true}) {
      BusyPort a(static_cast<uint16_t>(p), v6), b(static_cast<uint16_t>(p + 1), v6),
          c(static_cast<uint16_t>(p + 2), v6);
      all = all && a.ok() && b.ok() && c.ok();
    }
    if (all) return static_cast<uint16_t>(p);
  }
  // 0 says that no run was found; the caller asserts against it.
  return 0;
}

TEST(PtlListenRangeTest, TriesEachPortOfTheRangeOnce) {
  slog_set_watcher(&Watch);
  for (const char* host : kHosts) {
    SCOPED_TRACE(host);
    bool v6 = FamilyOf(host) == AF_INET6;
    NetIP ip = NetAddr(FamilyOf(host), host, 0).ip();
    {
      uint16_t first = FreeRun(30000);
      ASSERT_NE(first, 0);
      // With the first two ports taken only the third can be bound. If first is 30000, the tries
      // are 30000, 30001 and 30002, hence three "TryBind: " lines.
      BusyPort b0(first, v6), b1(static_cast<uint16_t>(first + 1), v6);
      ASSERT_TRUE(b0.ok() && b1.ok());
      {
        std::lock_guard<std::mutex> lock(g_linesMutex);
        // Drops lines logged earlier, which would otherwise be counted as tries of this call.
        g_lines.clear();
      }
      Loop l;
      TcpListenSocket* out = nullptr;
      uint16_t port = 0;
      EXPECT_EQ(CreateListenSocket(&l.loop, ip, first, static_cast<uint16_t>(first + 2), 8, nullptr,
                                   0, out, port),
                0);
      EXPECT_EQ(port, first + 2);
      ASSERT_NE(out, nullptr);
      out->Close([](TcpListenSocket* s) { s->Release(); });
      int tries = 0;
      // Declared after l, so it is let go before l's destructor runs the loop. A line logged
      // during that run would otherwise make Watch wait for a mutex its own thread holds.
      std::lock_guard<std::mutex> lock(g_linesMutex);
      for (const auto& line : g_lines)
        if (line.find("TryBind: ") != std::string::npos) ++tries;
      EXPECT_EQ(tries, 3);
    }
    {
      // A range that ends at 65535, with that port busy, ends there: the
      // counter must not wrap to 0 (a port of the system's choosing).
      BusyPort last(65535, v6);
      Loop l;
      TcpListenSocket* out = nullptr;
      uint16_t port = 0;
      // One port gives one try: the counter goes from 65535 to 65536, which is past last, and the
      // loop ends with the result of that try.
      EXPECT_EQ(CreateListenSocket(&l.loop, ip, 65535, 65535, 8, nullptr, 0, out, port),
                UV_EADDRINUSE);
      EXPECT_EQ(out, nullptr);
      EXPECT_EQ(port, 0);
    }
  }
  // Stops collecting, so that lines logged by later tests do not pile up in g_lines.
  slog_set_watcher(nullptr);
}

}  // namespace
}  // namespace PTL
