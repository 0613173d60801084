// The HTTP pipe and resource against real servers on loopback: nginx for
// whole files, ranges, keep-alive and TLS; tinyproxy for proxied requests;
// a python3 fault server for exact bytes (statuses, redirects, cookies,
// encodings, broken bodies, time-outs).
#include "http_pipe/http_data_pipe.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <sstream>
#include <thread>
#include <variant>

#include "http_pipe/http_pipe_test_util.h"
#include "dns_parser/dns_wrap.h"
#include "net_reactor/loopback_port.h"
#include "net_reactor/net_reactor.h"
#include "net_reactor/net_test_util.h"
#include "net_reactor/nginx_on_free_ports.h"
#include "net_reactor/reusable_tcp_connection.h"
#include "task_stat/task_stat_module.h"
#include "utility/pal_timer.h"
#include "utility/singleton_ex.h"
#include "utility/slog_capture.h"
#include "utility/thread_test_util.h"

using httptest::Sink;

namespace {

std::string Pattern(size_t n) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 7 + i / 251) % 256);
  return s;
}

// One resource with one pipe, driven by its own sink.
struct PipeRun {
  Sink sink;
  HttpResource* resource = nullptr;
  IDataPipe* pipe = nullptr;
  int createResult = 0;
};

class HttpPipeTest : public EngineThreadTest {
 protected:
  static void SetUpTestSuite() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "http_pipe_XXXXXX").string();
    dir_ = new std::string(mkdtemp(tmpl.data()));
    chmod(dir_->c_str(), 0755);
    const std::string d = *dir_;
    std::filesystem::create_directories(d + "/www");
    source_ = new std::string(Pattern(3 * 1024 * 1024 + 123));
    httptest::WriteFile(d + "/www/big.bin", *source_);
    MakeCertificates(d);
    std::vector<std::string> fault = {
        "python3", httptest::SourceDir() + "/http_pipe_test_server.py", d + "/fault.log"};
    if (nettest::HasIpv6Loopback()) fault.push_back("--v6");
    fault_ = new nettest::ChildServer(fault);
    StartNginx(d);
  }
  static void TearDownTestSuite() {
    delete nginx_;
    nginx_ = nullptr;
    delete fault_;
    std::filesystem::remove_all(*dir_);
    delete dir_;
    delete source_;
  }

  static void MakeCertificates(const std::string& d) {
    const std::string cmd =
        "cd " + d +
        " && "
        "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 2 -subj "
        "/CN=PipeTestCA "
        "-keyout ca.key -out ca.pem && "
        "openssl req -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -subj /CN=localhost "
        "-keyout good.key "
        "-out good.csr && printf 'subjectAltName=DNS:localhost,IP:127.0.0.1,IP:::1\\n' > good.cnf "
        "&& "
        "openssl x509 -req -in good.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 2 -extfile "
        "good.cnf "
        "-out good.pem && "
        "openssl req -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -subj /CN=wrong.test "
        "-keyout wrong.key "
        "-out wrong.csr && printf 'subjectAltName=DNS:wrong.test\\n' > wrong.cnf && "
        "openssl x509 -req -in wrong.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 2 -extfile "
        "wrong.cnf "
        "-out wrong.pem && "
        "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 2 -subj "
        "/CN=localhost "
        "-addext subjectAltName=DNS:localhost,IP:127.0.0.1 -keyout stranger.key -out stranger.pem";
    ASSERT_EQ(system((cmd + " >/dev/null 2>&1").c_str()), 0);
  }

  // nginx on four ports chosen at run time (chosen again when another
  // program took one before nginx bound it).
  static void StartNginx(const std::string& d) {
    std::vector<int> ports;
    std::unique_ptr<nettest::ChildServer> server = nettest::StartNginxOnFreePorts(
        d, 4,
        [&](const std::vector<int>& chosen) {
          httpPort_ = chosen[0];
          httpsPort_ = chosen[1];
          wrongPort_ = chosen[2];
          strangerPort_ = chosen[3];
          std::ostringstream conf;
          conf << nettest::NginxConfHead(d, 128)
               << "  log_format c '$connection $request';\n  access_log " << d << "/access.log c;\n"
               << "  keepalive_requests 1000;\n"
               << "  server { listen 127.0.0.1:" << httpPort_ << ";"
               << (nettest::HasIpv6Loopback() ? " listen [::1]:" + std::to_string(httpPort_) + ";"
                                              : "")
               << " root " << d << "/www; location /slow/ { limit_rate 200k; } }\n"
               << "  server { listen 127.0.0.1:" << httpsPort_ << " ssl; ssl_certificate " << d
               << "/good.pem; ssl_certificate_key " << d << "/good.key; root " << d << "/www; }\n"
               << "  server { listen 127.0.0.1:" << wrongPort_ << " ssl; ssl_certificate " << d
               << "/wrong.pem; ssl_certificate_key " << d << "/wrong.key; root " << d << "/www; }\n"
               << "  server { listen 127.0.0.1:" << strangerPort_ << " ssl; ssl_certificate " << d
               << "/stranger.pem; ssl_certificate_key " << d << "/stranger.key; root " << d
               << "/www; }\n"
               << "}\n";
          httptest::WriteFile(d + "/nginx.conf", conf.str());
        },
        ports);
    ASSERT_NE(server, nullptr) << httptest::ReadFile(d + "/error.log");
    nginx_ = server.release();
    ASSERT_TRUE(WaitLoopbackListening(httpPort_)) << httptest::ReadFile(d + "/error.log");
    ASSERT_TRUE(WaitLoopbackListening(httpsPort_));
  }

  void SetUp() override {
    EngineThreadTest::SetUp();
    ASSERT_EQ(qj_net_reactor_init(), 0);
    owner_ =
        StartWorker([](void* driver) { qj_init_thread_timer(static_cast<QJTimerDriver*>(driver)); },
                    timerDriver_);
    On([&] {
      ASSERT_EQ(qj_dns_wrap_init(), 0);
      ASSERT_EQ(set_net_ssl_ca_file_path((*dir_ + "/ca.pem").c_str(), nullptr), 1);
    });
  }
  void TearDown() override {
    On([] {
      ConnectionPoolMgr::DestroyInstance();
      qj_dns_wrap_uninit();
    });
    qj_net_reactor_uninit();
    RunOn(owner_, [] { qj_uninit_thread_timer(); });
    EngineThreadTest::TearDown();
  }
  void On(std::function<void()> fn) { RunOn(owner_, std::move(fn)); }

  std::string Nginx(const std::string& path, bool tls = false) {
    return (tls ? "https://localhost:" + std::to_string(httpsPort_)
                : "http://127.0.0.1:" + std::to_string(httpPort_)) +
           path;
  }
  std::string Fault(const std::string& path, const std::string& host = "127.0.0.1") {
    return "http://" + host + ":" + std::to_string(fault_->port()) + path;
  }

  // `prepare` sees the new pipe before it opens.
  std::unique_ptr<PipeRun> Start(const std::string& url, std::deque<range> plan,
                                 std::function<void(HttpResource&)> configure = nullptr,
                                 bool origin = true,
                                 std::function<void(PipeRun&)> prepare = nullptr) {
    auto run = std::make_unique<PipeRun>();
    PipeRun* r = run.get();
    On([&] {
      Uri uri;
      ASSERT_TRUE(Uri::ParseUrl(url, uri)) << url;
      r->resource = new HttpResource(&r->sink, &r->sink, nullptr, uri, &r->sink);
      r->resource->m_resComeFrom = origin ? RCF_ORIGIN : RCF_MIRROR;
      if (configure) configure(*r->resource);
      r->sink.plan = std::move(plan);
      DataPipeContext ctx{&r->sink, &r->sink, &r->sink, &r->sink};
      r->createResult = r->resource->CreateDataPipe(&r->pipe, ctx);
      if (r->createResult != 0) return;
      r->sink.pipe = r->pipe;
      if (prepare) prepare(*r);
      r->pipe->Open();
    });
    return run;
  }
  // Ends the run: the pipe and the resource go, every buffer comes back.
  void Finish(PipeRun& r) {
    On([&] {
      if (r.pipe != nullptr) r.resource->DeleteDataPipe(r.pipe);
      delete r.resource;
    });
    // A receive cancelled by the close gives its buffer back when the
    // reactor reports it.
    for (int i = 0; i < 200 && r.sink.Outstanding() != 0; ++i) usleep(10000);
    EXPECT_EQ(r.sink.Outstanding(), 0) << "every buffer returned";
  }
  std::string Outcome(PipeRun& r) { return r.sink.WaitAny({"done", "failed", "notexist"}); }
  std::string FaultLog() { return httptest::ReadFile(*dir_ + "/fault.log"); }

  static std::string* dir_;
  static std::string* source_;
  static nettest::ChildServer* fault_;
  static nettest::ChildServer* nginx_;
  static int httpPort_, httpsPort_, wrongPort_, strangerPort_;
  pthread_t owner_ = 0;
  QJTimerDriver* timerDriver_ = nullptr;  // null: libuv timers in real time
};

