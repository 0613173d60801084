// TaskPipeStatInfo: a task's resources and pipes counted into named
// collections. Each collection filters on the resource's kind (come-from bits
// and, for peers, the six classification values) and counts the resources
// that joined, were tried, connected and delivered, and the pipes that
// closed, connected and delivered with their bytes, optionally also for IPv6
// alone. At the task's stop the counts become items of its report.
//
// A P2SP task (PipeStatType 1) starts with the built-in collections; the
// setting "pipe_stat" of section "task" may add, change or remove
// collections for every task kind. Used on the download library's main
// thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "task_stat/pipe_stat_subjects.h"
#include "task_stat/stat_ext_data.h"

namespace Json {
class Value;
}

// One collection and its counts.
class TaskPipeCollectionBase {
 public:
  struct Counts {
    uint64_t resources = 0;
    uint64_t resourcesTried = 0;
    uint64_t resourcesConnected = 0;
    uint64_t resourcesDelivered = 0;
    uint64_t pipes = 0;
    uint64_t pipesConnected = 0;
    uint64_t pipesDelivered = 0;
    uint64_t bytes = 0;
  };

  TaskPipeCollectionBase(std::string name, int32_t mask, bool ipv6);
  virtual ~TaskPipeCollectionBase() = default;
  // The peer's classification (ignored by server collections).
  virtual bool match(int comeFrom, int v1, int v2, int v3, int b4, int v5, int b6) = 0;
  virtual void change(int mask, int v1, int v2, int v3, int b4, int v5, int b6, bool ipv6);

  void SetIPv6(bool ipv6);
  void AddItems(StatExtData& out) const;

  Counts m_counts;
  std::unique_ptr<Counts> m_ipv6;
  std::string m_name;
  int32_t m_mask;
};

// Servers (FTP, HTTP, QSTP resources): the come-from mask only.
class TaskPipeStatSrv : public TaskPipeCollectionBase {
 public:
  using TaskPipeCollectionBase::TaskPipeCollectionBase;
  bool match(int comeFrom, int, int, int, int, int, int) override {
    return (comeFrom & m_mask) != 0;
  }
};

// Peers: the come-from mask and six conditions; a negative value (or -1 for
// the bit sets) accepts any peer.
class TaskPipeStatP2P : public TaskPipeCollectionBase {
 public:
  TaskPipeStatP2P(std::string name, int32_t mask, int v1, int v2, int v3, int b4, int v5, int b6,
                  bool ipv6);
  bool match(int comeFrom, int v1, int v2, int v3, int b4, int v5, int b6) override;
  void change(int mask, int v1, int v2, int v3, int b4, int v5, int b6, bool ipv6) override;

  int m_v1, m_v2, m_v3, m_b4, m_v5, m_b6;
};

enum PipeStatType { PIPE_STAT_NONE = 0, PIPE_STAT_P2SP = 1 };

class TaskPipeStatInfo {
 public:
  // Builds the type's collections, then applies the setting "pipe_stat".
  explicit TaskPipeStatInfo(uint32_t type);
  // The same with the setting's text given.
  TaskPipeStatInfo(uint32_t type, const std::string& setting);

  void StatPipeOnResNew(PipeStatResource* resource, bool ipv6);
  void StatPipeOnOpen(PipeStatResource* resource, PipeStatPipe* pipe) {}
  void StatPipeOnOpenSucc(PipeStatResource* resource, PipeStatPipe* pipe);
  void StatPipeOnClose(PipeStatResource* resource, PipeStatPipe* pipe);

  // Server collections, then peer collections, each in list order.
  void GetAllStatValue(StatExtData& out) const;
  uint64_t GetEstimatedStringSize() const { return 192 * (m_p2p.size() + m_srv.size()) + 1268; }

  // kind 0 peers, 1 servers, -1 both (peers first); remove -1 destroys the
  // collection found (and returns null).
  TaskPipeCollectionBase* FindByName(int kind, const std::string& name, int remove);
  // Applies the "pipe_stat" text (at least 5 characters to count).
  void ApplySetting(const std::string& text);
  void handleStatP2pSet(const Json::Value& element, int op);

  std::vector<std::unique_ptr<TaskPipeCollectionBase>> m_p2p;
  std::vector<std::unique_ptr<TaskPipeCollectionBase>> m_srv;

 private:
  // The collections the resource (and pipe, when given) falls into.
  std::vector<TaskPipeCollectionBase*> Matching(PipeStatResource* resource, PipeStatPipe* pipe);
};
