// The plain records that the transport API (ptl.h) and the transport's
// components share, in the global namespace of that API.
#pragma once

#include <cstdint>

// An inclusive range of local ports, tried in order.
struct PtlPortScope {
  uint16_t first = 0;
  uint16_t last = 0;
};
typedef PtlPortScope tagPtlPortScope;

// TCP statistics of a connection, from the kernel's TCP_INFO; the
// round-trip time comes first.
struct tagPtlTcpInfo {
  uint32_t rtt;          // microseconds
  uint32_t rttVar;       // microseconds
  uint32_t sendCwnd;     // segments
  uint32_t retransmits;  // total
  uint32_t lost;
  uint32_t mss;
};

// The record of a closed connection. The direct TCP transport's names
// (transport, method, result, flags) stay readable beside the transport's
// own until its callers move over.
struct PtlConnectionStat {
  union {
    uint32_t connectionType = 0;  // 1 TCP, 2 UDT, 3 unreliable UDT
    uint32_t transport;
  };
  union {
    uint32_t connectStrategy = 0;  // 1 direct, 2 broker, 3 punch hole
    uint32_t method;
  };
  union {
    uint32_t connectResult = 0;  // 1-7 failures by kind, 8 opened; 0 undecided
    uint32_t result;
  };
  union {
    uint64_t connectorStat = 0;  // the connector's progress word
    uint64_t flags;
  };
};

// Transfer figures for the ping server, copied by value.
struct PtlTransferInfo {
  uint32_t downloadBytes = 0;
  uint32_t uploadBytes = 0;
  uint16_t uploadResourceNumber = 0;
  uint8_t curUploadingNumbers = 0;
  uint8_t curDownloadTaskNumber = 0;
  uint8_t curUploadingConnectNum = 0;
  uint16_t curDownloadSpeed = 0;
  uint16_t curUploadSpeed = 0;
  uint16_t maxDownloadSpeed = 0;
  uint16_t maxUploadSpeed = 0;
  uint16_t autoUploadSpeedLimit = 0;
  uint16_t userUploadSpeedLimit = 0;
  uint16_t downloadSpeedLimit = 0;
};
typedef PtlTransferInfo tagPtlTransferInfo;
