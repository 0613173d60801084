// The upload side of a P2P pipe fed a remote's byte stream: HANDSHAKE,
// INTERESTED, REQUEST, CANCEL and the rest come from any peer that
// connects. The upload pipe queues what is asked, reads it from the file in
// blocks and answers; the file here holds 1 MiB and answers each read at
// once (first byte bit 0 set) or only when the stream has been taken in
// full. The rest of the first byte is the piece length the stream arrives
// in; the remaining bytes are the stream. Whatever arrives, what the pipe
// reads lies inside the file and every buffer it is given goes back.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "data_pipe/p2p_pipe.h"
#include "support/fuzz_checks.h"
#include "support/p2p_pipe_remote.h"
#include "upload/data_reader.h"
#include "upload/p2p_upload_pipe.h"
#include "upload/upload_context.h"

namespace {

constexpr uint64_t kFileSize = 1 << 20;

struct Context : UploadContext {
  void AddUploadBytes(uint64_t, bool, bool, bool) override {}
  void AddUploadTime() override {}
  void OnUploadPipeOpen(bool, bool) override {}
  bool CheckUploadControlInfo() override { return true; }
  uint64_t GetUploadSpeed() override { return 0; }
  QuotaController* GetUploadSpeedController() override { return nullptr; }
};

struct File : DataReader {
  RangeQueue have{range(0, kFileSize)};
  bool atOnce = false;
  std::vector<std::pair<DataReaderEvent*, range>> pending;
  std::set<char*> out;
  const RangeQueue& GetHaveRangeList() override { return have; }
  int32_t ReadRange(DataReaderEvent* e, const range& r) override {
    // The pipe reads only what the remote may ask for: inside the file.
    if (r.len == 0 || r.pos >= kFileSize || r.len > kFileSize - r.pos) return 104;
    FUZZ_CHECK(r.len <= 1u << 20);
    if (atOnce) {
      Answer(e, r);
    } else {
      pending.emplace_back(e, r);
    }
    return 0;
  }
  void CancelRequest(DataReaderEvent* e) override {
    std::vector<std::pair<DataReaderEvent*, range>> kept;
    for (auto& p : pending)
      if (p.first != e) kept.push_back(p);
    pending.swap(kept);
  }
  void FreeBuffer(char* b) override {
    FUZZ_CHECK(out.erase(b) == 1);
    delete[] b;
  }
  void Answer(DataReaderEvent* e, const range& r) {
    char* data = new char[r.len];
    std::memset(data, 'f', r.len);
    out.insert(data);
    e->OnDataReaderRead(0, r, r, data);
  }
  void AnswerAll() {
    for (int guard = 0; guard < 4096 && !pending.empty(); ++guard) {
      auto [e, r] = pending.front();
      pending.erase(pending.begin());
      Answer(e, r);
    }
  }
};

struct Errors : UploadPipeEvent {
  void OnUploadPipeError(UploadPipe*, int32_t) override {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > (1u << 18)) return 0;
  const size_t piece = 1 + (data[0] >> 1);
  const std::string stream(reinterpret_cast<const char*>(data + 1), size - 1);
  FuzzPipeOwner owner;
  Context context;
  File file;
  file.atOnce = (data[0] & 1) != 0;
  Errors errors;
  auto* conn = new FuzzConn(true);
  auto* pipe = new P2pPipe(conn, &owner);
  pipe->SetLocalPeerId("LOCALPEER0000001");
  pipe->SetSizes(4096, 8192);
  auto* up = new P2pUploadPipe(pipe, &context);
  up->SetEventListener(&errors);
  FUZZ_CHECK(pipe->OpenUpload(up) == 0);
  bool accepted = false;
  size_t pos = 0;
  for (int guard = 0; guard < 100000 && !owner.destroyed && !conn->reads.empty(); ++guard) {
    if (!accepted && !up->GetGcid().empty()) {
      // The remote said who it is: serve it.
      (void)up->Open();
      up->SetUploadFile(&file);
      accepted = up->Accept() == 0;
    }
    if (!FeedNextRead(pipe, conn, stream, pos, piece)) break;
  }
  if (!owner.destroyed) file.AnswerAll();
  up->Close();
  delete up;
  if (!owner.destroyed) pipe->CloseUpload();
  if (!owner.destroyed) pipe->OnConnectionClose(conn, PtlConnectionStat{});
  // Every buffer the file handed out has come back.
  for (char* b : file.out) delete[] b;
  return 0;
}
