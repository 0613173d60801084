// The sending half of a scrambled TCP stream: caller buffers queue up and
// are scrambled piece by piece into staging buffers, one write in flight
// at a time. A send on an idle stream goes out at once as one piece; what
// queued meanwhile goes out as one gathered write of up to kMaxPieces
// pieces, filled across the callers' buffers, so that a run of small
// commands and data blocks costs one system call. The first write starts
// with the algorithm's key prefix; the peer receives the callers' bytes in
// call order, and each buffer is reported once, after its last byte was
// written (or when it failed).
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>

#include "ptl/transport/core/obscure_algorithm.h"

namespace PTL {

class StreamSendObscure {
 public:
  // Where the staging bytes go. A write that returns 0 is finished later
  // with OnSend; any other result is the write's error, and nothing follows.
  struct Piece {
    const uint8_t* data;
    size_t len;
  };
  class Writer {
   public:
    virtual ~Writer() = default;
    // The pieces go out in order, as one write.
    virtual int WriteStaging(const Piece* pieces, size_t count) = 0;
  };

  using OnSendFun = void (*)(int status, const void* data, size_t len, uintptr_t user);

  // The staging buffer never grows past this (16500 bytes of payload
  // behind a 12-byte prefix).
  static constexpr size_t kMaxStaging = 16512;
  // Staging pieces of one gathered write.
  static constexpr size_t kMaxPieces = 8;
  // Buffers still queued when a write completes on a closing stream.
  static constexpr int kClosedStatus = 7;
  // Follow the peer: no algorithm until SetObscureVersion.
  static constexpr uint32_t kFollowPeer = 0xFFFFFFFFu;

  StreamSendObscure(uint32_t version, OnSendFun fn, uintptr_t user);
  StreamSendObscure(const StreamSendObscure&) = delete;
  StreamSendObscure& operator=(const StreamSendObscure&) = delete;
  ~StreamSendObscure();

  void SetObscureVersion(uint32_t version);
  bool HasAlgorithm() const { return m_algorithm != nullptr; }
  void SetCallback(OnSendFun fn, uintptr_t user) {
    m_onSend = fn;
    m_user = user;
  }
  int Send(Writer* writer, const void* data, size_t len);
  // The write handed to the writer has finished.
  void OnSend(Writer* writer, int status);
  void SetClosing() { m_closing = true; }
  size_t Capacity() const { return m_capacity; }
  size_t Queued() const { return m_queue.size(); }

 private:
  struct SendElem {
    const void* data;
    size_t len;
    size_t sent;
  };

  int SendWithKey(Writer* writer, const void* data, size_t len);
  int PerformSend(Writer* writer, const void* data, size_t len);
  void ConsumeQueue(Writer* writer);
  void OnSendFail(int status);
  uint8_t* AllocBuffer(size_t need, size_t& usable);
  int WriteOne(Writer* writer, const uint8_t* data, size_t len);

  uint8_t* m_staging = nullptr;
  // The further pieces of a gathered write, kMaxStaging bytes each, made
  // when first needed.
  uint8_t* m_extra[kMaxPieces - 1] = {};
  size_t m_capacity = 0;
  ObscureAlgorithm::Algorithm* m_algorithm = nullptr;
  std::deque<SendElem> m_queue;
  OnSendFun m_onSend = nullptr;
  uintptr_t m_user = 0;
  bool m_keySent = false;
  bool m_closing = false;
  // A staging write is with the writer.
  bool m_writing = false;
};

}  // namespace PTL
