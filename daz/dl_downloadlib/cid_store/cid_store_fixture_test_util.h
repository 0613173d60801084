// Test fixture of the local-resource store: the store on a stand-in main
// thread with a real file-system worker and database, hub commands that
// record what they are asked to send, and a GCID calculator answered by the
// test.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "cid_store/cid_store.h"
#include "cid_store/cid_store_test_util.h"
#include "utility/setting.h"
#include "task_stat/task_stat_module.h"
#include "utility/global_info.h"
#include "utility/singleton_ex.h"

// A 20-byte id made of one repeated byte.
inline std::string Id(uint8_t b) { return std::string(kRcInfoHashLength, static_cast<char>(b)); }

// "g<byte>" for an id made by Id(), "-" for an empty one, else "?".
inline std::string IdName(const std::string& id, char prefix) {
  if (id.empty()) return "-";
  // Rebuilds the id from its first byte and compares, so Id(9) with prefix 'c' gives "c9", while a
  // real SHA-1, whose bytes differ, gives "?".
  if (id.size() != kRcInfoHashLength || id != Id(static_cast<uint8_t>(id[0]))) return "?";
  return prefix + std::to_string(static_cast<uint8_t>(id[0]));
}

// Joins the records as cid/size/gcid. The space goes in only once the text has outgrown its
// opening bracket, so an empty list is "[]" and two records without CIDs read "[-/10/g1 -/20/g2]".
inline std::string ListText(const std::vector<PeerRC>& list) {
  std::string s = "[";
  for (const PeerRC& rc : list) {
    if (s.size() > 1) s += " ";
    s +=
        IdName(rc.m_cid, 'c') + "/" + std::to_string(rc.m_file_size) + "/" + IdName(rc.m_gcid, 'g');
  }
  return s + "]";
}

// What the commands were asked to send, in order, as texts; and what each
// kind answers to a send (0 by default).
struct HubLog {
  // Each text starts with the protocol's type number, which lets a test pick out one kind by
  // prefix, as Start() does with "14 ".
  std::vector<std::string> calls;
  std::map<int32_t, int32_t> results;
  // Not owned: the store keeps the commands in its own unique_ptr slots, so an entry may be used
  // only while the store that asked for it still holds that command.
  std::map<int32_t, IHubProtocol*> commands;  // the latest of each kind
  std::vector<std::string> blobs;             // reports to the cid-data hub
  uint32_t report_id_seen = 0;

  // Logs the text even when the send is refused. With results[19] = 5 an insert is logged as "19
  // insert [...] refused" and the store gets 5, which it treats as not sent. The count() test
  // keeps the lookup from adding empty entries to results.
  int32_t Sent(int32_t type, const std::string& text) {
    int32_t r = results.count(type) != 0 ? results[type] : 0;
    calls.push_back(std::to_string(type) + " " + text + (r != 0 ? " refused" : ""));
    return r;
  }
  // The swap leaves the log empty, so two calls in a row never return the same text twice.
  std::vector<std::string> Take() {
    std::vector<std::string> out;
    out.swap(calls);
    return out;
  }
};

