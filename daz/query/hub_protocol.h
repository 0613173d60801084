// The common ground of the server query protocols: the receiver of a query's
// result, the base of every protocol object, and the parameter and response
// records that travel with a query.
//
// A protocol object sends one query at a time through a hub client and
// reports its result to its receiver later, on the thread that sent it,
// through the protocol's own asynchronous events, never from within the call
// that sent it or from within the hub client's call. The receiver may delete
// the protocol object from within a result; deleting it at any time drops a
// query in flight and a result not yet delivered, unheard.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "utility/pal_asyn_event.h"

class IHubClient;
class IHubProtocol;
class ProtocolResponse;

// Receives the results of the queries it started.
class IQueryHubEvent {
 public:
  // The server answered; `response` is the protocol's answer record, valid
  // during the call (take a reference to keep it).
  virtual void OnQuerySuccess(IHubProtocol* protocol, ProtocolResponse* response) = 0;
  // The query failed: the hub client's code, or the protocol's own (-1: the
  // server's answer was not usable).
  virtual void OnQueryFailed(IHubProtocol* protocol, int code) = 0;

  virtual ~IQueryHubEvent() = default;
};

// What a query sends.
class ProtocolParam {
 public:
  virtual ~ProtocolParam() = default;
  // Writes the parameter to the engine log.
  virtual void OutputLog() = 0;
  // A copy of the record, for a client that packs it later (null: the
  // record cannot be copied).
  virtual std::shared_ptr<ProtocolParam> Clone() const { return nullptr; }
};

// A parameter record that copies itself.
template <class T>
class CopyableParam : public ProtocolParam {
 public:
  std::shared_ptr<ProtocolParam> Clone() const override {
    return std::make_shared<T>(static_cast<const T&>(*this));
  }
};

// The names of the command kinds ("unknown" for any other value).
const char* ProtocolTypeName(int32_t type);

// What a query answers. Reference-counted: the protocol holds one reference
// and each result on its way to the receiver another.
class ProtocolResponse : public RefBase {};

class IHubProtocol {
 public:
  IHubProtocol(int32_t type, IQueryHubEvent* receiver);
  // A running query is withdrawn from its client; undelivered results are
  // dropped.
  virtual ~IHubProtocol();
  IHubProtocol(const IHubProtocol&) = delete;
  IHubProtocol& operator=(const IHubProtocol&) = delete;

  int32_t GetProtocolType() const { return m_type; }
  const char* TypeName() const { return ProtocolTypeName(m_type); }

  // The statistics report the protocol's counters go to (0: none).
  void SetReportID(uint32_t id) { m_reportId = id; }
  uint32_t GetReportID() const { return m_reportId; }

  // The acceleration token some hubs want beside the request.
  virtual void SetTaskToken(const std::string& token) { m_taskToken = token; }
  const std::string& GetTaskToken() const { return m_taskToken; }

  // --- The query lifecycle of the hub commands ---
  //
  // Query builds the command's plain package (SetQueryParam), obtains a hub
  // client (GetHubClient), sets it up (InitSetClient) and starts it; the
  // client later hands the response to OnPlainPackage, or a failure to
  // OnQueryFailed, and the command posts its result. While a command client
  // is registered with the HubClientsManager (the seam of task-level tests)
  // the record goes to it instead. 0: on its way, the receiver hears
  // exactly once, later. Otherwise nothing was sent and nothing will be
  // heard: 115003 for a null record, -1 while a result is still undelivered,
  // the builder's code, 115002 when no hub client is obtained, or the
  // client's refusal.
  int32_t Query(ProtocolParam* param);
  // The record of the running or last query (null before the first).
  ProtocolParam* GetQueryParam() const { return m_param; }
  // Replaces the receiver; a result already posted and not yet delivered
  // goes to the new receiver only.
  void SetCallback(IQueryHubEvent* receiver);
  IQueryHubEvent* GetCallback() const { return m_receiver; }
  // Called by the command (or the command client) with the outcome of the
  // query. A failure replaces a result still undelivered.
  void PostQuerySuccess(ProtocolResponse* response);
  void PostQueryFailed(int32_t code);
  // The seconds after which the hub asked to be queried again (0: none);
  // cleared by each query, set by the command with a failure.
  int32_t GetRetryAfter() const { return m_retryAfter; }
  void SetRetryAfter(int32_t seconds) { m_retryAfter = seconds; }

