// The QSTP resource and pipe against the python3 fake data server
// (fake_qstp/fake_qstp_server.py, asyncio on loopback) with an openssl key
// pair of the test's own: downloads equal to the source, what goes on the
// wire, and the server's refusals and broken answers.
#include "http_pipe/qstp_data_pipe.h"

#include <gtest/gtest.h>
#include <json/value.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>

#include "http_pipe/http_pipe_test_util.h"
#include "http_pipe/qstp_resource.h"
#include "dns_parser/dns_wrap.h"
#include "net_reactor/net_reactor.h"
#include "net_reactor/net_test_util.h"
#include "utility/setting.h"
#include "task_stat/task_stat_module.h"
#include "utility/json_text.h"
#include "utility/pal_timer.h"
#include "utility/python_oracle_test_util.h"
#include "utility/singleton_ex.h"
#include "utility/thread_test_util.h"

using httptest::Sink;

namespace qstp_pipe_test {

const std::string kFakeDir = httptest::SourceDir() + "/../data_pipe/fake_qstp";

// The division by 251 keeps the text from repeating every 256 bytes: byte 0 is 0, byte 256 is 1. A
// block written at a wrong multiple of 256 therefore shows up in a comparison.
std::string Pattern(size_t n) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 7 + i / 251) % 256);
  return s;
}

// Runs a fake server process and one worker thread that owns the resource and the pipe. Everything
// that touches those two goes through On, while the test thread watches the sink and the server's
// log.
class QstpPipeTest : public EngineThreadTest {
 protected:
  // The odd 123 bytes make the file end in a partial frame for the frame sizes used here.
  static constexpr size_t kSize = 1024 * 1024 + 123;

