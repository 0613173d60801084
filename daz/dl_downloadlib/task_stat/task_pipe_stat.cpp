#include "task_stat/task_pipe_stat.h"

#include <json/json.h>
#include <strings.h>

#include <set>

#include "utility/setting.h"
#include "utility/json_text.h"
#include "utility/singleton_ex.h"
#include "utility/slog.h"

namespace {

SLogId s_logId("TaskPipeStat");

// Marks of a resource that are cleared once they served a count, so that a
// resource counts once per collection until the resource manager resets them.
constexpr uint32_t kMarkTried = 1, kMarkTried6 = 2, kMarkConnected = 4, kMarkConnected6 = 8,
                   kMarkDelivered = 16, kMarkDelivered6 = 32;

constexpr uint16_t kFamilyIPv6 = 30;

bool ShareBits(int conditionBits, uint32_t peerBits) {
  return static_cast<int32_t>(peerBits) <= 0 ||
         (static_cast<uint32_t>(conditionBits) & peerBits) != 0;
}

}  // namespace

TaskPipeCollectionBase::TaskPipeCollectionBase(std::string name, int32_t mask, bool ipv6)
    : m_name(std::move(name)), m_mask(mask) {
  SetIPv6(ipv6);
}

void TaskPipeCollectionBase::change(int mask, int, int, int, int, int, int, bool ipv6) {
  m_mask = mask;
  SetIPv6(ipv6);
}

void TaskPipeCollectionBase::SetIPv6(bool ipv6) {
  if (ipv6 && m_ipv6 == nullptr) m_ipv6 = std::make_unique<Counts>();
  if (!ipv6) m_ipv6.reset();
}

void TaskPipeCollectionBase::AddItems(StatExtData& out) const {
  auto eight = [&](const std::string& prefix, const Counts& c) {
    out.AddString(prefix + "ResCount", std::to_string(c.resources));
    out.AddString(prefix + "ResOpen", std::to_string(c.resourcesTried));
    out.AddString(prefix + "ResOpenSucc", std::to_string(c.resourcesConnected));
    out.AddString(prefix + "ResRecved", std::to_string(c.resourcesDelivered));
    out.AddString(prefix + "PipeOpen", std::to_string(c.pipes));
    out.AddString(prefix + "PipeOpenSucc", std::to_string(c.pipesConnected));
    out.AddString(prefix + "PipeRecved", std::to_string(c.pipesDelivered));
    out.AddString(prefix + "Bytes", std::to_string(c.bytes));
  };
  eight(m_name, m_counts);
  if (m_ipv6 != nullptr) eight(m_name + "IPv6", *m_ipv6);
  const Counts& c = m_counts;
  const char* n = m_name.c_str();
  if (strcasecmp(n, "Phub") == 0) {
    out.AddUint64("PhubInsertedRes", c.resources);
    out.AddUint64("PhubContributor", c.resourcesDelivered);
    out.AddUint64("PhubPipeOpenCount", c.pipes);
    out.AddUint64("PhubPipeOpenSuccessCount", c.pipesConnected);
  } else if (strcasecmp(n, "Dcdn") == 0) {
    out.AddUint64("DcdnResNum", c.resources);
    out.AddUint64("DcdnContributor", c.resourcesDelivered);
    out.AddUint64("DcdnPipeCount", c.pipes);
    out.AddUint64("DcdnPipeOpenSuccessCount", c.pipesConnected);
    out.AddUint64("DcdnPipeRecvedCount", c.pipesDelivered);
    out.AddUint64("DcdnDownloadBytes", c.bytes);
  } else if (strcasecmp(n, "IdcPeer") == 0) {
    out.AddUint64("PcdnResNum", c.resources);
    out.AddUint64("PcdnTriedNum", c.resourcesTried);
    out.AddUint64("PcdnRecvedNum", c.resourcesDelivered);
    out.AddUint64("PcdnOpenedNum", c.resourcesConnected);
    out.AddUint64("PcdnPeerBytes", c.bytes);
  } else if (strcasecmp(n, "Bonus") == 0) {
    out.AddUint64("BonusInsertedRes", c.resources);
    out.AddUint64("BonusContributor", c.resourcesDelivered);
    out.AddUint64("BonusPipeOpenCount", c.pipes);
    out.AddUint64("BonusPipeOpenSuccessCount", c.pipesConnected);
  } else if (strcasecmp(n, "Server") == 0) {
    out.AddUint64("ServerContributor", c.resourcesDelivered);
    out.AddUint64("ServerPipeOpenCount", c.pipes);
    out.AddUint64("ServerPipeOpenSuccessCount", c.pipesConnected);
  }
}

TaskPipeStatP2P::TaskPipeStatP2P(std::string name, int32_t mask, int v1, int v2, int v3, int b4,
                                 int v5, int b6, bool ipv6)
    : TaskPipeCollectionBase(std::move(name), mask, ipv6),
      m_v1(v1),
      m_v2(v2),
      m_v3(v3),
      m_b4(b4),
      m_v5(v5),
      m_b6(b6) {}

