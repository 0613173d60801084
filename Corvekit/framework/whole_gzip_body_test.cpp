/*
 * Tests the gzip body handling at two levels: through a real HttpDataPipe fed by a local nginx,
 * and directly on WholeGzipBody. The suite set-up writes the fixtures and starts one server that
 * the pipe tests share. Each pipe test calls Get, waits on the sink for the outcome, and ends with
 * Finish, so that the pipe and resource are deleted on the worker thread that made them. The
 * direct tests need no server; they check verdicts, held bytes and whether the decoder was called.
 */
#include "Corvekit/framework/whole_gzip_body.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zlib.h>

#include <filesystem>
#include <memory>
#include <sstream>

#include "http_pipe/http_pipe_test_util.h"
#include "dns_parser/dns_wrap.h"
#include "net_reactor/loopback_port.h"
#include "net_reactor/net_reactor.h"
#include "net_reactor/net_test_util.h"
#include "net_reactor/nginx_on_free_ports.h"
#include "net_reactor/reusable_tcp_connection.h"
#include "utility/pal_timer.h"
#include "utility/python_oracle_test_util.h"
#include "utility/thread_test_util.h"

namespace corvekit {
namespace {

// Gzip fixtures written by python3's gzip module into www/gz/, which nginx
// serves as sent with "Content-Encoding: gzip". Each compressed size is hit
// exactly with stored (level 0) blocks of seeded random bytes.
const char kFixtures[] = R"PY(
import gzip, random, sys, os
d = sys.argv[1]
def exact(target):
    k = target - 400
    for _ in range(50):
        data = random.Random(k).randbytes(k)
        z = gzip.compress(data, compresslevel=0, mtime=0)
        if len(z) == target:
            return data, z
        k += target - len(z)
    raise SystemExit('no exact size for %d' % target)
for name, target in (('exact', 4194304), ('over', 4194305)):
    plain, z = exact(target)
    open(os.path.join(d, name + '.plain'), 'wb').write(plain)
    open(os.path.join(d, 'www', 'gz', name), 'wb').write(z)
plain = bytes((i * 7) % 251 for i in range(300000))
z = bytearray(gzip.compress(plain, mtime=0))
z[-6] ^= 0xff  # the CRC of the trailer: only the very end shows the damage
open(os.path.join(d, 'www', 'gz', 'damaged'), 'wb').write(bytes(z))
plain = random.Random(3).randbytes(2 * 1024 * 1024 - 65536) + b'\0' * (38 * 1024 * 1024)
open(os.path.join(d, 'big.plain'), 'wb').write(plain)
open(os.path.join(d, 'www', 'gz', 'big'), 'wb').write(gzip.compress(plain, mtime=0))
)PY";

// One download and its sink. Get keeps it behind a unique_ptr because the resource and the pipe
// are given the sink's address, which must not change when Get returns. The two raw pointers are
// deleted by Finish.
struct PipeRun {
  httptest::Sink sink;
  HttpResource* resource = nullptr;
  IDataPipe* pipe = nullptr;
};

// The directory, server and port are static because one nginx serves the whole suite; the reactor,
// DNS and worker thread are set up again for each test.
class WholeGzipBodyPipeTest : public EngineThreadTest {
 protected:
  static void SetUpTestSuite() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "gzip_body_XXXXXX").string();
    dir_ = new std::string(mkdtemp(tmpl.data()));
    // mkdtemp creates the directory with mode 0700, which would shut out workers running as
    // another user.
    chmod(dir_->c_str(), 0755);  // nginx's workers read the files
    const std::string d = *dir_;
    std::filesystem::create_directories(d + "/www/gz");
    ASSERT_TRUE(
        RunPythonOracle("import sys\nsys.argv = ['x', '" + d + "']\n" + kFixtures).has_value());
    // Its port chosen at run time (again when another program took it
    // before nginx bound it).
    std::vector<int> ports;
    std::unique_ptr<nettest::ChildServer> server = nettest::StartNginxOnFreePorts(
        d, 1,
        [&](const std::vector<int>& chosen) {
          // Set inside the callback, so that a retry with another port updates port_ and the
          // configuration together.
          port_ = chosen[0];
          std::ostringstream conf;
          conf << nettest::NginxConfHead(d, 64) << "  access_log off;\n"
               << "  server { listen 127.0.0.1:" << port_ << "; root " << d << "/www;"
               << " location /gz/ { default_type application/octet-stream; add_header "
                  "Content-Encoding gzip; } }\n}\n";
          httptest::WriteFile(d + "/nginx.conf", conf.str());
        },
        ports);
    ASSERT_NE(server, nullptr) << httptest::ReadFile(d + "/error.log");
    // The static pointer now owns the server; TearDownTestSuite deletes it before removing the
    // directory it serves from.
    nginx_ = server.release();
    ASSERT_TRUE(WaitLoopbackListening(port_)) << httptest::ReadFile(d + "/error.log");
  }
  static void TearDownTestSuite() {
    delete nginx_;
    std::filesystem::remove_all(*dir_);
    delete dir_;
  }

  void SetUp() override {
    EngineThreadTest::SetUp();
    // The factory is a static setting of HttpDataPipe, so TearDown sets it back to null for
    // whatever test runs next.
    HttpDataPipe::SetGzipBodyFormFactory(&MakeWholeGzipBody);
    ASSERT_EQ(qj_net_reactor_init(), 0);
    owner_ = StartWorker([](void*) { qj_init_thread_timer(nullptr); }, nullptr);
    RunOn(owner_, [] { ASSERT_EQ(qj_dns_wrap_init(), 0); });
  }
  // Undoes SetUp in reverse: DNS, then the reactor, then the thread's timer. The DNS and timer
  // calls run on owner_, the thread that initialised them.
  void TearDown() override {
    RunOn(owner_, [] {
      ConnectionPoolMgr::DestroyInstance();
      qj_dns_wrap_uninit();
    });
    qj_net_reactor_uninit();
    RunOn(owner_, [] { qj_uninit_thread_timer(); });
    EngineThreadTest::TearDown();
    HttpDataPipe::SetGzipBodyFormFactory(nullptr);
  }

  std::unique_ptr<PipeRun> Get(const std::string& path) {
    auto run = std::make_unique<PipeRun>();
    PipeRun* r = run.get();
    // A failed ASSERT leaves only this lambda, not Get, so the caller may receive a run whose pipe
    // is still null; Finish allows for that.
    RunOn(owner_, [&] {
      Uri uri;
      ASSERT_TRUE(Uri::ParseUrl("http://127.0.0.1:" + std::to_string(port_) + path, uri));
      r->resource = new HttpResource(&r->sink, &r->sink, nullptr, uri, &r->sink);
      r->resource->m_resComeFrom = RCF_ORIGIN;
      r->sink.plan = {range(0, range::nlength)};
      DataPipeContext ctx{&r->sink, &r->sink, &r->sink, &r->sink};
      ASSERT_EQ(r->resource->CreateDataPipe(&r->pipe, ctx), 0);
      r->sink.pipe = r->pipe;
      r->pipe->Open();
    });
    return run;
  }
  void Finish(PipeRun& r) {
    RunOn(owner_, [&] {
      if (r.pipe != nullptr) r.resource->DeleteDataPipe(r.pipe);
      delete r.resource;
    });
    // Gives the outstanding count up to 2 seconds, 200 waits of 10 ms, to reach 0 after the
    // deletions.
    for (int i = 0; i < 200 && r.sink.Outstanding() != 0; ++i) usleep(10000);
    EXPECT_EQ(r.sink.Outstanding(), 0);
  }

  static std::string* dir_;
  static nettest::ChildServer* nginx_;
  static int port_;
  pthread_t owner_ = 0;
};

