#include "data_checker/file_content_ids.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

#include "data_checker/cid_checker.h"
#include "data_manager/download_file.h"
#include "utility/dl_crypto.h"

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
}  // namespace

int FileContentIds::Calc(const std::string& path, CancelCheck cancelled, void* user) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errno;
  struct stat st {};
  int rc = ::fstat(fd, &st) != 0 ? errno : 0;
  size = rc == 0 ? static_cast<uint64_t>(st.st_size) : 0;
  if (rc == 0 && !S_ISREG(st.st_mode)) rc = EINVAL;

  // GCID: one pass over the blocks.
  const uint64_t block = DownloadFile::GetBlockSizeFromFileSize(size);
  std::vector<char> buffer(static_cast<size_t>(block));
  std::string blockIds;
  uint8_t digest[20];
  for (uint64_t pos = 0; rc == 0 && pos < size; pos += block) {
    if (cancelled != nullptr && cancelled(user)) {
      rc = ECANCELED;
      break;
    }
    const size_t length = static_cast<size_t>(std::min<uint64_t>(block, size - pos));
    rc = ReadAt(fd, buffer.data(), length, pos);
    if (rc != 0) break;
    DlCrypto::SHA1 sha;
    sha.update(buffer.data(), length);
    sha.finish(digest);
    blockIds.append(reinterpret_cast<const char*>(digest), sizeof(digest));
  }
  if (rc == 0) {
    DlCrypto::SHA1 sha;
    sha.update(blockIds.data(), blockIds.size());
    sha.finish(gcid);
  }

  // CID: the three samples, or the whole (single-block) file.
  if (rc == 0) {
    DlCrypto::SHA1 sha;
    const uint64_t sample = CidChecker::kSampleLength;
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
