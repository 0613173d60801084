#include "ptl/transport/tcp/stream_send_obscure.h"

#include <algorithm>

#include "ptl/transport/core/ptl_log.h"

namespace PTL {

namespace {
ObscureAlgorithm::Algorithm* AlgorithmFor(uint32_t version) {
  if (version == 0 || version == StreamSendObscure::kFollowPeer || version > 0x7FFFFFFFu)
    return nullptr;
  return ObscureAlgorithm::CreateAlgorithm(static_cast<int>(version));
}
}  // namespace

StreamSendObscure::StreamSendObscure(uint32_t version, OnSendFun fn, uintptr_t user)
    : m_algorithm(AlgorithmFor(version)), m_onSend(fn), m_user(user) {
  PTL_INFO_THIS << "ObscureyVersion: " << version;
}

StreamSendObscure::~StreamSendObscure() {
  delete[] m_staging;
  for (uint8_t* piece : m_extra) delete[] piece;
  delete m_algorithm;
}

void StreamSendObscure::SetObscureVersion(uint32_t version) {
  PTL_INFO_THIS << "ObscureyVersion: " << version;
  delete m_algorithm;
  m_algorithm = AlgorithmFor(version);
}

uint8_t* StreamSendObscure::AllocBuffer(size_t need, size_t& usable) {
  if (m_capacity < need && m_capacity <= kMaxStaging - 1) {
    m_capacity = std::min<size_t>((need / 1024) * 1024 + 1152, kMaxStaging);
    delete[] m_staging;
    m_staging = new uint8_t[m_capacity];
  }
  usable = std::min(m_capacity, need);
  return m_staging;
}

int StreamSendObscure::WriteOne(Writer* writer, const uint8_t* data, size_t len) {
  const Piece piece{data, len};
  return writer->WriteStaging(&piece, 1);
}

int StreamSendObscure::Send(Writer* writer, const void* data, size_t len) {
  if (!m_queue.empty() || m_writing) {
    m_queue.push_back({data, len, 0});
    return 0;
  }
  return m_keySent ? PerformSend(writer, data, len) : SendWithKey(writer, data, len);
}

int StreamSendObscure::SendWithKey(Writer* writer, const void* data, size_t len) {
  size_t usable = 0;
  uint8_t* buf = AllocBuffer(len + ObscureAlgorithm::kMaxKeyLength, usable);
  unsigned k = 0;
  // The longest prefix every version can give: the keystream then comes
  // out of the ring in the longest vector steps, which a peer reads as it
  // reads any other prefix.
  m_keySent = m_algorithm->CreateKeyOfLength(ObscureAlgorithm::kMaxKeyLength, buf, k);
  if (!m_keySent) k = 0;
  size_t payload = std::min(usable - k, len);
  m_algorithm->Encrypt(static_cast<const uint8_t*>(data), buf + k, static_cast<unsigned>(payload));
  int rc = WriteOne(writer, buf, k + payload);
  if (rc != 0) return rc;
  m_writing = true;
  m_queue.push_back({data, len, payload});
  return 0;
}

int StreamSendObscure::PerformSend(Writer* writer, const void* data, size_t len) {
  size_t usable = 0;
  uint8_t* buf = AllocBuffer(len, usable);
  size_t payload = std::min(usable, len);
  m_algorithm->Encrypt(static_cast<const uint8_t*>(data), buf, static_cast<unsigned>(payload));
  int rc = WriteOne(writer, buf, payload);
  if (rc != 0) return rc;
  m_writing = true;
  m_queue.push_back({data, len, payload});
  return 0;
}

void StreamSendObscure::OnSend(Writer* writer, int status) {
  m_writing = false;
  if (status != 0) {
    OnSendFail(status);
    return;
  }
  // Every buffer whose last byte was in the finished write is done.
  while (!m_queue.empty() && m_queue.front().sent == m_queue.front().len) {
    SendElem e = m_queue.front();
    m_queue.pop_front();
    if (m_onSend) m_onSend(0, e.data, e.len, m_user);
    // A send from inside the callback may have started the next write.
    if (m_writing) return;
  }
  if (m_closing) {
    OnSendFail(kClosedStatus);
    return;
  }
  ConsumeQueue(writer);
}

void StreamSendObscure::ConsumeQueue(Writer* writer) {
  if (m_queue.empty()) return;
  // The first piece is the stream's own staging buffer, sized to what is
  // waiting; further pieces are full-size.
  size_t waiting = 0;
  for (const SendElem& e : m_queue) {
    waiting += e.len - e.sent;
    if (waiting >= kMaxStaging) break;
  }
  Piece pieces[kMaxPieces];
  size_t count = 0;
  auto it = m_queue.begin();
  while (count < kMaxPieces && it != m_queue.end()) {
    uint8_t* buf = nullptr;
    size_t room = 0;
    if (count == 0) {
      buf = AllocBuffer(waiting, room);
    } else {
      if (m_extra[count - 1] == nullptr) m_extra[count - 1] = new uint8_t[kMaxStaging];
      buf = m_extra[count - 1];
      room = kMaxStaging;
    }
    size_t used = 0;
    while (used < room && it != m_queue.end()) {
      SendElem& e = *it;
      const size_t n = std::min(room - used, e.len - e.sent);
      m_algorithm->Encrypt(static_cast<const uint8_t*>(e.data) + e.sent, buf + used,
                           static_cast<unsigned>(n));
      e.sent += n;
      used += n;
      if (e.sent == e.len) ++it;
    }
    pieces[count++] = Piece{buf, used};
  }
  int rc = writer->WriteStaging(pieces, count);
  if (rc != 0) {
    OnSendFail(rc);
    return;
  }
  m_writing = true;
}

void StreamSendObscure::OnSendFail(int status) {
  std::deque<SendElem> failed;
  failed.swap(m_queue);
  for (const SendElem& e : failed)
    if (m_onSend) m_onSend(status, e.data, e.len, m_user);
}

}  // namespace PTL