// Like the other fakes below, replaces just the methods that would reach the network. The type
// number still comes from the real base class, so the store's switch on GetProtocolType() sees the
// value it would see in production.
class FakeNeedSync : public ProtocolNeedSyncLocalRes {
 public:
  FakeNeedSync(IQueryHubEvent* o, HubLog* log) : ProtocolNeedSyncLocalRes(o), log_(log) {}
  int32_t NeedSyncLocalRes(uint32_t count) override {
    return log_->Sent(GetProtocolType(), "need-sync " + std::to_string(count));
  }
  HubLog* log_;
};
class FakeQueryLocal : public ProtocolQueryLocalRes {
 public:
  FakeQueryLocal(IQueryHubEvent* o, HubLog* log) : ProtocolQueryLocalRes(o), log_(log) {}
  // Written to the log directly and not through Sent(), because a redirect has no result that
  // could be refused. Its place in the log shows whether it came before the query.
  void DoRedirect(const std::string& host, uint32_t port) override {
    log_->calls.push_back("15 redirect " + host + ":" + std::to_string(port));
  }
  int32_t QueryLocalRes() override { return log_->Sent(GetProtocolType(), "query"); }
  HubLog* log_;
};
class FakeReportLocal : public ProtocolReportLocalRes {
 public:
  FakeReportLocal(IQueryHubEvent* o, HubLog* log) : ProtocolReportLocalRes(o), log_(log) {}
  void DoRedirect(const std::string& host, uint32_t port) override {
    log_->calls.push_back("16 redirect " + host + ":" + std::to_string(port));
  }
  // The blob is binary, so it is kept beside the log for the test to unmarshal. The log text
  // carries just the format and the record count.
  int32_t ReportLocalRes(uint8_t format, const std::string& blob, uint32_t count) override {
    log_->blobs.push_back(blob);
    return log_->Sent(GetProtocolType(), "report format=" + std::to_string(format) +
                                             " count=" + std::to_string(count));
  }
  HubLog* log_;
};
class FakeIsOnline : public ProtocolIsRCOnline {
 public:
  FakeIsOnline(IQueryHubEvent* o, HubLog* log) : ProtocolIsRCOnline(o), log_(log) {}
  int32_t IsRCOnline() override { return log_->Sent(GetProtocolType(), "is-online"); }
  HubLog* log_;
};
class FakeReportList : public ProtocolReportRCList {
 public:
  FakeReportList(IQueryHubEvent* o, HubLog* log) : ProtocolReportRCList(o), log_(log) {}
  int32_t ReportRCList(const std::vector<PeerRC>& list) override {
    return log_->Sent(GetProtocolType(), "list " + ListText(list));
  }
  HubLog* log_;
};
class FakeInsert : public ProtocolInsertRC {
 public:
  FakeInsert(IQueryHubEvent* o, HubLog* log) : ProtocolInsertRC(o), log_(log) {}
  // The record goes through ListText() as a list of one, so inserts and full lists compare in the
  // same notation. Ranges are noted only when there are some.
  int32_t InsertRC(const std::string& cid, uint64_t size, const std::string& gcid,
                   const std::vector<range>& ranges) override {
    return log_->Sent(GetProtocolType(), "insert " + ListText({PeerRC(cid, size, gcid)}) +
                                             (ranges.empty() ? "" : " ranges"));
  }
  HubLog* log_;
};
class FakeDelete : public ProtocolDeleteRC {
 public:
  FakeDelete(IQueryHubEvent* o, HubLog* log) : ProtocolDeleteRC(o), log_(log) {}
  int32_t DeleteRC(const std::string& cid, uint64_t size, const std::string& gcid) override {
    return log_->Sent(GetProtocolType(), "delete " + ListText({PeerRC(cid, size, gcid)}));
  }
  HubLog* log_;
};
class FakeReportIPv6 : public ProtocolReportIPv6RCList {
 public:
  FakeReportIPv6(IQueryHubEvent* o, HubLog* log) : ProtocolReportIPv6RCList(o), log_(log) {}
  // " full " marks the whole list and " add " newly added records, since the same command sends
  // both.
  int32_t ReportRCList(const std::string& peer, uint32_t cap, const std::vector<PeerRC>& list,
                       bool full) override {
    return log_->Sent(GetProtocolType(), "v6-list " + peer + " cap=" + std::to_string(cap) +
                                             (full ? " full " : " add ") + ListText(list));
  }
  HubLog* log_;
};
class FakeNeedReportIPv6 : public ProtocolNeedReportIPv6RCList {
 public:
  FakeNeedReportIPv6(IQueryHubEvent* o, HubLog* log) : ProtocolNeedReportIPv6RCList(o), log_(log) {}
  int32_t NeedReportRCList(const std::string& peer) override {
    return log_->Sent(GetProtocolType(), "v6-need-report " + peer);
  }
  HubLog* log_;
};
class FakeDeleteIPv6 : public ProtocolDeleteIPv6RC {
 public:
  FakeDeleteIPv6(IQueryHubEvent* o, HubLog* log) : ProtocolDeleteIPv6RC(o), log_(log) {}
  int32_t DeleteRC(const std::string& peer, const PeerRC& rc) override {
    return log_->Sent(GetProtocolType(), "v6-delete " + peer + " " + ListText({rc}));
  }
  HubLog* log_;
};

