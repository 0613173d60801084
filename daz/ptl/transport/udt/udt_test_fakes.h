// Fakes shared by the UDT tests: a clock moved by hand and delegates that
// record every call the buffers make.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ptl/transport/udt/udt_clock.h"
#include "ptl/transport/udt/udt_socket_recv_buffer.h"
#include "ptl/transport/udt/udt_socket_send_buffer.h"

namespace PTL {

struct ManualUdtClock : UdtClock {
  uint64_t now = 1000;
  uint64_t GetTickCount() const override { return now; }
};

struct RecordingSendDelegate : UdtSocketSendBufferDelegate {
  struct Sent {
    uint32_t seq, packetSeq, size;
    uint64_t resend;
  };
  const ManualUdtClock* clock = nullptr;
  std::vector<Sent> sent;
  std::vector<std::pair<uint32_t, const uint8_t*>> acked, cancelled;
  int SendData(UdtSocketSendItem* item) override {
    sent.push_back({item->seq, item->packetSeq, item->size, item->resend});
    item->lastSend = clock->now;
    return 0;
  }
  void OnDataAcked(uint32_t length, const uint8_t* origin) override {
    acked.push_back({length, origin});
  }
  void OnDataCancel(uint32_t length, const uint8_t* origin) override {
    cancelled.push_back({length, origin});
  }
};

struct RecordingRecvDelegate : UdtSocketRecvBufferDelegate {
  struct Done {
    int result;
    uint32_t length;
    std::string bytes;
    bool pushed;
  };
  std::vector<Done> done;
  std::vector<bool> acks;  // the delay flag of each SendAck
  const uint8_t* requestBuffer = nullptr;
  void OnRecvData(int result, uint32_t length, uint8_t* data) override {
    bool pushed = data != nullptr && data != requestBuffer;
    done.push_back({result, length,
                    data ? std::string(reinterpret_cast<char*>(data), length) : std::string(),
                    pushed});
    if (pushed && result == 0) delete[] data;
  }
  void SendAck(bool delay) override { acks.push_back(delay); }
  int flushes = 0;  // FlushLater calls (deferred partial reads)
  void FlushLater() override { ++flushes; }
};

}  // namespace PTL
