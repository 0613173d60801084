#include "JVBasicService/GCID.h"

#include <openssl/crypto.h>
#include <sys/stat.h>

#include <QFile>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <memory>
#include <mutex>
#include <vector>

#include "JVBasicService/SHA1Hasher.h"

namespace {

constexpr qint64 kKiB = 1024;
constexpr qint64 kMiB = 1024 * kKiB;
constexpr qint64 kMaxChunkSize = 2 * kMiB;

std::mutex hookMutex;
std::function<void(qint64)> chunkHook;

void runChunkHook(qint64 index) {
  std::function<void(qint64)> hook;
  {
    std::lock_guard<std::mutex> guard(hookMutex);
    hook = chunkHook;
  }
  if (hook) hook(index);
}

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

// The computation; `cancelled`, when given, is checked before every chunk.
GCID::Result compute(const QString& path, const std::atomic<bool>* cancelled) {
  const QByteArray nativePath = QFile::encodeName(path);
  std::unique_ptr<std::FILE, FileCloser> file(std::fopen(nativePath.constData(), "rb"));
  if (!file) return GCIDResult::failure(GCID::Error::fileDoesNotExits);
  // A folder opens for reading on Linux, but it is no file to take an id of.
  struct stat info {};
  if (fstat(fileno(file.get()), &info) != 0 || S_ISDIR(info.st_mode)) {
    return GCIDResult::failure(GCID::Error::fileDoesNotExits);
  }

  if (fseeko(file.get(), 0, SEEK_END) != 0) {
    return GCIDResult::failure(GCID::Error::invalidFileSize);
  }
  const qint64 size = ftello(file.get());
  if (size < 0 || fseeko(file.get(), 0, SEEK_SET) != 0) {
    return GCIDResult::failure(GCID::Error::invalidFileSize);
  }
  if (size == 0) return GCIDResult::failure(GCID::Error::emptyFile);

  const GCID::ChunkLayout layout = GCID::chunkSizeAndCount(size);
  std::vector<unsigned char> buffer(static_cast<std::size_t>(layout.size));
  SHA1Hasher outer;
  for (qint64 index = 0; index < layout.count; ++index) {
    if (cancelled && cancelled->load()) return GCIDResult::failure(GCID::Error::aborted);
    runChunkHook(index);
    // Each chunk is read at exactly its share of the size taken above, so a
    // short read means the file changed or failed under us.
    const auto expected =
        static_cast<std::size_t>(std::min(layout.size, size - index * layout.size));
    const std::size_t got = std::fread(buffer.data(), 1, expected, file.get());
    if (got != expected) return GCIDResult::failure(GCID::Error::readFailed);
    const QByteArray chunkDigest = SHA1Hasher::digest(buffer.data(), got);
    outer.update(chunkDigest.constData(), static_cast<std::size_t>(chunkDigest.size()));
  }
  GCID gcid;
  gcid.data = outer.finish();
  return GCIDResult::success(std::move(gcid));
}

}  // namespace

std::optional<QString> GCID::hex() const {
  if (!data) return std::nullopt;
  return QString::fromLatin1(data->toHex().toUpper());
}

GCID::ChunkLayout GCID::chunkSizeAndCount(qint64 fileSize) {
  qint64 chunk = 256 * kKiB;
  // The smallest size that keeps the count at or below 512, 2 MiB at most.
  while (chunk < kMaxChunkSize && fileSize > chunk * 512) chunk *= 2;
  // Rounded up without forming fileSize + chunk - 1, which could overflow.
  const qint64 count = fileSize / chunk + (fileSize % chunk != 0 ? 1 : 0);
  return {chunk, count};
}

GCID::Result GCID::gcid(const QString& path) { return compute(path, nullptr); }

GCID::Cancel GCID::calculateGCID(const QString& path, jv::DispatchQueue& queue,
                                 CompletionHandler completionHandler) {
  // Whoever first claims `delivered` calls the handler: the finished
  // computation or the cancel operation, never both.
  struct State {
    std::atomic<bool> cancelled{false};
    std::atomic<bool> delivered{false};
    CompletionHandler handler;
  };
  auto state = std::make_shared<State>();
  state->handler = std::move(completionHandler);

  queue.async([state, path] {
    if (state->cancelled.load()) return;
    Result result = compute(path, &state->cancelled);
    // The queue's thread may live until the process's exit, past the crypto
    // library's own clean-up there: the thread's crypto state goes now.
    OPENSSL_thread_stop();
    if (!state->delivered.exchange(true) && state->handler) state->handler(result);
  });

  return [state] {
    state->cancelled.store(true);
    if (!state->delivered.exchange(true) && state->handler) {
      state->handler(GCIDResult::failure(Error::aborted));
    }
  };
}

void GCID::setChunkHookForTesting(std::function<void(qint64)> hook) {
  std::lock_guard<std::mutex> guard(hookMutex);
  chunkHook = std::move(hook);
}
