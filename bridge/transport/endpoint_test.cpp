/*
 * Tests the listener and the connector with real sockets, locks and threads, inside temporary
 * folders. RuntimeFolder points XDG_RUNTIME_DIR at such a folder, Pair adds a connected but
 * unstarted client and server, and SharedTemporaryFolder takes the TMPDIR fallback as root beside
 * a second user. Connection handlers run on other threads, so results come back through promises
 * or under a mutex, and waits are checked against kPatience. The fixtures change environment
 * variables, which belong to the whole process, so these tests cannot run in parallel within one
 * process.
 */
#include "bridge/transport/endpoint.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <condition_variable>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace jv::bridge {
namespace {

using namespace std::chrono_literals;
constexpr auto kPatience = 20s;  // only ever reached by a broken test

// The sockets at `path` in the system's table: the listener's, one per
// connection waiting in its backlog and one per accepted one still open
// (a connector's own end has no name).
std::size_t socketsAt(const std::string& path) {
  std::ifstream table("/proc/net/unix");
  // The space stands for the column break before the path, so a longer path that merely ends in
  // this one does not count.
  const std::string tail = " " + path;
  std::size_t n = 0;
  for (std::string line; std::getline(table, line);) {
    if (line.size() >= tail.size() &&
        line.compare(line.size() - tail.size(), tail.size(), tail) == 0)
      ++n;
  }
  return n;
}

// A private runtime folder per test, so names never meet.
class RuntimeFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "jv-bridge-XXXXXX").string();
    dir_ = ::mkdtemp(pattern.data());
    ::setenv("XDG_RUNTIME_DIR", dir_.c_str(), 1);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // Waits for the connector's one handler call.
  static std::shared_ptr<Connection> connect(const std::string& name, PeerPolicy policy = {},
                                             std::chrono::milliseconds bound = 5000ms) {
    // The empty post in the options runs the callback on the connector's own thread while this one
    // blocks. The promise lives on this stack and the callback refers to it, so get() has to wait
    // for the callback even after the expectation has reported a delay.
    std::promise<std::shared_ptr<Connection>> got;
    auto future = got.get_future();
    connectToService(name, bound, [&got](std::shared_ptr<Connection> c) { got.set_value(c); },
                     {policy, {}});
    EXPECT_EQ(future.wait_for(kPatience), std::future_status::ready);
    return future.get();
  }

  std::string dir_;
};

// Collects what a listener hands out.
struct Accepted {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::shared_ptr<Connection>> connections;

  // The handler keeps a pointer to this object and runs on the listener's thread, so an Accepted
  // must outlive its Listener: declare it first.
  Listener::ConnectionHandler handler() {
    return [this](std::shared_ptr<Connection> c) {
      std::lock_guard<std::mutex> guard(mutex);
      connections.push_back(std::move(c));
      changed.notify_all();
    };
  }
  bool waitFor(std::size_t n) {
    std::unique_lock<std::mutex> lock(mutex);
    return changed.wait_for(lock, kPatience, [&] { return connections.size() >= n; });
  }
};

// Answers every call with "<action>:<params.n>".
void echo(const std::shared_ptr<Connection>& c, std::function<void()> onClose = {}) {
  c->start(
      [](const Message& call, Connection::Responder respond) {
        respond(Reply::ok(call.action + ":" + call.params["n"].asString()));
      },
      std::move(onClose));
}

Reply callAndWait(const std::shared_ptr<Connection>& c, const std::string& action,
                  Json::Value params = Json::objectValue) {
  std::promise<Reply> got;
  auto future = got.get_future();
  c->call("player", action, params, [&got](const Reply& r) { got.set_value(r); });
  EXPECT_EQ(future.wait_for(kPatience), std::future_status::ready);
  return future.get();
}

