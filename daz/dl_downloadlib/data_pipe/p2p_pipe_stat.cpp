// The statistics a P2pPipe feeds: how far each side got and how it ended,
// the transport's record of a download connection, the connection kind of
// serving pipes, per-strategy states and times, and round-trip-time
// samples. Counting never fails the pipe.
#include <cmath>

#include "data_pipe/p2p_pipe.h"
#include "task_stat/p2p_pipe_stat_sink.h"
#include "resource/p2p_resource.h"
#include "utility/pal_time.h"

namespace {

// Ticks are used for differences between two moments. In m_openMs, m_stateSinceMs and
// m_connectedMs, 0 stands for "not set".
uint64_t NowMs() { return static_cast<uint64_t>(pal_current_tick_ms()); }

// May be null when no sink is installed; each user in this code checks for that before counting.
P2pPipeStatSink* Sink() { return P2pPipeStatSink::Current(); }

// Counters of one transport and method pair.
struct PtlKindNames {
  uint32_t transport, method;
  // once is added with the per-pipe flag true (mark), count with it false (count), both through
  // AddPipeCounter.
  const char *once, *count;
  // Indexed directly by PtlConnectionStat::result. A null entry means that result has no counter
  // for this kind, and the lambdas that add the counters skip it.
  const char* byResult[9];  // results 0-8 (1 unused); 8 is the count of successes
  const char* successOnce;
  // Positions follow kFlags in HandlePtlConnectionStat, so index 3 belongs to flag 16, not 8. Keep
  // both lists in the same order.
  const char* byFlag[4];     // flags 1, 2, 4, 16
  const char* relaySuccess;  // flag 16 with 32
};

// One row per transport and method pair; a pair without a row adds no counters by kind. The
// strings go to the sink unchanged, so editing one renames a counter. GetPeerSnParseDnsFailNum
// appears in three rows and therefore sums over them.
const PtlKindNames kPtlKinds[] = {
    {1,
     1,
     "TcpDirectPeerResNumForOnce",
     "TcpDirectPeerResNum",
     {"TcpDirectLocalCloesNum", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
      "TcpDirectTimeoutNum", "TcpDirectSuccessConnectNum"},
     "TcpDirectSuccessConnectNumForOnce",
     {nullptr, nullptr, nullptr, nullptr},
     nullptr},
    {1,
     2,
     "TcpBrokerNumForOnce",
     "TcpBrokerNum",
     {"TcpBrokerLocalCloesNum", nullptr, "GetPeerSnParseDnsFailNum", "TcpBrokerGetPeerSnTimeoutNum",
      "TcpBrokerGetPeerSnRespFailNum", "TcpBrokerReqCmdTimeoutNum", "TcpBrokerOfflineNum",
      "TcpBrokerTimeoutNum", "TcpBrokerSuccessConnectNum"},
     "TcpBrokerSuccessConnectNumForOnce",
     {"TcpBrokerGetPeerSnTotalNum", "TcpBrokerGetPeerSnInCacheNum", "TcpBrokerGetPeerSnSuccessNum",
      "TcpBroker2ReqCmdRelayNum"},
     "TcpBroker2ReqCmdRelaySuccessNum"},
    {2,
     1,
     "UdtDirectNumForOnce",
     "UdtDirectNum",
     {"UdtDirectLocalCloesNum", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
      "UdtDirectTimeoutNum", "UdtDirectSuccessConnectNum"},
     "UdtDirectSuccessConnectNumForOnce",
     {nullptr, nullptr, nullptr, nullptr},
     nullptr},
    {2,
     2,
     "UdpBrokerNumForOnce",
     "UdpBrokerNum",
     {"UdpBrokerLocalCloesNum", nullptr, "GetPeerSnParseDnsFailNum", "UdpBrokerGetPeerSnTimeoutNum",
      "UdpBrokerGetPeerSnRespFailNum", "UdpBrokerReqCmdTimoutNum", "UdpBrokerOfflineNum",
      "UdpBrokerUdtConnectTimeoutNum", "UdpBrokerSuccessConnectNum"},
     "UdpBrokerSuccessConnectNumForOnce",
     {"UdpBrokerGetPeerSnTotalNum", "UdpBrokerGetPeerSnInCacheNum", "UdpBrokerGetPeerSnSuccessNum",
      "UdpBrokerReqCmdRelayNum"},
     "UdpBrokerReqCmdRelaySuccessNum"},
    {2,
     3,
     "PunchHoleNumForOnce",
     "PunchHoleNum",
     {"PunchHoleLocalCloesNum", nullptr, "GetPeerSnParseDnsFailNum", "PunchHoleGetPeerSnTimeoutNum",
      "PunchHoleGetPeerSnRespFailNum", "PunchHoleIcallsomeoneTimeoutNum", "PunchHoleOfflineNum",
      "PunchHoleUdtConnectTimeoutNum", "PunchHoleSuccessConnectNum"},
     "PunchHoleSuccessConnectNumForOnce",
     {"PunchHoleGetPeerSnTotalNum", "PunchHoleGetPeerSnInCacheNum", "PunchHoleGetPeerSnSuccessNum",
      "ICallSomeOneRelayNum"},
     "ICallSomeOneRelaySuccessNum"},
};

// Punch-hole over IPv6 counts again under these names (results 0, 3-8).
const PtlKindNames kIPv6PunchHole = {
    2,
    3,
    "IPv6PunchHolePeerNum",
    "IPv6PunchHoleNum",
    {"IPv6PunchHoleLocalCloesNum", nullptr, nullptr, "IPv6PunchHoleGetPeerSnTimeoutNum",
     "IPv6PunchHoleGetPeerSnRespFailNum", "IPv6PunchHoleIcallsomeoneTimeoutNum",
     "IPv6PunchHoleOfflineNum", "IPv6PunchHoleUdtConnectTimeoutNum", "IPv6PunchHoleSuccNum"},
    "IPv6PunchHolePeerSuccNum",
    {"IPv6PunchHoleGetPeerSnTotalNum", "IPv6PunchHoleGetPeerSnInCacheNum",
     "IPv6PunchHoleGetPeerSnSuccessNum", "IPv6ICallSomeOneRelayNum"},
    "IPv6ICallSomeOneRelaySuccessNum"};

}  // namespace