std::string* HttpPipeTest::dir_ = nullptr;
std::string* HttpPipeTest::source_ = nullptr;
nettest::ChildServer* HttpPipeTest::fault_ = nullptr;
nettest::ChildServer* HttpPipeTest::nginx_ = nullptr;
int HttpPipeTest::httpPort_ = 0;
int HttpPipeTest::httpsPort_ = 0;
int HttpPipeTest::wrongPort_ = 0;
int HttpPipeTest::strangerPort_ = 0;

TEST_F(HttpPipeTest, WholeFilesAndRangesEqualTheSource) {
  const uint64_t size = source_->size();
  struct Case {
    const char* name;
    bool tls;
    std::deque<range> plan;
  } cases[] = {
      {"whole file", false, {range(0, range::nlength)}},
      {"whole file over TLS", true, {range(0, range::nlength)}},
      {"ranges on one keep-alive connection",
       false,
       {range(0, 1000000), range(1000000, 1000000), range(2000000, range::nlength - 2000000)}},
      {"ranges over TLS", true, {range(0, 1500000), range(1500000, range::nlength)}},
  };
  for (auto& c : cases) {
    auto run = Start(Nginx("/big.bin", c.tls), c.plan);
    EXPECT_EQ(Outcome(*run), "done") << c.name;
    const std::string got = run->sink.Data();
    EXPECT_EQ(got.size(), size) << c.name;
    httptest::WriteFile(*dir_ + "/got.bin", got);
    EXPECT_EQ(httptest::Sha1Sum(*dir_ + "/got.bin"), httptest::Sha1Sum(*dir_ + "/www/big.bin"))
        << c.name;
    // Only the body read with the header and the piece after it, which
    // reaches to the next page boundary, start off a page boundary: every
    // other piece can go to disk directly. Off-boundary pieces hold at most
    // the header's 2 KiB read and one page per range. (A range open to the
    // end of the file takes what arrives.)
    uint64_t offBoundary = 0;
    for (const auto& piece : run->sink.pieces) {
      bool bounded = false;
      for (const range& r : c.plan) {
        if (piece.first >= r.pos && piece.first - r.pos < r.len) bounded = !r.open_ended();
      }
      if (bounded && piece.first % 4096 != 0) offBoundary += piece.second;
    }
    EXPECT_LE(offBoundary, c.plan.size() * (2048 + 4096)) << c.name;
    Finish(*run);
  }
  // The three ranges went over one connection: one connection number in
  // nginx's log for them.
  const std::string log = httptest::ReadFile(*dir_ + "/access.log");
  std::istringstream lines(log);
  std::map<std::string, int> perConnection;
  for (std::string line; std::getline(lines, line);)
    ++perConnection[line.substr(0, line.find(' '))];
  int most = 0;
  for (auto& e : perConnection) most = std::max(most, e.second);
  EXPECT_GE(most, 3) << log;
}