// Hands the store fake commands in place of real ones and notes each in the log's command table,
// through which the fixture later answers them.
class FakeFactory : public ILocalResProtocolFactory {
 public:
  explicit FakeFactory(HubLog* log) : log_(log) {}
  // The caller becomes the owner of the new object. A second command of the same type replaces the
  // first in the table, so after a restart the answers go to the new store's command.
  template <class T>
  T* Make(IQueryHubEvent* o) {
    T* t = new T(o, log_);
    log_->commands[t->GetProtocolType()] = t;
    return t;
  }
  ProtocolNeedSyncLocalRes* CreateNeedSyncLocalRes(IQueryHubEvent* o) override {
    return Make<FakeNeedSync>(o);
  }
  ProtocolQueryLocalRes* CreateQueryLocalRes(IQueryHubEvent* o) override {
    return Make<FakeQueryLocal>(o);
  }
  ProtocolReportLocalRes* CreateReportLocalRes(IQueryHubEvent* o) override {
    return Make<FakeReportLocal>(o);
  }
  ProtocolIsRCOnline* CreateIsRCOnline(IQueryHubEvent* o) override { return Make<FakeIsOnline>(o); }
  ProtocolReportRCList* CreateReportRCList(IQueryHubEvent* o) override {
    return Make<FakeReportList>(o);
  }
  ProtocolInsertRC* CreateInsertRC(IQueryHubEvent* o) override { return Make<FakeInsert>(o); }
  ProtocolDeleteRC* CreateDeleteRC(IQueryHubEvent* o) override { return Make<FakeDelete>(o); }
  ProtocolReportIPv6RCList* CreateReportIPv6RCList(IQueryHubEvent* o) override {
    return Make<FakeReportIPv6>(o);
  }
  ProtocolNeedReportIPv6RCList* CreateNeedReportIPv6RCList(IQueryHubEvent* o) override {
    return Make<FakeNeedReportIPv6>(o);
  }
  ProtocolDeleteIPv6RC* CreateDeleteIPv6RC(IQueryHubEvent* o) override {
    return Make<FakeDeleteIPv6>(o);
  }

 private:
  HubLog* log_;
};

// Remembers the files it was asked about; the test answers.
class FakeGcidCalculator : public IFileGcidCalculator {
 public:
  struct Request {
    uint64_t id;
    std::string path;
    uint64_t size;
    IFileGcidEvent* event;
  };
  // Only notes the request and never calls back from here, because the store learns the id when
  // this call returns and would ignore an answer given earlier. Ids start at 1, as the store takes
  // 0 to mean that no request is running.
  int32_t CalcFileGcid(const std::string& path, uint64_t size, IFileGcidEvent* event,
                       uint64_t* id) override {
    *id = ++last_;
    requests.push_back({last_, path, size, event});
    return 0;
  }
  // Leaves the request in the list on purpose of being answerable: a test can still send a late
  // answer for a cancelled id.
  void CancelFileGcid(uint64_t id) override { cancelled.push_back(id); }
  // Answers the oldest open request.
  void Answer(int32_t result, const std::string& gcid) {
    // Copied and removed before the callback, because OnFileGcid() may start the next hash at
    // once, which appends to this vector and could move its elements. There must be an open
    // request: front() of an empty vector is undefined.
    Request r = requests.front();
    requests.erase(requests.begin());
    r.event->OnFileGcid(r.id, result, gcid);
  }

  std::vector<Request> requests;
  std::vector<uint64_t> cancelled;

 private:
  uint64_t last_ = 0;
};

// Ties the fakes to a real store. Everything that touches the store or the hub log goes through
// OnMain(), since the store works on that thread. A test normally calls Start(), provokes sends,
// reads them with Calls() and answers them with Succeed() or Fail().
class CidStoreFixture : public StoreThreadTest {
 protected:
  // The singletons are created before any store exists, because the store's code reads the peer id
  // and the statistics module through them. The folder set last is the test's own directory, where
  // the store puts its database.
  void SetUp() override {
    StoreThreadTest::SetUp();
    info_ = SingletonEx<GlobalInfo>::CreateInstance();
    setting_ = SingletonEx<Setting>::CreateInstance();
    stats_ = SingletonEx<qjdownloadlib::TaskStatModule>::CreateInstance();
    SetStatFolder(dir_.path());
  }

