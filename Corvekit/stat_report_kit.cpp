// The player statistics reporter's channel on the statistics kit, installed
// when the framework library is loaded. The channel reports no further than
// its outbox unless a report host is configured.
#include <cstring>
#include <string>
#include <vector>

#include "Corvekit/stat_report.h"
#include "qj_stat/qj_stat.h"
#include "task_manager/qj_download_lib.h"

namespace corvekit {

namespace {

// A text as the value of a double-quoted XML attribute: the host comes
// from the user's defaults and must not end the attribute or the element.
std::string XmlAttributeText(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    // Each source character is looked at once, so the "&" of an inserted entity is not escaped
    // again: a&"b becomes a&amp;&quot;b.
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&apos;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

}  // namespace

std::string StatReportConfigXml(const StatReportSettings& settings) {
  // The host is the only free text placed in the configuration, and the port is a formatted
  // integer. The event key further down is the same name that Track passes, so the two must change
  // together.
  return "<config><server><tcp host=\"" + XmlAttributeText(settings.host) + "\" port=\"" +
         std::to_string(settings.port) +
         "\"/></server>"
         "<priority><level id=\"0\" report_time=\"0\"/><level id=\"1\" report_time=\"0\"/>"
         "<level id=\"2\" report_time=\"1\"/><level id=\"3\" report_time=\"-1\"/>"
         "<level id=\"4\" report_time=\"-2\"/></priority>"
         "<stat><event index=\"9200\" key=\"orbplayer_stat\" priority=\"1\"/></stat>"
         "<max_storage_records>2000</max_storage_records><max_send_records>200</max_send_records>"
         "<storage_name>orbplayer_statstorage_v5.xml</storage_name>"
         "<seq_id_file_name>orbplayer_seq_id</seq_id_file_name></config>";
}

namespace {

// Lends nine buffers to QJGetTaskAppInfo, copies the answers into strings and opens a statistics
// channel with them and the current settings. StatReport::addRef calls this with its mutex held.
uint64_t OpenChannel() {
  // Capacities in the order of texts and lens below. The three arrays and the indexes into s go
  // together, so a field must keep its place in all of them.
  static const uint32_t kCaps[9] = {32, 64, 64, 32, 64, 256, 256, 256, 256};
  std::vector<std::vector<char>> buf;
  for (uint32_t cap : kCaps) buf.emplace_back(cap, '\0');
  SDK_APP_INFO info{};
  char** texts[9] = {&info.szPeerId,          &info.szAppKey,      &info.szAppName,
                     &info.szAppVersion,      &info.szGuid,        &info.szStatSavePath,
                     &info.szStatCfgSavePath, &info.szLogSavePath, &info.szReserved};
  uint32_t* lens[9] = {&info.nPeerIdLen,          &info.nAppKeyLen,      &info.nAppNameLen,
                       &info.nAppVersionLen,      &info.nGuidLen,        &info.nStatSavePathLen,
                       &info.nStatCfgSavePathLen, &info.nLogSavePathLen, &info.nReservedLen};
  for (int i = 0; i < 9; ++i) {
    *texts[i] = buf[size_t(i)].data();
    *lens[i] = kCaps[i];
  }
  QJGetTaskAppInfo(&info);
  // The copied texts may fill their buffers: end each one.
  std::vector<std::string> s;
  // strnlen stops at the capacity: a text that fills its 32 bytes has no terminator and still
  // becomes a string of 32 characters.
  for (int i = 0; i < 9; ++i)
    s.emplace_back(buf[size_t(i)].data(), strnlen(buf[size_t(i)].data(), kCaps[i]));
  char version[64] = {0};
  QJGetVersion(version);
  version[63] = '\0';

  // The parameter block holds bare pointers into settings, config, version and s, so these must be
  // named locals that live until qj_stat_init has returned.
  const StatReportSettings settings = GetStatReportSettings();
  const std::string config = StatReportConfigXml(settings);
  tagQJStatParam p;
  // Comes before the assignments, which then replace what it prepared.
  qj_stat_prepare_param(&p);
  p.product_key = settings.productKey.c_str();
  p.product_name = settings.productName.c_str();
  p.product_version = version;
  // The indexes follow texts: 0 peer id, 1 app key, 2 app name, 3 app version, 4 guid, 5
  // statistics path, 6 configuration path, 7 log path.
  p.peer_id = s[0].c_str();
  p.guid = s[4].c_str();
  p.service_key = s[1].c_str();
  p.service_name = s[2].c_str();
  p.service_version = s[3].c_str();
  p.report_interval = 120;  // seconds
  p.log_path = s[7].c_str();
  p.storage_path = s[5].c_str();
  p.config_path = s[6].c_str();
  p.config_file_name = "orbplayer_stat_config.xml";
  p.config_buffer = config.c_str();
  p.current_net_type = 2;
  uint64_t channel = 0;
  // 0 is what StatReport takes as no channel: it then sends nothing and has nothing to close.
  if (!qj_stat_init(&p, &channel)) return 0;
  qj_stat_set_report_switch(channel, true);
  return channel;
}

void CloseChannel(uint64_t channel) { qj_stat_uninit(channel); }

bool Track(uint64_t channel, const char* text) {
  return qj_stat_track_event(channel, "orbplayer_stat", nullptr, nullptr, 0, 0, 0, 0, text);
}

// Has static storage because InstallStatReportChannel keeps the pointer. The order is that of the
// struct: open, close, track.
const StatReportChannel kKitChannel = {OpenChannel, CloseChannel, Track};

// Runs when the library is loaded and only stores the pointer; no channel opens before the first
// StatReport::addRef.
const bool kInstalled = [] {
  InstallStatReportChannel(&kKitChannel);
  return true;
}();

}  // namespace
}  // namespace corvekit
