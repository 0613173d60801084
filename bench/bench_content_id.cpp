// Content-id benchmark: the BCID and GCID of a 1 GiB file through the hash
// thread "eng_check" (2 MiB blocks read from disk and handed over, as the
// checkers do), against `openssl sha1` of the same file in the same run.
//
// Both read the file from the page cache after a warm-up read. Each side
// runs 3 times; the best run counts. Goal: ratio content_id / openssl of at
// least 0.8 (the engine hashes the file once, block by block, plus 20 bytes
// per block for the GCID).
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "command_rate.h"
#include "data_checker/data_calculator.h"
#include "utility/mempool.h"
#include "utility/singleton_ex.h"
#include "utility/thread_manager.h"

namespace {

constexpr uint64_t kFileSize = 1ull << 30;
constexpr uint64_t kBlock = 2ull << 20;

// Runs on the task thread: posts every block, then the GCID.
class Hasher : public DataCalculatorEvent {
 public:
  explicit Hasher(std::string path) : path_(std::move(path)), calc_(this) {}

  void Start() {
    fd_ = ::open(path_.c_str(), O_RDONLY);
    blocks_ = kFileSize / kBlock;
    digests_.resize(blocks_ * 20);
    ids_.assign(blocks_, ~0ull);
    // At most 16 blocks (32 MiB) in flight, as the checkers' budget keeps it.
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
    if (calc_.Calc(static_cast<char*>(buf), kBlock, DataCalculator::kAdoptedMalloc, &ids_[i]) != 0) {
      Done(false);
    }
  }

  void OnCalculatorCalcFinish(uint64_t id, int error, const char*, uint32_t, const uint8_t* digest,
                              uint32_t) override {
    if (error != 0) return Done(false);
    if (id == gcidId_) return Done(true);
    for (size_t i = 0; i < ids_.size(); ++i) {
      if (ids_[i] == id) std::copy(digest, digest + 20, digests_.begin() + i * 20);
    }
    PostNext();
    if (++got_ == blocks_ &&
        calc_.Calc(digests_.data(), static_cast<uint32_t>(digests_.size()),
                   DataCalculator::kBorrowed, &gcidId_) != 0) {
      Done(false);
    }
  }

  ~Hasher() {
    if (fd_ >= 0) ::close(fd_);
  }

  bool Wait() {
    std::unique_lock<std::mutex> lock(m_);
    cv_.wait(lock, [&] { return done_; });
    return ok_;
  }

 private:
  void Done(bool ok) {
    std::lock_guard<std::mutex> lock(m_);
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
  uint64_t gcidId_ = ~0ull;
  std::vector<uint64_t> ids_;
  std::vector<char> digests_;
  std::mutex m_;
  std::condition_variable cv_;
  bool done_ = false;
  bool ok_ = false;
};

double EngineRun(pthread_t task, const std::string& path) {
  Hasher hasher(path);
  TAG_MSG* msg = pal_msg_alloc();
  msg->param = &hasher;
  msg->handler = [](TAG_MSG* m) {
    auto* h = static_cast<Hasher*>(m->param);
    pal_msg_free(m);
    h->Start();
  };
  auto start = std::chrono::steady_clock::now();
  if (post_message(task, msg) != 0) return 0;
  bool ok = hasher.Wait();
  double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return ok ? static_cast<double>(kFileSize) / secs : 0;
}

double OpensslRun(const std::string& path) {
  return CommandRate("openssl sha1 '" + path + "' > /dev/null", kFileSize);
}

}  // namespace

int main() {
  setvbuf(stdout, nullptr, _IOLBF, 0);
#ifndef NDEBUG
  printf("WARNING: Assertions are enabled; benchmarks unnecessarily slow\n");
#endif
  char tmpl[] = "/tmp/bench_content_id_XXXXXX";
  if (mkdtemp(tmpl) == nullptr) return 1;
  std::string dir = tmpl;
  std::string path = dir + "/payload.bin";
  {
    FILE* f = fopen(path.c_str(), "wb");
    std::vector<char> chunk(1 << 20);
    for (size_t i = 0; i < chunk.size(); ++i) chunk[i] = static_cast<char>(i * 131 + 7);
    for (uint64_t i = 0; i < kFileSize / chunk.size(); ++i) fwrite(chunk.data(), 1, chunk.size(), f);
    fclose(f);
  }
  OpensslRun(path);  // warm the page cache

  qj_thread_manager_init();
  TAG_THREAD* self = nullptr;
  if (qj_precreate_thread(false, &self) != 0) return 1;
  qj_register_thread(self);
  DataCalculatorThread* hash = SingletonEx<DataCalculatorThread>::CreateInstance();
  if (hash->Init() != 0) return 1;
  pthread_t task = 0;
  if (qj_create_thread(nullptr, nullptr, [](void*) { qj_standard_thread_poll(nullptr); }, nullptr,
                       true, 0, &task) != 0) {
    return 1;
  }

  printf("file: %llu MiB, %llu KiB blocks, best of 3\n",
         static_cast<unsigned long long>(kFileSize >> 20),
         static_cast<unsigned long long>(kBlock >> 10));
  double best_engine = 0, best_openssl = 0;
  for (int i = 0; i < 3; ++i) {
    double e = EngineRun(task, path);
    double o = OpensslRun(path);
    if (e > best_engine) best_engine = e;
    if (o > best_openssl) best_openssl = o;
  }
  printf("content_id  %10.1f MB/s\n", best_engine / 1e6);
  printf("openssl     %10.1f MB/s\n", best_openssl / 1e6);
  if (best_openssl > 0) {
    printf("ratio content_id/openssl: %.2f (goal >= 0.80)\n", best_engine / best_openssl);
  }

  qj_stop_thread(task);
  hash->Uninit();
  SingletonEx<DataCalculatorThread>::DestroyInstance();
  qj_thread_manager_uninit();
  std::filesystem::remove_all(dir);
  return 0;
}
