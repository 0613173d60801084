// Content-id benchmark: the whole work of naming a 1 GiB file, on both sides.
//
// The engine: start the hash thread (eng_check and its hashers), read the
// file block by block (2 MiB blocks, at most 16 in flight, as the checkers'
// budget keeps them) and post each block for its digest, then the CID of the
// three samples and the GCID over the block digests, then stop the hash
// thread. The outside tool: `openssl sha1 FILE`, one process that starts,
// reads the same file and hashes it. Both read from the page cache (a
// warm-up read first) and both results are checked: the engine's GCID
// against one computed here in a single stream.
//
// Seven alternating runs; the medians count. Goal: engine time at most 0.5x
// openssl's (the block digests are independent, so they run on several
// cores; the goal assumes four).
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "data_checker/data_calculator.h"
#include "goal_line.h"
#include "utility/dl_crypto.h"
#include "utility/mempool.h"
#include "utility/singleton_ex.h"
#include "utility/thread_manager.h"
#include "utility/usable_cores.h"

namespace {

constexpr uint64_t kFileSize = 1ull << 30;
constexpr uint64_t kBlock = 2ull << 20;
constexpr uint64_t kSample = 20480;
constexpr int kRuns = 7;
constexpr double kGoal = 0.5;

// Runs on the task thread: reads and posts every block, then the CID of the
// samples and the GCID.
class Hasher : public DataCalculatorEvent {
 public:
  explicit Hasher(std::string path) : path_(std::move(path)), calc_(this) {}

  void Start() {
    fd_ = ::open(path_.c_str(), O_RDONLY);
    blocks_ = kFileSize / kBlock;
    digests_.resize(blocks_ * 20);
    ids_.assign(blocks_, ~0ull);
    std::string samples(3 * kSample, '\0');
    const uint64_t at[3] = {0, kFileSize / 3, kFileSize - kSample};
    for (int i = 0; i < 3; ++i) {
      if (::pread(fd_, samples.data() + i * kSample, kSample, static_cast<off_t>(at[i])) !=
          static_cast<ssize_t>(kSample)) {
        return Done(false);
      }
    }
    if (calc_.Calc(samples.data(), static_cast<uint32_t>(samples.size()), DataCalculator::kCopied,
                   &cidId_) != 0) {
      return Done(false);
    }
    for (int i = 0; i < 16; ++i) PostNext();
  }

  void PostNext() {
    if (next_ >= blocks_) return;
    uint64_t i = next_++;
    void* buf = nullptr;
    if (pal_malloc(kBlock, &buf) != 0) return Done(false);
    if (::pread(fd_, buf, kBlock, static_cast<off_t>(i * kBlock)) != static_cast<ssize_t>(kBlock)) {
      pal_free(buf);
      return Done(false);
    }
    if (calc_.Calc(static_cast<char*>(buf), kBlock, DataCalculator::kAdoptedMalloc, &ids_[i]) !=
        0) {
      Done(false);
    }
  }

  void OnCalculatorCalcFinish(uint64_t id, int error, const char*, uint32_t, const uint8_t* digest,
                              uint32_t) override {
    if (error != 0) return Done(false);
    if (id == cidId_) {
      cidDone_ = true;
    } else if (id == gcidId_) {
      std::copy(digest, digest + 20, gcid_);
      gcidDone_ = true;
    } else {
      for (size_t i = 0; i < ids_.size(); ++i) {
        if (ids_[i] == id)
          std::copy(digest, digest + 20, digests_.begin() + static_cast<long>(i * 20));
      }
      PostNext();
      if (++got_ == blocks_ && calc_.Calc(digests_.data(), static_cast<uint32_t>(digests_.size()),
                                          DataCalculator::kBorrowed, &gcidId_) != 0) {
        return Done(false);
      }
    }
    if (cidDone_ && gcidDone_) Done(true);
  }

  ~Hasher() {
    if (fd_ >= 0) ::close(fd_);
  }

  bool Wait() {
    std::unique_lock<std::mutex> lock(m_);
    cv_.wait(lock, [&] { return done_; });
    return ok_;
  }

  const uint8_t* gcid() const { return gcid_; }

 private:
  void Done(bool ok) {
    std::lock_guard<std::mutex> lock(m_);
    if (done_) return;
    ok_ = ok;
    done_ = true;
    cv_.notify_all();
  }

