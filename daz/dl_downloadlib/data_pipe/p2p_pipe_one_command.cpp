// The framework form of a peer pipe's receive side. One buffer of the
// configured size holds one command at a time: a command's first read asks
// for exactly one header, then exactly what the header says is missing; a
// REQUEST_RESP's data is read on its own into the buffer's start and handed
// to the listener from there, and the bytes the sender put after it are
// read and dropped. Every read asks the transport for a whole length, so a
// read never brings part of the next command; one that holds more than the
// command it starts is a broken stream and fails both sides with 305.
#include <cstring>
#include <new>

#include "data_pipe/p2p_pipe.h"
#include "utility/slog.h"

namespace {

SLogId s_oneLogId("P2pPipe");

constexpr uint32_t kOneHeaderLen = P2pCmd::GetHeaderLength();

}  // namespace

int32_t P2pPipe::RecvOneCommand() {
  if (m_connection == nullptr) return kErrState;
  RecvBuffer& b = m_recvBuffers[0];
  if (!b.bytes) {
    std::unique_ptr<char[]> bytes(new (std::nothrow) char[m_frameLimit]);
    if (!bytes) {
      SLOG_ERROR(s_oneLogId, "pal_malloc failed, PipeId=[%llu]",
                 static_cast<unsigned long long>(m_pipeId));
      FailBoth(kErrNoBuffer);
      return kErrNoBuffer;
    }
    b.bytes = std::move(bytes);
    b.length = m_frameLimit;
  }
  m_framed = 0;
  char* at = b.bytes.get();
  uint32_t want = 0;
  switch (m_cmdStep) {
    case 0:
      m_cmdHeld = 0;
      want = kOneHeaderLen;
      break;
    case 2:
      at += m_cmdHeld;
      want = m_cmdWant;
      break;
    case 4:
      if (m_dataLen == 0) {
        SLOG_ERROR(s_oneLogId,
                   "Recv PipeId=[%llu], m_recvData.dataBufferLen=%llu, "
                   "m_recvData.dataBufferOffset=%llu",
                   static_cast<unsigned long long>(m_pipeId),
                   static_cast<unsigned long long>(m_frameLimit), 0ULL);
        return 0;
      }
      want = m_dataLen;
      break;
    case 6:
      want = m_tailLen;
      break;
    default:
      // A read is under way.
      return 0;
  }
  ++m_cmdStep;
  const int32_t rc = m_connection->Recv(at, want, kPtlRecvAll);
  if (rc != 0) --m_cmdStep;
  return rc;
}

void P2pPipe::OnRecvOneCommandRead(int32_t error, char* bytes, uint32_t length) {
  if (m_downloadState == Failed || m_uploadState == Failed ||
      ((m_downloadState == Init || m_downloadState == Closed) &&
       (m_uploadState == Init || m_uploadState == Closed))) {
    SLOG_INFO(s_oneLogId, "invalid m_downloadState%d:", static_cast<int>(m_downloadState));
    return;
  }
  const bool posted = (m_cmdStep & 1) != 0 && m_recvBuffers[0].bytes && bytes != nullptr;
  if (!posted || error != 0 || length == 0) {
    SLOG_ERROR(s_oneLogId, "Recv failed, PipeId=[%llu], result=[%d]",
               static_cast<unsigned long long>(m_pipeId), error);
    FailBoth(length != 0 ? kErrCommand : kErrRemoteClosed);
    return;
  }
  switch (m_cmdStep) {
    case 1:
    case 3:
      OnRecvCommand(length);
      break;
    case 5:
      if (length != m_dataLen) {
        FailBoth(kErrCommand);
        return;
      }
      if (!TakeOneCommandBlock()) return;
      break;
    default:
      // The bytes after a block's data: dropped.
      m_cmdStep = 0;
      break;
  }
  if (m_downloadState == Failed || m_uploadState == Failed || m_blockHeld) return;
  const int32_t rc = Recv();
  if (rc != 0 && rc != kErrState) FailBoth(rc);
}

void P2pPipe::OnRecvCommand(uint32_t received) {
  // In 64 bits: a transport that brought more than it was asked for must
  // not wrap the count.
  const uint64_t held = static_cast<uint64_t>(m_cmdHeld) + received;
  if (held < kOneHeaderLen) {
    m_cmdHeld = static_cast<uint32_t>(held);
    m_cmdStep = 2;
    m_cmdWant = kOneHeaderLen - m_cmdHeld;
    return;
  }
  const char* at = FramedBytes();
  P2pCmd header;
  if (held > m_frameLimit || header.DecodeHeader(at, static_cast<int32_t>(held)) != 0) {
    SLOG_ERROR(s_oneLogId, "Invalid Command, PipeId=[%llu]",
               static_cast<unsigned long long>(m_pipeId));
    FailBoth(kErrCommand);
    return;
  }
  m_remoteVersion = header.m_version;
  const uint64_t total = header.GetFramedLength();
  // Shorter than what arrived: the read held the start of another command
  // (or the length is below a header's); longer than the buffer: it could
  // never be held.
  if (total < held || total > m_frameLimit) {
    SLOG_ERROR(s_oneLogId, "Invalid Command, PipeId=[%llu], totalLen=%llu, cmd_buffer_offset=%llu.",
               static_cast<unsigned long long>(m_pipeId), static_cast<unsigned long long>(total),
               static_cast<unsigned long long>(held));
    FailBoth(kErrCommand);
    return;
  }
  m_cmdHeld = static_cast<uint32_t>(held);
  if (held < total) {
    m_cmdStep = 2;
    m_cmdWant = static_cast<uint32_t>(total - held);
    return;
  }
  // The step stays at its read while the command is handled, so that a
  // listener's call into the pipe posts nothing.
  const int32_t rc = HandleRecvCmd(header.m_type, at, static_cast<uint32_t>(total));
  m_cmdHeld = 0;
  if (rc != 0) {
    FailBoth(rc);
    return;
  }
  m_cmdStep = m_inData ? 4 : 0;
}

bool P2pPipe::TakeOneCommandBlock() {
  m_recvStart = 0;
  if (!TakeBlock()) return false;
  m_recvStart = 0;
  m_recvSkip = 0;
  m_cmdStep = m_tailLen > 0 ? 6 : 0;
  return true;
}
