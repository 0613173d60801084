#include "qj_stat/report_sender.h"

#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "qj_stat/buffer_stream.h"
#include "qj_stat/config_manager.h"
#include "utility/dl_crypto.h"

namespace {

uint32_t ReadU32(const unsigned char* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

void WriteU32(unsigned char* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}

// One deflate state per thread, reset for each packet: setting one up
// allocates and clears some 300 KiB, which would cost more than deflating
// a packet. The output is the zlib stream one-shot compress gives.
class Deflater {
 public:
  Deflater() { m_ok = deflateInit(&m_stream, kPacketLevel) == Z_OK; }
  ~Deflater() {
    if (m_ok) deflateEnd(&m_stream);
  }
  // Deflates in into out (room *out_len, at least compressBound); false on failure.
  bool run(const unsigned char* in, uLong in_len, unsigned char* out, uLongf* out_len) {
    if (!m_ok || deflateReset(&m_stream) != Z_OK) return false;
    m_stream.next_in = const_cast<unsigned char*>(in);
    m_stream.avail_in = static_cast<uInt>(in_len);
    m_stream.next_out = out;
    m_stream.avail_out = static_cast<uInt>(*out_len);
    if (deflate(&m_stream, Z_FINISH) != Z_STREAM_END) return false;
    *out_len = m_stream.total_out;
    return true;
  }

 private:
  static constexpr int kPacketLevel = Z_DEFAULT_COMPRESSION;
  z_stream m_stream{};
  bool m_ok = false;
};

int WriteText(BufferStream& s, const std::string& text) {
  return s.write_bytes_with_int_length(text.data(), static_cast<uint32_t>(text.size()));
}

}  // namespace

namespace {
ReportTransportFactory g_transport_factory = nullptr;
}  // namespace

void SetReportTransportFactory(ReportTransportFactory factory) { g_transport_factory = factory; }
ReportTransportFactory GetReportTransportFactory() { return g_transport_factory; }

ReportSender::~ReportSender() {
  clear_tcp_node();
  m_transport.reset();
}

bool ReportSender::init(ReportSenderHost* host) {
  m_host = host;
  if (host != nullptr) m_loop = host->get_uv_looper();
  if (g_transport_factory != nullptr && m_transport == nullptr) m_transport = g_transport_factory();
  return true;
}

void ReportSender::set_loop(uv_loop_t* loop) {
  m_loop = loop;
  if (m_transport == nullptr || loop == nullptr || m_transport_async != nullptr) return;
  m_transport_async = new uv_async_t;
  m_transport_async->data = this;
  uv_async_init(loop, m_transport_async, &ReportSender::on_transport_done);
}

void ReportSender::uninit() {
  // The transport goes first: no result arrives after it; results already
  // posted to a host loop find no poster and are dropped.
  m_transport.reset();
  m_poster = nullptr;
  if (m_transport_async != nullptr) {
    uv_close(reinterpret_cast<uv_handle_t*>(m_transport_async),
             [](uv_handle_t* h) { delete reinterpret_cast<uv_async_t*>(h); });
    m_transport_async = nullptr;
  }
  clear_tcp_node();
  close_tcp_client();
  release_send_buffer();
  release_recv_buffer();
  m_loop = nullptr;
}

bool ReportSender::add_report_node(ReportNode* node) {
  const int type = node->get_class_type();
  if (type < 0 || type >= kLists) return false;
  node->set_status(kNodeSending);
  node->add_ref();
  m_lists[type].push_back(node);
  return true;
}

void ReportSender::set_state(int state) {
  if (state == kSenderIdle || state == kSenderSending) m_state = state;
}

void ReportSender::send(ISendCallbackHandler* handler) {
  bool any = false;
  for (const auto& list : m_lists) any = any || !list.empty();
  if (!any) return;
  m_state = kSenderSending;
  m_handler = handler;
  tcp_send();
}

void ReportSender::packet_key(const unsigned char* header, unsigned char key[16]) {
  DlCrypto::MD5 md5;
  md5.update(header, 4);
  md5.finish(key);
}

QJStatBuffer* ReportSender::make_package(const PacketIdentity& id,
                                         const std::vector<ReportNode*> (&lists)[kLists],
                                         int64_t time_diff) {
  size_t size = 46 + id.product_version.size() + id.service_version.size() + id.peer_id.size() +
                id.guid.size() + id.ext_data.size() + kLists * 4;
  for (const auto& list : lists) {
    for (const ReportNode* node : list) size += 4 + node->get_encode_length();
  }
  QJStatBuffer* buffer = QJStatBuffer::create_buffer(size);
  if (buffer == nullptr) return nullptr;
  BufferStream s(buffer);
  int rc = 0;
  rc |= s.write_ushort(kVersion);
  rc |= s.write_ushort(0);
  rc |= s.write_uint32(static_cast<uint32_t>(size - kHeaderSize));
  rc |= s.write_uint32(kFlags);
  rc |= s.write_ushort(kPacketType);
  rc |= s.write_uint32(id.product_id);
  rc |= WriteText(s, id.product_version);
  rc |= s.write_uint32(id.service_id);
  rc |= WriteText(s, id.service_version);
  rc |= WriteText(s, id.peer_id);
  rc |= WriteText(s, id.guid);
  rc |= s.write_uint32(id.user_id);
  rc |= WriteText(s, id.ext_data);
  std::string record;
  for (const auto& list : lists) {
    rc |= s.write_uint32(static_cast<uint32_t>(list.size()));
    for (const ReportNode* node : list) {
      const size_t n = node->get_encode_length();
      record.resize(n);
      size_t written = 0;
      if (!node->encode(reinterpret_cast<unsigned char*>(record.data()), n, time_diff, written))
        rc = -1;
      rc |= s.write_uint32(static_cast<uint32_t>(n));
      rc |= s.write_bytes(record.data(), n);
    }
  }
  if (rc != 0 || static_cast<size_t>(s.get_current_pos()) != size) {
    buffer->release();
    return nullptr;
  }
  return buffer;
}

QJStatBuffer* ReportSender::compress_send_buffer(QJStatBuffer* buffer) {
  if (buffer == nullptr || buffer->get_size() < kHeaderSize) return nullptr;
  const uLong body = static_cast<uLong>(buffer->get_size() - kHeaderSize);
  uLongf packed = compressBound(body);
  QJStatBuffer* out = QJStatBuffer::create_buffer(kHeaderSize + packed);
  if (out == nullptr) return nullptr;
  thread_local Deflater deflater;
  if (!deflater.run(buffer->get_buffer() + kHeaderSize, body, out->get_buffer() + kHeaderSize,
                    &packed)) {
    out->release();
    return nullptr;
  }
  QJStatBuffer* exact = QJStatBuffer::create_buffer(kHeaderSize + packed);
  if (exact != nullptr) {
    std::memcpy(exact->get_buffer(), buffer->get_buffer(), kHeaderSize);
    std::memcpy(exact->get_buffer() + kHeaderSize, out->get_buffer() + kHeaderSize, packed);
    WriteU32(exact->get_buffer() + 4, static_cast<uint32_t>(packed));
  }
  out->release();
  return exact;
}

QJStatBuffer* ReportSender::crypt_send_buffer(QJStatBuffer* buffer) {
  if (buffer == nullptr || buffer->get_size() < kHeaderSize) return nullptr;
  const size_t size = buffer->get_size();
  QJStatBuffer* work = QJStatBuffer::create_buffer(size + 16);
  if (work == nullptr) return nullptr;
  std::memcpy(work->get_buffer(), buffer->get_buffer(), size);
  unsigned char key[16];
  packet_key(work->get_buffer(), key);
  auto length = static_cast<uint32_t>(size);
  if (DlCrypto::known_key_aes_encrypt(work->get_buffer(), length, key, kHeaderSize) != 0) {
    work->release();
    return nullptr;
  }
  QJStatBuffer* exact = QJStatBuffer::create_buffer(length);
  if (exact != nullptr) {
    std::memcpy(exact->get_buffer(), work->get_buffer(), length);
    WriteU32(exact->get_buffer() + 4, static_cast<uint32_t>(length - kHeaderSize));
  }
  work->release();
  return exact;
}

QJStatBuffer* ReportSender::process_send_buffer_by_flag(QJStatBuffer* buffer) {
  if (buffer == nullptr || buffer->get_size() < kHeaderSize) return nullptr;
  const uint32_t flags = ReadU32(buffer->get_buffer() + 8);
  buffer->add_ref();
  QJStatBuffer* cur = buffer;
  if ((flags & 1) != 0) {
    QJStatBuffer* next = compress_send_buffer(cur);
    cur->release();
    if (next == nullptr) return nullptr;
    cur = next;
  }
  if ((flags & 2) != 0) {
    QJStatBuffer* next = crypt_send_buffer(cur);
    cur->release();
    if (next == nullptr) return nullptr;
    cur = next;
  }
  return cur;
}

void ReportSender::tcp_send() {
  release_send_buffer();
  QJStatBuffer* packet =
      m_host != nullptr ? make_package(m_host->packet_identity(), m_lists, m_host->get_time_diff())
                        : nullptr;
  QJStatBuffer* processed = packet != nullptr ? process_send_buffer_by_flag(packet) : nullptr;
  if (packet != nullptr) packet->release();
  if (processed == nullptr) {
    m_state = kSenderIdle;  // the batch stays in flight for the next pass
  } else {
    tcp_send_impl(processed);
    processed->release();
  }
  clear_tcp_node();
}

bool ReportSender::outbox_send(QJStatBuffer* buffer) {
  const std::string path = m_host->outbox_path();
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  bool ok = fd >= 0;
  const unsigned char* p = buffer->get_buffer();
  size_t left = buffer->get_size();
  while (ok && left > 0) {
    const ssize_t w = ::write(fd, p, left);
    if (w < 0 && errno == EINTR) continue;
    ok = w > 0;
    if (ok) {
      p += w;
      left -= static_cast<size_t>(w);
    }
  }
  // Confirming deletes the records: the packet must be on the disk first.
  if (ok) ok = ::fsync(fd) == 0;
  if (fd >= 0) ::close(fd);
  m_state = kSenderIdle;
  if (ok && m_handler != nullptr) m_handler->on_send_callback(0);
  return ok;
}

bool ReportSender::tcp_send_impl(QJStatBuffer* buffer) {
  const ConfigManager* config = m_host->get_config_manager();
  if (config == nullptr || config->get_tcp_host_address().empty()) return outbox_send(buffer);
  if (m_transport != nullptr) return transport_send(buffer);
  if (m_loop == nullptr) {
    m_state = kSenderIdle;
    return false;
  }
  m_client = new TcpClient(m_loop);
  m_client->SetListener(this);
  buffer->add_ref();
  m_send_buffer = buffer;
  const std::string port = std::to_string(static_cast<uint16_t>(config->get_tcp_port()));
  if (m_client->connect(config->get_tcp_host_address().c_str(), port.c_str(), m_net_timeout) != 0) {
    end_pass();
    return false;
  }
  return true;
}

bool ReportSender::transport_send(QJStatBuffer* buffer) {
  const ConfigManager* config = m_host->get_config_manager();
  if (m_poster) {
    std::vector<uint8_t> packet(buffer->get_buffer(), buffer->get_buffer() + buffer->get_size());
    Poster post = m_poster;
    const bool started = m_transport->start(
        config->get_tcp_host_address(), static_cast<uint16_t>(config->get_tcp_port()),
        std::move(packet), m_net_timeout, [this, post](bool delivered) {
          const int result = delivered ? 1 : 2;
          post([this, result] {
            if (m_poster) finish_transport(result);
          });
        });
    if (!started) m_state = kSenderIdle;
    return started;
  }
  if (m_transport_async == nullptr) {
    m_state = kSenderIdle;
    return false;
  }
  std::vector<uint8_t> packet(buffer->get_buffer(), buffer->get_buffer() + buffer->get_size());
  m_transport_result.store(0);
  uv_async_t* async = m_transport_async;
  std::atomic<int>* result = &m_transport_result;
  // The transport is destroyed before the handle closes, so a result never
  // meets a closed handle.
  const bool started = m_transport->start(
      config->get_tcp_host_address(), static_cast<uint16_t>(config->get_tcp_port()),
      std::move(packet), m_net_timeout, [async, result](bool delivered) {
        result->store(delivered ? 1 : 2);
        uv_async_send(async);
      });
  if (!started) m_state = kSenderIdle;
  return started;
}

void ReportSender::on_transport_done(uv_async_t* handle) {
  auto* self = static_cast<ReportSender*>(handle->data);
  const int result = self->m_transport_result.exchange(0);
  if (result == 0) return;
  self->finish_transport(result);
}

void ReportSender::finish_transport(int result) {
  m_state = kSenderIdle;
  if (result == 1 && m_handler != nullptr) m_handler->on_send_callback(0);
}

void ReportSender::OnUvTcpClientConnect(TcpClient* client, int result) {
  if (m_client == nullptr || client != m_client) {
    m_state = kSenderIdle;
    return;
  }
  if (result != 0 || m_send_buffer == nullptr ||
      m_client->send(m_send_buffer, m_send_buffer->get_size(), m_net_timeout) != 0) {
    end_pass();
  }
}

void ReportSender::OnUvTcpClientSend(TcpClient* client, QJStatBuffer*, int result) {
  if (result != 0) {
    end_pass();
    return;
  }
  if (m_client == nullptr || client != m_client) {
    m_state = kSenderIdle;
    return;
  }
  release_send_buffer();
  m_recv_buffer = QJStatBuffer::create_buffer(4);
  if (m_recv_buffer == nullptr || m_client->recv(m_recv_buffer, 4, 1, m_net_timeout) != 0)
    end_pass();
}

void ReportSender::OnUvTcpClientRecv(TcpClient*, QJStatBuffer* buffer, int result) {
  if (result == 0 && buffer != nullptr) {
    unsigned char answer[4];
    // Bytes 0-1 are not examined; a zero result in bytes 2-3 confirms.
    if (buffer->read(0, answer, 4) == 4 && answer[2] == 0 && answer[3] == 0 &&
        m_handler != nullptr) {
      m_handler->on_send_callback(0);
    }
  }
  end_pass();
}

void ReportSender::OnUvTcpSocketClose(TcpClient* client) {
  delete client;
  if (client == m_client) m_client = nullptr;
  m_state = kSenderIdle;
}

void ReportSender::end_pass() { clear_tcp_client_and_buffer(); }

void ReportSender::clear_tcp_client_and_buffer() {
  close_tcp_client();
  clear_tcp_node();
  release_send_buffer();
  release_recv_buffer();
}

void ReportSender::clear_tcp_node() {
  for (auto& list : m_lists) {
    for (ReportNode* node : list) node->release();
    list.clear();
  }
}

void ReportSender::close_tcp_client() {
  if (m_client != nullptr) m_client->close();
}

void ReportSender::release_send_buffer() {
  if (m_send_buffer != nullptr) m_send_buffer->release();
  m_send_buffer = nullptr;
}

void ReportSender::release_recv_buffer() {
  if (m_recv_buffer != nullptr) m_recv_buffer->release();
  m_recv_buffer = nullptr;
}
