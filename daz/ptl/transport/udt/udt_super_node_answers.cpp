#include "ptl/transport/udt/udt_super_node_answers.h"

#include "ptl/transport/discovery/sender_check.h"

namespace PTL {

int SuperNodeAnswers::Check() const {
  if (sns.empty()) return 208;
  size_t answered = 0;
  for (const SNInfo& sn : sns) {
    auto a = online.find(sn.peerID);
    if (a == online.end()) continue;
    if (a->second) return 209;
    ++answered;
  }
  if (answered == sns.size()) return 208;
  if (answered == 0) return 206;
  return 207;
}

bool SuperNodeAnswers::AllOffline() const {
  if (sns.empty()) return true;
  for (const SNInfo& sn : sns) {
    auto a = online.find(sn.peerID);
    if (a == online.end() || a->second) return false;
  }
  return true;
}

bool IsFromSuperNodeOrMine(PtlContext* context, const std::vector<SNInfo>& list,
                           const std::string& snPeerID, const NetAddr* from) {
  for (const SNInfo& sn : list)
    if (sn.peerID == snPeerID && IsSameEndpoint(from, sn.addr)) return true;
  return IsFromMySuperNode(context, from);
}

}  // namespace PTL
