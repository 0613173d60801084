// CidStoreDBManager: the engine's record of the local files it can serve to
// other peers - completed downloads (hub type 0) and play cache files (hub
// type 2) - kept in a map by GCID and in the database "CidStore.DB".
//
// At start-up it reads the database, keeps the records whose files are still
// usable and drops the others' rows; it answers the upload side's look-ups
// (CompleteFileStorage); it tells the peer hub, the IPv6 peer gateway and the
// cid-data hub what it holds (cid_store_report.cpp); and it keeps the play
// cache within its size limit (cid_store_cleanup.cpp).
//
// Records the cid-data hub names for this peer are network input: the store
// adopts only completed downloads whose local file has the size and, computed
// from the file itself, the GCID the hub states. It never adopts a hub's play
// cache record, which would hand a path of the hub's choosing to the cache
// scan and trim.
//
// One process-wide instance (SingletonEx<CidStoreDBManager>); everything runs
// on the download library's main thread, with no locks.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "cid_store/complete_file_storage.h"
#include "cid_store/db_operator.h"
#include "cid_store/file_gcid_calculator.h"
#include "utility/rc_info.h"
#include "cid_store/vod_cache_files.h"
#include "query/hub_protocol.h"
#include "query/local_res_protocols.h"

struct TAG_FILE_SYSTEM;

class CidStoreDBManager;

// What a host build adds to the store's life for its upload statistics
// (the framework library's pure-upload report): told at the end of Init,
// at the start of UnInit and after every change of the upload switch.
class CidStoreUploadStatForm {
 public:
  virtual ~CidStoreUploadStatForm() = default;
  virtual void OnStoreInit(CidStoreDBManager* store) = 0;
  virtual void OnStoreUnInit(CidStoreDBManager* store) = 0;
  virtual void OnUploadSwitch(CidStoreDBManager* store, bool on) = 0;
};