std::string* WholeGzipBodyPipeTest::dir_ = nullptr;
nettest::ChildServer* WholeGzipBodyPipeTest::nginx_ = nullptr;
int WholeGzipBodyPipeTest::port_ = 0;

TEST_F(WholeGzipBodyPipeTest, BodiesUpToTheLimitInflateLargerOnesAreStoredAsSent) {
  struct Case {
    const char* name;
    std::string expect;  // file whose bytes the pipe must hand on
  };
  // The first two bodies differ by one byte around kMaxHeld and show that the limit itself is
  // still held. The third shows that the limit applies to the compressed size, not to the content.
  const Case cases[] = {
      {"exact", *dir_ + "/exact.plain"},  // 4194304 compressed: inflated
      {"over", *dir_ + "/www/gz/over"},   // 4194305 compressed: as sent
      {"big", *dir_ + "/big.plain"},      // 2 MiB inflating to 40 MiB: whole
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto run = Get(std::string("/gz/") + c.name);
    EXPECT_EQ(run->sink.WaitAny({"done", "failed", "notexist"}, 120), "done");
    const std::string want = httptest::ReadFile(c.expect);
    EXPECT_EQ(run->sink.Data().size(), want.size());
    EXPECT_TRUE(run->sink.Data() == want);
    EXPECT_TRUE(run->sink.Has("size " + std::to_string(want.size())));
    Finish(*run);
  }
}

TEST_F(WholeGzipBodyPipeTest, ADamagedBodyFailsThePipeAndNothingIsStored) {
  auto run = Get("/gz/damaged");
  EXPECT_EQ(run->sink.WaitAny({"done", "failed", "notexist"}, 60), "failed 1");
  // Every content byte inflates before the bad CRC is reached, so a pipe that streamed its output
  // would already have delivered data here.
  EXPECT_EQ(run->sink.received, 0u);
  EXPECT_TRUE(run->sink.Data().empty());
  Finish(*run);
}