void P2pPipe::AdvanceDownloadStep(uint8_t step) {
  // Moves forward by exactly one step; a repeated or skipped step is ignored. From step 1, a call
  // with 3 leaves 1. A recorded step thus implies that all earlier ones were reached, which the
  // report relies on.
  if (m_downloadStep + 1 == step) m_downloadStep = step;
}

void P2pPipe::AdvanceUploadStep(uint8_t step) {
  // Once an upload error is recorded the step is frozen, so the report blames the step at which
  // that error happened.
  if (m_firstUploadError == kNoError && m_uploadStep + 1 == step) m_uploadStep = step;
}

// Turns the last step reached and the first error into counters, once per pipe. The step is read
// and cleared first, and m_downloadReported makes a second call return without counting.
void P2pPipe::ReportDownloadProtocolStat() {
  const uint8_t step = m_downloadStep;
  const int32_t e = m_firstDownloadError;
  m_downloadStep = kStepNone;
  if (m_downloadReported) return;
  m_downloadReported = true;
  P2pPipeStatSink* sink = Sink();
  if (sink != nullptr && step != kStepNone) {
    auto add = [&](const char* key) { sink->AddProtocolStat(key, 1, m_reportId); };
    static const char* const kReached[] = {"P2pTotalHandShakeNum", "P2pTotalInterestedNum",
                                           "P2pTotalXchokeNum", "P2pTotalRequestNum"};
    for (uint8_t i = 0; i < step && i < 4; ++i) add(kReached[i]);
    // Reaching a later step proves the earlier one succeeded. The last step has no such proof, so
    // the switch below judges it by the first error. With step 3 and an error, three steps count
    // as reached, two as successful and the third as failed.
    if (step >= kStepInterested) add("P2pHandshakeSuccessNum");
    if (step >= kStepXChoke) add("P2pInterestSuccessNum");
    if (step >= kStepRequest) add("P2pUnchokedSuccessNum");
    switch (step) {
      case kStepHandshake:
        if (e == 106) {
          add("P2pHandShakeErrUpLoadOverMaxNum");
        } else if (e == 102) {
          add("P2pHandShakeErrFileNotExistNum");
        } else if (e == 0) {
          add("P2pHandshakeSuccessNum");
        } else {
          add("P2pHandshakeOtherErrNum");
          // An error without a counter of its own is also passed on with its code, so it can still
          // be told apart.
          sink->AddP2pHandShakeErrorStat(e, m_reportId);
        }
        break;
      case kStepInterested:
        add(e == 0 ? "P2pInterestSuccessNum" : "P2pInterestOtherErrNum");
        break;
      case kStepXChoke:
        add(e == 0 ? "P2pUnchokedSuccessNum" : "P2pXchokeOtherErrNum");
        break;
      default:
        add(e == 0     ? "P2pRequestSuccessNum"
            : e == 104 ? "P2pRequestReadErrNum"
                       : "P2pRequestOtherErrNum");
        break;
    }
  }
  // A pipe that was not opened for download has no times to report. This part stands outside the
  // sink check because StrategyPerf does its own.
  if (m_openMs != 0) {
    const uint64_t now = NowMs();
    // Ends the stretch of Idle or Transferring still running, so it must come before the totals
    // are sent. Idle since 1200 and closed at 1500 adds 300 to m_idleTotalMs.
    if (m_stateSinceMs != 0) NoteDownloadState(m_downloadState, Closed);
    StrategyPerf(0, static_cast<int64_t>(now - m_openMs));
    StrategyPerf(3, static_cast<int64_t>(m_idleTotalMs));
    StrategyPerf(4, static_cast<int64_t>(m_transferTotalMs));
    StrategyPerf(5, GetAvgRTT());
  }
}