class CidStoreDBManager : public CompleteFileStorage,
                          public DBOperatorEvent,
                          public IQueryHubEvent,
                          private IFileGcidEvent {
 public:
  // The record map: GCID (20 bytes) to its record, in unsigned byte order.
  using RcMap = std::map<std::string, CRcInfo>;

  // Statistics folder joined with "CidStore.DB" ("" without a folder).
  CidStoreDBManager();
  ~CidStoreDBManager() override;
  CidStoreDBManager(const CidStoreDBManager&) = delete;
  CidStoreDBManager& operator=(const CidStoreDBManager&) = delete;

  // --- Seams, set before Init ---

  // Where the hub commands come from (null: none are sent). Not owned.
  void SetProtocolFactory(ILocalResProtocolFactory* factory) { m_factory = factory; }
  // Computes a file's GCID for the adoption of hub records (null: nothing is
  // adopted). Not owned.
  void SetGcidCalculator(IFileGcidCalculator* calculator) { m_gcidCalculator = calculator; }
  // The task configuration file of a data path (HiddenConfigName by default).
  void SetConfigNameFunction(ConfigNameFunction fn) { m_configName = std::move(fn); }

  // The host build's upload statistics (null: none). Process-wide; set
  // once before the engine starts. Not owned.
  static void SetUploadStatForm(CidStoreUploadStatForm* form);
  static CidStoreUploadStatForm* GetUploadStatForm();

  // --- Life ---

  // Once: opens the database (its rows arrive through OnGetAllInfo), reads
  // the cache limits and starts the clean-up timer on the calling thread.
  void Init(TAG_FILE_SYSTEM* fs);
  // Closes the database, drops the commands and the timer, forgets every
  // record and flag. Init may follow.
  void UnInit();
  bool IsInited() const { return m_inited; }

  // --- Records ---

  bool IsOpened() override;
  void InsertRes(const CRcInfo& info) override;
  bool QueryByGcid(const std::string& gcid, CRcInfo& out) override;
  bool QueryByPathAndSize(const std::string& path, uint64_t file_size, std::string& cid,
                          std::string& gcid, uint8_t& hub_type) override;
  bool DeleteFileRecordByGcid(const std::string& gcid) override;

  // Adds or replaces the record of the GCID; ignored unless initialised,
  // the size is not 0, CID and GCID hold 20 bytes and the path is not empty.
  void AddRes(uint64_t file_size, const std::string& cid, const std::string& gcid,
              const std::string& path, uint8_t hub_type);
  // Removes the record of the GCID and the rows of the path; reports the
  // deletion. Same checks as AddRes.
  void DeleteRes(const std::string& path, uint64_t file_size, const std::string& cid,
                 const std::string& gcid, uint8_t hub_type);

  const RcMap& GetRcMap() const { return m_rcMap; }
  void SetDBPath(const char* path);
  const std::string& GetDBPath() const { return m_dbPath; }

  // Whether a record's file is usable (see the .cpp).
  bool CheckLocalFile(const std::string& path, uint64_t file_size, uint8_t hub_type);

  // --- Database answers ---

  void OnGetAllInfo(const CidNodeList* list) override;
  void OnInsertInfo(const CidNodeList* list) override {}
  void OnDeleteInfo(const std::vector<std::string>& paths) override {}

  // --- Reports (cid_store_report.cpp) ---

  void InitStat(uint32_t report_id);
  void SetUploadSwitch(bool on);
  bool GetUploadSwitch() const { return m_uploadSwitch; }
  uint32_t GetReportId() const { return m_reportId; }
  void AddTaskReportInsertRCCount();
  void AddTaskReportInsertRCResult(uint64_t elapsed_ms);

  void OnQuerySuccess(IHubProtocol* protocol, ProtocolResponse* response) override;
  void OnQueryFailed(IHubProtocol* protocol, int code) override;

  void TryReportAllRcIPv4();
  void TryReportAddRcIPv4();
  void TryReportAllRcIPv6();
  void TryReportAddRcIPv6();
  void QueryNeedReportIPv4RcList();
  void QueryNeedReportIPv6RcList();
  bool DoReportIPv6RcList(const std::vector<PeerRC>& list, bool full);
  void TryReportDeleteRes(uint64_t file_size, const std::string& cid, const std::string& gcid);
  void QueryNeedSyncCidStore();
  void QueryNeedSyncCidStoreCallBack();
  void QueryCidStore();
  void QueryCidStoreCallBack(const std::string& blob, uint8_t format);
  void CheckLocalFileByServerInfo(const std::vector<CRcInfo>& records);
  void ReportCidStore();

  // --- Play cache clean-up (cid_store_cleanup.cpp) ---

  void RemoveOutOfControlVODCacheFile(const std::string& folder);
  void DeleteVodCacheLocalRes(RcMap& map);
  void DeleteVodCacheLocalRes() { DeleteVodCacheLocalRes(m_rcMap); }

  uint64_t GetVodCacheMaxSize() const { return m_vodCacheMaxSize; }
  uint64_t GetCleanTimerId() const { return m_cleanTimerId; }
  // Hub records waiting for their file's GCID.
  size_t PendingAdoptionCount() const { return m_adoptQueue.size() + (m_adoptRequest != 0); }

 private:
  // The hub command of that kind, made on first use; null without a factory.
  template <class T>
  T* Command(std::unique_ptr<T>& slot, T* (ILocalResProtocolFactory::*create)(IQueryHubEvent*));
  // Adds to a report counter (add) or sets it.
  void Stat(const char* key, uint64_t value, bool add = true);
  std::vector<PeerRC> AllPeerRC(bool with_cid) const;
  void DestroyCommands();
  void StartCleanTimer();
  void RunCleanUp();
  static void OnCleanTimer(uint64_t timer_id, void* user1, void* user2);

  // Adoption of hub records, one file at a time.
  void OnFileGcid(uint64_t request_id, int32_t result, const std::string& gcid) override;
  void CheckNextAdoption();
  void FinishAdoption();

  bool m_inited = false;
  bool m_uploadSwitch = false;
  // Report state.
  bool m_ipv4AllDue = false;
  bool m_ipv6AllDue = false;
  bool m_peerHubWantsList = false;
  bool m_ipv6WantsList = false;
  bool m_ipv4ListInFlight = false;
  bool m_ipv4InsertInFlight = false;
  bool m_ipv6ListInFlight = false;

  std::string m_dbPath;
  std::deque<CRcInfo> m_ipv4AddQueue;
  std::deque<CRcInfo> m_ipv6AddQueue;
  RcMap m_rcMap;
  uint64_t m_vodCacheMaxSize = 0;
  std::unique_ptr<DBOperator> m_db;

  // The cid-data hub.
  std::string m_redirectHost;
  uint32_t m_redirectPort = 0;
  bool m_needReport = false;
  bool m_needQuery = false;

  ILocalResProtocolFactory* m_factory = nullptr;
  std::unique_ptr<ProtocolNeedSyncLocalRes> m_needSync;
  std::unique_ptr<ProtocolQueryLocalRes> m_queryLocal;
  std::unique_ptr<ProtocolReportLocalRes> m_reportLocal;
  std::unique_ptr<ProtocolIsRCOnline> m_isOnline;
  std::unique_ptr<ProtocolReportRCList> m_reportList;
  std::unique_ptr<ProtocolInsertRC> m_insert;
  std::unique_ptr<ProtocolDeleteRC> m_delete;
  std::unique_ptr<ProtocolReportIPv6RCList> m_reportIPv6List;
  std::unique_ptr<ProtocolNeedReportIPv6RCList> m_needReportIPv6;
  std::unique_ptr<ProtocolDeleteIPv6RC> m_deleteIPv6;

  // Send times (engine ticks, ms).
  int64_t m_isOnlineTime = 0;
  int64_t m_reportListTime = 0;
  int64_t m_insertTime = 0;
  int64_t m_deleteTime = 0;
  int64_t m_needReportIPv6Time = 0;
  int64_t m_reportIPv6ListTime = 0;
  int64_t m_deleteIPv6Time = 0;

  uint32_t m_reportId = 0;
  uint64_t m_cleanTimerId = 0;

  // Adoption of hub records.
  IFileGcidCalculator* m_gcidCalculator = nullptr;
  std::deque<CRcInfo> m_adoptQueue;  // candidates not yet hashed
  CRcInfo m_adoptCurrent;            // the one being hashed
  uint64_t m_adoptRequest = 0;       // its request (0: none)
  std::vector<CRcInfo> m_adopted;    // proven, waiting for the batch's end
  bool m_reportAfterAdoption = false;

  ConfigNameFunction m_configName = HiddenConfigName;
};
