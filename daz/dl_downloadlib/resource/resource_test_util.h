// Recording fakes of a data pipe and a resource for the dispatch tests:
// the pipe keeps what it was told (opens, ranges, closes) and answers what
// the test set; the resource makes such pipes and keeps count of deletions.
#pragma once

#include <string>
#include <vector>

#include "data_pipe/data_pipe.h"
#include "resource/resource.h"

class FakeDataPipe : public IDataPipe {
 public:
  FakeDataPipe(DATA_PIPE_TYPE type, const DataPipeContext& context)
      : IDataPipe(context.memoryManager, context.memoryFree, context.writeData), m_type(type) {}

  DATA_PIPE_TYPE GetPipeType() const override { return m_type; }
  DATA_PIPE_STATE GetPipeState() const override { return m_state; }
  int Close() override {
    ++m_closeCount;
    return 0;
  }
  bool Cancel() override {
    ++m_cancelCount;
    return m_cancelAnswer;
  }
  int SubOpen() override {
    ++m_openCount;
    if (m_openResult == 0) m_state = DPS_CONNECTING;
    return m_openResult;
  }
  RangeQueue GetCanDownloadRange() override { return m_canDownload; }
  int SubChangeRanges(const RangeQueue* ranges) override {
    m_assigned.push_back(ranges != nullptr ? *ranges : RangeQueue());
    return 0;
  }
  int UncompleteRanges(range* out) override {
    if (out != nullptr) *out = m_uncomplete;
    return 0;
  }
  int RecvedRanges(RangeQueue* out) override {
    if (out != nullptr) *out = m_recved;
    return 0;
  }
  bool ReachedSource() const override { return m_reached; }
  int TakeNextRange(const range& r) override {
    if (m_takeNextResult == 0) m_takenAhead.push_back(r);
    return m_takeNextResult;
  }
  bool m_reached = true;
  int m_takeNextResult = -1;
  std::vector<range> m_takenAhead;

  DATA_PIPE_TYPE m_type;
  DATA_PIPE_STATE m_state = DPS_INITIAL;
  int m_openResult = 0;
  bool m_cancelAnswer = false;
  int m_openCount = 0;
  int m_closeCount = 0;
  int m_cancelCount = 0;
  range m_uncomplete;
  RangeQueue m_recved;
  RangeQueue m_canDownload{range(0, range::nlength)};
  std::vector<RangeQueue> m_assigned;
};

class FakeResource : public IResource {
 public:
  FakeResource(const std::string& key, int type, uint32_t comeFrom)
      : IResource(nullptr, nullptr, nullptr), m_type(type) {
    m_resKey = key;
    m_resComeFrom = comeFrom;
  }
  // Frees the pipes still held: in the engine the dispatcher closes them
  // first, tests may simply drop their resources.
  ~FakeResource() override {
    for (auto& entry : Pipes()) delete entry.first;
    if (m_destroyed != nullptr) ++*m_destroyed;
  }

  int GetResourceType() override { return m_type; }
  bool GetResTargetSize(uint64_t& size) override {
    if (!m_hasSize) return false;
    size = m_size;
    return true;
  }
  bool IsSupportRange(bool def) override { return m_supportRange; }
  bool GetCanDownloadRanges(RangeQueue& ranges) override {
    ranges += range(0, range::nlength);
    return true;
  }
  void GetTransferInfo(uint64_t* recvBytes, uint64_t* other) override {
    if (recvBytes != nullptr) *recvBytes = m_recvBytes;
    if (other != nullptr) *other = 7;
  }
  bool Update(IResource* other, bool merge) override {
    ++m_updateCount;
    m_lastMergeFlag = merge;
    IResource::Update(other, merge);
    return m_mergeAnswer;
  }
  int SubCreateDataPipe(IDataPipe** out, DataPipeContext context) override {
    if (m_createResult != 0) return m_createResult;
    auto* pipe = new FakeDataPipe(m_pipeType, context);
    pipe->m_resComeFrom = m_resComeFrom;
    pipe->m_resourceId = m_resKey;
    pipe->m_openResult = m_pipeOpenResult;
    pipe->m_socketNativeProp = m_socketOptions;
    m_created.push_back(pipe);
    *out = pipe;
    return 0;
  }
  void SubDeleteDataPipe(IDataPipe* pipe) override {
    ++m_deleteCount;
    delete pipe;
  }

  int m_type;
  DATA_PIPE_TYPE m_pipeType = DPT_HTTP;
  bool m_hasSize = false;
  uint64_t m_size = 0;
  bool m_supportRange = true;
  bool m_mergeAnswer = false;
  bool m_lastMergeFlag = false;
  int m_updateCount = 0;
  int m_createResult = 0;
  int m_pipeOpenResult = 0;
  int m_deleteCount = 0;
  int* m_destroyed = nullptr;
  std::vector<FakeDataPipe*> m_created;
};
