// The content id of a local file: a 20-byte SHA-1 value that depends on the
// file's bytes alone, never on its name or place. The player keys online
// subtitle requests with its text form, and the download engine computes the
// very same id, so both must agree bit for bit.
//
// The file is cut into consecutive chunks whose size follows from the file
// size (256 KiB up to 128 MiB, 512 KiB up to 256 MiB, 1 MiB up to 512 MiB,
// 2 MiB above; at most 512 chunks below 2 MiB). Each chunk is hashed with
// SHA-1 at its real length (the last one is never padded) and the id is the
// SHA-1 of the 20-byte chunk digests in file order. A one-chunk file still
// gets the digest of its chunk digest, not the plain digest of its bytes.
//
// The file is read one chunk at a time; memory use stays at one chunk.
// The size is taken once when the file is opened and the id covers exactly
// that many bytes: a read error, or a file that shrinks while it is hashed,
// ends in `readFailed` instead of an id of bytes that were never read.
#pragma once

#include <QByteArray>
#include <QString>
#include <functional>
#include <optional>

#include "platform/DispatchQueue.h"

class GCIDResult;

class GCID {
 public:
  enum class Error {
    fileDoesNotExits,  // cannot be opened for reading (missing, no access, a folder)
    invalidFileSize,   // the size of the open file cannot be determined
    emptyFile,         // the file has no bytes
    aborted,           // the caller cancelled the computation
    readFailed,        // a chunk could not be read in full
  };

  using Result = GCIDResult;
  using CompletionHandler = std::function<void(const Result&)>;
  using Cancel = std::function<void()>;

  struct ChunkLayout {
    qint64 size;   // bytes per chunk
    qint64 count;  // chunks, the last one possibly shorter
    bool operator==(const ChunkLayout&) const = default;
  };

  // The 20-byte id once computed.
  std::optional<QByteArray> data;

  // Forty upper-case hex digits; none without an id.
  std::optional<QString> hex() const;

  // Computes the id of the file at `path` on `queue` and calls
  // `completionHandler` there with the result, exactly once. The returned
  // operation cancels: a computation that has not begun never opens the
  // file, one that is running stops before its next chunk, and the handler
  // receives `aborted` at once on the cancelling thread. Cancelling after the
  // result was delivered does nothing. `queue` must outlive the computation.
  static Cancel calculateGCID(const QString& path, jv::DispatchQueue& queue,
                              CompletionHandler completionHandler);

  // Computes the id on the calling thread.
  static Result gcid(const QString& path);

  // Chunk size and count for a file of `fileSize` bytes (1 or more).
  static ChunkLayout chunkSizeAndCount(qint64 fileSize);

  // Tests: `hook` runs on the computing thread before each chunk is read,
  // with the chunk's index; an empty hook removes it.
  static void setChunkHookForTesting(std::function<void(qint64)> hook);
};

// Either an id or the reason there is none.
class [[nodiscard]] GCIDResult {
 public:
  static GCIDResult success(GCID gcid) {
    return GCIDResult(std::move(gcid), GCID::Error::aborted, true);
  }
  static GCIDResult failure(GCID::Error error) { return GCIDResult(GCID(), error, false); }

  bool ok() const { return ok_; }
  // The id; empty unless ok().
  const GCID& value() const { return gcid_; }
  // The failure; only meaningful when !ok().
  GCID::Error error() const { return error_; }

 private:
  GCIDResult(GCID gcid, GCID::Error error, bool ok)
      : gcid_(std::move(gcid)), error_(error), ok_(ok) {}
  GCID gcid_;
  GCID::Error error_;
  bool ok_;
};