  // The order matters: the key pair, the source and a script file exist before the server is
  // started with their paths, and the reactor runs before the worker sets up DNS.
  void SetUp() override {
    EngineThreadTest::SetUp();
    std::string tmpl = (std::filesystem::temp_directory_path() / "qstp_pipe_XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
    source_ = Pattern(kSize);
    httptest::WriteFile(dir_ + "/source.bin", source_);
    // The public key is written in DER form and then as base64 on a single line, so that it can be
    // stored as one setting.
    const std::string cmd =
        "cd " + dir_ +
        " && openssl genrsa -out private.pem 1024 2>/dev/null"
        " && openssl rsa -in private.pem -RSAPublicKey_out -outform DER -out public.der 2>/dev/null"
        " && base64 -w0 public.der > public.b64";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    const std::string publicB64 = httptest::ReadFile(dir_ + "/public.b64");
    ASSERT_NE(SingletonEx<Setting>::CreateInstance(), nullptr);
    // Only key 1 is set, which is the index Url uses by default; another index finds no key.
    SingletonEx<Setting>::GetInstance()->ChangeDocument([&](Json::Value& doc) {
      doc["content"]["server"]["qstp_rsa_pub_key_1"] = publicB64;
      return 0;
    });
    // An empty script, so that the file is there when the server starts.
    Script(Json::Value(Json::objectValue));
    server_ = std::make_unique<nettest::ChildServer>(
        std::vector<std::string>{"python3", kFakeDir + "/fake_qstp_server.py", "--private-key",
                                 dir_ + "/private.pem", "--file", dir_ + "/source.bin", "--script",
                                 dir_ + "/script.json", "--log", dir_ + "/requests.log"});
    ASSERT_NE(server_->port(), 0);
    ASSERT_EQ(qj_net_reactor_init(), 0);
    owner_ = StartWorker([](void*) { qj_init_thread_timer(); }, nullptr);
    On([&] { ASSERT_EQ(qj_dns_wrap_init(), 0); });
  }
  // Undoes SetUp from the inside out: the pipe goes before the resource that made it, both on the
  // owner thread, and DNS before the reactor. Tests that delete them earlier must set the pointers
  // to null, or they would be deleted twice.
  void TearDown() override {
    if (resource_ != nullptr) {
      On([&] {
        if (pipe_ != nullptr) resource_->DeleteDataPipe(pipe_);
        delete resource_;
      });
    }
    server_.reset();
    On([] { qj_dns_wrap_uninit(); });
    qj_net_reactor_uninit();
    RunOn(owner_, [] { qj_uninit_thread_timer(); });
    EngineThreadTest::TearDown();
    SingletonEx<Setting>::DestroyInstance();
    std::filesystem::remove_all(dir_);
  }
  void On(std::function<void()> fn) { RunOn(owner_, std::move(fn)); }

  // Written beside the real file and then renamed over it, so the server never reads a
  // half-written script.
  void Script(const Json::Value& script) {
    std::ofstream(dir_ + "/script.json.tmp") << script.toStyledString();
    std::filesystem::rename(dir_ + "/script.json.tmp", dir_ + "/script.json");
  }
  // Text that isn't valid JSON fails the test and leaves the earlier script in place.
  void Actions(const std::string& json) {
    Json::Value v;
    ASSERT_TRUE(ParseJsonText(json.data(), json.size(), v, nullptr)) << json;
    Script(v);
  }
  // A line that doesn't parse is left out, for instance one the server is still writing.
  std::vector<Json::Value> Log() const {
    std::vector<Json::Value> out;
    std::ifstream in(dir_ + "/requests.log");
    for (std::string line; std::getline(in, line);) {
      Json::Value v;
      if (ParseJsonText(line.data(), line.size(), v, nullptr)) out.push_back(v);
    }
    return out;
  }
  // Polls the log up to 2000 times with 5 ms between, so it gives up after 10 seconds or a little
  // more.
  bool WaitLog(const std::function<bool(const std::vector<Json::Value>&)>& done) {
    for (int i = 0; i < 2000; ++i) {
      if (done(Log())) return true;
      usleep(5000);
    }
    return false;
  }

  // The QSTP URL of the fake server (key index 1 unless told).
  std::string Url(const std::string& xpArgs = "", const std::string& extra = "") {
    // The python codec builds the xp block, as the port is known only once the server runs.
    // `xpArgs` is pasted in as further python arguments, such as key_index=4.
    const auto xp = RunPythonOracle(
        "import sys\nsys.path.insert(0, '" + kFakeDir +
        "')\nimport qstp_codec as qc\nsys.stdout.write(qc.xp_block(b'127.0.0.1:" +
        std::to_string(server_->port()) + "'" + (xpArgs.empty() ? "" : ", " + xpArgs) + "))");
    EXPECT_TRUE(xp.has_value());
    return "http://v.test/play.mp4?f=" + std::to_string(kSize) + extra + "&xp=" + xp.value_or("");
  }

  // A resource for the URL and one open pipe working through `plan`.
  void Open(const std::string& url, std::deque<range> plan,
            const std::function<void(QstpResource&)>& setup = nullptr) {
    // The plan and the sink's pipe must be set before Open, because the sink hands out ranges as
    // soon as the pipe connects. A failed ASSERT leaves only this lambda, so pipe_ may still be
    // null afterwards.
    On([&] {
      Uri uri;
      ASSERT_TRUE(Uri::ParseUrl(url, uri));
      resource_ = new QstpResource(&sink_, &sink_, nullptr, url, uri, &sink_);
      resource_->m_traceId = "trace-7";
      // Runs before the pipe exists, so that fields such as the report id are in place for its
      // first report.
      if (setup) setup(*resource_);
      sink_.plan = std::move(plan);
      ASSERT_EQ(resource_->CreateDataPipe(&pipe_, DataPipeContext{&sink_, &sink_, &sink_, &sink_}),
                0);
      sink_.pipe = pipe_;
      pipe_->Open();
    });
  }
  QstpDataPipe* Pipe() { return static_cast<QstpDataPipe*>(pipe_); }

  std::string dir_;
  std::string source_;
  std::unique_ptr<nettest::ChildServer> server_;
  pthread_t owner_ = 0;
  Sink sink_;
  QstpResource* resource_ = nullptr;
  IDataPipe* pipe_ = nullptr;
};

// The id from each answer is used by the request after it: the second request carries SRV-A and
// the third SRV-B, while SRV-C is never sent back.
TEST_F(QstpPipeTest, DownloadsEqualTheSourceAndTheSecondRequestCarriesTheUrlId) {
  Actions(
      R"({"actions": [{"url_id": "SRV-A"}, {"url_id": "SRV-B"}, {"url_id": "SRV-C", "frame": 4000}]})");
  // The last two ranges fetch the file again in two parts, so the check also covers data written
  // over itself.
  Open(Url(), {range(0, range::nlength), range(0, 300000), range(300000, kSize - 300000)});
  ASSERT_FALSE(sink_.WaitAny({"done", "failed"}, 60).empty());
  EXPECT_FALSE(sink_.Has("failed"));
  EXPECT_TRUE(sink_.Has("first 1 " + std::to_string(kSize)));
  ASSERT_EQ(sink_.Data().size(), kSize);
  httptest::WriteFile(dir_ + "/got.bin", sink_.Data());
  EXPECT_EQ(httptest::Sha1Sum(dir_ + "/got.bin"), httptest::Sha1Sum(dir_ + "/source.bin"));

  std::vector<Json::Value> requests;
  // The log mixes requests with entries for finished ranges, which have a "sent" member; only the
  // requests count here.
  for (const auto& e : Log())
    if (!e.isMember("sent")) requests.push_back(e);
  ASSERT_EQ(requests.size(), 3u);
  // The first request: the key header in clear, the URL text, the whole file.
  EXPECT_TRUE(requests[0]["first"].asBool());
  EXPECT_EQ(requests[0]["key_header"], [] {
    Json::Value v(Json::arrayValue);
    v.append(1);
    v.append(1);
    v.append(130);
    return v;
  }());
  EXPECT_EQ(requests[0]["flag"].asUInt(), 0u);
  EXPECT_EQ(requests[0]["url"].asString(), resource_->url_text());
  EXPECT_EQ(requests[0]["pos"].asUInt64(), 0u);
  EXPECT_EQ(requests[0]["len"].asUInt64(), kSize) << "an open end asks for the size from \"f\"";
  EXPECT_EQ(requests[0]["client_ver"].asString(), "5.1020.7310.4");
  EXPECT_EQ(requests[0]["trace"].asString(), "trace-7");
  // Later requests on the same connection: no header, the server's URL id.
  for (size_t i = 1; i < 3; ++i) {
    EXPECT_FALSE(requests[i]["first"].asBool());
    EXPECT_EQ(requests[i]["conn"], requests[0]["conn"]) << "one connection serves every range";
    EXPECT_EQ(requests[i]["flag"].asUInt(), 1u) << "URLID";
  }
  EXPECT_EQ(requests[1]["url"].asString(), "SRV-A");
  EXPECT_EQ(requests[2]["url"].asString(), "SRV-B");
  EXPECT_EQ(requests[2]["pos"].asUInt64(), 300000u);
}

// Checks the statistics a pipe leaves with its task when the resource is marked as an origin.
TEST_F(QstpPipeTest, AnOriginReportsItsAddressDnsTimeAndConnectsToTheTask) {
  auto* stats = SingletonEx<qjdownloadlib::TaskStatModule>::CreateInstance();
  const uint32_t id = stats->GenerateReportId("QstpOrigin");
  stats->StartTask(id, 0);
  Actions(R"({"actions": [{"url_id": "SRV-A"}]})");
  Open(Url(), {range(0, range::nlength)}, [&](QstpResource& r) {
    r.m_reportId = id;
    r.m_resComeFrom = RCF_ORIGIN;
  });
  ASSERT_FALSE(sink_.WaitAny({"done", "failed"}, 60).empty());
  EXPECT_FALSE(sink_.Has("failed"));
  auto value = [&](const std::string& key) {
    std::string out = "<none>";
    On([&] { stats->GetStatValue(id, key, out); });
    return out;
  };
  EXPECT_EQ(value("OriginResourceServerIpAddress"), "127.0.0.1");
  EXPECT_GE(std::stoll(value("OriginDnsTimeMs")), 1);
  EXPECT_EQ(value("OriginResourceConnectTotalCount"), "1");
  EXPECT_EQ(value("OriginResourceConnectSuccessCount"), "1");
  // No connect failed, so the counter was never created, which differs from a stored 0.
  EXPECT_EQ(value("OriginResourceConnectFailCount"), "<none>");
  EXPECT_GE(std::stoll(value("TcpAvgConnectTime")), 0);
  // The resource must go before the statistics module it reports to, and the null pointers keep
  // TearDown from deleting again.
  On([&] {
    if (pipe_ != nullptr) resource_->DeleteDataPipe(pipe_);
    pipe_ = nullptr;
    delete resource_;
    resource_ = nullptr;
  });
  SingletonEx<qjdownloadlib::TaskStatModule>::DestroyInstance();
}

// The server shifts its piece position by 7, so no block starts where the pipe expects one.
TEST_F(QstpPipeTest, BlocksOfAnotherPiecePositionAreDropped) {
  Actions(R"({"actions": [{"piece_pos_offset": 7, "frame": 1000000}]})");
  // The range is longer than the file, so the request can't be completed by what the server sends.
  Open(Url(), {range(0, 2000000)});
  ASSERT_TRUE(WaitLog([](const std::vector<Json::Value>& log) {
    for (const auto& e : log)
      if (e.isMember("sent")) return true;
    return false;
  }));
  // The second frame's blocks follow the first one's position, which never
  // met the pipe's: all are read and dropped.
  bool dropped = false;
  // Allows about 2 seconds, 400 rounds of 5 ms, for the pipe to read what the server has already
  // sent.
  for (int i = 0; i < 400 && !dropped; ++i) {
    On([&] {
      range left;
      Pipe()->UncompleteRanges(&left);
      // The next position is still 0 and the transfer is still running: the blocks neither moved
      // the pipe nor broke it.
      dropped = left.pos == 0 && Pipe()->state() == QstpDataPipe::kTransferring;
    });
    if (!dropped) usleep(5000);
  }
  EXPECT_TRUE(dropped);
  EXPECT_EQ(sink_.received, 0u);
  EXPECT_FALSE(sink_.Has("all"));
  EXPECT_FALSE(sink_.Has("failed"));
}

// The dispatcher hands the rest of a request to another pipe: the request
// is shortened with a Reset on the same connection, the server stops there,
// and the connection serves the pipe's next range. A cut at the pipe's next
// position ends its request at once.
TEST_F(QstpPipeTest, ACutEndsTheRequestWithAResetOnTheSameConnection) {
  // Slow enough that the cuts come while the server is still sending.
  Actions(R"({"default": {"rate": 262144, "frame": 16384}})");
  constexpr uint64_t kSecondStart = 600000;
  Open(Url(), {range(0, kSize), range(kSecondStart, kSize - kSecondStart)});
  // Cuts a little past (or at) the pipe's next position once the current
  // request has delivered something; the cut position.
  auto cutOnceFlowing = [&](uint64_t from, uint64_t ahead) {
    // Zero means no cut was made yet, which also tells the caller that the wait ran out.
    uint64_t cut = 0;
    for (int i = 0; i < 2000 && cut == 0; ++i) {
      // Position and cut are taken in one call on the owner thread, so no block can arrive between
      // them and `ahead` stays exact.
      On([&] {
        range u;
        Pipe()->UncompleteRanges(&u);
        // A next position beyond `from` shows that the current request has delivered something,
        // not just started.
        if (Pipe()->state() != QstpDataPipe::kTransferring || u.pos <= from) return;
        cut = u.pos + ahead;
        EXPECT_TRUE(Pipe()->CutRequestEnd(cut));
      });
      if (cut == 0) usleep(5000);
    }
    return cut;
  };
  const uint64_t first = cutOnceFlowing(0, 50000);
  ASSERT_NE(first, 0u);
  // The first cut has to lie before the second range, or the two would overlap and the byte counts
  // below would not hold.
  ASSERT_LT(first, kSecondStart);
  ASSERT_FALSE(sink_.WaitAny({"all 0+", "failed"}, 60).empty());
  EXPECT_TRUE(sink_.Has("all 0+" + std::to_string(first)));
  // With nothing ahead the cut equals the next position, so CutRequestEnd finishes the request
  // itself without waiting for data.
  const uint64_t second = cutOnceFlowing(kSecondStart, 0);
  ASSERT_NE(second, 0u);
  ASSERT_FALSE(sink_.WaitAny({"done", "failed"}, 60).empty());
  EXPECT_FALSE(sink_.Has("failed"));
  EXPECT_TRUE(sink_.Has("all " + std::to_string(kSecondStart) + "+" +
                        std::to_string(second - kSecondStart)));

  const std::string data = sink_.Data();
  EXPECT_EQ(sink_.received, first + (second - kSecondStart)) << "nothing past a cut is delivered";
  // The data is laid out by file position, so the part between the first cut and kSecondStart was
  // never fetched and is not compared.
  ASSERT_GE(data.size(), second);
  EXPECT_TRUE(data.compare(0, first, source_, 0, first) == 0);
  EXPECT_TRUE(data.compare(kSecondStart, second - kSecondStart, source_, kSecondStart,
                           second - kSecondStart) == 0);

  // Every request read and both ranges ended on the server's side.
  ASSERT_TRUE(WaitLog([](const std::vector<Json::Value>& log) {
    // Waits for two finished ranges and four requests, since each range has its opening request
    // and the reset that shortens it.
    size_t ends = 0;
    for (const auto& e : log) ends += e.isMember("sent") ? 1 : 0;
    return ends >= 2 && log.size() - ends >= 4;
  }));
  std::vector<Json::Value> requests;
  // Keyed by the number of the request that opened the range, so the two ranges are found under 0
  // and 2.
  std::map<int, uint64_t> sent;
  for (const auto& e : Log()) {
    if (e.isMember("sent")) {
      sent[e["n"].asInt()] = e["sent"].asUInt64();
    } else {
      requests.push_back(e);
    }
  }
  ASSERT_EQ(requests.size(), 4u);
  // Each reset repeats the start of its range with the shorter length, for example 0 and `first`
  // after 0 and kSize.
  const struct {
    uint32_t flag;
    uint64_t pos, len;
  } expected[] = {
      {0, 0, kSize},
      {qstp::kFlagUrlId | qstp::kFlagReset, 0, first},
      {qstp::kFlagUrlId, kSecondStart, kSize - kSecondStart},
      {qstp::kFlagUrlId | qstp::kFlagReset, kSecondStart, second - kSecondStart},
  };
  for (size_t i = 0; i < requests.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(requests[i]["conn"], requests[0]["conn"]);
    EXPECT_EQ(requests[i]["flag"].asUInt(), expected[i].flag);
    EXPECT_EQ(requests[i]["pos"].asUInt64(), expected[i].pos);
    EXPECT_EQ(requests[i]["len"].asUInt64(), expected[i].len);
  }
  // The server stopped each range at its cut instead of sending it whole.
  EXPECT_LT(sent[0], kSecondStart);
  // At 262144 bytes a second the rest of the file would take well over a second, so a server that
  // stops at the cut sends clearly less.
  EXPECT_LT(sent[2], kSize - kSecondStart);
}

// With no byte received yet, a refusal is reported as a missing resource as well as a failed pipe.
TEST_F(QstpPipeTest, ARefusalBeforeDataMeansNoSuchResourceAndAfterDataAFailure) {
  Actions(R"({"actions": [{"code": 3}]})");
  Open(Url(), {range(0, 1000)});
  ASSERT_EQ(sink_.WaitAny({"failed"}, 30), "failed 115017");
  EXPECT_TRUE(sink_.Has("notexist"));
  // This code belongs to a refusal after data, so it must not appear here.
  EXPECT_FALSE(sink_.Has("failed 119218"));
  On([&] { EXPECT_EQ(resource_->data_state(), 2u); });
}

// The empty first action serves its range normally and the second refuses. Since data came before,
// the file is known to exist, so no "notexist" may follow, and the first 1000 bytes stay counted.
TEST_F(QstpPipeTest, ARefusalAfterDataGives119218And115017) {
  Actions(R"({"actions": [{}, {"code": 3}]})");
  Open(Url(), {range(0, 1000), range(1000, 1000)});
  ASSERT_FALSE(sink_.WaitAny({"failed 115017"}, 30).empty());
  EXPECT_TRUE(sink_.Has("failed 119218"));
  EXPECT_FALSE(sink_.Has("notexist"));
  EXPECT_EQ(sink_.received, 1000u);
}

// Each case breaks another step: packing the request, unpacking the response, and wrapping the
// connection key. The 70000 bytes of padding push the URL past the 65535 a frame can announce, so
// that request fails before it is sent.
TEST_F(QstpPipeTest, BrokenRequestsAndAnswers) {
  struct Case {
    const char* name;
    std::string xpArgs, extra, script;
    std::string failure;
  } cases[] = {
      {"a request packing to over 65535 bytes", "", "&pad=" + std::string(70000, 'p'), "{}",
       "failed 160003"},
      {"a garbled RangeResp", "", "", R"({"default": {"garble": true}})", "failed 160005"},
      {"no key for the index", "key_index=4", "", "{}", "failed 111046"},
  };
  // The cases share one server, so each gets its own script, resource and pipe.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Actions(c.script);
    Open(Url(c.xpArgs, c.extra), {range(0, 1000)});
    EXPECT_EQ(sink_.WaitAny({"failed"}, 30), c.failure);
    On([&] {
      resource_->DeleteDataPipe(pipe_);
      delete resource_;
    });
    // Cleared so that neither the next case nor TearDown uses the deleted objects.
    pipe_ = nullptr;
    resource_ = nullptr;
    // The events are emptied under the sink's lock; otherwise the next WaitAny would find the
    // failure of this case.
    std::lock_guard<std::mutex> lock(sink_.m);
    sink_.events.clear();
  }
}

}  // namespace qstp_pipe_test