// Mirrors the download report with its own step, error and reported flag, so a pipe used in both
// directions reports each side once.
void P2pPipe::ReportUploadProtocolStat() {
  const uint8_t step = m_uploadStep;
  const int32_t e = m_firstUploadError;
  m_uploadStep = kStepNone;
  if (m_uploadReported) return;
  m_uploadReported = true;
  P2pPipeStatSink* sink = Sink();
  if (sink == nullptr) return;
  if (step != kStepNone) {
    auto add = [&](const char* key) { sink->AddProtocolStat(key, 1, m_reportId); };
    static const char* const kReached[] = {"UploadHandshakeNum", "UploadInterestedNum",
                                           "UploadXchokeNum", "UploadRequestNum"};
    for (uint8_t i = 0; i < step && i < 4; ++i) add(kReached[i]);
    if (step >= kStepInterested) add("UploadHandshakeSuccessNum");
    if (step >= kStepXChoke) add("UploadInterestedSuccessNum");
    if (step >= kStepRequest) add("UploadXchokeSuccessNum");
    switch (step) {
      case kStepHandshake:
        add(e == 106   ? "UploadHandShakeErrUpLoadOverMaxNum"
            : e == 102 ? "UploadHandShakeErrFileNotExistNum"
            : e == 0   ? "UploadHandshakeSuccessNum"
                       : "UploadHandshakeOtherErrNum");
        break;
      case kStepInterested:
        add(e == 0     ? "UploadInterestedSuccessNum"
            : e == 102 ? "UploadInterestedErrFileNotExistNum"
            : e == 106 ? "UploadInterestedErrUpLoadOverMaxNum"
                       : "UploadInterestedOtherErrNum");
        break;
      case kStepXChoke:
        add(e == 0 ? "UploadXchokeSuccessNum" : "UploadXchokeOtherErrNum");
        break;
      default:
        add(e == 0     ? "UploadRequestSuccessNum"
            : e == 104 ? "UploadRequestReadErrNum"
                       : "UploadRequestOtherErrNum");
        break;
    }
  }
  // Runs even if no protocol step was reached, so a connected pipe that got no handshake still
  // counts as passive. The kind is read from the connection, which must still be attached at this
  // point.
  if (m_connection != nullptr) {
    const PtlConnectionInfo info = m_connection->GetConnectionInfo();
    PtlConnectionStat kind;
    kind.transport = info.transport;
    kind.method = info.method;
    StatUploadPipePtl(kind);
  }
}

// Counts the connection kind of a serving pipe. A pair outside the five listed adds to
// TotalPassivePipeNum alone. These counters go under report id 0, not m_reportId.
void P2pPipe::StatUploadPipePtl(const PtlConnectionStat& stat) {
  P2pPipeStatSink* sink = Sink();
  if (sink == nullptr) return;
  const char* key = nullptr;
  if (stat.transport == 1 && stat.method == 1) key = "PassiveTcpDirectlyConnNum";
  if (stat.transport == 1 && stat.method == 2) key = "PassiveTcpBrokerConnNum";
  if (stat.transport == 2 && stat.method == 1) key = "PassiveUdpDirectlyConnNum";
  if (stat.transport == 2 && stat.method == 2) key = "PassiveUdpBrokerConnNum";
  if (stat.transport == 2 && stat.method == 3) key = "PassiveUdpPunchHoleConnNum";
  if (key != nullptr) sink->AddProtocolStat(key, 1, 0);
  sink->AddProtocolStat("TotalPassivePipeNum", 1, 0);
}

