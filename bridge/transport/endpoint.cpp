/*
 * Holds a service name with a lock file and a Unix socket, and turns connected sockets into
 * Connections on both ends. Listener::create takes the lock, replaces the socket file and starts
 * run(), which sleeps in poll and calls accept() while accepting is on. Other threads steer that
 * thread through two atomic flags plus a byte in the wake pipe. connectToService covers the other
 * side on a detached thread: connect, check the peer's uid, wait for the greeting, deliver. The
 * socket file is created or removed only under the lock.
 */
#include "bridge/transport/endpoint.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace jv::bridge {
namespace {

constexpr char kGreeting = 0x01;

void report(const LogSink& log, const std::string& line) {
  if (log) log(line);
}

bool fillAddress(const std::string& path, sockaddr_un& address) {
  std::memset(&address, 0, sizeof address);
  address.sun_family = AF_UNIX;
  // The terminating zero must fit too: with the 108-byte sun_path of Linux, 107 characters pass
  // and 108 are refused. A path cut short would name another socket.
  if (path.empty() || path.size() >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  return true;
}

// The peer's uid, or none when the system cannot tell.
bool peerUid(int fd, uid_t& uid) {
  ucred credentials{};
  socklen_t size = sizeof credentials;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0) return false;
  uid = credentials.uid;
  return true;
}

bool peerAllowed(int fd, const PeerPolicy& policy, const std::string& who, uid_t& uid) {
  if (!peerUid(fd, uid)) {
    report(policy.log, who + ": peer credentials unavailable; connection refused");
    return false;
  }
  if (uid != policy.expectedUid) {
    report(policy.log, who + ": refused a peer of uid " + std::to_string(uid) + " (expected " +
                           std::to_string(policy.expectedUid) + ")");
    return false;
  }
  return true;
}

void setBlocking(int fd) {
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
}

}  // namespace

static bool isPrivateFolder(const std::string& path) {
  struct stat info {};
  // lstat judges the entry itself, so a symbolic link fails S_ISDIR even when it points to a
  // private folder. One group or other bit is enough to refuse: 0755 & 077 is 055, while 0700 &
  // 077 is 0.
  return ::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::geteuid() &&
         (info.st_mode & 077) == 0;
}

std::string runtimeDirectory() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime && runtime[0] == '/') return runtime;
  // The temporary folder is shared: anybody could create our lock or socket
  // there first. The names live in a folder of our own inside it instead.
  const char* temp = std::getenv("TMPDIR");
  std::string base = temp && temp[0] == '/' ? temp : "/tmp";
  while (base.size() > 1 && base.back() == '/') base.pop_back();
  const std::string folder = base + "/jivcloud-" + std::to_string(::geteuid());
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return std::string();
  return isPrivateFolder(folder) ? folder : std::string();
}

std::string socketPathFor(const std::string& serviceName) {
  const std::string folder = runtimeDirectory();
  return folder.empty() ? std::string() : folder + "/" + serviceName + ".sock";
}

std::string lockPathFor(const std::string& serviceName) {
  const std::string folder = runtimeDirectory();
  return folder.empty() ? std::string() : folder + "/" + serviceName + ".lock";
}

