// The FTP pipe and resource against real servers on loopback: pyftpdlib
// over a temporary folder for downloads, passive and active mode, IPv6 and
// path candidates; a python3 standard-library server with a fixed dialogue
// for broken and hostile replies.
#include "http_pipe/ftp_data_pipe.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <memory>
#include <sstream>

#include "http_pipe/ftp_resource.h"
#include "http_pipe/http_pipe_test_util.h"
#include "dns_parser/dns_wrap.h"
#include "net_reactor/net_reactor.h"
#include "net_reactor/net_test_util.h"
#include "utility/pal_timer.h"
#include "utility/thread_test_util.h"

using httptest::Sink;

namespace {

constexpr const char* kServer = "/ftp_pipe_test_server.py";
// The payload of the scripted server, as it makes it.
constexpr size_t kScriptedSize = 300000;

// Fills n bytes with a value that depends on the position, so misplaced or repeated ranges change
// the content. The i / 251 term keeps the data from simply repeating every 256 bytes: index 0
// gives 0, while index 256 gives (1792 + 1) % 256 = 1.
std::string Pattern(size_t n) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 7 + i / 251) % 256);
  return s;
}

// One resource with the sink that serves as its memory manager, writer and event receiver. The
// struct doesn't free the resource: Finish must be called, and the sink must live until the last
// buffer has come back.
struct FtpRun {
  Sink sink;
  FtpResource* resource = nullptr;
};