void P2pPipe::HandlePtlConnectionStat(const PtlConnectionStat& stat) {
  P2pPipeStatSink* sink = Sink();
  // The done flag is set after the sink check, so a call without a sink doesn't use up the pipe's
  // one report.
  if (sink == nullptr || m_connStatDone) return;
  m_connStatDone = true;
  const uint64_t id = m_pipeId;
  auto mark = [&](const char* key) {
    // Null keys are skipped here and in count, which lets the tables leave gaps.
    if (key != nullptr) sink->AddPipeCounter(id, key, true, m_reportId);
  };
  auto count = [&](const char* key) {
    if (key != nullptr) sink->AddPipeCounter(id, key, false, m_reportId);
  };
  const uint32_t result = stat.result;
  const bool ok = result == 8;
  const ResourceFacts facts = Facts();
  // The peer flag comes from the resource; a serving pipe uses type 0, and below it also gets
  // source 0.
  const uint8_t peerType = m_byDownload ? static_cast<uint8_t>(facts.peerFlag) : 0;
  mark("TotalConnectPeerNum");
  mark("TotalPtlConnectPeerNum");
  count("P2pConnectTotalNum");
  sink->AddPipePeerTypeStat(id, peerType, false);
  if (result == 0) count("P2pConnectLocalCloesNum");
  if (ok) {
    mark("TotalSuccessConnectPeerNum");
    mark("TotalSuccessPtlConnectPeerNum");
    count("P2pConnectSuccessNum");
    sink->AddPipePeerTypeStat(id, peerType, true);
  }
  auto byKind = [&](const PtlKindNames& k, bool ipv6Names) {
    mark(k.once);
    count(k.count);
    // byResult has nine entries, so the bound keeps a larger result from reading past it. Such a
    // result still adds the once and count names of its kind.
    if (result < 9 && !(ipv6Names && (result == 1 || result == 2))) {
      if (result == 8) {
        mark(k.successOnce);
      }
      count(k.byResult[result]);
    }
    static const uint64_t kFlags[] = {1, 2, 4, 16};
    for (int i = 0; i < 4; ++i) {
      if ((stat.flags & kFlags[i]) != 0) count(k.byFlag[i]);
    }
    // Flag 16 alone counts a relay attempt; with 32 it also counts as a success. Flags 52 (4 + 16
    // + 32) add byFlag[2], byFlag[3] and relaySuccess.
    if ((stat.flags & 16) != 0 && (stat.flags & 32) != 0) count(k.relaySuccess);
  };
  for (const PtlKindNames& k : kPtlKinds) {
    if (k.transport != stat.transport || k.method != stat.method) continue;
    byKind(k, false);
    // An IPv6 punch-hole connection counts twice by intent of the tables: under the general names
    // and under the IPv6 ones.
    if (stat.transport == 2 && stat.method == 3 && m_isIPv6) byKind(kIPv6PunchHole, true);
  }
  const uint32_t from = m_byDownload ? facts.resComeFrom : 0;
  if (from == 128) {
    mark("DcdnConnPeerNum");
    if (ok) mark("DcdnSuccConnPeerNum");
  } else if (from == 16) {
    mark("PhubConPeerNum");
    if (ok) mark("PhubSuccConnPeerNum");
  }
  const bool v6 = m_isIPv6;
  mark(v6 ? "TotalIPv6ConnPeerNum" : "TotalIPv4ConnPeerNum");
  count(v6 ? "P2pIPv6ConnTotalNum" : "P2pIPv4ConnTotalNum");
  if (ok) {
    mark(v6 ? "TotalSuccPtlIPv6ConnPeerNum" : "TotalSuccPtlIPv4ConnPeerNum");
    // A success counts here, any other nonzero result as a failure. Result 0, a local close, is
    // neither, so the total can exceed successes plus failures.
    count(v6 ? "P2pIPv6ConnSuccNum" : "P2pIPv4ConnSuccNum");
  } else if (result != 0) {
    count(v6 ? "P2pIPv6ConnFailNum" : "P2pIPv4ConnFailNum");
  }
  if (from == 16) {
    mark(v6 ? "PhubIPv6ConnPeerNum" : "PhubIPv4ConnPeerNum");
    if (ok) mark(v6 ? "PhubSuccIPv6ConnPeerNum" : "PhubSuccIPv4ConnPeerNum");
  }
  // Needs both the peer's capability and the sink's own support. The peer's capability is known
  // from the resource, hence download pipes only.
  if (m_byDownload && PeerCapability(facts.capabilityFlag).IsSupportQSDN() &&
      sink->IsQsdnSupported()) {
    mark("QsdnCapConnPeerNum");
    mark("QsdnCapPtlConnPeerNum");
    if (ok) {
      mark("QsdnCapConnSuccPeerNum");
      mark("QsdnCapPtlConnSuccPeerNum");
    }
  }
  if (m_hasRelay) {
    mark("TotalRelayConnPeerNum");
    // A connected transport isn't enough for a relay success: the pipe must also have been joined
    // through the relay.
    if (ok && m_relayConnected) mark("TotalSuccRelayConnPeerNum");
  }
}

