// The first-media side file: the parser fed split at every offset and its
// refusals, and whole fetches from a python3 server of ".che" files.
#include "specail_logic/first_media_handler.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>

#include "http_pipe/http_pipe_test_util.h"
#include "net_reactor/net_test_util.h"
#include "resource_builder/resource_builder.h"
#include "utility/setting.h"
#include "specail_logic/net_engine_test_util.h"
#include "specail_logic/three_cid_memory_manager.h"
#include "utility/singleton_ex.h"
#include "utility/thread_test_util.h"
#include "TestPaths.h"

namespace {

std::string Here() { return jv::testing::SourcePath("daz/dl_downloadlib/specail_logic"); }

// Appends the low n bytes of v, highest first: v = 100 with n = 8 gives seven zero bytes and then
// 0x64. n must not exceed 8, or the shift would go past the width of v.
void PutBig(std::string& out, uint64_t v, int n) {
  for (int i = n - 1; i >= 0; --i) out += static_cast<char>((v >> (8 * i)) & 0xff);
}

// Serves both as a block described in a side file and, in Store, as a write that arrived: a
// position in the task's file and a length.
struct Unit {
  uint64_t pos, size;
};

// A side file: head (magic, version, count), then each unit with its data
// (byte value = low byte of the file position).
std::string Che(const std::vector<Unit>& units, const std::string& magic = "VAHD",
                uint32_t version = 1, int64_t count = -1) {
  std::string out = magic;
  PutBig(out, version, 4);
  // A negative count writes the true number of units; any other value is written as given, so that
  // a head can claim 1025 units while one follows.
  PutBig(out, count < 0 ? units.size() : static_cast<uint64_t>(count), 4);
  out += std::string(20, '\0');
  for (const Unit& u : units) {
    PutBig(out, u.pos, 8);
    PutBig(out, u.size, 8);
    out += '\0';
    // At most 4096 bytes of a block are written, so a case can declare a block of 20971521 bytes
    // without building it. Blocks meant to be read whole must stay within that limit.
    for (uint64_t i = 0; i < u.size && i < 4096; ++i) out += static_cast<char>((u.pos + i) & 0xff);
  }
  return out;
}

// Stands in for the data manager and records what the handler hands over. As Che derives each data
// byte from its file position, a write can be checked from its position alone, without the source
// block.
class Store : public IFirstMediaStore {
 public:
  void SetMediaHeadRangeCount(uint32_t count) override { headCount = count; }
  void AddMediaHeadRange(const RangeQueue& ranges) override { added = ranges; }
  int CommitWriteOperator(IResource*, char** buffer, uint64_t pos, uint64_t len) override {
    std::lock_guard<std::mutex> lock(m);
    writes.push_back({pos, len});
    for (uint64_t i = 0; i < len; ++i) {
      if (static_cast<unsigned char>((*buffer)[i]) != ((pos + i) & 0xff)) ++wrongBytes;
    }
    // The buffer belongs to the store from this call on, so it is freed here and the caller's
    // pointer cleared.
    std::free(*buffer);
    *buffer = nullptr;
    return 0;
  }
  void AbandonRecvedData(IResource*) override { ++abandoned; }
  std::mutex m;
  uint32_t headCount = 0;
  RangeQueue added;
  std::vector<Unit> writes;
  int wrongBytes = 0;
  int abandoned = 0;
};

// Heap buffers; the allocation numbered `failAt` (from 1) fails.
class Memory : public ThreeCIDMemoryManager {
 public:
  int32_t AllocDataBuffer(char** out, unsigned size, int a, const char* f, int l) override {
    // Calls are counted before the comparison, so the first is number 1 and the default failAt of
    // 0 never matches.
    if (++calls == failAt) {
      *out = nullptr;
      return 111026;
    }
    return ThreeCIDMemoryManager::AllocDataBuffer(out, size, a, f, l);
  }
  int calls = 0;
  int failAt = 0;
};

// Collects finish codes and lets another thread wait for the first one. The mutex covers the list
// because the code arrives on the engine thread while the test thread waits.
class Finish : public IFirstMediaEvent {
 public:
  void OnFirstMediaFinish(int code) override {
    std::lock_guard<std::mutex> lock(m_);
    codes.push_back(code);
    cv_.notify_all();
  }
  int Wait(int seconds = 30) {
    std::unique_lock<std::mutex> lock(m_);
    // The predicate also covers a code that came before the wait began. On a timeout the list is
    // still empty and the result is -100, a value no test here expects.
    cv_.wait_for(lock, std::chrono::seconds(seconds), [&] { return !codes.empty(); });
    return codes.empty() ? -100 : codes.front();
  }
  std::vector<int> codes;

