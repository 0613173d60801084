#include "qj_stat/tcp_client.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace {

// A python3 standard-library server on 127.0.0.1, port chosen by the
// system. It reads the 4-byte request, then by mode: "answer" sends "ab",
// waits until the client has it, then "cd"; "early" sends "ab" and closes;
// "silent" says nothing. It keeps the connection until its stdin closes.
const char kServer[] = R"PY(
import socket, sys
mode = sys.argv[1]
s = socket.socket()
s.bind(('127.0.0.1', 0))
s.listen(1)
print(s.getsockname()[1], flush=True)
c, _ = s.accept()
req = b''
while len(req) < 4:
    chunk = c.recv(4 - len(req))
    if not chunk:
        break
    req += chunk
if mode == 'answer':
    c.sendall(b'ab')
    sys.stdin.readline()          # the test says when the first piece arrived
    c.sendall(b'cd')
elif mode == 'early':
    c.sendall(b'ab')
    c.close()
sys.stdin.read()
)PY";

class PyServer {
 public:
  explicit PyServer(const char* mode) {
    int in[2], out[2];
    if (pipe(in) != 0 || pipe(out) != 0) return;
    m_pid = fork();
    if (m_pid == 0) {
      dup2(in[0], 0);
      dup2(out[1], 1);
      ::close(in[1]);
      ::close(out[0]);
      execlp("python3", "python3", "-c", kServer, mode, static_cast<char*>(nullptr));
      _exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    m_stdin = in[1];
    FILE* f = fdopen(out[0], "r");
    char line[32] = {};
    if (f != nullptr && std::fgets(line, sizeof(line), f) != nullptr) m_port = line;
    while (!m_port.empty() && m_port.back() == '\n') m_port.pop_back();
    if (f != nullptr) std::fclose(f);
  }
  ~PyServer() {
    if (m_stdin >= 0) ::close(m_stdin);
    if (m_pid > 0) {
      kill(m_pid, SIGTERM);  // also when no client ever came
      waitpid(m_pid, nullptr, 0);
    }
  }
  const std::string& port() const { return m_port; }
  void Continue() { (void)!write(m_stdin, "\n", 1); }

 private:
  pid_t m_pid = -1;
  int m_stdin = -1;
  std::string m_port;
};

// A port nothing listens on: bound, read, and released again.
std::string ClosedPort() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a));
  socklen_t len = sizeof(a);
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  ::close(fd);
  return std::to_string(ntohs(a.sin_port));
}

// Records every callback as text and lets each test script its next step.
struct Recorder : TcpClientEvent {
  std::vector<std::string> events;
  std::function<void(TcpClient*, int)> on_connect;
  std::function<void(TcpClient*, int)> on_send;
  std::function<void(TcpClient*, int)> on_recv;
  bool closed = false;
  void OnUvTcpClientConnect(TcpClient* c, int r) override {
    events.push_back("connect " + std::to_string(r));
    if (on_connect) on_connect(c, r);
  }
  void OnUvTcpClientSend(TcpClient* c, QJStatBuffer*, int r) override {
    events.push_back("send " + std::to_string(r));
    if (on_send) on_send(c, r);
  }
  void OnUvTcpClientRecv(TcpClient* c, QJStatBuffer*, int r) override {
    events.push_back("recv " + std::to_string(r));
    if (on_recv) on_recv(c, r);
  }
  void OnUvTcpSocketClose(TcpClient* c) override {
    events.push_back("close");
    closed = true;
    delete c;
  }
};

class TcpClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(uv_loop_init(&m_loop), 0);
    m_client = new TcpClient(&m_loop);
    m_client->SetListener(&m_rec);
    m_request = QJStatBuffer::create_buffer(4);
    m_request->write(0, "ping", 4);
    m_answer = QJStatBuffer::create_buffer(4);
  }
  void TearDown() override {
    uv_run(&m_loop, UV_RUN_DEFAULT);
    EXPECT_TRUE(m_rec.closed);
    EXPECT_EQ(uv_loop_close(&m_loop), 0);
    m_request->release();
    m_answer->release();
  }
  // After a connect, send the request; after the send, read 4 bytes.
  void Exchange(uint64_t timeout_ms) {
    m_rec.on_connect = [this, timeout_ms](TcpClient* c, int r) {
      if (r == 0) {
        EXPECT_EQ(c->send(m_request, 4, timeout_ms), 0);
      } else {
        c->close();
      }
    };
    m_rec.on_send = [this, timeout_ms](TcpClient* c, int r) {
      if (r == 0) {
        EXPECT_EQ(c->recv(m_answer, 4, 1, timeout_ms), 0);
      } else {
        c->close();
      }
    };
    m_rec.on_recv = [](TcpClient* c, int) { c->close(); };
  }
  std::string Answer() const {
    return std::string(reinterpret_cast<char*>(m_answer->get_buffer()), 4);
  }

  uv_loop_t m_loop{};
  TcpClient* m_client = nullptr;
  Recorder m_rec;
  QJStatBuffer* m_request = nullptr;
  QJStatBuffer* m_answer = nullptr;
};

