// HANDSHAKE and EXTRA_DATA come from any peer that connects to the upload
// acceptor. Whatever their bytes, the decoded HANDSHAKE names an identity
// within its fields or is refused, and an EXTRA_DATA for a pipe the acceptor
// does not hold is answered 255 and changes nothing.
//
// Input: one selector byte, then the command body (selector bit 0: a
// HANDSHAKE body through the wire decoder; bit 1: an EXTRA_DATA body; bit 2:
// the rest split into GCID and peer-id fields of any length at the second
// byte).
#include <cstddef>
#include <cstdint>
#include <string>

#include "Corvekit/framework/p2p_upload_acceptor.h"
#include "support/fuzz_checks.h"

namespace {

struct NoOwner : corvekit::P2PUploadAcceptorEvent {
  void OnP2PUploadAcceptorInit(int) override {}
  void OnP2PUploadAcceptorUninit() override {}
  int OnP2PUploadAcceptorAccept(P2pUploadPipe*) override { return -1; }
};

void CheckIdentity(const P2pCmdHandShake& cmd) {
  std::string gcid, peerId;
  const bool ok = corvekit::P2PUploadAcceptor::ReadHandshakeIdentity(cmd, gcid, peerId);
  FUZZ_CHECK(ok == (cmd.m_gcid.size() <= 20 && cmd.m_peerId.size() <= 16));
  if (ok) {
    FUZZ_CHECK(gcid.size() <= 20 && peerId.size() <= 16);
    FUZZ_CHECK(peerId.find('\0') == std::string::npos);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t selector = data[0];
  const char* body = reinterpret_cast<const char*>(data + 1);
  const int32_t n = static_cast<int32_t>(size - 1);
  if (selector & 1) {
    P2pCmdHandShake cmd;
    if (cmd.DecodeBody(body, n) == 0) CheckIdentity(cmd);
  }
  if (selector & 2) {
    P2pCmdExtraData cmd;
    if (cmd.DecodeBody(body, n) == 0) {
      NoOwner owner;
      corvekit::P2PUploadAcceptor acceptor(&owner, nullptr);
      FUZZ_CHECK(acceptor.OnP2pPipeRecvExtraData(nullptr, cmd) == 255);
      FUZZ_CHECK(acceptor.PendingPipes() == 0);
    }
  }
  if ((selector & 4) && size >= 2) {
    const size_t split = data[1] % (size - 1);
    P2pCmdHandShake cmd;
    cmd.m_gcid.assign(body + 1, split > 0 ? split - 1 : 0);
    cmd.m_peerId.assign(body + split, static_cast<size_t>(n) - split);
    CheckIdentity(cmd);
  }
  return 0;
}
