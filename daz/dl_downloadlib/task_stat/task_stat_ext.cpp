// TaskStatExt, and the module's map of them.
#include "task_stat/task_stat_ext.h"

#include "qsdn/qsdn_wrapper.h"
#include "task_stat/task_stat_module.h"
#include "task_stat/probe_traffic.h"
#include "utility/singleton_ex.h"

namespace {

// Null when the module's singleton does not exist; callers check for it.
qjdownloadlib::TaskStatModule* Module() {
  return SingletonEx<qjdownloadlib::TaskStatModule>::GetInstance();
}

// A new entry takes any value; a stored one yields only to a real result
// (not `unknown`), and never once it is a success.
void ApplyRule(std::map<std::string, int32_t>& map, const std::string& peer, int32_t value,
               int32_t unknown) {
  // With unknown -1, the codes 5, 0, -1 end at 0, and 0, 7, -1 stay at 0. An error does give way
  // to a later error: 5 then 7 ends at 7.
  auto it = map.find(peer);
  if (it == map.end()) {
    map.emplace(peer, value);
  } else if (value != unknown && it->second != 0) {
    it->second = value;
  }
}

// The map is sorted by code, so negative codes come first: "-1:1;0:2;7:1".
std::string HistogramOf(const std::map<int32_t, int32_t>& counts) {
  std::string out;
  for (const auto& [code, count] : counts) {
    if (!out.empty()) out += ';';
    out += std::to_string(code) + ':' + std::to_string(count);
  }
  return out;
}

}  // namespace

// The report id's record must still exist here, because the module drops values for an id it has
// no record of.
TaskStatExt::~TaskStatExt() { WriteValues(); }

void TaskStatExt::SetQsdnPipeConnectErrorCode(const std::string& peer, int32_t code) {
  ApplyRule(m_qsdnPipePtl, peer, code, -1);
  ApplyRule(m_qsdnPipe, peer, code, -1);
}

// Touches only the Ptl map, while SetQsdnPipeConnectErrorCode fills both. The Ptl map can
// therefore know results that the plain one lacks.
void TaskStatExt::StatQsdnPipeConnectErrorCodeWithPtlSuccess(const std::string& peer,
                                                             int32_t code) {
  ApplyRule(m_qsdnPipePtl, peer, code, -1);
}

void TaskStatExt::SetCapQsdnDcdnPipeConnectErrorCode(const std::string& peer, int32_t code) {
  ApplyRule(m_capDcdnPipe, peer, code, -1);
}

void TaskStatExt::SetPcdnPipeConnectErrorCode(const std::string& peer, int32_t code) {
  ApplyRule(m_pcdnPipe, peer, code, -1);
}

void TaskStatExt::SetQsdnPipeEverConnectResult(const std::string& peer, int32_t status,
                                               int32_t code) {
  if (status == 3) return;
  ApplyRule(m_qsdnChannelPtl, peer, status, 2);
  // Stored outside ApplyRule: the last error code stays even when the channel connects later, so a
  // peer can appear in QsdnChErrMap and still count as connected.
  if (status == 1) m_qsdnChannelError[peer] = code;
  ApplyRule(m_qsdnChannel, peer, status, 2);
}

void TaskStatExt::StatQsdnChannelConnectErrorCodeWithPtlSuccess(const std::string& peer,
                                                                int32_t status) {
  ApplyRule(m_qsdnChannelPtl, peer, status, 2);
}

void TaskStatExt::AddP2pResStatInfo(const std::string& statKey, const std::string& peer) {
  if (ProbeTraffic::IsProbePeer(peer)) return;
  // insert reports whether the peer is new under this key, which is what makes repeated calls
  // harmless.
  if (!m_distinct[statKey].insert(peer).second) return;
  qjdownloadlib::TaskStatModule* m = Module();
  if (m == nullptr) return;
  m->AddTaskStatInfo(m_reportId, statKey, int64_t{1}, 1);
  // The pipe result is looked up only at the peer's first count. A success recorded after that
  // moment no longer raises QsdnDhPtlSuccNum.
  if (statKey == "QsdnDhNum") {
    auto it = m_capDcdnPipe.find(peer);
    if (it != m_capDcdnPipe.end() && it->second == 0)
      m->AddTaskStatInfo(m_reportId, "QsdnDhPtlSuccNum", int64_t{1}, 1);
  }
}

std::string TaskStatExt::Histogram(const std::map<std::string, int32_t>& codes) {
  std::map<int32_t, int32_t> counts;
  for (const auto& entry : codes) ++counts[entry.second];
  return HistogramOf(counts);
}

