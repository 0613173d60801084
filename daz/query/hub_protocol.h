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
  // Query hands the command's parameter record to the registered command
  // client (HubClientsManager), which packs it, sends it and later answers
  // through PostQuerySuccess or PostQueryFailed. 0: on its way, the receiver
  // hears exactly once, later. Otherwise nothing was sent and nothing will be
  // heard: 115003 for a null record, -1 while a result is still undelivered,
  // 115002 when no command client is registered, or the client's refusal.
  int32_t Query(ProtocolParam* param);
  // The record of the running or last query (null before the first).
  ProtocolParam* GetQueryParam() const { return m_param; }
  // Replaces the receiver; a result already posted and not yet delivered
  // goes to the new receiver only.
  void SetCallback(IQueryHubEvent* receiver);
  IQueryHubEvent* GetCallback() const { return m_receiver; }
  // Called by the command client with the outcome of the query. A failure
  // replaces a result still undelivered.
  void PostQuerySuccess(ProtocolResponse* response);
  void PostQueryFailed(int32_t code);
  // The seconds after which the hub asked to be queried again (0: none);
  // cleared by each query, set by the client with a failure.
  int32_t GetRetryAfter() const { return m_retryAfter; }
  void SetRetryAfter(int32_t seconds) { m_retryAfter = seconds; }
  // Process-wide serial of the command, for logs.
  uint64_t GetProtocolId() const { return m_protocolId; }
  // Stops a running query: the client forgets it and no result follows.
  void CancelQuery();

 protected:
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
  void BindResult(bool success, ProtocolResponse* response, int32_t code);
  void ReleaseClient();

  int32_t m_type;
  IQueryHubEvent* m_receiver;
  uint32_t m_reportId = 0;
  std::string m_taskToken;
  ProtocolParam* m_param = nullptr;
  bool m_clientHolds = false;  // the command client holds the running query
  int32_t m_retryAfter = 0;
  uint64_t m_protocolId;
  // The result last posted by PostQuerySuccess / PostQueryFailed.
  bool m_pendingSuccess = false;
  RCPtr<ProtocolResponse> m_pendingResponse;
  int32_t m_pendingCode = 0;
  // Deleted with the protocol, dropping undelivered results.
  SdAsynEventManager m_events;
};
