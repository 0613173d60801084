// Stored data file benchmark: 1 GiB written through DataFile in 64 KiB
// pieces (merge mode 1) on the real file-system worker, against dd writing
// the same bytes (zeros, 64 KiB blocks) into the same folder in the same run.
// Both end with an fdatasync of the file, so both figures are bytes on disk.
//
// The pieces are handed over in file order, at most 32 MiB ahead of what is
// on disk (the task's buffer quota is 50 MiB). The sides take turns for
// kMinRuns rounds; the medians count. Goal: ratio DataFile / dd of at least
// 0.8.
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>

#include "command_rate.h"
#include "run_stats.h"
#include "data_manager/asyn_file.h"
#include "data_manager/data_file.h"
#include "file_system/file_system.h"
#include "utility/pal_timer.h"
#include "utility/singleton_ex.h"
#include "utility/task_data_memory.h"
#include "utility/thread_manager.h"

namespace {

constexpr uint64_t kFileSize = 1ull << 30;
constexpr uint64_t kPiece = 64 << 10;
constexpr uint64_t kAhead = 32ull << 20;

class Feeder : public DataFileOwner {
 public:
  explicit Feeder(std::string path) : path_(std::move(path)) {
    m_taskId = 1;
    m_fileSize = kFileSize;
    m_blockSize = 2 << 20;
  }

  void Start() {
    file_ = static_cast<DataFile*>(IDataFile::CreateDataFile(kDataFileTypeData, this, 0));
    file_->SetFileName(path_);
    file_->setIntegrateMode(1);
    if (file_->reqOpen(0, 1) != 0) return Finish(false);
    Feed();
  }

  void respOpenDataFile(int, std::string) override {}
  void respDataFileWrite(int result, PAL_FS_WRITEV_INFO*, unsigned, uint64_t, uint64_t len,
                         std::string) override {
    if (result != 0) return Finish(false);
    written_ += len;
    if (written_ >= kFileSize) return Finish(true);
    Feed();
  }
  void dropRangeOnlyFromDataFile(const range&) override {}
  void dropRangeOnlyFromDataFile(const RangeQueue&) override {}
  std::string getDataFileName() const override { return path_; }

  bool Wait() {
    std::unique_lock<std::mutex> lock(m_);
    cv_.wait(lock, [&] { return done_; });
    return ok_;
  }

 private:
  void Feed() {
    while (received_ < kFileSize && received_ - written_ < kAhead) {
      char* buf = nullptr;
      if (AllocMemory(&buf, kPiece, 1, __FILE__, __LINE__) != 0) break;
      memset(buf, 0, kPiece);
      m_rqReqWrite += range(received_, kPiece);
      file_->cacheWrite(buf, received_, kPiece);
      received_ += kPiece;
    }
    file_->reqWrite();
  }

  // Called from the file's own completion: the file goes on the next pass.
  void Finish(bool ok) {
    ok_ = ok;
    TAG_MSG* msg = pal_msg_alloc();
    msg->param = this;
    msg->handler = [](TAG_MSG* m) {
      auto* self = static_cast<Feeder*>(m->param);
      pal_msg_free(m);
      self->file_->SyncCloseFile();
      delete self->file_;
      self->file_ = nullptr;
      std::lock_guard<std::mutex> lock(self->m_);
      self->done_ = true;
      self->cv_.notify_all();
    };
    if (post_message(pal_get_self_taskid(), msg) != 0) pal_msg_free(msg);
  }

  std::string path_;
  DataFile* file_ = nullptr;
  uint64_t received_ = 0;
  uint64_t written_ = 0;
  std::mutex m_;
  std::condition_variable cv_;
  bool done_ = false;
  bool ok_ = false;
};

TAG_FILE_SYSTEM* g_fs = nullptr;

void MainInit(void*) {
  qj_set_thread_file_system(g_fs);
  qj_start_file_system_thread(g_fs);
  qj_init_thread_timer();
  qj_init_thread_task_memory_manager();
}

void MainLoop(void*) {
  qj_standard_thread_poll(nullptr);
  qj_stop_file_system_thread(g_fs);
  qj_uninit_thread_timer();
}

void RunOnMain(pthread_t main, Feeder* feeder) {
  TAG_MSG* msg = pal_msg_alloc();
  msg->param = feeder;
  msg->handler = [](TAG_MSG* m) {
    auto* f = static_cast<Feeder*>(m->param);
    pal_msg_free(m);
    f->Start();
  };
  if (post_message(main, msg) != 0) {
    pal_msg_free(msg);
    fprintf(stderr, "eng_main is not running\n");
    std::exit(1);
  }
}

void Sync(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDWR);
  if (fd >= 0) {
    ::fdatasync(fd);
    ::close(fd);
  }
}

double DataFileRun(pthread_t main, const std::string& path) {
  std::filesystem::remove(path);
  Feeder feeder(path);
  auto start = std::chrono::steady_clock::now();
  RunOnMain(main, &feeder);
  bool ok = feeder.Wait();
  Sync(path);
  double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::filesystem::remove(path);
  return ok ? static_cast<double>(kFileSize) / secs : 0;
}

double DdRun(const std::string& path) {
  std::filesystem::remove(path);
  double rate = CommandRate("dd if=/dev/zero of='" + path + "' bs=65536 count=" +
                                std::to_string(kFileSize / kPiece) + " conv=fdatasync status=none",
                            kFileSize);
  std::filesystem::remove(path);
  return rate;
}

}  // namespace

int main() {
  setvbuf(stdout, nullptr, _IOLBF, 0);
#ifndef NDEBUG
  printf("WARNING: Assertions are enabled; benchmarks unnecessarily slow\n");
#endif
  std::string tmpl = (std::filesystem::temp_directory_path() / "bench_data_file_XXXXXX").string();
  if (mkdtemp(tmpl.data()) == nullptr) return 1;
  std::string dir = tmpl;

  qj_thread_manager_init();
  // This thread posts work to eng_main, so it needs a record of its own.
  TAG_THREAD* self = nullptr;
  if (qj_precreate_thread(false, &self) != 0) return 1;
  qj_register_thread(self);
  SingletonEx<OCFP>::CreateInstance();
  g_fs = qj_alloc_file_system();
  pthread_t main_thread = 0;
  if (qj_create_thread(MainInit, nullptr, MainLoop, nullptr, true, 0, &main_thread) != 0) return 1;

  printf("file: %llu MiB in %llu KiB pieces into %s, medians of %d\n",
         static_cast<unsigned long long>(kFileSize >> 20),
         static_cast<unsigned long long>(kPiece >> 10), dir.c_str(), kMinRuns);
  std::vector<double> fileRates, ddRates;
  for (int i = 0; i < kMinRuns; ++i) {
    fileRates.push_back(DataFileRun(main_thread, dir + "/data_file.bin"));
    ddRates.push_back(DdRun(dir + "/dd.bin"));
  }
  const double file = medianOf(fileRates), dd = medianOf(ddRates);
  printf("data_file  %10.1f MB/s\n", file / 1e6);
  printf("dd         %10.1f MB/s\n", dd / 1e6);
  printGoal("data_file / dd", dd > 0 ? file / dd : 0, GoalKind::atLeast, 0.8);

  qj_stop_thread(main_thread);
  qj_free_file_system(g_fs);
  SingletonEx<OCFP>::DestroyInstance();
  qj_thread_manager_uninit();
  std::filesystem::remove_all(dir);
  return 0;
}