TEST_F(TcpClientTest, AnswerInTwoPiecesGivesOneReceive) {
  PyServer server("answer");
  Exchange(30000);
  // The server sends its second piece only after the client took the
  // first send's callback and started reading.
  m_rec.on_send = [this, &server](TcpClient* c, int r) {
    ASSERT_EQ(r, 0);
    EXPECT_EQ(c->send(m_request, 4, 0), -1);  // still held: refused, no callback
    EXPECT_EQ(c->recv(m_answer, 4, 1, 30000), 0);
    EXPECT_EQ(c->recv(m_answer, 4, 1, 30000), -1);
    server.Continue();  // the server may send "cd" whenever; the client waits for all 4
  };
  ASSERT_EQ(m_client->connect("127.0.0.1", server.port().c_str(), 30000), 0);
  uv_run(&m_loop, UV_RUN_DEFAULT);
  EXPECT_EQ(m_rec.events, (std::vector<std::string>{"connect 0", "send 0", "recv 0", "close"}));
  EXPECT_EQ(Answer(), "abcd");
}

TEST_F(TcpClientTest, Outcomes) {
  struct Case {
    const char* name;
    const char* mode;  // server mode, nullptr for a closed port
    uint64_t timeout_ms;
    std::vector<std::string> events;
  } cases[] = {
      {"close after 2 bytes",
       "early",
       30000,
       {"connect 0", "send 0", "recv " + std::to_string(UV_EOF), "close"}},
      {"silent server times out", "silent", 300, {"connect 0", "send 0", "recv 110", "close"}},
      {"closed port", nullptr, 30000, {"connect " + std::to_string(UV_ECONNREFUSED), "close"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.mode == nullptr) {
      Exchange(c.timeout_ms);
      ASSERT_EQ(m_client->connect("127.0.0.1", ClosedPort().c_str(), c.timeout_ms), 0);
      uv_run(&m_loop, UV_RUN_DEFAULT);
    } else {
      PyServer server(c.mode);
      Exchange(c.timeout_ms);
      ASSERT_EQ(m_client->connect("127.0.0.1", server.port().c_str(), c.timeout_ms), 0);
      uv_run(&m_loop, UV_RUN_DEFAULT);
    }
    EXPECT_EQ(m_rec.events, c.events);
    // A fresh client for the next case.
    m_rec = Recorder();
    m_client = new TcpClient(&m_loop);
    m_client->SetListener(&m_rec);
  }
  m_client->close();
}

TEST_F(TcpClientTest, ClosedPortLeavesStateConnecting) {
  int state = -1;
  m_rec.on_connect = [&state](TcpClient* c, int) {
    state = c->state();
    c->close();
  };
  ASSERT_EQ(m_client->connect("127.0.0.1", ClosedPort().c_str(), 0), 0);
  uv_run(&m_loop, UV_RUN_DEFAULT);
  EXPECT_EQ(state, TcpClient::kConnecting);
}

// A name the resolver refuses gives 111. The name is one no resolver can
// look up (a label longer than 63 bytes), so the test sends no query to a
// name server off this machine.
TEST_F(TcpClientTest, UnresolvableNameGives111) {
  m_rec.on_connect = [](TcpClient* c, int) { c->close(); };
  const std::string host = std::string(64, 'x') + ".invalid";
  ASSERT_EQ(m_client->connect(host.c_str(), "80", 30000), 0);
  uv_run(&m_loop, UV_RUN_DEFAULT);
  EXPECT_EQ(m_rec.events, (std::vector<std::string>{"connect 111", "close"}));
}

TEST_F(TcpClientTest, CloseDuringResolutionGivesOnlyClose) {
  ASSERT_EQ(m_client->connect("127.0.0.1", ClosedPort().c_str(), 30000), 0);
  m_client->close();
  uv_run(&m_loop, UV_RUN_DEFAULT);
  EXPECT_EQ(m_rec.events, (std::vector<std::string>{"close"}));
}

}  // namespace