 private:
  std::mutex m_;
  std::condition_variable cv_;
};

class FirstMediaTest : public OneWorkerTest {
 protected:
  // Feeds the side file in the given pieces; the final code (-1 while
  // unfinished).
  static int Feed(FirstMediaHandler& h, const std::string& che, const std::vector<size_t>& cuts) {
    // Must run on the worker, as the handler does. The cuts are ascending offsets no larger than
    // the side file's size; the end of the file is added as the last one.
    Finish finish;
    h.SetListener(&finish);
    h.BeginReceive();
    size_t at = 0;
    std::vector<size_t> ends = cuts;
    ends.push_back(che.size());
    for (size_t end : ends) {
      // Skips empty pieces, from a cut at 0, a repeated cut or one equal to the file's size.
      if (end <= at) continue;
      // Each piece gets its own heap buffer, since the handler releases what it is given.
      char* piece = static_cast<char*>(std::malloc(end - at));
      std::memcpy(piece, che.data() + at, end - at);
      h.OutputDataAndReleaseBuffer(nullptr, &piece, at, static_cast<uint32_t>(end - at));
      at = end;
    }
    // The writes are posted to a later turn of this thread, so the result is read only after that
    // turn has run.
    Turn();
    // The listener is a local of this function while the handler lives on, so it is detached
    // before returning.
    h.SetListener(nullptr);
    return finish.codes.empty() ? -1 : finish.codes.front();
  }
};

// The side file is 146 bytes long: the information head ends at 32, the first unit head at 49, its
// block at 99, the second unit head at 116 and its block at 146. Cuts 1 to 145 thus split every
// head and block at each inner offset.
TEST_F(FirstMediaTest, HeadsAndBlocksSplitAtEveryOffset) {
  const std::vector<Unit> units = {{100, 50}, {1000, 30}};
  const std::string che = Che(units);
  On([&] {
    for (size_t cut = 1; cut < che.size(); ++cut) {
      Store store;
      Memory memory;
      FirstMediaHandler h(&store, &memory, &memory, nullptr, "AB", 2000, 0);
      ASSERT_EQ(Feed(h, che, {cut}), 0) << cut;
      EXPECT_EQ(store.headCount, 2u);
      RangeQueue expect;
      expect += range(100, 50);
      expect += range(1000, 30);
      EXPECT_TRUE(store.added.IsEqual(expect)) << cut;
      EXPECT_EQ(store.wrongBytes, 0) << cut;
      // One write per piece, each at its own position.
      const bool splitsBlock = (cut > 49 && cut < 99) || (cut > 116 && cut < 146);
      // A cut strictly inside a block makes two writes of it, three in all; a cut at 49 or 99
      // falls on a block's edge and leaves two.
      EXPECT_EQ(store.writes.size(), splitsBlock ? 3u : 2u) << cut;
      uint64_t total = 0;
      for (const Unit& w : store.writes) total += w.size;
      EXPECT_EQ(total, 80u);
    }
  });
}

// The third case breaks both version and count and expects the count's code, which fixes the order
// of the checks. In the oversized-block case the file is 2^40 bytes, so only the block limit can
// refuse it. The position near 2^64 is 2^64 - 6: adding 10 would wrap to 4 and seem to lie inside
// the file.
TEST_F(FirstMediaTest, RefusalsAndTheirCodes) {
  struct Case {
    const char* name;
    std::string che;
    uint64_t fileSize;
    int code;
  } cases[] = {
      {"magic", Che({{0, 10}}, "VAHX"), 2000, 2},
      {"version", Che({{0, 10}}, "VAHD", 2), 2000, 8},
      {"count before version", Che({{0, 10}}, "VAHD", 2, 1025), 2000, 9},
      {"block too large", Che({{0, 20971521}}), 1ull << 40, 10},
      {"ends at the file's end", Che({{1990, 10}}), 2000, 0},
      {"one byte past the end", Che({{1991, 10}}), 2000, 12},
      {"position near 2^64", Che({{~0ull - 5, 10}}), 2000, 12},
      {"larger than the file", Che({{0, 2001}}), 2000, 12},
  };
  On([&] {
    for (const Case& c : cases) {
      Store store;
      Memory memory;
      FirstMediaHandler h(&store, &memory, &memory, nullptr, "AB", c.fileSize, 0);
      EXPECT_EQ(Feed(h, c.che, {}), c.code) << c.name;
      if (c.code == 12) {
        // The range is refused on the unit head, before a byte of the block is written.
        EXPECT_TRUE(store.writes.empty()) << c.name;
      }
    }
  });
}

TEST_F(FirstMediaTest, AnUnallocatedBufferIsNeverWrittenNorCounted) {
  const std::string che = Che({{100, 50}});
  On([&] {
    Store store;
    Memory memory;
    memory.failAt = 1;
    FirstMediaHandler h(&store, &memory, &memory, nullptr, "AB", 2000, 0);
    // The cut at 69 leaves 20 block bytes in the first piece, whose allocation fails. The other 30
    // are still written at 100 + 20 = 120, and the fetch ends with 0 despite the gap.
    EXPECT_EQ(Feed(h, che, {32 + 17 + 20}), 0);
    ASSERT_EQ(store.writes.size(), 1u);
    EXPECT_EQ(store.writes[0].pos, 120u);
    EXPECT_EQ(store.added.AllRangeLength(), 30u);
    EXPECT_EQ(store.added.Ranges(0), range(120, 30));
  });
}

// Whole fetches from the python3 server, on an engine thread with the
// network reactor.
class FirstMediaFetchTest : public NetEngineThreadTest {
 protected:
  void SetUp() override {
    std::string tmpl = (std::filesystem::temp_directory_path() / "first_media_XXXXXX").string();
    dir_ = mkdtemp(tmpl.data());
    std::filesystem::create_directories(dir_ + "/files");
    server_ = std::make_unique<nettest::ChildServer>(
        std::vector<std::string>{"python3", Here() + "/first_media_test_server.py",
                                 dir_ + "/requests.log", dir_ + "/files"});
    // The settings are created before the engine thread starts and destroyed after it has stopped,
    // so code on that thread finds them throughout.
    setting_ = SingletonEx<Setting>::CreateInstance();
    NetEngineThreadTest::SetUp();
  }
  void TearDown() override {
    NetEngineThreadTest::TearDown();
    SingletonEx<Setting>::DestroyInstance();
    server_.reset();
    std::filesystem::remove_all(dir_);
  }
  // Chooses the server folder for the fetches that follow, so it must come before Fetch. The
  // address ends in a slash because the file name is appended directly.
  void Base(const std::string& folder) {
    const std::string base =
        "http://127.0.0.1:" + std::to_string(server_->port()) + "/" + folder + "/";
    setting_->ChangeDocument([&](Json::Value& doc) {
      doc["content"]["first_media"]["base_url"] = base;
      return 0;
    });
  }
  // Fetches <gcid>.che; the final code.
  int Fetch(const std::string& gcid, Store& store, uint64_t fileSize = 1 << 20) {
    Finish finish;
    httptest::Sink sink;
    ResourceBuilder builder(&sink, &sink, nullptr, &sink);
    std::unique_ptr<FirstMediaHandler> handler;
    On([&] {
      handler = std::make_unique<FirstMediaHandler>(&store, &memory_, &memory_, &builder, gcid,
                                                    fileSize, 0);
      handler->SetListener(&finish);
      handler->StartFetch();
    });
    const int code = finish.Wait();
    // The handler is destroyed on the worker, where it was made, and before the listener, builder
    // and sink it uses leave scope.
    On([&] { handler.reset(); });
    return code;
  }
  int Requests() {
    std::ifstream in(dir_ + "/requests.log");
    int n = 0;
    for (std::string line; std::getline(in, line);) ++n;
    return n;
  }

