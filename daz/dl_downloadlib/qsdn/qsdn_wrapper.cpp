/*
 * Keeps the map of open reader clients and carries the layer's callbacks over to the engine
 * thread. A callback arrives on a thread of the layer, is copied into a QsdnRelayRecord and
 * posted; Handle then looks the client up on the engine thread and calls its PipeCallback. The map
 * is touched only by Handle and the engine-side calls, not by the layer's callbacks. Open sets up
 * the relay and QSDNUninit takes it down.
 */
#include "qsdn/qsdn_wrapper.h"

#include <pthread.h>

#include <cstring>
#include <memory>

#include "utility/global_info.h"
#include "utility/pal_msg.h"
#include "utility/slog.h"
#include "utility/thread_manager.h"

namespace {
SLogId s_logId("QSDNWrapper");
constexpr char kEngineVersion[] = "5.1020.7310.4";

// Null selects the built-in table in Layer().
std::atomic<const QsdnLayer*> s_layer{nullptr};

// The registration the layer's threads post through, and the engine thread
// they post to; set on the engine thread before the first client opens.
std::atomic<TAG_THREAD*> s_record{nullptr};
pthread_t s_target{};
// Tells whether s_target holds a thread, as a pthread_t has no portable empty value.
std::atomic<bool> s_targetSet{false};
}  // namespace

// One layer callback copied for the engine thread.
struct QsdnRelayRecord {
  // Decides which fields count: state and error, or position, length and data, or fileSize and
  // ranges.
  enum Kind { kState, kData, kFileInfo } kind = kState;
  __QSDN_SAFE_HANDLE_QSDN_READER_CLIENT client = nullptr;
  void* user = nullptr;
  uint8_t state = 0;
  int32_t error = 0;
  uint64_t position = 0;
  uint64_t length = 0;
  std::unique_ptr<char[]> data;
  uint64_t fileSize = 0;
  RangeQueue ranges;

  static void Post(QsdnRelayRecord* record);
  static void Handle(TAG_MSG* msg);
};

// Takes ownership of the record: it is deleted on every failure here, and otherwise by Handle.
// Without a prepared relay the event is dropped.
void QsdnRelayRecord::Post(QsdnRelayRecord* record) {
  TAG_THREAD* registration = s_record.load();
  if (registration == nullptr || !s_targetSet.load()) {
    delete record;
    return;
  }
  // Post runs on whichever thread the layer used for the callback, so that thread is registered
  // before it allocates or posts a message.
  qj_register_thread(registration);
  TAG_MSG* msg = pal_msg_alloc();
  if (msg == nullptr) {
    delete record;
    return;
  }
  msg->id = alloc_msg_id();
  msg->param = record;
  msg->handler = &QsdnRelayRecord::Handle;
  if (post_message(s_target, msg) != 0) {
    pal_msg_free(msg);
    delete record;
  }
}

void QsdnRelayRecord::Handle(TAG_MSG* msg) {
  // The record is taken out of the message before the message is freed.
  std::unique_ptr<QsdnRelayRecord> record(static_cast<QsdnRelayRecord*>(msg->param));
  pal_msg_free(msg);
  auto& clients = QSDNWrapper::Clients();
  auto it = clients.find(record->client);
  // The client may have been closed, or opened again with another callback, while the message was
  // queued. Only a record whose user still matches the map entry is delivered.
  if (it == clients.end() || it->second == nullptr || it->second != record->user) return;
  QSDNWrapper::PipeCallback* callback = it->second;
  switch (record->kind) {
    case kState:
      callback->OnStateChange(record->state, record->error);
      break;
    case kData:
      callback->OnRecvData(record->position, record->length, record->data.get());
      break;
    case kFileInfo:
      callback->OnFileInfoResult(record->fileSize, record->ranges);
      break;
  }
}

// Stores the pointer, not a copy, so the table must stay alive for as long as it is set.
void QSDNWrapper::SetLayer(const QsdnLayer* layer) { s_layer.store(layer); }

const QsdnLayer& QSDNWrapper::Layer() {
  static const QsdnLayer builtIn;
  const QsdnLayer* layer = s_layer.load();
  return layer != nullptr ? *layer : builtIn;
}

// Must run on the engine thread, because pthread_self() becomes the target of all posts. Once a
// record is set, further calls do nothing.
void QSDNWrapper::PrepareRelay() {
  if (s_record.load() != nullptr) return;
  TAG_THREAD* record = nullptr;
  if (qj_precreate_thread(false, &record) != 0 || record == nullptr) return;
  s_target = pthread_self();
  s_targetSet.store(true);
  // Published last: a layer thread that sees the record also finds s_target and its flag set.
  s_record.store(record);
}

void QSDNWrapper::ReleaseRelay() {
  // The exchange hands the record to one caller only, so it is unregistered once.
  TAG_THREAD* record = s_record.exchange(nullptr);
  if (record != nullptr) qj_unregister_thread(record);
  s_targetSet.store(false);
}

int32_t QSDNWrapper::QSDNInit() {
  if (IsQsdnInit()) return 0;
  if (!GetQsdnSwitch()) return 0;
  const GlobalInfo* info = SingletonEx<GlobalInfo>::GetInstance();
  std::string peerId = info != nullptr ? info->GetPeerid() : std::string();
  // The layer gets the peer id with its last character replaced, so "12X4" would become "12XA".
  if (!peerId.empty()) peerId.back() = 'A';
  const int32_t rc = QSDN_Init(peerId.c_str(), "", "0", kEngineVersion, 1);
  if (rc != 0) {
    SLOG_ERROR(s_logId, "QSDN_Init failed:%d", rc);
    return rc;
  }
  Clients().clear();
  Init().store(true);
  return 0;
}

