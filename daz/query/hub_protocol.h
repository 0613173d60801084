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
};

// What a query answers. Reference-counted: the protocol holds one reference
// and each result on its way to the receiver another.
class ProtocolResponse : public RefBase {};

class IHubProtocol {
 public:
  IHubProtocol(int32_t type, IQueryHubEvent* receiver) : m_type(type), m_receiver(receiver) {}
  virtual ~IHubProtocol() = default;
  IHubProtocol(const IHubProtocol&) = delete;
  IHubProtocol& operator=(const IHubProtocol&) = delete;

  int32_t GetProtocolType() const { return m_type; }

  // The statistics report the protocol's counters go to (0: none).
  void SetReportID(uint32_t id) { m_reportId = id; }
  uint32_t GetReportID() const { return m_reportId; }

 protected:
  // Queue a result for the receiver. A result that cannot be queued (the
  // thread cannot take messages) is delivered at once, so that the receiver
  // always hears; the caller must not touch the object after such a call.
  void PostSuccess(ProtocolResponse* response);
  void PostFailure(int32_t code);

  // Results queued and not yet delivered.
  size_t PendingResults() const { return m_events.EventCount(); }

 private:
  int32_t m_type;
  IQueryHubEvent* m_receiver;
  uint32_t m_reportId = 0;
  // Deleted with the protocol, dropping undelivered results.
  SdAsynEventManager m_events;
};