TEST_F(RuntimeFolder, ASecondListenerOnAHeldNameFailsAndTheNameFreesWithTheFirst) {
  Accepted accepted;
  auto first = Listener::create("svc", accepted.handler());
  ASSERT_TRUE(first);
  // The second create opens the lock file anew, so flock refuses it even within one process. Its
  // half-built listener is destroyed on the spot, and the connect below shows that this left the
  // first one's socket in place.
  EXPECT_FALSE(Listener::create("svc", accepted.handler()));
  first->resume();
  EXPECT_TRUE(connect("svc"));
  first.reset();
  EXPECT_FALSE(std::filesystem::exists(socketPathFor("svc")));
  EXPECT_TRUE(Listener::create("svc", accepted.handler()));
}

TEST_F(RuntimeFolder, AStaleSocketIsTakenOver) {
  {
    // What a crashed owner leaves: a bound socket file nobody listens on.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::strcpy(a.sun_path, socketPathFor("svc").c_str());
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ::close(fd);
  }
  EXPECT_FALSE(connect("svc", {}, 200ms));
  Accepted accepted;
  auto listener = Listener::create("svc", accepted.handler());
  ASSERT_TRUE(listener);
  listener->resume();
  auto c = connect("svc");
  ASSERT_TRUE(c);
  ASSERT_TRUE(accepted.waitFor(1));
  echo(accepted.connections[0]);
  c->start({}, {});
  Json::Value p;
  p["n"] = "1";
  EXPECT_EQ(callAndWait(c, "ping", p).result, "ping:1");
  c->close();
}

TEST_F(RuntimeFolder, APeerOfAnotherUidIsRefusedAndLoggedOnEitherEnd) {
  std::mutex mutex;
  std::vector<std::string> lines;
  LogSink log = [&](const std::string& line) {
    std::lock_guard<std::mutex> guard(mutex);
    lines.push_back(line);
  };
  Accepted accepted;
  // The listener expects another uid: it refuses us.
  auto listener = Listener::create("svc", accepted.handler(), {::geteuid() + 1, log});
  ASSERT_TRUE(listener);
  listener->resume();
  // The refusal shows here as a connection closed without a greeting. peerAllowed logs before
  // accept() closes the socket, so the first line is stored by the time the connector sees the
  // end.
  EXPECT_FALSE(connect("svc", {}, 2000ms));
  // The connector expects another uid: it refuses the listener.
  auto fair = Listener::create("fair", accepted.handler());
  fair->resume();
  EXPECT_FALSE(connect("fair", {::geteuid() + 1, log}));
  std::lock_guard<std::mutex> guard(mutex);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[0].find("refused a peer of uid"), std::string::npos);
  EXPECT_NE(lines[1].find("fair: refused a peer of uid"), std::string::npos);
}