bool isNameHeld(const std::string& name) {
  if (name.empty() || name.find('/') != std::string::npos) return false;
  const int fd = ::open(lockPathFor(name).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  bool held = false;
  // A flock belongs to the open file, so this descriptor conflicts with a Listener's exclusive
  // lock even within one process. Asking for a shared lock keeps two probes from taking each other
  // for an owner.
  if (::flock(fd, LOCK_SH | LOCK_NB) != 0) {
    held = errno == EWOULDBLOCK;
  } else {
    ::flock(fd, LOCK_UN);
  }
  ::close(fd);
  return held;
}

std::unique_ptr<Listener> Listener::create(const std::string& serviceName,
                                           ConnectionHandler onConnection, PeerPolicy policy) {
  if (serviceName.empty() || serviceName.find('/') != std::string::npos) return nullptr;
  std::unique_ptr<Listener> listener(new Listener());
  listener->name_ = serviceName;
  listener->socketPath_ = socketPathFor(serviceName);
  listener->onConnection_ = std::move(onConnection);
  listener->policy_ = std::move(policy);
  if (listener->socketPath_.empty()) {
    report(listener->policy_.log,
           serviceName + ": no private runtime folder (another user's or open to others)");
    return nullptr;
  }
  sockaddr_un address;
  if (!fillAddress(listener->socketPath_, address)) {
    report(listener->policy_.log, serviceName + ": socket path too long");
    return nullptr;
  }
  // The lock file stays on disk after the name is released; the destructor unlinks just the
  // socket. If the file were removed as well, two listeners could each lock a different file at
  // the same path.
  listener->lockFd_ = ::open(lockPathFor(serviceName).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (listener->lockFd_ < 0) {
    report(listener->policy_.log, serviceName + ": cannot open the lock file");
    return nullptr;
  }
  if (::flock(listener->lockFd_, LOCK_EX | LOCK_NB) != 0) {
    // Somebody serves the name; the destructor must leave their socket be.
    listener->socketPath_.clear();
    return nullptr;
  }
  // We hold the name: whatever socket is there belongs to a dead owner.
  ::unlink(listener->socketPath_.c_str());
  listener->listenFd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  // chmod comes before listen, so the socket has mode 0600 by the time a connection can succeed.
  // Listening starts here although accepting_ is still false, which lets early connectors queue.
  if (listener->listenFd_ < 0 ||
      ::bind(listener->listenFd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::chmod(listener->socketPath_.c_str(), 0600) != 0 || ::listen(listener->listenFd_, 64) != 0 ||
      ::pipe2(listener->wake_, O_CLOEXEC | O_NONBLOCK) != 0) {
    report(listener->policy_.log, serviceName + ": cannot listen: " + std::strerror(errno));
    return nullptr;
  }
  listener->thread_ = std::thread([l = listener.get()] { l->run(); });
  return listener;
}

Listener::~Listener() {
  // The flag goes first so that the woken thread sees it. Descriptors are closed after the join,
  // as run() may still be using them. The join also means that the handler, which runs on that
  // thread, must not destroy the listener.
  stopping_ = true;
  if (wake_[1] >= 0) (void)!::write(wake_[1], "x", 1);
  if (thread_.joinable()) thread_.join();
  if (listenFd_ >= 0) ::close(listenFd_);
  // Must precede closing lockFd_: once the name is free, a successor may have bound its own socket
  // at this path.
  if (!socketPath_.empty() && lockFd_ >= 0) ::unlink(socketPath_.c_str());
  for (int fd : wake_) {
    if (fd >= 0) ::close(fd);
  }
  if (lockFd_ >= 0) ::close(lockFd_);  // releases the name
}

void Listener::resume() {
  // Set before the byte is written, so run() reads the new value when it wakes and rebuilds its
  // poll set. A full pipe may drop the byte, because a wake-up is then already pending.
  accepting_ = true;
  (void)!::write(wake_[1], "r", 1);
}

void Listener::suspend() {
  accepting_ = false;
  (void)!::write(wake_[1], "s", 1);
}

void Listener::run() {
  while (!stopping_.load()) {
    pollfd fds[2] = {{wake_[0], POLLIN, 0}, {listenFd_, POLLIN, 0}};
    // A suspended round leaves listenFd_ out; otherwise a waiting connector would make poll return
    // at once, again and again.
    const nfds_t count = accepting_.load() ? 2 : 1;
    if (::poll(fds, count, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (fds[0].revents) {
      char drain[64];
      while (::read(wake_[0], drain, sizeof drain) > 0) {
      }
    }
    if (count == 2 && (fds[1].revents & POLLIN) && accepting_.load()) accept();
  }
}

void Listener::accept() {
  // One connection per wake-up keeps the order of the backlog and lets a
  // suspend() that arrives meanwhile take effect.
  const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
  if (fd < 0) return;
  uid_t uid = 0;
  if (!peerAllowed(fd, policy_, name_, uid)) {
    ::close(fd);
    return;
  }
  // A connector that gave up while in the backlog is still accepted; send then fails, and
  // MSG_NOSIGNAL makes that an error instead of a SIGPIPE. The greeting goes out before adopt, so
  // it precedes any message.
  if (::send(fd, &kGreeting, 1, MSG_NOSIGNAL) != 1) {
    ::close(fd);
    return;
  }
  auto connection = Connection::adopt(fd, uid);
  if (onConnection_) onConnection_(std::move(connection));
}

void connectToService(const std::string& serviceName, std::chrono::milliseconds bound,
                      std::function<void(std::shared_ptr<Connection>)> handler,
                      ConnectOptions options) {
  std::thread([serviceName, bound, handler = std::move(handler), options = std::move(options)] {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + bound;
    auto remainingMs = [&] {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
      // A negative timeout makes poll wait forever, so a passed deadline counts as 0: a bound of
      // 300 ms with 350 ms gone gives 0, not -50.
      return static_cast<int>(std::max<long long>(0, left.count()));
    };
    std::shared_ptr<Connection> result;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_un address;
    bool ok = fd >= 0 && fillAddress(socketPathFor(serviceName), address);
    if (ok) {
      // A full backlog answers EAGAIN: try again until the bound.
      for (;;) {
        if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) break;
        if ((errno == EAGAIN || errno == EINTR) && remainingMs() > 0) {
          ::poll(nullptr, 0, std::min(10, remainingMs()));
          continue;
        }
        ok = false;
        break;
      }
    }
    uid_t uid = 0;
    if (ok) ok = peerAllowed(fd, options.policy, serviceName, uid);
    if (ok) {
      // Wait for the listener's greeting: it comes once we are accepted.
      for (;;) {
        pollfd p{fd, POLLIN, 0};
        const int n = ::poll(&p, 1, remainingMs());
        if (n < 0 && errno == EINTR) continue;
        char byte = 0;
        // A timeout (n is 0) and a listener that closed after refusing us (recv returns 0) both
        // fail here. Just one byte is read, which leaves anything behind it to the Connection.
        ok = n == 1 && ::recv(fd, &byte, 1, 0) == 1 && byte == kGreeting;
        break;
      }
    }
    if (ok) {
      setBlocking(fd);
      result = Connection::adopt(fd, uid);
    } else if (fd >= 0) {
      ::close(fd);
    }
    auto deliver = [handler, result]() mutable { handler(std::move(result)); };
    if (options.post) {
      options.post(std::move(deliver));
    } else {
      deliver();
    }
  }).detach();
}

}  // namespace jv::bridge
