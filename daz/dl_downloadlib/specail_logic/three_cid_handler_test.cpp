// The three-sample id against a python3 origin, on an engine thread with
// the network reactor and the calculator thread; the digest is checked
// against python3's hashlib over the same samples.
#include "specail_logic/three_cid_handler.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <mutex>

#include "http_pipe/http_pipe_test_util.h"
#include "http_pipe/http_resource.h"
#include "utility/uri.h"
#include "net_reactor/net_test_util.h"
#include "specail_logic/net_engine_test_util.h"
#include "utility/singleton_ex.h"
#include "TestPaths.h"

namespace {

std::string Here() { return jv::testing::SourcePath("daz/dl_downloadlib/specail_logic"); }

// Turns either callback into one string, "error N" or 40 lowercase hex digits, which the test
// thread waits for under the mutex.
class Listener : public IThreeCIDEvent {
 public:
  void OnGetCidError(int code) override { Set("error " + std::to_string(code)); }
  void OnGetCidSuccess(char* cid) override {
    static const char* digits = "0123456789abcdef";
    std::string hex;
    for (int i = 0; i < 20; ++i) {
      // The unsigned cast keeps bytes of 0x80 and above from giving a negative index; 0xab becomes
      // "a" from the high half and "b" from the low half.
      const unsigned char c = static_cast<unsigned char>(cid[i]);
      hex += digits[c >> 4];
      hex += digits[c & 15];
    }
    Set(hex);
  }
  std::string Wait(int seconds = 30) {
    std::unique_lock<std::mutex> lock(m_);
    // The predicate also catches an outcome set before the wait began. After a timeout the
    // returned string is empty.
    cv_.wait_for(lock, std::chrono::seconds(seconds), [&] { return !outcome_.empty(); });
    return outcome_;
  }

 private:
  void Set(const std::string& s) {
    std::lock_guard<std::mutex> lock(m_);
    // The first outcome wins; a later callback cannot replace it.
    if (outcome_.empty()) outcome_ = s;
    cv_.notify_all();
  }
  std::mutex m_;
  std::condition_variable cv_;
  std::string outcome_;
};

// Gets the expected digest from the Python script. The positions come from SamplesOf itself, so a
// match checks fetching, assembly and hashing, but not the choice of positions.
std::string Oracle(uint64_t size) {
  const RangeQueue s = ThreeCidDataWrite::SamplesOf(size);
  std::string cmd =
      "python3 " + Here() + "/three_cid_test_origin.py --sha1 " + std::to_string(size);
  for (const range& r : s.Ranges()) cmd += " " + std::to_string(r.pos);
  std::string out;
  FILE* p = popen(cmd.c_str(), "r");
  char buf[128] = {};
  // Takes exactly the 40 hex digits of a SHA-1 and leaves the line end behind.
  if (p != nullptr && fgets(buf, sizeof(buf), p) != nullptr) out = std::string(buf, 40);
  if (p != nullptr) pclose(p);
  return out;
}

class ThreeCidHandlerTest : public NetEngineThreadTest {
 protected:
  // The calculator thread joins the fixture's thread table.
  void SetUp() override {
    NetEngineThreadTest::SetUp();
    std::string tmpl = (std::filesystem::temp_directory_path() / "three_cid_XXXXXX").string();
    dir_ = mkdtemp(tmpl.data());
    hash_ = SingletonEx<DataCalculatorThread>::CreateInstance();
    ASSERT_EQ(hash_->Init(), 0);
  }
  void TearDown() override {
    // Reverse order of SetUp: the calculator thread stops before the fixture whose thread table it
    // joined.
    hash_->Uninit();
    SingletonEx<DataCalculatorThread>::DestroyInstance();
    NetEngineThreadTest::TearDown();
    std::filesystem::remove_all(dir_);
  }

  // Runs the handler over `path` of an origin serving `size` bytes; its
  // outcome, and the origin's request log.
  std::string Run(uint64_t size, const std::string& path, std::string* log = nullptr) {
    nettest::ChildServer origin({"python3", Here() + "/three_cid_test_origin.py",
                                 dir_ + "/origin.log", std::to_string(size)});
    Listener listener;
    httptest::Sink sink;
    HttpResource* resource = nullptr;
    std::unique_ptr<ThreeCIDHandler> handler;
    // The handler may only be used on the engine thread, so it is created and destroyed through
    // On.
    On([&] {
      Uri uri;
      ASSERT_TRUE(Uri::ParseUrl("http://127.0.0.1:" + std::to_string(origin.port()) + path, uri));
      resource = new HttpResource(&sink, &sink, nullptr, uri, &sink);
      resource->m_resComeFrom = RCF_ORIGIN;
      handler = std::make_unique<ThreeCIDHandler>(resource, 0, &listener);
      // With the missing index reported first, the size call below is what starts the job; for a
      // file that is too small, the listener hears error 8 inside that call.
      handler->NotifyNoneIndexInfo();
      handler->NotifyGetOriginFileSize(size);
    });
    // Waits outside On, leaving the engine thread free to run the pipe callbacks.
    const std::string outcome = listener.Wait();
    On([&] {
      // The handler goes first, since its destructor may still delete a pipe through the resource.
      handler.reset();
      delete resource;
    });
    if (log != nullptr) *log = httptest::ReadFile(dir_ + "/origin.log");
    return outcome;
  }

  std::string dir_;
  DataCalculatorThread* hash_ = nullptr;
};

TEST_F(ThreeCidHandlerTest, DigestOfTheSamplesInPositionOrder) {
  std::string log;
  EXPECT_EQ(Run(3000000, "/file.bin", &log), Oracle(3000000));
  // Middle, tail, head.
  const size_t mid = log.find("bytes=1000000-1020479");
  // Both ends of an HTTP range are inclusive: 3000000 - 20480 = 2979520 is the first byte and
  // 2999999 the last.
  const size_t tail = log.find("bytes=2979520-2999999");
  const size_t head = log.find("bytes=0-20479");
  EXPECT_NE(mid, std::string::npos) << log;
  EXPECT_LT(mid, tail) << log;
  EXPECT_LT(tail, head) << log;
}

TEST_F(ThreeCidHandlerTest, FilesBelowOneMebibyteAreRefused) {
  // One byte below the limit is refused before any pipe is created; the limit itself is accepted.
  EXPECT_EQ(Run(1048575, "/file.bin"), "error 8");
  EXPECT_EQ(Run(1048576, "/file.bin"), Oracle(1048576));
}

TEST_F(ThreeCidHandlerTest, AnOriginIgnoringRangeNeverGivesAWrongDigest) {
  const std::string outcome = Run(3000000, "/norange/file.bin");
  // Either the right digest or a reported error will do; rfind with position 0 is a prefix test,
  // which the empty string of a timeout does not pass.
  EXPECT_TRUE(outcome == Oracle(3000000) || outcome.rfind("error ", 0) == 0) << outcome;
}

}  // namespace
