// A hub client, as the server query protocols use it: it carries one request
// body to a hub server and hands back the server's answer body.
//
// How a client reaches its server (connection, encryption of the body,
// retries) is its own business; a protocol only picks a client by kind
// (HubClientsManager::GetHubRequestClient) and sends. Clients and their users live on the engine's
// main thread.
#pragma once

#include <cstdint>
#include <string>

// Kinds of hub client.
enum HubClientType : int32_t {
  HUB_CLIENT_HTTP_AES = 1,  // HTTP with an AES-encrypted body
};

// One request: where it goes and the plain body to send.
struct HubRequest {
  std::string host;
  uint16_t port = 0;
  std::string path;
  std::string body;
};

// The sender of a request hears its outcome here.
class IHubRequestClientEvent {
 public:
  // code 0: the server answered with `body` (already decrypted). Any other
  // code: the transport failed and `body` is empty. The receiver may cancel
  // other requests or delete itself from within this call.
  virtual void OnHubClientResponse(uint64_t request_id, int32_t code, const std::string& body) = 0;

 protected:
  ~IHubRequestClientEvent() = default;
};

class IHubRequestClient {
 public:
  virtual ~IHubRequestClient() = default;

  // Sends one request for `event`. 0 with the request's id (never 0) in
  // *request_id: the event then hears exactly once, later (never within this
  // call), on the calling thread, unless CancelRequest comes first. Any other
  // result: nothing was sent and the event never hears.
  [[nodiscard]] virtual int32_t SendRequest(const HubRequest& request, IHubRequestClientEvent* event,
                                            uint64_t* request_id) = 0;

  // Forgets a sent request; its event never hears. Unknown ids are ignored.
  virtual void CancelRequest(uint64_t request_id) = 0;
};