TEST(WholeGzipBodyTest, HoldsUpToTheLimitAndChecksTheStream) {
  WholeGzipBody body;
  const std::string block(1024, 'x');
  EXPECT_EQ(body.Add(block.data(), 1024, false), IGzipBodyForm::kWait);
  EXPECT_EQ(body.Add(block.data(), 10, true), IGzipBodyForm::kFail) << "not gzip";
  WholeGzipBody big;
  const std::string half(WholeGzipBody::kMaxHeld / 2, 'y');
  EXPECT_EQ(big.Add(half.data(), static_cast<uint32_t>(half.size()), false), IGzipBodyForm::kWait);
  EXPECT_EQ(big.Add(half.data(), static_cast<uint32_t>(half.size()), false), IGzipBodyForm::kWait);
  // The two halves add up to exactly 4194304 bytes and still wait; this byte crosses the limit.
  // TakeHeld must then return 4194305 bytes, because Add appends the crossing piece before it
  // answers kStoreRaw.
  EXPECT_EQ(big.Add(half.data(), 1, false), IGzipBodyForm::kStoreRaw);
  EXPECT_EQ(big.TakeHeld().size(), WholeGzipBody::kMaxHeld + 1);
  EXPECT_FALSE(WholeGzipBody::InflatesCleanly(nullptr, 0));
}

// Compresses in a single deflate call, which can finish because deflateBound sizes the output for
// the worst case. Window bits of 15 + 16 select the gzip wrapper, the same value InflatesCleanly
// expects.
std::string GzipText(const std::string& plain) {
  z_stream zs{};
  deflateInit2(&zs, 9, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY);
  std::string out(deflateBound(&zs, plain.size()) + 64, '\0');
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(plain.data()));
  zs.avail_in = static_cast<uInt>(plain.size());
  zs.next_out = reinterpret_cast<Bytef*>(&out[0]);
  zs.avail_out = static_cast<uInt>(out.size());
  deflate(&zs, Z_FINISH);
  out.resize(zs.total_out);
  deflateEnd(&zs);
  return out;
}

int g_decoderCalls = 0;
// Decoder is a plain function pointer, which a capturing lambda cannot convert to, so the count
// lives in a global that each row resets.
bool CountingDecoder(char* out, uint64_t& outLength, const char* in, uint64_t inLength) {
  ++g_decoderCalls;
  return Gzip::Uncompress(out, outLength, in, inLength);
}

// A complete held body: the decoder decodes what fits its limit; a longer
// content goes to the pipe's streaming inflation (the engine's way for every
// body), a damaged or cut-off one fails.
TEST(WholeGzipBodyTest, TheDecoderServesBodiesWithinItsLimit) {
  const std::string small = "framework gzip body " + std::string(5000, 'z');
  const std::string longest(Gzip::kMaxOutput, 'q');
  const std::string tooLong(Gzip::kMaxOutput + 1, 'q');
  // Half the stream lacks its end and trailer, so InflatesCleanly runs out of input and Add fails
  // before it reaches the decoder.
  std::string cut = GzipText(small);
  cut.resize(cut.size() / 2);
  struct Row {
    const char* name;
    std::string body;
    WholeGzipBody::Decoder decoder;
    IGzipBodyForm::Verdict verdict;  // the engine form has none: it always inflates
    int decoderCalls;
    const std::string* content;  // the held bytes after kDecoded
  } rows[] = {
      {"small", GzipText(small), &CountingDecoder, IGzipBodyForm::kDecoded, 1, &small},
      {"exactly the limit", GzipText(longest), &CountingDecoder, IGzipBodyForm::kDecoded, 1,
       &longest},
      {"one byte more", GzipText(tooLong), &CountingDecoder, IGzipBodyForm::kInflate, 0, nullptr},
      {"no decoder", GzipText(small), nullptr, IGzipBodyForm::kInflate, 0, nullptr},
      {"cut off", cut, &CountingDecoder, IGzipBodyForm::kFail, 0, nullptr},
  };
  for (Row& r : rows) {
    SCOPED_TRACE(r.name);
    g_decoderCalls = 0;
    WholeGzipBody body(r.decoder);
    // A larger body would get kStoreRaw and never reach the verdict the row is about.
    ASSERT_LE(r.body.size(), WholeGzipBody::kMaxHeld);
    EXPECT_EQ(body.Add(r.body.data(), static_cast<uint32_t>(r.body.size()), true), r.verdict);
    EXPECT_EQ(g_decoderCalls, r.decoderCalls);
    const std::string held = body.TakeHeld();
    if (r.content != nullptr) {
      EXPECT_TRUE(held == *r.content);
    }
    // On kInflate the held bytes must still be the gzip body as received, since the pipe inflates
    // them itself.
    if (r.verdict == IGzipBodyForm::kInflate) {
      EXPECT_TRUE(held == r.body);
    }
  }
}

}  // namespace
}  // namespace corvekit