void TaskStatExt::WriteValues() {
  qjdownloadlib::TaskStatModule* m = Module();
  if (m == nullptr || m_reportId == 0) return;
  // The final 1 means add. When an id gets a second TaskStatExt, its numbers are summed onto the
  // first one's, whereas the histogram texts below replace the earlier text.
  auto add = [&](const char* key, int64_t n = 1) { m->AddTaskStatInfo(m_reportId, key, n, 1); };
  auto channelConnected = [&](const std::string& peer) {
    auto it = m_qsdnChannel.find(peer);
    return it != m_qsdnChannel.end() && it->second == 0;
  };
  if (QSDNWrapper::IsSupportQsdn()) {
    for (const auto& [peer, code] : m_qsdnPipe) {
      // A pipe without a result is split by its channel: if the channel connected, the peer goes
      // under its own key instead of the plain unknown one.
      if (code == -1)
        add(channelConnected(peer) ? "QsdnFsConnUknChConnSuccNum" : "QsdnFsConnUknNum");
      else
        add(code != 0 ? "QsdnFsConnErrNum" : "QsdnFsConnSuccNum");
    }
    m->AddTaskStatInfo(m_reportId, "QsdnFsErrMap", Histogram(m_qsdnPipe));
    for (const auto& entry : m_capDcdnPipe) {
      const int32_t code = entry.second;
      add(code == -1  ? "QsdnCapDcdnPtlConnUknNum"
          : code != 0 ? "QsdnCapDcdnPtlConnErrNum"
                      : "QsdnCapDcdnPtlConnSuccNum");
    }
    for (const auto& [peer, code] : m_qsdnPipePtl) {
      if (code == -1) {
        add(channelConnected(peer) ? "QsdnFsConnUknChConnSuccPtlSuccessNum"
                                   : "QsdnFsConnUknPtlSuccessNum");
      } else {
        add(code != 0 ? "QsdnFsConnErrPtlSuccessNum" : "QsdnFsConnSuccPtlSuccessNum");
      }
    }
    for (const auto& entry : m_qsdnChannelPtl) {
      if (entry.second == 2) add("QsdnChConnUknPtlSuccessNum");
      if (entry.second == 1) add("QsdnChConnErrPtlSuccessNum");
      if (entry.second == 0) add("QsdnChConnSuccPtlSuccessNum");
    }
    for (const auto& entry : m_qsdnChannel) {
      if (entry.second == 2) add("QsdnChConnUknNum");
      if (entry.second == 1) add("QsdnChConnErrNum");
      if (entry.second == 0) add("QsdnChConnSuccNum");
    }
    m->AddTaskStatInfo(m_reportId, "QsdnChErrMap", Histogram(m_qsdnChannelError));
    m->AddTaskStatInfo(m_reportId, "PcdnConnectErrMap", Histogram(m_pcdnPipe));
    m->AddTaskStatInfo(m_reportId, "PcdnFsErrMap", HistogramOf(m_pcdnFsErrors));
  }
  // Written without QSDN support too, and also when the set is empty, so the key exists with 0.
  add("DcdnAccPeerNum", static_cast<int64_t>(m_dcdnRecved.size()));
  if (QSDNWrapper::IsSupportQsdn())
    add("QsdnAccPeerNum", static_cast<int64_t>(m_qsdnRecved.size()));
}

// --- TaskStatModule's extended statistics ---
namespace qjdownloadlib {

void TaskStatModule::InitTaskStatExt(uint32_t id) {
  if (id == 0) return;
  // The old entry writes its values before the new one takes its place.
  DestroyExt(id);
  auto ext = std::make_unique<TaskStatExt>(id);
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  m_ext[id] = std::move(ext);
}

void TaskStatModule::UninitTaskStatExt(uint32_t id) {
  if (id == 0) return;
  DestroyExt(id);
}

void TaskStatModule::DestroyExt(uint32_t id) {
  std::unique_ptr<TaskStatExt> old;
  {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    auto it = m_ext.find(id);
    if (it == m_ext.end()) return;
    old = std::move(it->second);
    m_ext.erase(it);
  }
  // The entry is already out of the map and the scope's lock has ended; the destructor calls back
  // into AddTaskStatInfo, which takes the lock itself.
  old.reset();  // writes its values into the store
}

// The module keeps ownership. The pointer is good until InitTaskStatExt or UninitTaskStatExt runs
// for the same id.
TaskStatExt* TaskStatModule::GetTaskStatExt(uint32_t id) {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  auto it = m_ext.find(id);
  return it != m_ext.end() ? it->second.get() : nullptr;
}

bool TaskStatModule::HasTaskStatExt(uint32_t id) const {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  return m_ext.count(id) != 0;
}

}  // namespace qjdownloadlib