  std::string path_;
  DataCalculator calc_;
  int fd_ = -1;  // left open until the object goes
  uint64_t blocks_ = 0;
  uint64_t got_ = 0;
  uint64_t next_ = 0;
  uint64_t cidId_ = ~0ull;
  uint64_t gcidId_ = ~0ull;
  bool cidDone_ = false;
  bool gcidDone_ = false;
  uint8_t gcid_[20] = {};
  std::vector<uint64_t> ids_;
  std::vector<char> digests_;
  std::mutex m_;
  std::condition_variable cv_;
  bool done_ = false;
  bool ok_ = false;
};

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// Seconds of one engine run (hash thread start to stop), or -1 when it
// failed or its GCID differs from `want`.
double EngineRun(pthread_t task, const std::string& path, const uint8_t* want) {
  const auto start = std::chrono::steady_clock::now();
  DataCalculatorThread* hash = SingletonEx<DataCalculatorThread>::CreateInstance();
  if (hash->Init() != 0) return -1;
  Hasher hasher(path);
  TAG_MSG* msg = pal_msg_alloc();
  msg->param = &hasher;
  msg->handler = [](TAG_MSG* m) {
    auto* h = static_cast<Hasher*>(m->param);
    pal_msg_free(m);
    h->Start();
  };
  if (post_message(task, msg) != 0) return -1;
  const bool ok = hasher.Wait();
  hash->Uninit();
  const double secs = Seconds(start);
  SingletonEx<DataCalculatorThread>::DestroyInstance();
  return ok && std::equal(want, want + 20, hasher.gcid()) ? secs : -1;
}

// Seconds of `openssl sha1 FILE`, process start to exit, or -1.
double OpensslRun(const std::string& path) {
  const auto start = std::chrono::steady_clock::now();
  if (std::system(("exec openssl sha1 '" + path + "' > /dev/null").c_str()) != 0) return -1;
  return Seconds(start);
}

double Median(std::vector<double> v) {
  v.erase(std::remove_if(v.begin(), v.end(), [](double x) { return x <= 0; }), v.end());
  if (v.empty()) return -1;
  std::sort(v.begin(), v.end());
  return v.size() % 2 == 1 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// The GCID of the file in one stream, to check the engine's against.
void ReferenceGcid(const std::string& path, uint8_t* gcid) {
  std::vector<char> block(kBlock);
  std::string digests;
  const int fd = ::open(path.c_str(), O_RDONLY);
  for (uint64_t at = 0; at < kFileSize; at += kBlock) {
    if (::pread(fd, block.data(), kBlock, static_cast<off_t>(at)) != static_cast<ssize_t>(kBlock))
      break;
    DlCrypto::SHA1 sha;
    sha.update(block.data(), block.size());
    uint8_t d[20];
    sha.finish(d);
    digests.append(reinterpret_cast<char*>(d), 20);
  }
  ::close(fd);
  DlCrypto::SHA1 sha;
  sha.update(digests.data(), digests.size());
  sha.finish(gcid);
}

}  // namespace

int main() {
  setvbuf(stdout, nullptr, _IOLBF, 0);
#ifndef NDEBUG
  printf("WARNING: Assertions are enabled; benchmarks unnecessarily slow\n");
#endif
  std::string tmpl = (std::filesystem::temp_directory_path() / "bench_content_id_XXXXXX").string();
  if (mkdtemp(tmpl.data()) == nullptr) return 1;
  std::string dir = tmpl;
  std::string path = dir + "/payload.bin";
  {
    FILE* f = fopen(path.c_str(), "wb");
    std::vector<char> chunk(1 << 20);
    for (uint64_t i = 0; i < kFileSize / chunk.size(); ++i) {
      for (size_t j = 0; j < chunk.size(); ++j)
        chunk[j] = static_cast<char>((i * chunk.size() + j) * 131 + 7 + i);
      fwrite(chunk.data(), 1, chunk.size(), f);
    }
    fclose(f);
  }
  OpensslRun(path);  // warm the page cache
  uint8_t want[20];
  ReferenceGcid(path, want);

  qj_thread_manager_init();
  TAG_THREAD* self = nullptr;
  if (qj_precreate_thread(false, &self) != 0) return 1;
  qj_register_thread(self);
  pthread_t task = 0;
  if (qj_create_thread(
          nullptr, nullptr, [](void*) { qj_standard_thread_poll(nullptr); }, nullptr, true, 0,
          &task) != 0) {
    return 1;
  }

  // The cores this process may run on (its CPU affinity), which the hash
  // pool is sized by, not the machine's.
  printf("file: %llu MiB, %llu KiB blocks, %u usable cores, median of %d alternating runs\n",
         static_cast<unsigned long long>(kFileSize >> 20),
         static_cast<unsigned long long>(kBlock >> 10), UsableCores(), kRuns);
  std::vector<double> engine, openssl;
  for (int i = 0; i < kRuns; ++i) {
    engine.push_back(EngineRun(task, path, want));
    openssl.push_back(OpensslRun(path));
    if (engine.back() <= 0) printf("engine run %d failed or gave another GCID\n", i + 1);
  }
  const double e = Median(engine), o = Median(openssl);
  printf("content ids (CID, BCID, GCID; hash thread start to stop) %.3f s\n", e);
  printf("openssl sha1 (process start to exit)                     %.3f s\n", o);
  benchgoal::PrintLoadAverage();
  if (e > 0 && o > 0) {
    benchgoal::PrintGoal("content_id time / openssl sha1 time", e / o, "<= 0.50", e / o <= kGoal);
  } else {
    printf("ratio content_id: a run failed\n");
  }

  qj_stop_thread(task);
  qj_thread_manager_uninit();
  std::filesystem::remove_all(dir);
  return 0;
}
