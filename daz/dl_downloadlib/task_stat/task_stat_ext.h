// TaskStatExt: per P2SP task, the connection outcomes of its QSDN, DCDN and
// PCDN peer pipes per peer, the peers that delivered data and distinct-peer
// counts. It writes its values into the task's value store when it is
// destroyed, which the task does just before its statistics stop, so they
// are part of the task's final report. Main thread only.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>

class TaskStatExt {
 public:
  explicit TaskStatExt(uint32_t reportId) : m_reportId(reportId) {}
  // Writes the values into the report id's store.
  ~TaskStatExt();
  TaskStatExt(const TaskStatExt&) = delete;
  TaskStatExt& operator=(const TaskStatExt&) = delete;

  // Codes: 0 success, -1 no result yet, others errors. A stored success is
  // kept, and "no result" never replaces a result.
  void SetQsdnPipeConnectErrorCode(const std::string& peer, int32_t code);
  void StatQsdnPipeConnectErrorCodeWithPtlSuccess(const std::string& peer, int32_t code);
  void SetCapQsdnDcdnPipeConnectErrorCode(const std::string& peer, int32_t code);
  void SetPcdnPipeConnectErrorCode(const std::string& peer, int32_t code);
  // Channel statuses: 0 connected, 1 failed (with code), 2 not known, 3
  // ignored.
  void SetQsdnPipeEverConnectResult(const std::string& peer, int32_t status, int32_t code);
  void StatQsdnChannelConnectErrorCodeWithPtlSuccess(const std::string& peer, int32_t status);
  void SetQsdnResRecvedBytes(const std::string& peer) { m_qsdnRecved.insert(peer); }
  void SetDcdnResRecvedBytes(const std::string& peer) { m_dcdnRecved.insert(peer); }
  void SetPcdnPipeFsErrorCode(int32_t code) { ++m_pcdnFsErrors[code]; }
  // Counts `peer` once under the task number `statKey`.
  void AddP2pResStatInfo(const std::string& statKey, const std::string& peer);

  // "code:count" per code in ascending order, joined by ";".
  static std::string Histogram(const std::map<std::string, int32_t>& codes);

 private:
  void WriteValues();

  uint32_t m_reportId;
  std::map<std::string, int32_t> m_qsdnPipe;
  std::map<std::string, int32_t> m_qsdnChannel;
  std::map<std::string, int32_t> m_qsdnChannelError;
  std::map<std::string, int32_t> m_capDcdnPipe;
  std::map<std::string, int32_t> m_qsdnPipePtl;
  std::map<std::string, int32_t> m_qsdnChannelPtl;
  std::set<std::string> m_qsdnRecved;
  std::set<std::string> m_dcdnRecved;
  std::map<std::string, std::set<std::string>> m_distinct;
  std::map<int32_t, int32_t> m_pcdnFsErrors;
  std::map<std::string, int32_t> m_pcdnPipe;
};