void P2pPipe::StrategyState(int state) {
  P2pPipeStatSink* sink = Sink();
  // The framework's pipes run without a dispatch strategy.
  if (sink == nullptr || !m_byDownload || GetForm() == Form::kFramework) return;
  sink->AddStrategyPipeStat(state, m_reportId, Facts().levelStrategyLevel, m_pipeId);
}

// Entries sent from this code: 0 open to close, 1 open to connected, 2 connected to handshake
// done, 3 total idle time, 4 total transfer time, 5 average round-trip time. All times are in
// milliseconds except entry 5, which keeps the transport's unit.
void P2pPipe::StrategyPerf(int entry, int64_t value) {
  P2pPipeStatSink* sink = Sink();
  // The framework's pipes run without a dispatch strategy.
  if (sink == nullptr || !m_byDownload || GetForm() == Form::kFramework) return;
  sink->AddStrategyPipePerfStat(entry, value, m_reportId, Facts().levelStrategyLevel, m_pipeId);
}

// Called with the old and the new state: first closes the time stretch of the old one, then starts
// that of the new one, then reports the change.
void P2pPipe::NoteDownloadState(State from, State to) {
  const uint64_t now = NowMs();
  if (m_stateSinceMs != 0) {
    if (from == Idle) m_idleTotalMs += now - m_stateSinceMs;
    if (from == Transferring) m_transferTotalMs += now - m_stateSinceMs;
  }
  // Both stretches use the same now, so going from Idle to Transferring leaves no gap or overlap.
  // Other states store 0, which keeps the next change from adding time.
  m_stateSinceMs = (to == Idle || to == Transferring) ? now : 0;
  if (m_openMs == 0) return;
  switch (to) {
    case Connected:
      StrategyState(1);
      StrategyPerf(1, static_cast<int64_t>(now - m_openMs));
      break;
    case HandsShaken:
      StrategyState(2);
      // Measures from the moment of connecting, or from the opening if that moment wasn't
      // recorded. Opened at 1000, connected at 1300 and shaken at 1450 gives 150.
      StrategyPerf(2, static_cast<int64_t>(now - (m_connectedMs != 0 ? m_connectedMs : m_openMs)));
      break;
    case Idle:
      StrategyState(3);
      break;
    case Transferring:
      StrategyState(4);
      break;
    default:
      break;
  }
}

// ---------------------------------------------------------------- round-trip time

void P2pPipe::StartTcpInfo() {
  if (!m_getTcpInfoSwitch || m_tcpInfoPolling || m_connection == nullptr) return;
  // Polling is marked as on only if the transport accepted it, so a refused start can be tried
  // again later.
  if (m_connection->StartGetTcpInfo(kTcpInfoIntervalMs) == 0) m_tcpInfoPolling = true;
}

void P2pPipe::StopTcpInfo() {
  if (!m_tcpInfoPolling) return;
  // Cleared before the transport is told to stop, and also when the connection is already gone.
  // Samples that still arrive are dropped, and a second stop does nothing.
  m_tcpInfoPolling = false;
  if (m_connection != nullptr) m_connection->StopGetTcpInfo();
}

void P2pPipe::OnConnectionGetTcpInfo(PTLConnection*, const tagPtlTcpInfo* info) {
  if (!m_tcpInfoPolling) return;
  // Keeps a sliding window: at kMaxRttSamples the oldest sample makes room for the new one.
  if (m_rttSamples.size() >= kMaxRttSamples) m_rttSamples.pop_front();
  // A failed query is stored as -1, takes a place in the window and ends the polling. Earlier
  // samples stay for the average sent at close.
  m_rttSamples.push_back(info != nullptr ? static_cast<int64_t>(info->rtt) : -1);
  if (info == nullptr) StopTcpInfo();
}

// Running mean over the valid samples, without building a large sum. Samples 10, -1 and 20 give
// 10, then 10 + (20 - 10) / 2 = 15. The result is rounded to the nearest integer, and -1 means
// there was no valid sample.
int64_t P2pPipe::GetAvgRTT() const {
  double mean = 0;
  uint64_t n = 0;
  for (const int64_t sample : m_rttSamples) {
    if (sample < 0) continue;
    ++n;
    mean += (static_cast<double>(sample) - mean) / static_cast<double>(n);
  }
  return n == 0 ? -1 : static_cast<int64_t>(std::llround(mean));
}