// The folder and the source bytes are shared by the whole suite, while the reactor, the owner
// thread and the server are set up for each test. Resource and pipe calls go through On, because
// those objects belong to one thread; the test thread only waits and checks.
class FtpPipeTest : public EngineThreadTest {
 protected:
  static void SetUpTestSuite() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "ftp_pipe_XXXXXX").string();
    // mkdtemp replaces the X characters inside tmpl itself, so the template must be a writable
    // string, and the resulting name is copied because tmpl ends with this function.
    dir_ = new std::string(mkdtemp(tmpl.data()));
    // mkdtemp creates the folder for its owner only (0700); this lets other users enter and read
    // it as well.
    chmod(dir_->c_str(), 0755);
    std::filesystem::create_directories(*dir_ + "/root");
    source_ = new std::string(Pattern(1024 * 1024 + 123));
    httptest::WriteFile(*dir_ + "/root/big.bin", *source_);
    httptest::WriteFile(*dir_ + "/root/a b.bin", source_->substr(0, 1000));
  }
  static void TearDownTestSuite() {
    std::filesystem::remove_all(*dir_);
    delete dir_;
    delete source_;
  }

  void SetUp() override {
    EngineThreadTest::SetUp();
    ASSERT_EQ(qj_net_reactor_init(), 0);
    // The worker needs its thread timer before DNS is initialized on it in the next step; TearDown
    // undoes both on the same thread.
    owner_ = StartWorker([](void*) { qj_init_thread_timer(); }, nullptr);
    On([&] { ASSERT_EQ(qj_dns_wrap_init(), 0); });
    std::filesystem::remove(Log());
  }
  void TearDown() override {
    server_.reset();
    On([] { qj_dns_wrap_uninit(); });
    qj_net_reactor_uninit();
    RunOn(owner_, [] { qj_uninit_thread_timer(); });
    EngineThreadTest::TearDown();
  }
  // Runs fn on the owner thread. Callers capture locals by reference and read the results on the
  // next line, so this has to return only after fn has finished.
  void On(std::function<void()> fn) { RunOn(owner_, std::move(fn)); }

  static std::string Log() { return *dir_ + "/commands.log"; }
  std::string Commands() { return httptest::ReadFile(Log()); }

  // pyftpdlib with the given options; its base URL ("ftp://<user
  // info>127.0.0.1:port").
  std::string StartPyftpd(std::vector<std::string> options, const std::string& userInfo = "") {
    std::vector<std::string> args = {"/usr/bin/python3", httptest::SourceDir() + kServer, "pyftpd",
                                     Log(), *dir_ + "/root"};
    args.insert(args.end(), options.begin(), options.end());
    server_ = std::make_unique<nettest::ChildServer>(args);
    EXPECT_NE(server_->port(), 0) << "pyftpdlib started";
    // An IPv6 literal needs brackets in a URL, otherwise its colons could not be told from the one
    // before the port.
    const bool v6 = std::find(options.begin(), options.end(), "--v6") != options.end();
    return "ftp://" + userInfo + (v6 ? "[::1]" : "127.0.0.1") + ":" +
           std::to_string(server_->port());
  }
  std::string StartScripted(const std::string& scenario) {
    server_ = std::make_unique<nettest::ChildServer>(std::vector<std::string>{
        "/usr/bin/python3", httptest::SourceDir() + kServer, "scripted", Log(), scenario});
    EXPECT_NE(server_->port(), 0);
    return "ftp://127.0.0.1:" + std::to_string(server_->port());
  }

  // Builds the resource on the owner thread. The null injector means that its pipes get no speed
  // controllers. m_resComeFrom is set before the first pipe exists, since the DNS adapter and each
  // pipe take it over when they are created.
  std::unique_ptr<FtpRun> NewResource(const std::string& url) {
    auto run = std::make_unique<FtpRun>();
    On([&] {
      Uri uri;
      ASSERT_TRUE(Uri::ParseUrl(url, uri)) << url;
      run->resource = FtpResource::Create(&run->sink, &run->sink, nullptr, uri, &run->sink);
      ASSERT_NE(run->resource, nullptr);
      run->resource->m_resComeFrom = RCF_ORIGIN;
    });
    return run;
  }
  // One pipe of the resource serving one range, from its creation to its
  // end; the code it failed with (111175 at the normal end), -2 when it
  // never ended.
  int RunPipe(FtpRun& r, const range& assigned,
              std::function<void(FtpDataPipe&)> configure = nullptr) {
    {
      // A "failed" event left from an earlier pipe would satisfy the wait below at once. Only the
      // events are cleared: the received data stays, so several calls can build up one file.
      std::lock_guard<std::mutex> lock(r.sink.m);
      r.sink.events.clear();
    }
    IDataPipe* pipe = nullptr;
    On([&] {
      r.sink.plan = {assigned};
      ASSERT_EQ(
          r.resource->CreateDataPipe(&pipe, DataPipeContext{&r.sink, &r.sink, &r.sink, &r.sink}),
          0);
      r.sink.pipe = pipe;
      // Time-outs and the bind replacement have to be in place before Open starts the connection.
      if (configure) configure(*static_cast<FtpDataPipe*>(pipe));
      pipe->Open();
    });
    // Waits on the test thread, leaving the owner thread free to run the pipe. An outcome such as
    // "failed 111175" loses its first 7 characters and parses as 111175; "failed -1" gives -1,
    // which stays distinct from the -2 for no end at all.
    const std::string outcome = r.sink.WaitAny({"failed "}, 20);
    On([&] { r.resource->DeleteDataPipe(pipe); });
    return outcome.empty() ? -2 : std::stoi(outcome.substr(7));
  }
  // Buffers travel in posted events and may come back after the resource is gone, so this polls
  // for up to 200 * 10 ms = 2 s before it counts a buffer as lost.
  void Finish(FtpRun& r) {
    On([&] { delete r.resource; });
    for (int i = 0; i < 200 && r.sink.Outstanding() != 0; ++i) usleep(10000);
    EXPECT_EQ(r.sink.Outstanding(), 0) << "every buffer returned";
  }
  void ExpectSource(FtpRun& r, const std::string& name) {
    const std::string got = r.sink.Data();
    EXPECT_EQ(got.size(), source_->size()) << name;
    httptest::WriteFile(*dir_ + "/got.bin", got);
    EXPECT_EQ(httptest::Sha1Sum(*dir_ + "/got.bin"), httptest::Sha1Sum(*dir_ + "/root/big.bin"))
        << name;
  }
  // Downloads big.bin whole and in three ranges (the last open-ended),
  // each range on its own pipe ending with 111175.
  void DownloadBothWays(const std::string& base, const std::string& name) {
    // The source has 1048699 bytes, so the third range delivers the last 348699. Its length is
    // nlength - 700000 so that position plus length is again nlength, the open end.
    const std::vector<std::vector<range>> plans = {
        {range(0, range::nlength)},
        {range(0, 400000), range(400000, 300000), range(700000, range::nlength - 700000)}};
    for (const auto& plan : plans) {
      // A new resource for each plan, so the second one has to learn the file size again.
      auto run = NewResource(base + "/big.bin");
      for (const range& r : plan) EXPECT_EQ(RunPipe(*run, r), 111175) << name << " " << r.pos;
      ExpectSource(*run, name);
      EXPECT_EQ(run->resource->m_requestFailCount, 0) << "the normal end is no failure: " << name;
      Finish(*run);
    }
    const std::string log = Commands();
    // The log covers both plans. REST is expected even for offset 0, and the other two offsets
    // prove that the ranges were requested from the server and not cut from a whole download.
    for (const char* rest : {"REST 0\n", "REST 400000\n", "REST 700000\n"})
      EXPECT_NE(log.find(rest), std::string::npos) << rest << log;
  }
  // Overlapping matches count too, because the search resumes one character after the last hit:
  // "aa" is found twice in "aaa".
  static size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
    return n;
  }

  static std::string* dir_;
  static std::string* source_;
  std::unique_ptr<nettest::ChildServer> server_;
  pthread_t owner_ = 0;
};

