// The player statistics reporter: one process-wide, reference-counted
// instance that owns a statistics channel of its own and sends each video
// controller's final "orbplayer_stat" event. The first reference opens the
// channel, the last release closes it.
#pragma once

#include <cstdint>
#include <map>
#include <string>

namespace corvekit {

// How the reporter reaches the statistics kit: the framework library
// installs the kit's channel, tests a recording one. Without one, no channel
// opens and nothing is sent.
struct StatReportChannel {
  uint64_t (*open)();  // 0 when no channel could be opened
  void (*close)(uint64_t channel);
  bool (*track)(uint64_t channel, const char* extraData);  // one "orbplayer_stat" event
};
void InstallStatReportChannel(const StatReportChannel* channel);

// What the kit's channel is opened with: the product key and name the
// statistics service issued, and the report server (an empty host keeps
// the reports in the channel's outbox). Read when a channel opens; the
// defaults are the build's settings.
struct StatReportSettings {
  std::string productKey;
  std::string productName;
  std::string host;
  int port = 80;
};
void SetStatReportSettings(const StatReportSettings& settings);
StatReportSettings GetStatReportSettings();
// The configuration text of the reporter's channel; the host is escaped
// for its attribute.
std::string StatReportConfigXml(const StatReportSettings& settings);

class StatReport {
 public:
  static void addRef();
  // Releasing more often than taking destroys nothing.
  static void release();
  static bool exists();
  // Sends through the live instance: the kit's result, 0 when there is no
  // instance or no channel.
  static int report(const std::map<std::string, std::string>& items);

  static void setOrbPlayerVersion(const char* version);
  static std::string orbPlayerVersion();

  // The items in ascending key order as "k=v,k=v", nothing escaped.
  // The open channel, 0 without one.
  static uint64_t channel();

  static std::string joinItems(const std::map<std::string, std::string>& items);
};

}  // namespace corvekit