TEST_F(RuntimeFolder, ASuspendedListenerServesItsWaitingConnectorsOldestFirstAfterResume) {
  std::mutex mutex;
  std::vector<std::string> order;  // first call's action, in accept order
  std::vector<std::shared_ptr<Connection>> served;
  auto listener = Listener::create("svc", [&](std::shared_ptr<Connection> c) {
    // The handler runs in accept order, so index is this connection's place in it. The call
    // handler gets a copy and writes to that slot alone.
    std::size_t index;
    {
      std::lock_guard<std::mutex> guard(mutex);
      index = served.size();
      served.push_back(c);
      order.emplace_back();
    }
    c->start(
        [&, index](const Message& call, Connection::Responder respond) {
          {
            std::lock_guard<std::mutex> guard(mutex);
            if (order[index].empty()) order[index] = call.action;
          }
          respond(Reply::ok(""));
        },
        {});
  });
  ASSERT_TRUE(listener);
  // Leaves the listener suspended after it has been open once, not just in its initial state.
  // run() reads accepting_ anew in each round.
  listener->resume();
  listener->suspend();
  std::vector<std::future<std::shared_ptr<Connection>>> waiting;
  std::vector<std::promise<std::shared_ptr<Connection>>> promises(3);
  for (int i = 0; i < 3; ++i) {
    waiting.push_back(promises[i].get_future());
    connectToService("svc", 10s,
                     [&promises, i](std::shared_ptr<Connection> c) { promises[i].set_value(c); });
    // Each connector is in the backlog before the next one starts.
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    // The table shows the listener's socket plus one per waiting connector: for i = 0 the loop
    // waits for 2 entries, for i = 2 for 4. Without this the connector threads could reach the
    // backlog in any order, and the comparison at the end would prove nothing.
    while (socketsAt(socketPathFor("svc")) < static_cast<std::size_t>(i) + 2 &&
           std::chrono::steady_clock::now() < deadline) {
      if (waiting[i].wait_for(0ms) == std::future_status::ready) break;  // would be a failure
      std::this_thread::sleep_for(5ms);
    }
  }
  for (auto& w : waiting) EXPECT_EQ(w.wait_for(100ms), std::future_status::timeout);
  listener->resume();
  std::vector<std::shared_ptr<Connection>> mine;
  for (auto& w : waiting) {
    ASSERT_EQ(w.wait_for(kPatience), std::future_status::ready);
    mine.push_back(w.get());
    ASSERT_TRUE(mine.back());
  }
  // Calls go out one at a time, in connecting order. Had the second connector been accepted first,
  // its "c1" would stand in slot 0 and the comparison would fail.
  for (int i = 0; i < 3; ++i) {
    mine[i]->start({}, {});
    callAndWait(mine[i], "c" + std::to_string(i));
  }
  std::lock_guard<std::mutex> guard(mutex);
  EXPECT_EQ(order, (std::vector<std::string>{"c0", "c1", "c2"}));
  for (auto& c : mine) c->close();
}

TEST_F(RuntimeFolder, WithNoListenerTheHandlerRunsOnceWithNothing) {
  std::atomic<int> calls{0};
  std::promise<std::shared_ptr<Connection>> got;
  connectToService("nobody", 300ms, [&](std::shared_ptr<Connection> c) {
    // A second set_value would throw on the connector's thread and end the whole program; the
    // counter turns a repeated call into a plain failed expectation.
    if (calls++ == 0) got.set_value(c);
  });
  auto future = got.get_future();
  ASSERT_EQ(future.wait_for(kPatience), std::future_status::ready);
  EXPECT_FALSE(future.get());
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(calls.load(), 1);
}

class Pair : public RuntimeFolder {
 protected:
  void SetUp() override {
    RuntimeFolder::SetUp();
    listener_ = Listener::create("svc", accepted_.handler());
    ASSERT_TRUE(listener_);
    listener_->resume();
    client_ = connect("svc");
    ASSERT_TRUE(client_);
    // The client is ready once it has read the greeting, which can be before the listener's thread
    // has run the handler, so the server end has to be waited for.
    ASSERT_TRUE(accepted_.waitFor(1));
    server_ = accepted_.connections[0];
  }
  void TearDown() override {
    // TearDown runs even when an ASSERT stopped SetUp half way, hence the null checks. The
    // listener is destroyed later, with the fixture, when the folder is gone and its unlink finds
    // nothing.
    if (client_) client_->close();
    if (server_) server_->close();
    RuntimeFolder::TearDown();
  }
  // Declared before listener_ and so destroyed after it: the listener's handler points into this
  // object.
  Accepted accepted_;
  std::unique_ptr<Listener> listener_;
  std::shared_ptr<Connection> client_, server_;
};

TEST_F(Pair, CallsOverlapInBothDirections) {
  // The server answers its first call only after making a call of its own
  // to the client and getting the answer: both are in flight at once.
  server_->start(
      [this](const Message& call, Connection::Responder respond) {
        // Both are captured by copy, since the answer may come after the outer handler has
        // returned. The client answers "back" with the action itself, so "a3" ends as "a3<-back".
        server_->call("drive", "back", {}, [respond, call](const Reply& r) {
          respond(Reply::ok(call.action + "<-" + r.result));
        });
      },
      {});
  client_->start(
      [](const Message& call, Connection::Responder respond) { respond(Reply::ok(call.action)); },
      {});
  std::vector<std::future<Reply>> replies;
  std::vector<std::promise<Reply>> promises(8);
  for (int i = 0; i < 8; ++i) {
    replies.push_back(promises[i].get_future());
    client_->call("player", "a" + std::to_string(i), {},
                  [&promises, i](const Reply& r) { promises[i].set_value(r); });
  }
  for (int i = 0; i < 8; ++i) {
    ASSERT_EQ(replies[i].wait_for(kPatience), std::future_status::ready);
    EXPECT_EQ(replies[i].get().result, "a" + std::to_string(i) + "<-back");
  }
}

