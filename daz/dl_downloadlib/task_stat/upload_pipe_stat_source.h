// What an upload pipe counted over its life, as the statistics of the task
// whose file it serves total them. The task keeps the pipes serving it in an
// UploadPipeStatSet, which adds each pipe's counters once: when the pipe
// ends or, for a pipe still serving, when the task stops. The upload side
// implements the source; the task reads it without knowing the upload
// pipes' types. A source and its set know each other, and whichever goes
// first detaches from the other, so that neither holds a pointer to
// something gone. Engine main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <utility>

struct UploadPipeStatCounters {
  uint32_t requests = 0;             // REQUESTs received
  uint32_t requestBlocks = 0;        // blocks read for them
  uint32_t readErrors = 0;           // reads the file refused
  uint32_t sentResponses = 0;        // REQUEST_RESPs sent
  uint32_t sentHandshakeResps = 0;   // handshakes answered
  uint32_t recvInterested = 0;       // INTERESTEDs received
  uint32_t sentInterestedResps = 0;  // INTERESTED_RESPs sent
};

class UploadPipeStatSet;

class UploadPipeStatSource {
 public:
  UploadPipeStatSource() = default;
  UploadPipeStatSource(const UploadPipeStatSource&) = delete;
  UploadPipeStatSource& operator=(const UploadPipeStatSource&) = delete;
  // Leaves its set uncounted: a pipe that served calls EndUploadPipeStat
  // while it can still give its counters.
  virtual ~UploadPipeStatSource();
  virtual UploadPipeStatCounters GetUploadPipeStatCounters() const { return {}; }
  // The pipe has ended: its set adds its counters (unless it did at stop)
  // and lets it go.
  void EndUploadPipeStat();
  // Whether a task counts it among the pipes serving it.
  bool InUploadPipeStatSet() const { return m_statSet != nullptr; }

 private:
  friend class UploadPipeStatSet;
  UploadPipeStatSet* m_statSet = nullptr;
};

class UploadPipeStatSet {
 public:
  using Add = std::function<void(const UploadPipeStatSource&)>;
  explicit UploadPipeStatSet(Add add) : m_add(std::move(add)) {}
  UploadPipeStatSet(const UploadPipeStatSet&) = delete;
  UploadPipeStatSet& operator=(const UploadPipeStatSet&) = delete;
  ~UploadPipeStatSet() {
    for (auto& [source, counted] : m_sources) source->m_statSet = nullptr;
  }

  // A source is in one set at a time.
  void Register(UploadPipeStatSource* source) {
    if (source->m_statSet == this) return;
    if (source->m_statSet != nullptr) source->m_statSet->Unregister(source);
    source->m_statSet = this;
    m_sources.emplace(source, false);
  }
  // Without counting (a pipe refused right after registering).
  void Unregister(UploadPipeStatSource* source) {
    if (m_sources.erase(source) != 0) source->m_statSet = nullptr;
  }
  void End(UploadPipeStatSource* source) {
    auto it = m_sources.find(source);
    if (it == m_sources.end()) return;
    const bool counted = it->second;
    m_sources.erase(it);
    source->m_statSet = nullptr;
    if (!counted && m_add) m_add(*source);
  }
  // Every source still here adds its counters as they stand, once; the
  // sources stay (they still count against a per-task pipe limit).
  void AddAll() {
    for (auto& [source, counted] : m_sources) {
      if (counted) continue;
      counted = true;
      if (m_add) m_add(*source);
    }
  }
  size_t Size() const { return m_sources.size(); }

 private:
  Add m_add;
  std::map<UploadPipeStatSource*, bool> m_sources;
};

inline UploadPipeStatSource::~UploadPipeStatSource() {
  if (m_statSet != nullptr) m_statSet->Unregister(this);
}

inline void UploadPipeStatSource::EndUploadPipeStat() {
  if (m_statSet != nullptr) m_statSet->End(this);
}
