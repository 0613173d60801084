#include "data_checker/file_content_ids.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <thread>
#include <vector>

#include "data_checker/cid_checker.h"
#include "data_manager/download_file.h"
#include "utility/dl_crypto.h"
#include "utility/usable_cores.h"

namespace {
// Reads exactly `length` bytes at `offset`; an errno value otherwise.
int ReadAt(int fd, char* buffer, size_t length, uint64_t offset) {
  while (length > 0) {
    const ssize_t n = ::pread(fd, buffer, length, static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    if (n == 0) return EIO;  // the file shrank while it was read
    buffer += n, length -= static_cast<size_t>(n), offset += static_cast<uint64_t>(n);
  }
  return 0;
}

// At most this many threads hash the blocks of one file: past it the page
// cache or the disk, not SHA-1, sets the pace.
constexpr unsigned kMaxHashers = 8;

// A block is read and hashed in pieces of this size, which stay in the
// core's own cache between the copy out of the page cache and the hash (a
// whole block of 2 MiB would be read back from memory).
constexpr uint64_t kPiece = 128 * 1024;

// A piece's read buffer, on a page of its own. The kernel's copy out of the
// page cache runs at a third of its pace into memory that does not start on
// a cache line, as a heap block of a piece's size does (it is mapped on its
// own and starts past the heap's header).
constexpr size_t kPageBytes = 4096;
static_assert(kPiece % kPageBytes == 0, "aligned_alloc takes whole multiples of the alignment");
struct PieceBuffer {
  PieceBuffer() : data(static_cast<char*>(std::aligned_alloc(kPageBytes, kPiece))) {}
  ~PieceBuffer() { std::free(data); }
  PieceBuffer(const PieceBuffer&) = delete;
  PieceBuffer& operator=(const PieceBuffer&) = delete;
  char* const data;
};

// The block digests of a file: each block read and hashed by one of a few
// threads (the calling thread among them), which take the next block
// number in turn. Only the calling thread asks `cancelled`, between its
// blocks, so the caller's callback runs on its own thread; the others stop
// at their next block once it or a read error says so.
class BlockHashers {
 public:
  BlockHashers(int fd, uint64_t size, uint64_t block)
      : fd_(fd),
        size_(size),
        block_(block),
        count_((size + block - 1) / block),
        digests_(count_ * 20) {}

  int Run(FileContentIds::CancelCheck cancelled, void* user) {
    const unsigned threads =
        static_cast<unsigned>(std::min<uint64_t>({UsableCores(), kMaxHashers, count_}));
    if (cancelled != nullptr && cancelled(user)) return ECANCELED;
    std::vector<std::thread> helpers;
    for (unsigned i = 1; i < threads; ++i) helpers.emplace_back([this] { Work(nullptr, nullptr); });
    Work(cancelled, user);
    for (std::thread& t : helpers) t.join();
    return error_.load();
  }

  const std::vector<char>& digests() const { return digests_; }

 private:
  void Work(FileContentIds::CancelCheck cancelled, void* user) {
    PieceBuffer buffer;
    if (buffer.data == nullptr) return Fail(ENOMEM);
    while (error_.load(std::memory_order_relaxed) == 0) {
      const uint64_t i = next_.fetch_add(1, std::memory_order_relaxed);
      if (i >= count_) return;
      if (cancelled != nullptr && cancelled(user)) return Fail(ECANCELED);
      const uint64_t end = std::min(size_, (i + 1) * block_);
      DlCrypto::SHA1 sha;
      for (uint64_t pos = i * block_; pos < end; pos += kPiece) {
        const size_t length = static_cast<size_t>(std::min(kPiece, end - pos));
        if (const int rc = ReadAt(fd_, buffer.data, length, pos); rc != 0) return Fail(rc);
        sha.update(buffer.data, length);
      }
      sha.finish(reinterpret_cast<uint8_t*>(digests_.data() + i * 20));
    }
  }

  void Fail(int rc) {
    int none = 0;
    error_.compare_exchange_strong(none, rc);
  }

  const int fd_;
  const uint64_t size_, block_, count_;
  std::vector<char> digests_;  // each thread writes the 20 bytes of its own blocks
  std::atomic<uint64_t> next_{0};
  std::atomic<int> error_{0};
};
}  // namespace

int FileContentIds::Calc(const std::string& path, CancelCheck cancelled, void* user) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errno;
  struct stat st {};
  int rc = ::fstat(fd, &st) != 0 ? errno : 0;
  size = rc == 0 ? static_cast<uint64_t>(st.st_size) : 0;
  if (rc == 0 && !S_ISREG(st.st_mode)) rc = EINVAL;

  // GCID: the SHA-1 of the block digests in block order.
  if (rc == 0) {
    BlockHashers blocks(fd, size, DownloadFile::GetBlockSizeFromFileSize(size));
    rc = blocks.Run(cancelled, user);
    if (rc == 0) {
      DlCrypto::SHA1 sha;
      sha.update(blocks.digests().data(), blocks.digests().size());
      sha.finish(gcid);
    }
  }

  // CID: the three samples, or the whole (single-block) file.
  if (rc == 0) {
    DlCrypto::SHA1 sha;
    const uint64_t sample = CidChecker::kSampleLength;
    std::vector<char> buffer(
        static_cast<size_t>(std::min<uint64_t>(size, CidChecker::kSamplesLength)));
    if (size <= CidChecker::kSamplesLength) {
      rc = ReadAt(fd, buffer.data(), static_cast<size_t>(size), 0);
      if (rc == 0) sha.update(buffer.data(), static_cast<size_t>(size));
    } else {
      for (uint64_t offset : {uint64_t{0}, size / 3, size - sample}) {
        rc = ReadAt(fd, buffer.data(), static_cast<size_t>(sample), offset);
        if (rc != 0) break;
        sha.update(buffer.data(), static_cast<size_t>(sample));
      }
    }
    if (rc == 0) sha.finish(cid);
  }
  ::close(fd);
  return rc;
}