bool TaskPipeStatP2P::match(int comeFrom, int v1, int v2, int v3, int b4, int v5, int b6) {
  if ((comeFrom & m_mask) == 0) return false;
  if (m_v1 >= 0 && v1 != m_v1) return false;
  if (m_v2 >= 0 && v2 != m_v2) return false;
  if (m_v3 >= 0 && v3 != m_v3) return false;
  if (!ShareBits(m_b4, static_cast<uint32_t>(b4))) return false;
  if (m_v5 >= 0 && v5 != m_v5) return false;
  return ShareBits(m_b6, static_cast<uint32_t>(b6));
}

void TaskPipeStatP2P::change(int mask, int v1, int v2, int v3, int b4, int v5, int b6, bool ipv6) {
  TaskPipeCollectionBase::change(mask, v1, v2, v3, b4, v5, b6, ipv6);
  m_v1 = v1;
  m_v2 = v2;
  m_v3 = v3;
  m_b4 = b4;
  m_v5 = v5;
  m_b6 = b6;
}

TaskPipeStatInfo::TaskPipeStatInfo(uint32_t type)
    : TaskPipeStatInfo(type, [] {
        const Setting* setting = SingletonEx<Setting>::GetInstance();
        return setting != nullptr ? setting->GetString("task", "pipe_stat", "") : std::string();
      }()) {}

TaskPipeStatInfo::TaskPipeStatInfo(uint32_t type, const std::string& setting) {
  if (type == PIPE_STAT_P2SP) {
    m_p2p.push_back(std::make_unique<TaskPipeStatP2P>("Phub", 16, -1, -1, -1, -1, -1, -1, true));
    m_p2p.push_back(std::make_unique<TaskPipeStatP2P>("Bonus", 16, -1, -1, 1, -1, -1, -1, false));
    m_p2p.push_back(
        std::make_unique<TaskPipeStatP2P>("IdcPeer", 144, -1, 2, -1, -1, -1, -1, false));
    m_p2p.push_back(std::make_unique<TaskPipeStatP2P>("Peer", -1, -1, -1, -1, -1, -1, -1, true));
    m_p2p.push_back(std::make_unique<TaskPipeStatP2P>("Dcdn", 128, -1, -1, -1, -1, -1, -1, false));
    m_p2p.push_back(std::make_unique<TaskPipeStatP2P>("Nohu", 128, -1, 2, -1, -1, -1, 64, false));
    m_srv.push_back(std::make_unique<TaskPipeStatSrv>("Server", 2, true));
  }
  ApplySetting(setting);
}

TaskPipeCollectionBase* TaskPipeStatInfo::FindByName(int kind, const std::string& name,
                                                     int remove) {
  auto search = [&](std::vector<std::unique_ptr<TaskPipeCollectionBase>>& list,
                    TaskPipeCollectionBase*& found) {
    for (auto it = list.begin(); it != list.end(); ++it) {
      if ((*it)->m_name != name) continue;
      if (remove == -1) {
        list.erase(it);
        found = nullptr;
      } else {
        found = it->get();
      }
      return true;
    }
    return false;
  };
  TaskPipeCollectionBase* found = nullptr;
  if ((kind == 0 || kind == -1) && search(m_p2p, found)) return found;
  if ((kind == 1 || kind == -1) && search(m_srv, found)) return found;
  return nullptr;
}

void TaskPipeStatInfo::handleStatP2pSet(const Json::Value& e, int op) {
  const std::string name = e[1].asString();
  int v[7] = {0, -1, -1, -1, -1, -1, -1};
  const int given = op == 0 ? 6 : 7;  // mask and five or six conditions
  for (int i = 0; i < given; ++i) v[i] = e[2 + i].asInt();
  const bool ipv6 = e[2 + given].asBool();
  if (TaskPipeCollectionBase* found = FindByName(0, name, 0)) {
    found->change(v[0], v[1], v[2], v[3], v[4], v[5], v[6], ipv6);
    return;
  }
  m_p2p.push_back(
      std::make_unique<TaskPipeStatP2P>(name, v[0], v[1], v[2], v[3], v[4], v[5], v[6], ipv6));
}

void TaskPipeStatInfo::ApplySetting(const std::string& text) {
  if (text.size() < 5) return;
  Json::Value root;
  const bool parsed = ParseJsonText(text, root);
  if (!parsed || !root.isArray()) {
    SLOG_ERROR(s_logId, "pipe_stat ykvalue parse error!!! retParse=%d type=%d", parsed ? 1 : 0,
               static_cast<int>(root.type()));
    return;
  }
  for (const Json::Value& e : root) {
    if (!e.isArray() || e.size() < 2 || !e[0].isInt() || !e[1].isString()) continue;
    const int op = e[0].asInt();
    // Every other item must be a number (the flag a boolean) for the
    // element to count.
    auto numbers = [&](Json::ArrayIndex from, Json::ArrayIndex to) {
      for (Json::ArrayIndex i = from; i < to; ++i)
        if (!e[i].isInt()) return false;
      return e[to].isBool();
    };
    if (op == -1) {
      FindByName(-1, e[1].asString(), -1);
    } else if (op == 0 && e.size() == 9 && numbers(2, 8)) {
      handleStatP2pSet(e, 0);
    } else if (op == 3 && e.size() == 10 && numbers(2, 9)) {
      handleStatP2pSet(e, 3);
    } else if (op == 1 && e.size() >= 4 && numbers(2, 3)) {
      const std::string name = e[1].asString();
      if (TaskPipeCollectionBase* found = FindByName(1, name, 0)) {
        found->change(e[2].asInt(), 0, 0, 0, 0, 0, 0, e[3].asBool());
      } else {
        m_srv.push_back(std::make_unique<TaskPipeStatSrv>(name, e[2].asInt(), e[3].asBool()));
      }
    }
  }
}

