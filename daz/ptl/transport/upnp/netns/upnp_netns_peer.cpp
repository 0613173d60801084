// One UPnP client run for the namespace test: maps the ports given on the
// command line on whatever gateway answers, prints the outcome, then waits
// for a line on standard input and removes the mappings.
//   upnp_netns_peer PEERID TCP_UPLOAD UDP_UPLOAD TCP_BROKER
// Prints "mapped <error> <upload port> <broker port>" and, after the line,
// "unmapped". UPNP_DISCOVER_MS in the environment sets how long the
// discovery waits for a gateway's answer.
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

#include "ptl/transport/core/event_loop.h"
#include "ptl/transport/core/thread_msger.h"
#include "ptl/transport/env/ptl_timing.h"
#include "ptl/transport/upnp/upnp_client.h"

using namespace PTL;

namespace {

struct Listener : UPnPClientEvent {
  bool done = false, unmapped = false;
  int error = -1;
  uint16_t upload = 0, broker = 0;
  void OnUPnPGetIGD(uint32_t, uint32_t) override {}
  void OnUPnPMapPortSuccess(uint16_t u, uint16_t b) override {
    error = 0;
    upload = u;
    broker = b;
    done = true;
  }
  void OnUPnPMapPortFailed(int e) override {
    error = e;
    done = true;
  }
  void OnUPnPUnmapPortFinish() override { unmapped = true; }
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: %s PEERID TCP_UPLOAD UDP_UPLOAD TCP_BROKER\n", argv[0]);
    return 2;
  }
  if (const char* ms = std::getenv("UPNP_DISCOVER_MS"))
    PtlTiming::Current().upnpDiscoverMs = static_cast<uint32_t>(std::strtoul(ms, nullptr, 10));
  EventLoop loop;
  if (loop.Init() != 0) return 1;
  int err = 0;
  ThreadMsger* msger = loop.CreatThreadMsger(err);
  Listener listener;
  auto* client = new UPnPClient(msger, &listener, CreateMiniUPnPcGateway());
  client->MapPort(argv[1], static_cast<uint16_t>(std::atoi(argv[2])),
                  static_cast<uint16_t>(std::atoi(argv[3])),
                  static_cast<uint16_t>(std::atoi(argv[4])));
  while (!listener.done) loop.RunOnce(UV_RUN_ONCE);
  std::printf("mapped %d %u %u\n", listener.error, listener.upload, listener.broker);
  std::fflush(stdout);
  std::string line;
  std::getline(std::cin, line);
  if (client->UnmapPort(false) == 2)
    while (!listener.unmapped) loop.RunOnce(UV_RUN_ONCE);
  std::printf("unmapped\n");
  std::fflush(stdout);
  client->Uninit();
  client->Release();
  msger->Release();
  loop.Run();
  return 0;
}
