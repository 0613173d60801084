#include "file_system/mapped_writer.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "file_system/file_system_io.h"
#include "file_system/guarded_copy.h"
#include "utility/thread_manager.h"

namespace {

// A write is mapped a window of at most this many bytes at a time: the
// mapped pages count towards the process's resident size while they are
// mapped, and a large write mapped whole would count in full. Most writes of
// a fast download fit one window, so they cost one mapping and one round of
// the copiers; smaller windows made the download slower.
constexpr uint64_t kWindowBytes = 8 * 1024 * 1024;

// Slices end on file offsets that are multiples of this: small enough that a
// copier slowed by the machine leaves the rest to the others, large enough
// that handing one out costs nothing beside its copy.
constexpr uint64_t kSliceBytes = 512 * 1024;

uint64_t PageSize() {
  static const uint64_t size = static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
  return size;
}

}  // namespace

MappedWriter::MappedWriter(unsigned copiers) : m_copiers(copiers) {}

MappedWriter::~MappedWriter() {
  {
    std::lock_guard<std::mutex> lock(m_lock);
    m_quit = true;
  }
  m_work.notify_all();
  for (std::thread& t : m_threads) t.join();
}

void MappedWriter::Start() {
  if (!m_threads.empty() || m_copiers == 0) return;
  m_threads.reserve(m_copiers);
  for (unsigned i = 0; i < m_copiers; ++i) {
    m_threads.emplace_back([this] {
      qj_set_thread_name("eng_fsmap");
      Run();
    });
  }
}

void MappedWriter::Run() {
  std::unique_lock<std::mutex> lock(m_lock);
  for (;;) {
    m_work.wait(lock, [&] { return m_quit || m_next < m_slices.size(); });
    if (m_quit) return;
    TakeSlices(lock);
  }
}

bool MappedWriter::TakeSlices(std::unique_lock<std::mutex>& lock) {
  bool ok = true;
  while (m_next < m_slices.size()) {
    const Slice s = m_slices[m_next++];
    ++m_running;
    lock.unlock();
    const bool copied = CopySlice(s);
    lock.lock();
    --m_running;
    if (!copied) {
      ok = false;
      m_failed = true;
      m_next = m_slices.size();  // the rest is written again anyway
    }
    if (m_running == 0 && m_next == m_slices.size()) m_done.notify_all();
  }
  return ok;
}

bool MappedWriter::CopySlice(const Slice& s) {
  // The pages fault in as the copy goes (faulting a slice in ahead with one
  // call, MADV_POPULATE_WRITE, made the whole download slower).
  bool ok = true;
  uint64_t at = 0;  // offset of items[i] within the vector
  for (uint32_t i = 0; ok && i < m_count && at < s.to; ++i) {
    const uint64_t len = m_items[i].length;
    const uint64_t from = std::max(at, s.from), to = std::min(at + len, s.to);
    ok = from >= to ||
         GuardedCopy(m_dst + from, m_items[i].buffer + (from - at), static_cast<size_t>(to - from));
    at += len;
  }
  return ok;
}

int32_t MappedWriter::Write(FsFileIo* io, uint32_t fd, const PAL_FS_WRITEV_INFO* items,
                            uint32_t count, uint64_t pos, uint64_t total) {
  if (total == 0) return 0;
  if (int32_t err = io->Reserve(fd, pos, total); err != 0) {
    if (err == EOPNOTSUPP || err == ENODEV || err == ENOSYS) m_refusing.insert(fd);
    return err;
  }
  Start();
  int32_t err = 0;
  for (uint64_t from = 0; err == 0 && from < total;) {
    const uint64_t to = std::min(total, from + kWindowBytes);
    err = WriteWindow(fd, items, count, pos, from, to);
    from = to;
  }
  return err;
}

int32_t MappedWriter::WriteWindow(uint32_t fd, const PAL_FS_WRITEV_INFO* items, uint32_t count,
                                  uint64_t pos, uint64_t from, uint64_t to) {
  const uint64_t page = PageSize();
  const uint64_t mapPos = (pos + from) / page * page;
  const uint64_t mapEnd = (pos + to + page - 1) / page * page;
  void* map = mmap(nullptr, static_cast<size_t>(mapEnd - mapPos), PROT_READ | PROT_WRITE,
                   MAP_SHARED, static_cast<int>(fd), static_cast<off_t>(mapPos));
  if (map == MAP_FAILED) return errno != 0 ? errno : ENOMEM;

  std::unique_lock<std::mutex> lock(m_lock);
  // The mapping's address of the vector's byte 0 (outside the mapping but
  // for the window's bytes, which is all that is used).
  m_dst = static_cast<char*>(map) + (static_cast<int64_t>(pos) - static_cast<int64_t>(mapPos));
  m_items = items;
  m_count = count;
  m_slices.clear();
  for (uint64_t at = from; at < to;) {
    const uint64_t end = std::min(to, at + kSliceBytes - (pos + at) % kSliceBytes);
    m_slices.push_back(Slice{at, end});
    at = end;
  }
  m_next = 0;
  m_failed = false;
  if (m_slices.size() > 1) m_work.notify_all();
  TakeSlices(lock);
  m_done.wait(lock, [&] { return m_running == 0; });
  const bool failed = m_failed;
  m_slices.clear();
  m_next = 0;
  m_items = nullptr;
  m_dst = nullptr;
  lock.unlock();

  munmap(map, static_cast<size_t>(mapEnd - mapPos));
  return failed ? EFAULT : 0;
}