std::vector<TaskPipeCollectionBase*> TaskPipeStatInfo::Matching(PipeStatResource* resource,
                                                                PipeStatPipe* pipe) {
  std::vector<TaskPipeCollectionBase*> out;
  if (resource == nullptr) return out;
  const int type = resource->PipeStatResourceType();
  const int comeFrom =
      static_cast<int>(pipe != nullptr ? pipe->PipeStatComeFrom() : resource->PipeStatComeFrom());
  if (type == 1 || type == 2 || type == 6) {
    for (auto& c : m_srv)
      if (c->match(comeFrom, 0, 0, 0, 0, 0, 0)) out.push_back(c.get());
  } else if (type == 4) {
    P2pPeerClass k;
    if (const P2pPeerClass* own = resource->PipeStatPeerClass()) k = *own;
    if (pipe != nullptr) {
      // The pipe carries the record it was made with.
      if (const P2pPeerClass* made = pipe->PipeStatPeerClass()) k = *made;
    }
    for (auto& c : m_p2p) {
      if (c->match(comeFrom, static_cast<int>(k.value1), static_cast<int>(k.peerType), k.bonus,
                   static_cast<int>(k.bits4), k.value5, static_cast<int>(k.bits6)))
        out.push_back(c.get());
    }
  }
  return out;
}

void TaskPipeStatInfo::StatPipeOnResNew(PipeStatResource* resource, bool ipv6) {
  for (TaskPipeCollectionBase* c : Matching(resource, nullptr)) {
    ++c->m_counts.resources;
    if (ipv6 && c->m_ipv6 != nullptr) ++c->m_ipv6->resources;
  }
}

void TaskPipeStatInfo::StatPipeOnOpenSucc(PipeStatResource* resource, PipeStatPipe* pipe) {
  if (resource == nullptr || pipe == nullptr) return;
  const bool ipv6 = pipe->PipeStatFamily() == kFamilyIPv6;
  uint32_t used = 0;
  const uint32_t marks = resource->PipeStatMarks();
  for (TaskPipeCollectionBase* c : Matching(resource, pipe)) {
    ++c->m_counts.pipesConnected;
    if (ipv6 && c->m_ipv6 != nullptr) ++c->m_ipv6->pipesConnected;
    if (marks & kMarkConnected) {
      ++c->m_counts.resourcesConnected;
      used |= kMarkConnected;
      if (ipv6 && c->m_ipv6 != nullptr && (marks & kMarkConnected6)) {
        ++c->m_ipv6->resourcesConnected;
        used |= kMarkConnected6;
      }
    }
  }
  resource->PipeStatMarks() &= ~used;
}

void TaskPipeStatInfo::StatPipeOnClose(PipeStatResource* resource, PipeStatPipe* pipe) {
  if (resource == nullptr || pipe == nullptr) return;
  const bool ipv6 = pipe->PipeStatFamily() == kFamilyIPv6;
  const uint64_t bytes = pipe->PipeStatRecvBytes();
  uint32_t used = 0;
  const uint32_t marks = resource->PipeStatMarks();
  for (TaskPipeCollectionBase* c : Matching(resource, pipe)) {
    const bool six = ipv6 && c->m_ipv6 != nullptr;
    ++c->m_counts.pipes;
    if (six) ++c->m_ipv6->pipes;
    if (bytes != 0) {
      ++c->m_counts.pipesDelivered;
      c->m_counts.bytes += bytes;
      if (six) {
        ++c->m_ipv6->pipesDelivered;
        c->m_ipv6->bytes += bytes;
      }
      if (marks & kMarkDelivered) {
        ++c->m_counts.resourcesDelivered;
        used |= kMarkDelivered;
      }
      if (six && (marks & kMarkDelivered6)) {
        ++c->m_ipv6->resourcesDelivered;
        used |= kMarkDelivered6;
      }
    }
    if (marks & kMarkTried) {
      ++c->m_counts.resourcesTried;
      used |= kMarkTried;
    }
    if (six && (marks & kMarkTried6)) {
      ++c->m_ipv6->resourcesTried;
      used |= kMarkTried6;
    }
  }
  resource->PipeStatMarks() &= ~used;
}

void TaskPipeStatInfo::GetAllStatValue(StatExtData& out) const {
  for (const auto& c : m_srv) c->AddItems(out);
  for (const auto& c : m_p2p) c->AddItems(out);
}