  std::string dir_;
  std::unique_ptr<nettest::ChildServer> server_;
  Setting* setting_ = nullptr;
  Memory memory_;
};

// The last block ends at 1048000 + 576 = 1048576, exactly the default file size of 1 << 20, so it
// is still accepted.
TEST_F(FirstMediaFetchTest, BlocksReachTheirPositions) {
  const std::vector<Unit> units = {{0, 4000}, {500000, 3000}, {1048000, 576}};
  httptest::WriteFile(dir_ + "/files/ABCD.che", Che(units));
  Base("che");
  Store store;
  EXPECT_EQ(Fetch("ABCD", store), 0);
  EXPECT_EQ(store.wrongBytes, 0);
  EXPECT_EQ(store.added.AllRangeLength(), 7576u);
  EXPECT_EQ(store.headCount, 3u);
}

TEST_F(FirstMediaFetchTest, MissingShortAndFailingSideFiles) {
  Base("che");
  Store missing;
  EXPECT_EQ(Fetch("NONE", missing), 14);
  std::string shortFile = Che({{0, 100}, {200, 100}});
  // The whole side file has 32 + 2 * (17 + 100) = 266 bytes. Cutting 120 leaves 146, which ends
  // after 97 of the first block's 100 bytes.
  shortFile.resize(shortFile.size() - 120);
  httptest::WriteFile(dir_ + "/files/SHORT.che", shortFile);
  Store truncated;
  EXPECT_EQ(Fetch("SHORT", truncated), 11);
  Base("drop");
  // The log already holds the requests of the two fetches above, so only the difference counts.
  const int before = Requests();
  Store failing;
  EXPECT_EQ(Fetch("GONE", failing), 4);
  EXPECT_EQ(Requests() - before, 5);  // four retries, the fifth failure ends it
}

}  // namespace