std::string* FtpPipeTest::dir_ = nullptr;
std::string* FtpPipeTest::source_ = nullptr;

TEST_F(FtpPipeTest, AnonymousAndNamedDownloadsEqualTheSourceOverPasv) {
  DownloadBothWays(StartPyftpd({}), "anonymous");
  std::string log = Commands();
  EXPECT_NE(log.find("USER anonymous\n"), std::string::npos);
  EXPECT_NE(log.find(std::string("PASS ") + FtpResource::kAnonymousPassword + "\n"),
            std::string::npos);
  EXPECT_NE(log.find("PASV\n"), std::string::npos);
  std::filesystem::remove(Log());
  DownloadBothWays(StartPyftpd({}, "bob:p%40ss%3Aw%25rd@"), "named user");
  log = Commands();
  // The escapes %40, %3A and %25 must arrive as @, : and %. Decoding happens after the URL is
  // split, so the encoded colon stays part of the password.
  EXPECT_NE(log.find("USER bob\nPASS p@ss:w%rd\n"), std::string::npos) << log;
}

TEST_F(FtpPipeTest, Ipv6UsesEpsvAndRefusedPassiveUsesPortOrEprt) {
  DownloadBothWays(StartPyftpd({"--no-passive"}), "active IPv4");
  // The match stops before the last two numbers of PORT, which encode a listening port that
  // differs between runs.
  EXPECT_NE(Commands().find("PORT 127,0,0,1,"), std::string::npos) << Commands();
  if (!nettest::HasIpv6Loopback()) return;
  std::filesystem::remove(Log());
  DownloadBothWays(StartPyftpd({"--v6"}), "IPv6");
  EXPECT_NE(Commands().find("EPSV 2\n"), std::string::npos);
  EXPECT_EQ(Commands().find("PASV"), std::string::npos);
  std::filesystem::remove(Log());
  DownloadBothWays(StartPyftpd({"--v6", "--no-passive"}), "active IPv6");
  // In EPRT the protocol number 2 stands for IPv6, followed by the address in its text form.
  EXPECT_NE(Commands().find("EPRT |2|::1|"), std::string::npos) << Commands();
}

TEST_F(FtpPipeTest, APasvReplyNamingAnotherHostIsNotFollowed) {
  // The 227 names 127.0.0.2; the data connection still goes to the
  // control connection's address, with the reply's port.
  DownloadBothWays(StartPyftpd({"--masquerade", "127.0.0.2"}), "masqueraded 227");
}

TEST_F(FtpPipeTest, PathCandidatesAndMissingFiles) {
  const std::string base = StartPyftpd({});
  // "%20" is refused as written; the decoded candidate finds "a b.bin".
  auto found = NewResource(base + "/a%20b.bin");
  EXPECT_EQ(RunPipe(*found, range(0, range::nlength)), 111175);
  EXPECT_EQ(found->sink.Data(), source_->substr(0, 1000));
  EXPECT_FALSE(found->sink.Has("notexist"));
  Finish(*found);
  // The two SIZE lines must be adjacent: the second candidate is tried on the same login, without
  // a new USER or PASS between them.
  const std::string log = Commands();
  EXPECT_NE(log.find("SIZE /a%20b.bin\nSIZE /a b.bin\n"), std::string::npos) << log;
  // Every candidate refused: file-not-exist, 119214, and no further pipe.
  auto missing = NewResource(base + "/no%20such.bin");
  EXPECT_EQ(RunPipe(*missing, range(0, range::nlength)), 119214);
  EXPECT_TRUE(missing->sink.Has("notexist"));
  EXPECT_EQ(Count(Commands(), "SIZE /no"), 3u);
  // The refusal is remembered in the resource, so SubCreateDataPipe returns -1 without contacting
  // the server.
  On([&] {
    IDataPipe* more = nullptr;
    EXPECT_EQ(
        missing->resource->CreateDataPipe(
            &more, DataPipeContext{&missing->sink, &missing->sink, &missing->sink, &missing->sink}),
        -1);
  });
  Finish(*missing);
}