TEST_F(Pair, CallsInFlightFailWhenThePeerGoesAway) {
  std::promise<void> closed;
  server_->start([](const Message&, Connection::Responder) { /* never answers */ },
                 [&closed] { closed.set_value(); });
  client_->start({}, {});
  std::promise<Reply> got;
  client_->call("player", "hang", {}, [&got](const Reply& r) { got.set_value(r); });
  // Gives the call time to reach the server, so that it is waiting for an answer when the
  // connection closes.
  std::this_thread::sleep_for(20ms);
  server_->close();
  auto future = got.get_future();
  ASSERT_EQ(future.wait_for(kPatience), std::future_status::ready);
  EXPECT_EQ(future.get().status, Reply::Status::disconnected);
  EXPECT_EQ(closed.get_future().wait_for(kPatience), std::future_status::ready);
  // After the end a call fails at once.
  EXPECT_EQ(callAndWait(client_, "late").status, Reply::Status::disconnected);
}

TEST_F(Pair, ErrorRepliesCrossUnchanged) {
  server_->start(
      [](const Message&, Connection::Responder respond) {
        respond(Reply::failure({"JivPlayerNode.NodeErrorType", -1, "notSupported"}));
      },
      {});
  client_->start({}, {});
  const Reply r = callAndWait(client_, "x");
  EXPECT_EQ(r.status, Reply::Status::error);
  EXPECT_EQ(r.error, (ErrorInfo{"JivPlayerNode.NodeErrorType", -1, "notSupported"}));
}

// A connector below the framing: it writes whatever bytes a test gives.
int rawConnect(const std::string& name) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  std::strcpy(a.sun_path, socketPathFor(name).c_str());
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return -1;
  char greeting = 0;
  // Takes the greeting off the stream, so later reads see what follows it. This recv has no time
  // limit: with a suspended listener it would go on waiting.
  if (::recv(fd, &greeting, 1, 0) != 1) return -1;
  return fd;
}

TEST_F(RuntimeFolder, TruncatedOversizedAndGarbageFramesEndOnlyTheirOwnConnection) {
  Accepted accepted;
  auto listener = Listener::create("svc", accepted.handler());
  listener->resume();
  auto good = connect("svc");
  ASSERT_TRUE(good && accepted.waitFor(1));
  echo(accepted.connections[0]);
  good->start({}, {});

  // The first two lengths are given because the bytes contain zeros, at which a plain C string
  // would end. The first header announces 0x10 = 16 bytes but 7 follow; the second says 0x01000001
  // = 16777217, one more than 16 MiB. The last frame is valid JSON whose params is an array
  // instead of an object.
  const std::string bad[] = {
      std::string("\x00\x00\x00\x10{\"id\":1", 11),  // truncated, then the peer hangs up
      std::string("\x01\x00\x00\x01", 4),            // over 16 MiB
      encodeFrame("garbage"),
      encodeFrame(R"({"id":1,"target":"player","action":"a","params":[]})"),
  };
  // Starts at 1 for the good connection, so the four bad ones are awaited as 2, 3, 4 and 5. Each
  // round makes one raw connection, so back() is its other end.
  std::size_t expected = 1;
  for (const std::string& bytes : bad) {
    const int fd = rawConnect("svc");
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(accepted.waitFor(++expected));
    std::promise<void> closed;
    echo(accepted.connections.back(), [&closed] { closed.set_value(); });
    ASSERT_EQ(::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL), ssize_t(bytes.size()));
    // Closing just the sending half ends the stream for the truncated frame, whose reader would
    // otherwise wait for the rest. The receiving half stays open for the recv below.
    if (bytes.size() == 11) ::shutdown(fd, SHUT_WR);
    EXPECT_EQ(closed.get_future().wait_for(kPatience), std::future_status::ready);
    char byte;
    EXPECT_EQ(::recv(fd, &byte, 1, 0), 0);  // the listener's side hung up
    ::close(fd);
  }
  Json::Value p;
  p["n"] = "2";
  EXPECT_EQ(callAndWait(good, "still", p).result, "still:2");
  good->close();
}