  void TearDown() override {
    // The store goes first and on its own thread, while the worker, the singletons and the fakes
    // it may still call are alive.
    OnMain([&] { store_.reset(); });
    StoreThreadTest::TearDown();
    SingletonEx<qjdownloadlib::TaskStatModule>::DestroyInstance();
    SingletonEx<Setting>::DestroyInstance();
    SingletonEx<GlobalInfo>::DestroyInstance();
  }

  // Also sets the peer id "PEER" that shows up in the IPv6 texts. A folder that does not exist
  // leaves the store without a database, working from memory.
  void SetStatFolder(const std::string& folder) {
    info_->SetSystemInfo(nullptr, 0, nullptr, 0, nullptr, 0, "PEER", 4, nullptr, 0, folder.c_str(),
                         static_cast<uint32_t>(folder.size()), nullptr, 0, nullptr, 0, 0, true);
  }

  void SetVodSetting(const std::string& key, uint32_t value) {
    setting_->ChangeDocument([&](Json::Value& doc) {
      doc["content"]["vod"][key] = value;
      return 0;
    });
  }

  // A new store, initialised; unless told not to wait, returns once its
  // start-up load asked the cid-data hub (so the database answered and the
  // clean-up that follows the load has run). Only a question asked by this
  // store counts: one left in the log by an earlier store would let the
  // load's clean-up run later, over files the test is still writing.
  void Start(bool wait = true) {
    // Reads the log, so it must run on the main thread, where the store writes it.
    const auto questions = [this] {
      return std::count_if(hub_.calls.begin(), hub_.calls.end(),
                           [](const std::string& c) { return c.rfind("14 ", 0) == 0; });
    };
    std::ptrdiff_t before = 0;
    // The old count is taken in the same main-thread step that starts the store, so no question of
    // the new store can slip into it. The factory is set before Init() because without one no
    // command is created.
    OnMain([&] {
      before = questions();
      store_ = std::make_unique<CidStoreDBManager>();
      store_->SetProtocolFactory(&factory_);
      store_->SetGcidCalculator(&gcid_);
      store_->Init(qj_get_thread_file_system());
    });
    if (wait) WaitOnMain([&] { return questions() > before; });
  }

  // Clears the log while no store exists, so nothing can be writing to it and the next Calls()
  // shows the new store's texts only. The files and the database stay, which is what makes this a
  // reload.
  void Restart() {
    OnMain([&] { store_.reset(); });
    hub_.calls.clear();
    Start();
  }

  // A file of `size` bytes (of `fill`) at dir/rel; returns its path.
  std::string MakeFile(const std::string& rel, size_t size, char fill = 'x') {
    std::string path = dir_.Sub(rel);
    fs_test::WriteFile(path, std::string(size, fill));
    return path;
  }

  // The store must already have created a command of this type, otherwise at() throws. The
  // response has to be of the class that belongs to the type, as the store casts it unchecked.
  void Succeed(int32_t type, ProtocolResponse* response) {
    OnMain([&] { store_->OnQuerySuccess(hub_.commands.at(type), response); });
  }
  void Fail(int32_t type, int code) {
    OnMain([&] { store_->OnQueryFailed(hub_.commands.at(type), code); });
  }
  std::vector<std::string> Calls() {
    std::vector<std::string> out;
    OnMain([&] { out = hub_.Take(); });
    return out;
  }

  GlobalInfo* info_ = nullptr;
  Setting* setting_ = nullptr;
  qjdownloadlib::TaskStatModule* stats_ = nullptr;
  // Declared before factory_ and store_: the factory is built with its address, and members are
  // destroyed in reverse order, so the store goes before the fakes it points to.
  HubLog hub_;
  FakeFactory factory_{&hub_};
  FakeGcidCalculator gcid_;
  std::unique_ptr<CidStoreDBManager> store_;
};