  // --- What the hub clients call ---

  // The plain package of the running query (null before one is built).
  virtual const uint8_t* GetPlainPack(uint32_t& length);
  // The decrypted response (null and 0 when the client sends without
  // waiting and the request has gone out). Commands parse and post.
  virtual void OnPlainPackage(const uint8_t* data, uint32_t length);
  // The client's failure; posted unchanged unless the command says more.
  virtual void OnQueryFailed(int32_t code);
  // Whether the client stays attached after a result.
  virtual bool KeepAlive() const { return false; }
  // Whether a registered command client takes this command's queries (the
  // seam of task-level tests). Commands that tests replace through a
  // factory of their own always take the real path.
  virtual bool ViaCommandClient() const { return true; }
  // The state text of the client, or the one saved when it was released.
  std::string GetClientStateDescription() const;
  // Gives the client back to the manager, saving its state text.
  void TakeBackHubClient();
  IHubClient* GetAttachedClient() const { return m_client; }

  // Next sequence number of this command's packages (the first is 1).
  uint32_t GetQuerySeq() { return ++m_querySeq; }
  // The client-information block of framing A requests.
  static std::string BuildReserve6x();
  // Records in the task statistics which hub host served a command: label
  // for the default host, else "SHUB" ("MSHUB" when label is "SHUB").
  void AddHostStatInfo(const std::string& host, const std::string& defaultHost,
                       const std::string& key, const std::string& label);
  // Process-wide serial of the command, for logs.
  uint64_t GetProtocolId() const { return m_protocolId; }
  // Stops a running query: the client forgets it and no result follows.
  void CancelQuery();
  // Whether a query was started whose result (posted or not) has not yet
  // reached the receiver.
  bool AwaitsResult() const { return m_awaiting || m_events.EventCount() != 0; }

 protected:
  // Builds the plain package of the query (SetPlainPack). 0 or an error,
  // which Query returns. Commands whose package is not built here keep
  // the default, which builds nothing.
  virtual int32_t SetQueryParam(ProtocolParam* param) { return 0; }
  // A fresh client of the command's hub, or null (the query then fails with
  // 115002). The default has none.
  virtual IHubClient* GetHubClient() { return nullptr; }
  // Sets the client's parameters before it starts.
  virtual void InitSetClient(IHubClient* client) {}
  void SetPlainPack(std::string package) { m_plainPack = std::move(package); }
  // Sets up a SHUB client for the index hub's commands: package key,
  // no RSA-wrapped key, protocol `version`, peer address recorded.
  static void SetUpIndexHubClient(IHubClient* client, uint64_t version);
  // Reads host and port of a hub from the settings (section "server").
  static std::string HubHost(const std::string& key, const std::string& def);
  static uint16_t HubPort(const std::string& key, int32_t def);
  // A command that serves two variants reports the one it runs.
  void SetProtocolType(int32_t type) { m_type = type; }
  // Queue a result for the receiver. A result that cannot be queued (the
  // thread cannot take messages) is delivered at once, so that the receiver
  // always hears; the caller must not touch the object after such a call.
  void PostSuccess(ProtocolResponse* response);
  void PostFailure(int32_t code);

  // Results queued and not yet delivered.
  size_t PendingResults() const { return m_events.EventCount(); }

 private:
  friend class QueryResultForPost;
  void BindResult(bool success, ProtocolResponse* response, int32_t code);
  void ReleaseClient();
  // Before a result reaches the receiver (who may delete the command).
  void BeforeDelivery();

  int32_t m_type;
  IQueryHubEvent* m_receiver;
  uint32_t m_reportId = 0;
  std::string m_taskToken;
  ProtocolParam* m_param = nullptr;
  bool m_clientHolds = false;      // the command client holds the running query
  bool m_awaiting = false;         // a started query has posted no result yet
  IHubClient* m_client = nullptr;  // the hub client of the running or last query
  std::string m_clientState;       // its state text when it was released
  std::string m_plainPack;
  uint32_t m_querySeq = 0;
  int32_t m_retryAfter = 0;
  uint64_t m_protocolId;
  // The result last posted by PostQuerySuccess / PostQueryFailed.
  bool m_pendingSuccess = false;
  RCPtr<ProtocolResponse> m_pendingResponse;
  int32_t m_pendingCode = 0;
  // Deleted with the protocol, dropping undelivered results.
  SdAsynEventManager m_events;
};
