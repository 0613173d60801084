// Test helpers of the index information: a task that records what it hears,
// and hub commands that record what they are asked to send.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "data_manager/task_index_info.h"

// Records every event as a short text ("change 1", "fail 6", ...).
struct RecordingTask : ITaskIndexInfoEvent {
  // The notices share one list, so a test can check the order between different kinds of event as
  // well as their number.
  void NotifyIndexInfoChange(int kind) override { Add("change " + std::to_string(kind)); }
  // `byWhat` shows up as its number; the unnamed uint8_t argument leaves no trace in the text.
  void OnIndexInfoFromHub(const std::string& suffix, uint32_t resStatus, uint32_t errorCode,
                          uint32_t controlFlag, uint8_t, IndexQueryByWhat byWhat) override {
    Add("hub by=" + std::to_string(byWhat) + " suffix=" + suffix +
        " status=" + std::to_string(resStatus) + " error=" + std::to_string(errorCode) +
        " flag=" + std::to_string(controlFlag));
  }
  void OnIndexInfoFromHubFail(int reason) override { Add("fail " + std::to_string(reason)); }
  void OnUrlHubIndexIncomplete(int flags) override { Add("incomplete " + std::to_string(flags)); }
  void NotifyLoseFaithInOrigin() override { Add("lose-faith"); }
  bool SetDownloadStrategy(uint32_t strategy, uint32_t code) override {
    // A call with strategy 0 gets the same answer but no record, so a test cannot find it in
    // `events`.
    if (strategy != 0) Add("strategy " + std::to_string(strategy) + " " + std::to_string(code));
    return strategyAnswer;
  }
  void OnQueryByCID(const std::string&) override { Add("by-cid"); }
  bool IsOriginChanged() const override { return originChanged; }
  uint64_t GetTaskId() const override { return 42; }

  void Add(const std::string& e) { events.push_back(e); }
  // Hands over the list and leaves it empty, so the next call shows only what happened since this
  // one.
  std::vector<std::string> Take() {
    std::vector<std::string> out;
    out.swap(events);
    return out;
  }

  std::vector<std::string> events;
  bool strategyAnswer = true;
  bool originChanged = false;
};

// What the commands were asked to send, as texts; what a send answers.
struct HubCalls {
  std::vector<std::string> calls;
  // Any value but 0 is returned by the sends and marks their texts: "url x" becomes "url x
  // refused".
  int32_t sendResult = 0;
  uint32_t nextRetryDelay = 0;  // the hub's retry request carried by the next send
  std::string token;
  // Filled by FakeIndexFactory, one entry for each CreateQueryResInfo; Take() does not clear it.
  std::vector<uint64_t> taskIds;

  // The text is recorded whether or not the send is refused, so a refused attempt still counts as
  // a call.
  int32_t Sent(const std::string& text) {
    calls.push_back(text + (sendResult != 0 ? " refused" : ""));
    return sendResult;
  }
  std::vector<std::string> Take() {
    std::vector<std::string> out;
    out.swap(calls);
    return out;
  }
};

// Replaces the protected send steps and not the public query calls, so what the base class does
// around a send still runs. `hub_` is borrowed: the HubCalls must outlive the object.
class FakeQueryResInfo : public ProtocolQueryResInfo {
 public:
  FakeQueryResInfo(IQueryHubEvent* o, uint32_t report, uint64_t task, HubCalls* hub)
      : ProtocolQueryResInfo(o, report, task), hub_(hub) {}
  void SetTaskToken(const std::string& token) override { hub_->token = token; }
  std::string GetCurStateDescription() const override { return "fake state"; }

 protected:
  int32_t SendQueryByUrl(const std::string& url, const std::string&, const std::string&,
                         const std::string&) override {
    // The delay is set even when the send is then refused. It is read from HubCalls and not reset
    // there, so it holds for later sends until the test writes another.
    SetRetryDelaySeconds(hub_->nextRetryDelay);
    return hub_->Sent("url " + url);
  }
  int32_t SendQueryByCid(const std::string& cid, const std::string& gcid, uint64_t size,
                         uint8_t type, const std::string&, const std::string&, const std::string&,
                         const std::string&, const std::string&) override {
    SetRetryDelaySeconds(hub_->nextRetryDelay);
    // Only the first character of each id is kept, which suits ids made of one repeated character:
    // twenty 'c' and twenty 'g' with size 100 and type 1 give "cid c gcid g size 100 type 1".
    return hub_->Sent("cid " + cid.substr(0, 1) + " gcid " + gcid.substr(0, 1) + " size " +
                      std::to_string(size) + " type " + std::to_string(type));
  }

 private:
  HubCalls* hub_;
};

class FakeQueryBcid : public ProtocolQueryBcid {
 public:
  FakeQueryBcid(IQueryHubEvent* o, HubCalls* hub) : ProtocolQueryBcid(o), hub_(hub) {}
  // Overrides the whole query, so nothing of the base's QueryBcid runs, and no retry delay is set.
  int32_t QueryBcid(const std::string& gcid, uint64_t size) override {
    return hub_->Sent("bcid gcid " + gcid.substr(0, 1) + " size " + std::to_string(size));
  }

 private:
  HubCalls* hub_;
};

class FakeIndexFactory : public IIndexQueryProtocolFactory {
 public:
  explicit FakeIndexFactory(HubCalls* hub) : hub_(hub) {}
  ProtocolQueryResInfo* CreateQueryResInfo(IQueryHubEvent* o, uint32_t report,
                                           uint64_t task) override {
    hub_->taskIds.push_back(task);
    // The raw pointer is not reset when the owner deletes the object; a test may use it only while
    // that query lives. The same goes for lastBcid.
    lastResInfo = new FakeQueryResInfo(o, report, task, hub_);
    return lastResInfo;
  }
  ProtocolQueryBcid* CreateQueryBcid(IQueryHubEvent* o) override {
    lastBcid = new FakeQueryBcid(o, hub_);
    return lastBcid;
  }

  // The latest made of each kind (owned by the index).
  ProtocolQueryResInfo* lastResInfo = nullptr;
  ProtocolQueryBcid* lastBcid = nullptr;

 private:
  HubCalls* hub_;
};
