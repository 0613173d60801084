// Builds a channel's report packet from a batch of records, compresses and
// encrypts its body, and runs one exchange with the report server: a fresh
// TCP connection, the packet, a 4-byte answer. Runs on the channel's worker
// loop only. With no report host configured the packet is appended to the
// channel's outbox file instead and counts as confirmed.
#pragma once

#include <uv.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "qj_stat/report_node.h"
#include "qj_stat/report_transport.h"
#include "qj_stat/stat_buffer.h"
#include "qj_stat/tcp_client.h"

class ConfigManager;

// What every packet says about its sender.
struct PacketIdentity {
  uint32_t product_id = 0;
  std::string product_version;
  uint32_t service_id = 0;
  std::string service_version;
  std::string peer_id;
  std::string guid;
  uint32_t user_id = 0;
  std::string ext_data;
};

// What the sender reads of its channel.
class ReportSenderHost {
 public:
  virtual ~ReportSenderHost() = default;
  virtual PacketIdentity packet_identity() const = 0;
  virtual const ConfigManager* get_config_manager() const = 0;
  virtual uv_loop_t* get_uv_looper() const = 0;
  virtual std::string outbox_path() const = 0;
  virtual int64_t get_time_diff() const { return 0; }
};

class ISendCallbackHandler {
 public:
  virtual ~ISendCallbackHandler() = default;
  // 0: the server confirmed the packet.
  virtual void on_send_callback(int result) = 0;
};

enum SenderState { kSenderIdle = 0, kSenderSending = 1 };

class ReportSender : public TcpClientEvent {
 public:
  static constexpr size_t kHeaderSize = 12;
  static constexpr uint16_t kVersion = 4;
  static constexpr uint32_t kFlags = 3;  // compressed, encrypted
  static constexpr uint16_t kPacketType = 1001;
  static constexpr int kLists = 5;

  ReportSender() = default;
  ~ReportSender() override;
  ReportSender(const ReportSender&) = delete;
  ReportSender& operator=(const ReportSender&) = delete;

  // Runs a closure on the channel's loop thread; false once it is gone.
  using Poster = std::function<bool(std::function<void()>)>;

  // The channel loop's transport, before init (init then makes none).
  void set_transport(std::unique_ptr<IReportTransport> transport) {
    m_transport = std::move(transport);
  }
  // A host loop instead of the worker loop: transport results reach the
  // channel through it (before the first send; uninit drops it).
  void set_poster(Poster poster) { m_poster = std::move(poster); }
  bool init(ReportSenderHost* host);
  // Binds the worker loop (it exists only once the worker runs); on the
  // worker thread.
  void set_loop(uv_loop_t* loop);
  void uninit();
  void set_net_timeout(uint32_t ms) { m_net_timeout = ms; }
  uint32_t net_timeout() const { return m_net_timeout; }

  bool add_report_node(ReportNode* node);
  void send(ISendCallbackHandler* handler);
  bool check_can_send() const { return m_state == kSenderIdle; }
  void set_state(int state);

  // The packet of these lists (header, clear body); none when memory runs out.
  static QJStatBuffer* make_package(const PacketIdentity& id,
                                    const std::vector<ReportNode*> (&lists)[kLists],
                                    int64_t time_diff);
  // New buffers with the body compressed, or encrypted; none on failure.
  static QJStatBuffer* compress_send_buffer(QJStatBuffer* buffer);
  static QJStatBuffer* crypt_send_buffer(QJStatBuffer* buffer);
  static QJStatBuffer* process_send_buffer_by_flag(QJStatBuffer* buffer);
  // The 16-byte packet key of a header (the MD5 of its bytes 0-3).
  static void packet_key(const unsigned char* header, unsigned char key[16]);

  void OnUvTcpClientConnect(TcpClient* client, int result) override;
  void OnUvTcpClientSend(TcpClient* client, QJStatBuffer* buffer, int result) override;
  void OnUvTcpClientRecv(TcpClient* client, QJStatBuffer* buffer, int result) override;
  void OnUvTcpSocketClose(TcpClient* client) override;

 private:
  void tcp_send();
  bool tcp_send_impl(QJStatBuffer* buffer);
  bool outbox_send(QJStatBuffer* buffer);
  void end_pass();
  void clear_tcp_node();
  // Closes the client, drops the record lists and releases both buffers.
  void clear_tcp_client_and_buffer();
  void close_tcp_client();
  void release_send_buffer();
  void release_recv_buffer();
  bool transport_send(QJStatBuffer* buffer);
  static void on_transport_done(uv_async_t* handle);
  // A transport result (1 delivered, 2 failed) on the loop thread.
  void finish_transport(int result);

  std::vector<ReportNode*> m_lists[kLists];
  TcpClient* m_client = nullptr;
  QJStatBuffer* m_send_buffer = nullptr;
  QJStatBuffer* m_recv_buffer = nullptr;
  int m_state = kSenderIdle;
  ReportSenderHost* m_host = nullptr;
  uint32_t m_net_timeout = 30000;
  uv_loop_t* m_loop = nullptr;
  ISendCallbackHandler* m_handler = nullptr;
  // A host build's transport: its result reaches the worker loop through
  // the async handle.
  std::unique_ptr<IReportTransport> m_transport;
  uv_async_t* m_transport_async = nullptr;
  std::atomic<int> m_transport_result{0};  // 0 none, 1 delivered, 2 failed
  Poster m_poster;
};