TEST_F(HttpPipeTest, APooledSocketServesTheNextPipe) {
  auto first = Start(Nginx("/big.bin"), {range(0, 1000)});
  EXPECT_EQ(Outcome(*first), "done");
  Finish(*first);
  size_t idle = 0;
  On([&] { idle = ConnectionPoolMgr::GetInstance()->IdleCount(); });
  EXPECT_EQ(idle, 1u);
  auto second = Start(Nginx("/big.bin"), {range(1000, 1000)});
  EXPECT_EQ(Outcome(*second), "done");
  Finish(*second);
  // nginx logs a request after its last byte went out, so the pipe may be
  // done before the second line is there: wait (bounded) for both lines.
  std::string log;
  for (int i = 0; i < 100; ++i) {
    log = httptest::ReadFile(*dir_ + "/access.log");
    if (std::count(log.begin(), log.end(), '\n') >= 2) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  const std::string last = log.substr(log.rfind('\n', log.size() - 2) + 1);
  const std::string before = log.substr(0, log.rfind('\n', log.size() - 2));
  const std::string previous = before.substr(before.rfind('\n') + 1);
  EXPECT_EQ(last.substr(0, last.find(' ')), previous.substr(0, previous.find(' '))) << log;
}

TEST_F(HttpPipeTest, TlsVerifiesChainAndNameAndIpv6Works) {
  // The verifying context knows the test CA; a server whose certificate
  // names another host, or comes from an unknown CA, is refused, with no
  // option set by anyone.
  for (int port : {wrongPort_, strangerPort_}) {
    auto run = Start("https://127.0.0.1:" + std::to_string(port) + "/big.bin", {range(0, 100)});
    EXPECT_EQ(Outcome(*run).substr(0, 7), "failed ") << port;
    EXPECT_TRUE(run->sink.Data().empty());
    Finish(*run);
  }
  // IPv6 loopback works like IPv4.
  if (!nettest::HasIpv6Loopback()) return;
  auto v6 =
      Start("http://[::1]:" + std::to_string(httpPort_) + "/big.bin", {range(0, range::nlength)});
  EXPECT_EQ(Outcome(*v6), "done");
  EXPECT_TRUE(v6->sink.Data() == *source_);
  Finish(*v6);
}

TEST_F(HttpPipeTest, Statuses) {
  struct Case {
    const char* path;
    std::deque<range> plan;
    const char* outcome;
  } cases[] = {
      {"/file", {range(0, 100)}, "done"},
      {"/range-ignored", {range(10, 100)}, "failed 119211"},
      {"/wrong-range", {range(0, 10)}, "failed 119211"},
      {"/status-304", {range(0, range::nlength)}, "failed 119220"},
      {"/status-416", {range(0, range::nlength)}, "failed 130416"},
      {"/status-418", {range(0, range::nlength)}, "failed 130418"},
      {"/status-404", {range(0, range::nlength)}, "notexist"},
      {"/negative", {range(0, range::nlength)}, "failed 119223"},
      {"/space name.bin", {range(0, range::nlength)}, "done"},
  };
  for (auto& c : cases) {
    auto run = Start(Fault(c.path), c.plan);
    EXPECT_EQ(Outcome(*run), c.outcome) << c.path;
    Finish(*run);
  }
}

// A first request for a bounded part: an origin that ignores the range
// and sends the whole file from byte 0 gives the whole file (it was sent
// anyway), and a range that runs past the end of the file ends where the
// file does. A range ignored for a request from elsewhere than byte 0
// still fails (see Statuses).
TEST_F(HttpPipeTest, AnswersThatDoNotHoldTheRangeAskedFor) {
  const std::string body = Pattern(100000);
  struct Case {
    const char* path;
    range asked;
    std::string data;
  } cases[] = {
      {"/range-ignored", range(0, 4096), body},
      {"/file", range(99000, 1 << 20), body.substr(99000)},
      {"/file", range(0, 1 << 20), body},
  };
  for (auto& c : cases) {
    auto run = Start(Fault(c.path), {c.asked});
    EXPECT_EQ(Outcome(*run), "done") << c.path << " " << c.asked.to_string();
    EXPECT_TRUE(run->sink.Data().substr(c.asked.pos) == c.data)
        << c.path << " " << c.asked.to_string();
    Finish(*run);
  }
}

// Takes the task's statistics report when it ends.
struct ReportTaker : qjdownloadlib::IStatReportSender {
  void OnStatReport(const qjdownloadlib::StatReport& report) override { last = report; }
  std::string Text(const std::string& key) const {
    auto it = last.values.find(key);
    return it != last.values.end() && std::holds_alternative<std::string>(it->second)
               ? std::get<std::string>(it->second)
               : std::string();
  }
  qjdownloadlib::StatReport last;
};

TEST_F(HttpPipeTest, AnHtmlPageInPlaceOfTheFileIsNotTheFile) {
  auto* stats = SingletonEx<qjdownloadlib::TaskStatModule>::CreateInstance();
  ASSERT_NE(stats, nullptr);
  ReportTaker taker;
  stats->SetReportSender(&taker);
  // The server answers each with 200 and "text/html; charset=utf-8".
  struct Case {
    const char* path;
    const char* outcome;
    const char* textPage;
  } cases[] = {
      {"/page.zip", "notexist", "text/html"},
      {"/page.html", "done", ""},
      {"/page", "done", ""},
  };
  for (const auto& c : cases) {
    SLogCapture capture;
    const uint32_t id = stats->GenerateReportId("task");
    stats->StartEvent(id);
    auto run = Start(Fault(c.path), {range(0, range::nlength)},
                     [&](HttpResource& r) { r.m_reportId = id; });
    EXPECT_EQ(Outcome(*run), c.outcome) << c.path;
    Finish(*run);
    // One answer, one verdict: not found (119214, logged without a result
    // code), never also a failure of the pipe.
    EXPECT_FALSE(run->sink.Has("failed")) << c.path;
    EXPECT_EQ(capture.Count("resource not found, PipeId="), c.textPage[0] != 0 ? 1 : 0) << c.path;
    EXPECT_EQ(capture.Count("rc=[119214"), 0) << c.path;
    stats->StopEvent(id);
    EXPECT_EQ(taker.Text("OriginTextPage"), c.textPage) << c.path;
  }
  stats->SetReportSender(nullptr);
  SingletonEx<qjdownloadlib::TaskStatModule>::DestroyInstance();
}

TEST_F(HttpPipeTest, NotFoundOnAFreshResourceRefusesNewPipes) {
  auto run = Start(Fault("/status-404"), {range(0, range::nlength)});
  EXPECT_EQ(Outcome(*run), "notexist");
  On([&] {
    IDataPipe* again = nullptr;
    EXPECT_EQ(run->resource->CreateDataPipe(
                  &again, DataPipeContext{&run->sink, &run->sink, &run->sink, &run->sink}),
              -1);
  });
  Finish(*run);
}

TEST_F(HttpPipeTest, ASecondSizeIsRefused) {
  auto run = Start(Fault("/size-changes"), {range(0, range::nlength)});
  EXPECT_EQ(Outcome(*run), "done");
  // A second pipe of the same resource hears another size.
  Sink second;
  second.plan = {range(0, range::nlength)};
  IDataPipe* pipe = nullptr;
  On([&] {
    ASSERT_EQ(
        run->resource->CreateDataPipe(&pipe, DataPipeContext{&second, &second, &second, &second}),
        0);
    pipe->Open();
  });
  EXPECT_EQ(second.WaitAny({"done", "failed"}), "failed 119223");
  On([&] {
    uint64_t size = 0;
    EXPECT_TRUE(run->resource->GetResTargetSize(size));
    EXPECT_EQ(size, 1000u);
    run->resource->DeleteDataPipe(pipe);
  });
  Finish(*run);
}

TEST_F(HttpPipeTest, ForbiddenIsRetriedWithoutReferer) {
  auto run = Start(Fault("/only-no-referer"), {range(0, range::nlength)}, [](HttpResource& r) {
    Uri::ParseUrl("http://ref.test/page", r.m_refererUri);
    r.m_savedRefererUri = r.m_refererUri;
  });
  EXPECT_EQ(Outcome(*run), "done");
  EXPECT_EQ(run->sink.Data(), Pattern(10));
  Finish(*run);
}

TEST_F(HttpPipeTest, Redirects) {
  const std::string port = std::to_string(fault_->port());
  struct Case {
    std::string path;
    const char* outcome;
  } cases[] = {
      {"/redirect?status=302&to=../file", "done"},
      {"/redirect?status=301&to=/file", "done"},
      {"/loop-0", "failed 119217"},
      {"/redirect?status=302&to=ftp://127.0.0.1/x", "failed 119222"},
      {"/redirect?status=302&to=http://0.0.0.0:" + port + "/file", "failed 119222"},
  };
  for (auto& c : cases) {
    auto run = Start(Fault(c.path), {range(0, 100)});
    EXPECT_EQ(Outcome(*run), c.outcome) << c.path;
    if (c.path.find("ftp:") != std::string::npos) {
      EXPECT_TRUE(run->sink.Has("schema ftp://")) << c.path;
    }
    Finish(*run);
  }
  // 301 moves the permanent URI, 302 only the current one.
  auto moved = Start(Fault("/redirect?status=301&to=http://localhost:PORT/file"), {range(0, 100)});
  EXPECT_EQ(Outcome(*moved), "done");
  On([&] { EXPECT_EQ(moved->resource->permanent_uri().host(), "localhost"); });
  Finish(*moved);
  auto found = Start(Fault("/redirect?status=302&to=http://localhost:PORT/file"), {range(0, 100)});
  EXPECT_EQ(Outcome(*found), "done");
  On([&] {
    EXPECT_EQ(found->resource->permanent_uri().host(), "127.0.0.1");
    EXPECT_EQ(found->resource->current_uri().host(), "localhost");
  });
  Finish(*found);
}

TEST_F(HttpPipeTest, CredentialsDoNotFollowToAnotherHost) {
  SLogCapture capture;
  auto run =
      Start(Fault("/redirect?status=302&to=http://localhost:PORT/file"), {range(0, 100)},
            [](HttpResource& r) {
              r.SetCookie("task=secretcookie");
              r.m_customHeaders = {{"Authorization", "Bearer secrettoken"}, {"X-Plain", "1"}};
            });
  EXPECT_EQ(Outcome(*run), "done");
  Finish(*run);
  const std::string log = FaultLog();
  const size_t first = log.rfind("\"/redirect?status=302&to=http://localhost:PORT/file\"");
  ASSERT_NE(first, std::string::npos);
  const std::string redirected = log.substr(log.find('\n', first) + 1);
  EXPECT_NE(log.substr(0, log.find('\n', first)).rfind("secrettoken"), std::string::npos)
      << "the initial host got the task's credentials";
  EXPECT_EQ(redirected.find("secrettoken"), std::string::npos) << redirected;
  EXPECT_EQ(redirected.find("secretcookie"), std::string::npos) << redirected;
  // User information and query of the URL, and what a server sets, stay
  // out of the log too.
  auto withUser = Start("http://user:secretpw@127.0.0.1:" + std::to_string(fault_->port()) +
                            "/set-cookies?token=secretquery",
                        {range(0, range::nlength)});
  Outcome(*withUser);
  Finish(*withUser);
  auto statusRun = Start(Fault("/status-500?sig=secretquery"), {range(0, range::nlength)});
  Outcome(*statusRun);
  Finish(*statusRun);
  // A redirect's Location is logged, without its secret parts.
  auto tokenRun = Start(Fault("/redirect-with-token"), {range(0, 100)});
  EXPECT_EQ(Outcome(*tokenRun), "done");
  Finish(*tokenRun);
  bool locationLogged = false;
  for (const std::string& line : capture.lines()) {
    locationLogged = locationLogged || line.find("Location: http://127.0.0.1") != std::string::npos;
    for (const char* secret : {"secrettoken", "secretcookie", "secretpw", "secretquery",
                               "secretuser", "secretfragment", "own=1", "dXNlcjpzZWNyZXRwdw"})
      EXPECT_EQ(line.find(secret), std::string::npos) << line;
  }
  EXPECT_TRUE(locationLogged);
}

TEST_F(HttpPipeTest, ForeignDomainCookiesAreIgnored) {
  auto run = Start(Fault("/set-cookies"), {range(0, range::nlength)});
  EXPECT_EQ(Outcome(*run), "done");
  On([&] {
    ASSERT_EQ(run->resource->cookies().size(), 1u);
    EXPECT_EQ(run->resource->cookies()[0].name(), "own");
  });
  Finish(*run);
}

TEST_F(HttpPipeTest, Bodies) {
  const std::string body = Pattern(100000);
  // Every request asks for the identity encoding: a gzip or deflate body
  // was not asked for and is handed on as sent ("raw": the compressed
  // bytes, whatever they hold), never inflated.
  struct Case {
    const char* path;
    const char* outcome;
    std::string data;
    bool raw;
  } cases[] = {
      {"/gzip", "done", "", true},
      {"/deflate", "done", "", true},
      {"/br", "done", body.substr(0, 10), false},
      {"/chunked", "done", body, false},
      {"/broken-gzip", "done", "", true},
      {"/broken-chunked", "failed -119213", "", false},
      {"/close-mid", "failed 111175", "", false},
      {"/big-header", "failed 199200", "", false},
      {"/one-byte", "done", body.substr(0, 10), false},
  };
  for (auto& c : cases) {
    auto run = Start(Fault(c.path), {range(0, range::nlength)});
    EXPECT_EQ(Outcome(*run), c.outcome) << c.path;
    if (!c.data.empty()) {
      EXPECT_EQ(run->sink.Data(), c.data) << c.path;
    }
    if (c.raw) {
      const std::string got = run->sink.Data();
      EXPECT_GT(got.size(), 0u) << c.path;
      EXPECT_LT(got.size(), body.size()) << c.path << ": inflated";
      EXPECT_EQ(got.find(body.substr(0, 64)), std::string::npos) << c.path << ": inflated";
      EXPECT_FALSE(run->sink.Has("size 100000")) << c.path;
    }
    Finish(*run);
  }
}

TEST_F(HttpPipeTest, AGzipBombIsStoredAsSent) {
  // 64 MiB of zeros in a few tens of kilobytes: what reaches the resource
  // is the compressed body, within its announced length.
  auto run = Start(Fault("/bomb"), {range(0, range::nlength)});
  EXPECT_EQ(Outcome(*run), "done");
  EXPECT_GT(run->sink.received, 0u);
  EXPECT_LT(run->sink.received, 1u << 20);
  Finish(*run);
}

TEST_F(HttpPipeTest, PrefetchStashesTheBodyAndGoesOn) {
  // Empty assignment: header only, body bytes stashed; then the whole file
  // goes on on the same response.
  auto run = Start(Nginx("/big.bin"), {range(0, 0), range(0, range::nlength)});
  EXPECT_EQ(Outcome(*run), "done");
  EXPECT_EQ(run->sink.Data().size(), source_->size());
  EXPECT_TRUE(run->sink.Data() == *source_);
  Finish(*run);
  // Another range after the probe reconnects.
  auto other = Start(Nginx("/big.bin"), {range(0, 0), range(100, 50)});
  EXPECT_EQ(Outcome(*other), "done");
  EXPECT_EQ(other->sink.Data().substr(100), source_->substr(100, 50));
  Finish(*other);
}

// tinyproxy from a generated configuration, on a port picked now; with
// `auth`, it asks for the user "pu" with password "pp".
std::unique_ptr<nettest::ChildServer> StartTinyproxy(const std::string& dir, bool auth, int* port) {
  *port = FreeLoopbackPort();
  std::ostringstream conf;
  conf << "Port " << *port
       << "\nListen 127.0.0.1\nTimeout 60\nMaxClients 20\nLogLevel Info\nLogFile \"" << dir
       << "/tinyproxy.log\"\n";
  if (auth) conf << "BasicAuth pu pp\n";
  httptest::WriteFile(dir + "/tinyproxy.conf", conf.str());
  auto child = std::make_unique<nettest::ChildServer>(
      std::vector<std::string>{"tinyproxy", "-d", "-c", dir + "/tinyproxy.conf"}, false);
  EXPECT_TRUE(WaitLoopbackListening(*port));
  return child;
}

TEST_F(HttpPipeTest, ThroughTinyproxy) {
  struct Case {
    const char* name;
    bool tls;
    bool auth;
  } cases[] = {{"http", false, false},
               {"https, server name of the origin", true, false},
               {"https with proxy credentials", true, true}};
  for (const auto& c : cases) {
    int port = 0;
    auto proxy = StartTinyproxy(*dir_, c.auth, &port);
    auto run = Start(Nginx("/big.bin", c.tls), {range(0, 100000), range(100000, 100000)},
                     [&](HttpResource& r) {
                       r.m_proxyHost = "127.0.0.1";
                       r.m_proxyPort = static_cast<uint16_t>(port);
                       if (c.auth) {
                         r.m_proxyUser = "pu";
                         r.m_proxyPassword = "pp";
                       }
                     });
    EXPECT_EQ(Outcome(*run), "done") << c.name;
    EXPECT_TRUE(run->sink.Data() == source_->substr(0, 200000)) << c.name;
    Finish(*run);
    proxy.reset();
    const std::string log = httptest::ReadFile(*dir_ + "/tinyproxy.log");
    EXPECT_NE(log.find("CONNECT " + std::string(c.tls ? "localhost:" : "127.0.0.1:")),
              std::string::npos)
        << log;
  }
}

// The same servers, with the engine thread's timers on a manual clock: a
// time-out runs out when the test moves the clock, never by waiting.
class HttpPipeClockTest : public HttpPipeTest {
 protected:
  HttpPipeClockTest() { timerDriver_ = &driver_; }
  void Advance(int64_t ms) {
    On([&] { driver_.Advance(ms); });
  }
  // Waits (bounded) until the run's pipe is in `state`.
  bool WaitState(PipeRun& r, int state) {
    for (int i = 0; i < 1000; ++i) {
      int now = 0;
      On([&] { now = static_cast<HttpDataPipe*>(r.pipe)->state(); });
      if (now == state) return true;
      usleep(5000);
    }
    return false;
  }
  static HttpDataPipe& Http(PipeRun& r) { return *static_cast<HttpDataPipe*>(r.pipe); }

  PalManualClock clock_;
  QJManualTimerDriver driver_{&clock_};
};

TEST_F(HttpPipeClockTest, ConnectTimeOutIsRaisedToTheSchemesFloor) {
  // A listener whose accept queue is full drops every further SYN, so a
  // plain connect to it never completes; the fault server never answers a
  // TLS hello, so a TLS connect to it never completes either.
  int full = socket(AF_INET, SOCK_STREAM, 0);
  int filler = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof(addr);
  ASSERT_EQ(bind(full, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
  ASSERT_EQ(listen(full, 0), 0);
  ASSERT_EQ(getsockname(full, reinterpret_cast<sockaddr*>(&addr), &len), 0);
  ASSERT_EQ(connect(filler, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
  struct Case {
    std::string url;
    uint32_t floorMs;
  } cases[] = {
      {"http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "/file", 13000},
      {"https://127.0.0.1:" + std::to_string(fault_->port()) + "/file", 19000},
  };
  for (const auto& c : cases) {
    auto run = Start(c.url, {range(0, 100)}, nullptr, false,
                     [](PipeRun& r) { Http(r).SetConnectTimeout(5000); });
    ASSERT_TRUE(WaitState(*run, HDPS_CONNECTING)) << c.url;
    Advance(c.floorMs - 1);
    EXPECT_FALSE(run->sink.Has("failed")) << c.url;
    Advance(1);
    EXPECT_EQ(Outcome(*run), "failed 119207") << c.url;
    On([&] {
      EXPECT_EQ(Http(*run).GetConnectTimeout(), c.floorMs) << "the raised value stays";
      EXPECT_EQ(Http(*run).GetOriginResConnectionStat().exception, "TCP/SSL connect timeout");
    });
    Finish(*run);
  }
  close(filler);
  close(full);
}

TEST_F(HttpPipeClockTest, SendTimeOutMovesToTheNextPathVariant) {
  // "/space name.bin" goes out as such first; the server has the file only
  // under the next variant, "/space%20name.bin". "/file" has no other.
  struct Case {
    const char* path;
    const char* outcome;
  } cases[] = {
      {"/space name.bin", "done"},
      {"/file", "failed 119235"},
  };
  for (const auto& c : cases) {
    SLogCapture capture;
    auto run = Start(Fault(c.path), {range(0, range::nlength)}, nullptr, false, [&](PipeRun& r) {
      // The first request's send runs out of time before its completion
      // is handled.
      r.sink.afterAssign = [&r, this] {
        r.sink.afterAssign = nullptr;
        driver_.Advance(Http(r).GetRecvTimeout());
      };
    });
    EXPECT_EQ(Outcome(*run), c.outcome) << c.path;
    EXPECT_EQ(capture.Count("need reconnect"), 0)
        << "the time-out moved on, not an answer to the first request";
    if (std::string(c.outcome) != "done") {
      On([&] {
        EXPECT_EQ(Http(*run).GetOriginResConnectionStat().exception, "HTTP request timeout");
      });
    }
    Finish(*run);
  }
  const std::string log = FaultLog();
  const size_t retried = log.rfind("\"/space%20name.bin\"");
  ASSERT_NE(retried, std::string::npos) << log;
  EXPECT_EQ(log.find("\"/space+name.bin\"", retried), std::string::npos)
      << "the variant after it was not needed";
}

TEST_F(HttpPipeClockTest, ReceiveTimeOut) {
  auto run = Start(Fault("/silent"), {range(0, range::nlength)}, nullptr, false);
  ASSERT_TRUE(WaitState(*run, HDPS_RECVING_HEADER));
  uint32_t timeout = 0;
  On([&] { timeout = Http(*run).GetRecvTimeout(); });
  Advance(timeout - 1);
  EXPECT_FALSE(run->sink.Has("failed"));
  Advance(1);
  EXPECT_EQ(Outcome(*run), "failed 119209");
  On([&] {
    EXPECT_EQ(Http(*run).GetOriginResConnectionStat().exception, "HTTP receive data timeout");
  });
  Finish(*run);
}

}  // namespace