void QSDNWrapper::QSDNUninit() {
  // With the map empty, records still queued for the engine thread find no client and are dropped.
  Clients().clear();
  if (GetQsdnSwitch() && IsQsdnInit()) QSDN_Uninit();
  ReleaseRelay();
  Init().store(false);
}

__QSDN_SAFE_HANDLE_QSDN_READER_CLIENT QSDNWrapper::Create(const std::string& peerId,
                                                          const std::string& gcid,
                                                          uint64_t fileSize) {
  return Layer().create(peerId.c_str(), gcid.c_str(), fileSize);
}

int32_t QSDNWrapper::Open(__QSDN_SAFE_HANDLE_QSDN_READER_CLIENT client, PipeCallback* callback) {
  if (client == nullptr) return 1;
  // An already open client keeps its first callback; the one passed now is ignored.
  if (Clients().count(client) != 0) return 0;
  PrepareRelay();
  // Entered before the callbacks are registered, since Handle drops events of clients that are not
  // in the map. The entry stays even if open fails, so such a client still has to go through
  // Close.
  Clients()[client] = callback;
  const QsdnLayer& layer = Layer();
  layer.setStateCallback(client, &QSDNWrapper::OnLayerState, callback);
  layer.setDataCallback(client, &QSDNWrapper::OnLayerData, callback);
  layer.setFileInfoCallback(client, &QSDNWrapper::OnLayerFileInfo, callback);
  return layer.open(client);
}

bool QSDNWrapper::IsReaderClientValid(__QSDN_SAFE_HANDLE_QSDN_READER_CLIENT client) {
  return Clients().count(client) != 0;
}

int32_t QSDNWrapper::Close(__QSDN_SAFE_HANDLE_QSDN_READER_CLIENT client) {
  // Erasing first stops queued events from reaching the callback, and makes a second Close return
  // 0 without touching the handle again.
  if (Clients().erase(client) == 0) return 0;
  Layer().close(client);
  Layer().destroy(client);
  return 0;
}

int32_t QSDNWrapper::Read(__QSDN_SAFE_HANDLE_QSDN_READER_CLIENT client, uint64_t position,
                          uint64_t length) {
  if (!IsReaderClientValid(client)) return 0;
  return Layer().read(client, position, length);
}

_tagQSDNRange* QSDNWrapper::Query(__QSDN_SAFE_HANDLE_QSDN_READER_CLIENT client,
                                  uint64_t blockSize) {
  if (!IsReaderClientValid(client)) return nullptr;
  return Layer().query(client, blockSize);
}

void QSDNWrapper::SetSpeedQuota(__QSDN_SAFE_HANDLE_QSDN_READER_CLIENT client, uint32_t bytes) {
  if (IsReaderClientValid(client)) Layer().setSpeedQuota(client, bytes);
}

uint64_t QSDNWrapper::GetReadClientDataInSpeed(__QSDN_SAFE_HANDLE_QSDN_READER_CLIENT client) {
  return IsReaderClientValid(client) ? Layer().getDataInSpeed(client) : 0;
}

bool QSDNWrapper::ChannelEverConnected(__QSDN_SAFE_HANDLE_QSDN_READER_CLIENT client) {
  return IsReaderClientValid(client) && Layer().channelEverConnected(client) != 0;
}

int32_t QSDNWrapper::ChannelConnectionStatus(__QSDN_SAFE_HANDLE_QSDN_READER_CLIENT client,
                                             int32_t* out) {
  // An unknown client gets status 2, and out is not written.
  if (!IsReaderClientValid(client)) return 2;
  return Layer().channelConnectionStatus(client, out);
}

// ---- the layer's callbacks (its threads) ----

int32_t QSDNWrapper::OnLayerState(__QSDN_SAFE_HANDLE_QSDN_READER_CLIENT client, uint8_t state,
                                  int32_t error, void* user) {
  auto* record = new QsdnRelayRecord;
  record->kind = QsdnRelayRecord::kState;
  record->client = client;
  record->user = user;
  record->state = state;
  record->error = error;
  QsdnRelayRecord::Post(record);
  return 0;
}

int32_t QSDNWrapper::OnLayerData(__QSDN_SAFE_HANDLE_QSDN_READER_CLIENT client, uint64_t position,
                                 uint64_t length, const char* data, void* user) {
  // A length no buffer can hold is dropped here rather than copied.
  if (length > 0xFFFFFFFFull || (length != 0 && data == nullptr)) return 0;
  auto* record = new QsdnRelayRecord;
  record->kind = QsdnRelayRecord::kData;
  record->client = client;
  record->user = user;
  record->position = position;
  record->length = length;
  // One byte is allocated for an empty block, so the callback gets a non-null pointer even then.
  record->data.reset(new char[length != 0 ? length : 1]);
  // The bytes are copied now because the record is handled later, on another thread, after this
  // callback has returned.
  if (length != 0) std::memcpy(record->data.get(), data, length);
  QsdnRelayRecord::Post(record);
  return 0;
}

int32_t QSDNWrapper::OnLayerFileInfo(__QSDN_SAFE_HANDLE_QSDN_READER_CLIENT client,
                                     uint64_t fileSize, size_t count, const _tagQSDNRange* ranges,
                                     void* user) {
  auto* record = new QsdnRelayRecord;
  record->kind = QsdnRelayRecord::kFileInfo;
  record->client = client;
  record->user = user;
  record->fileSize = fileSize;
  std::vector<range> list;
  // Null ranges give an empty list, and the file size is still delivered.
  for (size_t i = 0; ranges != nullptr && i < count; ++i) {
    list.emplace_back(ranges[i].position, range::clamp_len(ranges[i].position, ranges[i].length));
  }
  record->ranges = RangeQueue(list);
  QsdnRelayRecord::Post(record);
  return 0;
}
