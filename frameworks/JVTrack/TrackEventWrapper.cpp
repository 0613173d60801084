/*
 * Opens, feeds and closes one channel of the qj_stat library. prepareState() fills the parameters,
 * adds a built-in configuration and keeps the handle; trackEvent() puts events into that channel
 * and asks for an upload at intervals. Uploads go through uploadImmediately(), which acts only
 * after a successful start and with a reachable network, so its callers need not check for a
 * channel. qjstatKey_ is 0 until a channel has been opened.
 */
#include "JVTrack/TrackEventWrapper.h"

#include <QStringList>

#include "JVTrack/TrackEventHelper.h"
#include "TrackSettings.h"
#include "platform/PrivateFiles.h"
#include "qj_stat/qj_stat.h"

TrackEventWrapper::TrackEventWrapper(const QString& appKey, const QString& appName,
                                     const QString& productKey, const QString& productName)
    : appKey_(appKey), appName_(appName), productKey_(productKey), productName_(productName) {}

TrackEventWrapper::~TrackEventWrapper() {
  if (qjstatKey_ != 0) qj_stat_uninit(qjstatKey_);
}

QString TrackEventWrapper::serviceVersion(const QString& clientVersion) {
  const QStringList parts = clientVersion.split(QLatin1Char('.'));
  return parts.size() == 4 ? parts[0] + QLatin1Char('.') + parts[1] : QStringLiteral("x.x.x");
}

QString TrackEventWrapper::extraText(const QVariantMap& extra) {
  QStringList items;
  // QVariantMap iterates in ascending key order, so the text does not depend on the order of
  // insertion: b = 2 and a = x give "a=x,b=2".
  for (auto it = extra.cbegin(); it != extra.cend(); ++it) {
    items << it.key() + QLatin1Char('=') + TrackEventHelper::textOf(it.value());
  }
  return items.join(QLatin1Char(','));
}

// The event keys must match TrackEvent::rawValue() letter for letter; a new event needs an entry
// here as well as there. Host and port are joined in as adjacent string literals, so both macros
// must expand to quoted text.
QByteArray TrackEventWrapper::configDocument() {
  return QByteArrayLiteral(
      "<config>"
      "<server><tcp host=\"" JV_STAT_REPORT_HOST "\" port=\"" JV_STAT_REPORT_PORT
      "\"/></server>"
      "<priority>"
      "<level id=\"0\" report_time=\"0\"/><level id=\"1\" report_time=\"0\"/>"
      "<level id=\"2\" report_time=\"1\"/><level id=\"3\" report_time=\"-1\"/>"
      "<level id=\"4\" report_time=\"-2\"/>"
      "</priority>"
      "<stat>"
      "<event index=\"5179\" key=\"revari_install_uninstall\" priority=\"1\"/>"
      "<event index=\"5180\" key=\"revari_startup_exit\" priority=\"1\"/>"
      "<event index=\"5181\" key=\"revari_palyer\" priority=\"1\"/>"
      "</stat>"
      "<max_storage_records>2000</max_storage_records>"
      "<max_send_records>200</max_send_records>"
      "<storage_name>jivplayer_stat.xml</storage_name>"
      "<seq_id_file_name>mac_seq_id</seq_id_file_name>"
      "</config>");
}

bool TrackEventWrapper::prepareState(const QString& peerId, const QString& clientVersion,
                                     const QString& configPath, bool reachable) {
  tagQJStatParam p;
  qj_stat_prepare_param(&p);
  // The parameter struct holds bare pointers into these arrays, so each needs a named variable
  // that lives until qj_stat_init() has returned; constData() of a temporary would dangle.
  const QByteArray appKey = appKey_.toUtf8(), appName = appName_.toUtf8();
  const QByteArray productKey = productKey_.toUtf8(), productName = productName_.toUtf8();
  const QByteArray version = clientVersion.toUtf8(),
                   service = serviceVersion(clientVersion).toUtf8();
  const QByteArray peer = peerId.toUtf8();
  // The kit registers the app pair as its product and the product pair as
  // its service.
  p.product_key = appKey.constData();
  p.product_name = appName.constData();
  p.product_version = version.constData();
  p.peer_id = peer.constData();
  p.service_key = productKey.constData();
  p.service_name = productName.constData();
  p.service_version = service.constData();
  p.report_interval = reportTimeInterval_;  // seconds, as the framework's record counts
  // The events name what was watched: the folder is the user's alone.
  jv::makePrivateFolder(configPath);
  const QByteArray folder = configPath.toUtf8();
  p.log_path = folder.constData();
  p.storage_path = folder.constData();
  const QByteArray config = configDocument();
  p.config_buffer = config.constData();
  p.current_net_type = reachable ? QJ_STAT_NET_WIFI : QJ_STAT_NET_NONE;
  p.report_switch = true;
  if (qjstatKey_ != 0) qj_stat_uninit(qjstatKey_);  // a second preparation replaces the channel
  // Stays 0 if the call below sets no handle, so that a failed start is not closed later as if it
  // were a channel.
  uint64_t handle = 0;
  initialSucceed_ = qj_stat_init(&p, &handle);
  qjstatKey_ = handle;
  if (reachable) {
    isReachable_ = true;
    uploadImmediately();
  }
  return initialSucceed_;
}

bool TrackEventWrapper::trackEvent(const QString& key, const QString& attribution,
                                   const std::optional<QVariantMap>& extraData) {
  if (!initialSucceed_) return false;
  const QByteArray k = key.toUtf8(), a = attribution.toUtf8();
  const std::optional<QByteArray> extra =
      extraData ? std::optional<QByteArray>(extraText(*extraData).toUtf8()) : std::nullopt;
  const bool ok = qj_stat_track_event(qjstatKey_, k.constData(), a.constData(), nullptr, 0, 0, 0, 0,
                                      extra ? extra->constData() : nullptr);
  // Tested before the increment, so events 1, 6, 11 and so on ask for an upload and those between
  // wait. An event the library refuses counts too; one tracked without a successful preparation
  // does not.
  if (trackCount_ % 5 == 0) uploadImmediately();
  ++trackCount_;
  return ok;
}

void TrackEventWrapper::uploadImmediately() {
  if (initialSucceed_ && isReachable_) qj_stat_realtime_report(qjstatKey_);
}

void TrackEventWrapper::changeNetworkStatus(bool reachable) {
  // Set first because uploadImmediately() reads it; the network type is also passed on before the
  // upload, which then sends what was kept while offline.
  isReachable_ = reachable;
  if (reachable) {
    qj_stat_set_current_net_type(qjstatKey_, QJ_STAT_NET_WIFI);
    uploadImmediately();
  } else {
    qj_stat_set_current_net_type(qjstatKey_, QJ_STAT_NET_NONE);
  }
}