TEST_F(FtpPipeTest, BrokenReplies) {
  struct Case {
    const char* scenario;
    int code;
    const char* once;  // a command the server must see exactly once
  } cases[] = {
      {"banner_split", 111175, "USER "}, {"dup331", 111175, "PASS "},  {"bye421", 111175, "USER "},
      {"port_refused", 119208, "PORT "}, {"early_close", -1, "RETR "},
  };
  for (const auto& c : cases) {
    // Each case starts with an empty log, otherwise the count below would include commands of the
    // cases before it.
    std::filesystem::remove(Log());
    const std::string base = StartScripted(c.scenario);
    auto run = NewResource(base + "/f.bin");
    EXPECT_EQ(RunPipe(*run, range(0, range::nlength)), c.code) << c.scenario;
    EXPECT_EQ(Count(Commands(), c.once), 1u) << c.scenario << "\n" << Commands();
    if (c.code == 111175 && std::string(c.scenario) != "bye421") {
      EXPECT_EQ(run->sink.Data().size(), kScriptedSize) << c.scenario;
    }
    Finish(*run);
  }
}

TEST_F(FtpPipeTest, AStalledDataChannelFails) {
  const std::string base = StartScripted("stall");
  auto run = NewResource(base + "/f.bin");
  // Only the data receive time-out changes, from 20000 to 300 ms; the connect and control values
  // equal the defaults. The pipe therefore ends well within the wait of RunPipe.
  EXPECT_EQ(RunPipe(*run, range(0, range::nlength),
                    [](FtpDataPipe& p) { p.SetTimeoutsForTest(5000, 9000, 300); }),
            -1);
  EXPECT_TRUE(run->sink.Data().empty());
  Finish(*run);
}

TEST_F(FtpPipeTest, FiveFailedBindsEndActiveMode) {
  const std::string base = StartScripted("passive_refused");
  auto run = NewResource(base + "/f.bin");
  int binds = 0;
  EXPECT_EQ(RunPipe(*run, range(0, range::nlength),
                    [&](FtpDataPipe& p) {
                      // The replacement runs on the owner thread and counts through a reference.
                      // Reading binds afterwards is in order because RunPipe has deleted the pipe
                      // by then.
                      p.SetBindForTest([&](IConnection*, const NetAddr&) {
                        ++binds;
                        return -98;  // address in use
                      });
                    }),
            119227);
  EXPECT_EQ(binds, 5);
  // PORT announces a bound address, so without a successful bind it must not be sent.
  EXPECT_EQ(Commands().find("PORT"), std::string::npos);
  Finish(*run);
}

TEST_F(FtpPipeTest, LineBreaksInUserOrPathAreNeverSent) {
  const std::string base = StartScripted("plain");
  const std::string host = base.substr(6);  // "127.0.0.1:port"
  // A user name with CR LF fails the pipe before it connects.
  auto user = NewResource("ftp://x%0D%0ADELE%20f@" + host + "/f.bin");
  EXPECT_EQ(RunPipe(*user, range(0, range::nlength)), 119233);
  Finish(*user);
  EXPECT_EQ(Commands().find("USER"), std::string::npos) << "nothing was sent";
  // A path whose decoded form holds CR LF: that candidate is dropped, the
  // others go as they are.
  auto path = NewResource(base + "/f%0D%0ADELE%20f");
  // The result is ignored: only the commands that reached the server matter here.
  RunPipe(*path, range(0, 100));
  Finish(*path);
  const std::string log = Commands();
  // In the undecoded candidate %0D%0A is six ordinary characters, not a line break, so it may be
  // sent. A DELE at the start of a log line would mean that the decoded form had split into two
  // commands.
  EXPECT_NE(log.find("SIZE /f%0D%0ADELE%20f\n"), std::string::npos) << log;
  EXPECT_EQ(log.find("\nDELE"), std::string::npos) << log;
}

}  // namespace