// Without XDG_RUNTIME_DIR the names live in a folder of this user's own
// inside the shared temporary folder. The shared folder here is a private
// copy of /tmp (mode 1777); the other user is "nobody", through setpriv.
class SharedTemporaryFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::geteuid() != 0 || std::system("command -v setpriv >/dev/null") != 0)
      GTEST_SKIP() << "needs root and setpriv to act as another user";
    if (const char* old = std::getenv("XDG_RUNTIME_DIR")) savedRuntime_ = old;
    if (const char* old = std::getenv("TMPDIR")) savedTemp_ = old;
    std::string pattern = (std::filesystem::temp_directory_path() / "jv-shared-XXXXXX").string();
    base_ = ::mkdtemp(pattern.data());
    // mkdtemp creates the folder with mode 0700, which shuts "nobody" out. Mode 1777 lets every
    // user add entries, while the sticky bit keeps ordinary users from removing each other's.
    ASSERT_EQ(0, ::chmod(base_.c_str(), 01777));
    ::unsetenv("XDG_RUNTIME_DIR");
    ::setenv("TMPDIR", base_.c_str(), 1);
    own_ = base_ + "/jivcloud-" + std::to_string(::geteuid());
  }
  void TearDown() override {
    if (holder_) ::pclose(holder_);  // closes the holder's input: it ends and drops its lock
    if (savedRuntime_) ::setenv("XDG_RUNTIME_DIR", savedRuntime_->c_str(), 1);
    if (savedTemp_) {
      ::setenv("TMPDIR", savedTemp_->c_str(), 1);
    } else {
      ::unsetenv("TMPDIR");
    }
    if (!base_.empty()) std::filesystem::remove_all(base_);
  }
  static std::string asNobody(const std::string& command) {
    // The command is put between single quotes, so it must not contain one itself.
    return "setpriv --reuid=65534 --regid=65534 --clear-groups -- sh -c '" + command + "'";
  }
  // "nobody" creates `path` and holds an exclusive flock on it until the test ends.
  void holdAsNobody(const std::string& path) {
    // flock runs cat while it holds the lock, and cat reads from the pipe opened here until
    // pclose. The lock thus lasts as long as holder_ is open.
    holder_ = ::popen(
        asNobody(": > " + path + " && exec flock -x " + path + " cat >/dev/null").c_str(), "w");
    ASSERT_NE(nullptr, holder_);
    // Wait until the lock is really held (bounded; the holder starts at once).
    for (int i = 0; i < 2000; ++i) {
      const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
      if (fd >= 0) {
        const bool held = ::flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
        ::close(fd);
        if (held) return;
      }
      std::this_thread::sleep_for(5ms);
    }
    FAIL() << "the other user's lock was never held";
  }

  std::optional<std::string> savedRuntime_, savedTemp_;
  std::string base_, own_;
  FILE* holder_ = nullptr;
};

