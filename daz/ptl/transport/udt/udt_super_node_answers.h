// What the remote peer's super nodes said during the call rounds of the
// broker and hole-punching connectors (both families): which of them
// answered, whether they said the peer is online, and who may answer for
// one of them.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "ptl/transport/protocol/ptl_cmd.h"

namespace PTL {

class PtlContext;

struct SuperNodeAnswers {
  std::vector<SNInfo> sns;
  std::map<std::string, bool> online;
  bool Skip(const SNInfo& sn) const {
    auto a = online.find(sn.peerID);
    return a != online.end() && !a->second;
  }
  bool Answered(const SNInfo& sn) const { return online.count(sn.peerID) != 0; }
  // 208 no super node, 209 one said online, 208 all said offline, 206 none
  // answered, 207 some said offline and the others never answered.
  int Check() const;
  bool AllOffline() const;
};

// Whether an answer about super node `snPeerID` may come from `from`: the
// address of that super node in `list`, or one of the local peer's own
// super nodes (which relay requests on the last round).
bool IsFromSuperNodeOrMine(PtlContext* context, const std::vector<SNInfo>& list,
                           const std::string& snPeerID, const NetAddr* from);

}  // namespace PTL
