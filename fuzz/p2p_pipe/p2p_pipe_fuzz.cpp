// A P2P pipe fed a remote's byte stream: the first input byte picks the
// role (bit 0: the downloading pipe, or a pipe accepted for upload) and the
// size of the pieces the stream arrives in (the rest of that byte); the
// remaining bytes are the stream. The local side plays along: it requests
// a range whenever the download side is idle, accepts handshakes and
// interest, and answers requests with data. Whatever arrives, the pipe must
// end in a state of its tables without touching memory it does not own, in
// either form of the pipe.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "data_pipe/p2p_pipe.h"
#include "resource/p2p_resource.h"
#include "support/p2p_pipe_remote.h"

namespace {

struct Local : P2pPipeDownloadEvent, P2pPipeUploadEvent {
  std::string content = std::string(1 << 16, 'c');
  int refuse = 0;
  void OnP2pPipeDownloadIdle(P2pPipe*) override {}
  void OnP2pPipeDownloadFailed(P2pPipe*, int32_t) override {}
  bool OnP2pPipeDownloadRange(P2pPipe*, range&, char* data) override {
    volatile char sink = data[0];
    (void)sink;
    return refuse++ % 3 != 1;
  }
  void OnP2pPipeRecvHandshake(P2pPipe* pipe, const P2pCmdHandShake&) override { pipe->Accept(); }
  void OnP2pPipeRecvInterested(P2pPipe* pipe) override {
    pipe->Unchoke();
    pipe->SetLocalRangeList(RangeQueue(range(0, content.size())));
  }
  void OnP2pPipeRecvRequest(P2pPipe* pipe, const P2pCmdRequest& req) override {
    const uint64_t end = req.m_filePos + req.m_fileLength;
    if (end > content.size()) {
      pipe->UploadRange(104, nullptr, range(req.m_filePos, req.m_fileLength));
      return;
    }
    pipe->UploadRange(0, content.data() + req.m_filePos, range(req.m_filePos, req.m_fileLength));
  }
};

// One run of the stream through a pipe of the given form.
void Run(const uint8_t* data, size_t size, P2pPipe::Form form) {
  P2pPipe::SetForm(form);
  const bool download = (data[0] & 1) != 0;
  const size_t piece = 1 + (data[0] >> 1);
  std::string stream(reinterpret_cast<const char*>(data + 1), size - 1);
  FuzzPipeOwner owner;
  Local local;
  P2P_RESOURCE resource;
  resource.peerId = "REMOTEPEER000002";
  resource.contentId = std::string(20, 'g');
  resource.fileSize = local.content.size();
  resource.ipv4 = PAL_IPADDR(0x0100007fu);
  FuzzConn* conn = nullptr;
  P2pPipe::SetConnector([&](const tagPtlPeerInfo&, const TAG_SocketNativeMProp*) {
    conn = new FuzzConn(false);
    return conn;
  });
  P2pPipe* pipe = nullptr;
  if (download) {
    pipe = new P2pPipe(&resource, &owner);
    pipe->SetLocalPeerId("LOCALPEER0000001");
    pipe->SetSizes(4096, 8192);
    const int32_t opened = form == P2pPipe::Form::kFramework ? pipe->OpenDownload(1, &local)
                                                              : pipe->OpenDownload(1, &local, 1);
    if (opened != 0 || conn == nullptr) {
      P2pPipe::SetConnector(nullptr);
      pipe->CloseDownload();
      return;
    }
    pipe->OnConnectionOpen(conn);
  } else {
    conn = new FuzzConn(true);
    pipe = new P2pPipe(conn, &owner);
    pipe->SetLocalPeerId("LOCALPEER0000001");
    pipe->SetSizes(4096, 8192);
    pipe->OpenUpload(&local);
  }
  P2pPipe::SetConnector(nullptr);
  size_t pos = 0;
  for (int guard = 0; guard < 100000 && !owner.destroyed; ++guard) {
    if (pipe->IsDownloadIdle()) pipe->DownloadRange(range(0, 3000));
    if (conn->reads.empty()) {
      if (pipe->NotifyDownloadRange() == 0) continue;
      break;
    }
    if (pos == stream.size()) {
      // A held block is offered again with nothing more coming.
      if (pipe->NotifyDownloadRange() == 0) continue;
      break;
    }
    if (!FeedNextRead(pipe, conn, stream, pos, piece)) break;
  }
  if (!owner.destroyed) {
    pipe->CloseDownload();
    if (!owner.destroyed) pipe->CloseUpload();
  }
  if (!owner.destroyed) pipe->OnConnectionClose(conn, PtlConnectionStat{});
}

}  // namespace

// Every stream goes through both forms of the pipe: the engine's, which
// frames whatever a read brought, and the framework's, which reads one
// whole command at a time.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  Run(data, size, P2pPipe::Form::kEngine);
  Run(data, size, P2pPipe::Form::kFramework);
  P2pPipe::SetForm(P2pPipe::Form::kEngine);
  return 0;
}