TEST_F(SharedTemporaryFolder, AnotherUsersLockAndSocketThereDoNotKeepTheHostFromItsChannel) {
  const std::string name = "com.jivcloud.test.shared";
  // Both obstacles lie directly in the shared folder, where the names would be without a folder
  // per user. A listener that used those paths would fail on the lock held there.
  holdAsNobody(base_ + "/" + name + ".lock");
  ASSERT_EQ(0, std::system(asNobody(": > " + base_ + "/" + name + ".sock").c_str()));

  Accepted accepted;
  auto listener = Listener::create(name, accepted.handler());
  ASSERT_NE(nullptr, listener);
  listener->resume();
  EXPECT_TRUE(isNameHeld(name));
  auto client = [&] {
    std::promise<std::shared_ptr<Connection>> got;
    auto future = got.get_future();
    connectToService(name, 5000ms, [&got](std::shared_ptr<Connection> c) { got.set_value(c); }, {});
    EXPECT_EQ(future.wait_for(kPatience), std::future_status::ready);
    return future.get();
  }();
  ASSERT_NE(nullptr, client);
  ASSERT_TRUE(accepted.waitFor(1));

  EXPECT_EQ(own_, runtimeDirectory());
  struct stat info {};
  ASSERT_EQ(0, ::lstat(own_.c_str(), &info));
  EXPECT_TRUE(S_ISDIR(info.st_mode));
  EXPECT_EQ(0700u, info.st_mode & 07777);
  EXPECT_EQ(::geteuid(), info.st_uid);
  ASSERT_EQ(0, ::stat((own_ + "/" + name + ".lock").c_str(), &info));
  EXPECT_EQ(0600u, info.st_mode & 0777);
  ASSERT_EQ(0, ::stat((own_ + "/" + name + ".sock").c_str(), &info));
  EXPECT_EQ(0600u, info.st_mode & 0777);
}

TEST_F(SharedTemporaryFolder, AFolderOfAnotherUserOrOpenToOthersIsRefused) {
  const std::string name = "com.jivcloud.test.refused";
  // Each case puts something at own_, so mkdir in runtimeDirectory() answers EEXIST and the
  // verdict falls to isPrivateFolder. The first folder has mode 0700 and fails by its owner alone.
  struct Case {
    const char* what;
    std::function<void()> make;
  } cases[] = {
      {"made by another user",
       [&] { ASSERT_EQ(0, std::system(asNobody("mkdir -m 700 " + own_).c_str())); }},
      {"readable by others",
       [&] {
         // The wider mode is set with chmod afterwards, since the umask could clear those bits in
         // mkdir.
         ASSERT_EQ(0, ::mkdir(own_.c_str(), 0700));
         ::chmod(own_.c_str(), 0755);
       }},
      {"writable by the group",
       [&] {
         ASSERT_EQ(0, ::mkdir(own_.c_str(), 0700));
         ::chmod(own_.c_str(), 0770);
       }},
      {"a link to a private folder",
       [&] {
         // The target would pass all the checks by itself; the case fails because lstat looks at
         // the link and does not follow it.
         const std::string real = base_ + "/real";
         ASSERT_EQ(0, ::mkdir(real.c_str(), 0700));
         ASSERT_EQ(0, ::symlink(real.c_str(), own_.c_str()));
       }},
      {"a plain file", [&] { ASSERT_EQ(0, std::system((": > " + own_).c_str())); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // remove_all deletes a link without following it, so the target from the link case needs a
    // removal of its own.
    std::filesystem::remove_all(base_ + "/real");
    std::filesystem::remove_all(own_);
    c.make();
    EXPECT_EQ("", runtimeDirectory());
    EXPECT_EQ("", lockPathFor(name));
    std::vector<std::string> lines;
    PeerPolicy policy;
    policy.log = [&lines](const std::string& line) { lines.push_back(line); };
    EXPECT_EQ(nullptr, Listener::create(
                           name, [](std::shared_ptr<Connection>) {}, policy));
    // The lines need no mutex: create logs this on the calling thread and returns before it starts
    // one of its own. There is a single line because it stops at the first failed check.
    ASSERT_EQ(1u, lines.size());
    EXPECT_NE(std::string::npos, lines[0].find("no private runtime folder"));
    // With no folder the lock path is empty, open fails, and the name counts as free.
    EXPECT_FALSE(isNameHeld(name));
  }
}

}  // namespace
}  // namespace jv::bridge
