// BWEBasedHttp: measures the machine's downstream bandwidth on the host's
// request by downloading detection URLs over several parallel HTTP
// connections for a given time.
//
// Every 100 ms it samples its own speed and the speed of all engine tasks
// (plus the speed the host says it uses itself), and opens one more
// connection per URL while the connections' TCP figures show no queueing.
// The first 30 % of the samples are a warm-up; the measured window starts
// after them. When the last connection has closed it computes the
// bandwidth, keeps a JSON result and reports one "BWEHttpStat" event.
//
// Detection description (Start): {"detection_info": {"id": "...",
// "detection_urls": ["http://...", ...]}}.
// Result (GetBandWidth): {"detect_result": {"id", "detect_time", "ip",
// "detection_url_speed": [...], "other_duty_speed_v2": [...], "bw",
// "version": "v2.0.0"}}.
//
// Engine main thread only; its timers are the thread's timer set and its
// connections run on the thread's loop.
#pragma once

#include <openssl/ssl.h>

#include <cstdint>
#include <list>
#include <map>
#include <string>
#include <vector>

#include "http_connection/http_connection.h"
#include "utility/speed_calculator.h"

struct uv_loop_s;

class BWEBasedHttp final : public HttpConnectionEvent {
 public:
  enum : int32_t { kNeverStarted = 0, kRunning = 1, kFinished = 2, kStartFailed = 3 };

  // `loop` null: the calling thread's loop.
  explicit BWEBasedHttp(uv_loop_s* loop = nullptr);
  ~BWEBasedHttp();
  BWEBasedHttp(const BWEBasedHttp&) = delete;
  BWEBasedHttp& operator=(const BWEBasedHttp&) = delete;

  // 9000 started; 9112 no text, an invalid description, no URL or no URL
  // that could be requested; 9106 already running.
  int Start(const char* info, unsigned int len, unsigned int durationMs);
  // A new zero-terminated copy of the result (ReleaseDetectResult frees it):
  // the present figures while running, the stored result when finished,
  // empty when never started. 9112 after a failed start, else 9000.
  int GetBandWidth(char** out, unsigned int* len);
  static void ReleaseDetectResult(char* text);
  void UpdateExternalSpeed(unsigned long long speed) { m_externalSpeed = speed; }
  // Cancels the timers and closes every connection; the closes end the run.
  void Stop();

  void OnConnect(unsigned connId) override;
  void OnDisconnect(long long code, unsigned long long bytes, unsigned connId,
                    const std::string& url) override;
  void OnRecv(unsigned bytes) override;
  void OnForbidden(unsigned connId) override;
  void OnClosed(unsigned long long bytes, unsigned connId, const std::string& url) override;
  void OnTransFinished(unsigned long long bytes, unsigned connId) override;
  SSL_CTX* GetCtx() override;

  // Reads a detection description: its id and its non-empty URLs. False
  // for a text that is no description or names no URL.
  static bool ParseDetectionInfo(const std::string& text, std::string* id,
                                 std::vector<std::string>* urls);

  int32_t state() const { return m_state; }
  uint64_t warmupSamples() const { return m_warmupSamples; }
  uint32_t connectionCount() const { return m_connectionCount; }
  size_t openConnections() const { return m_connections.size(); }
  uint64_t sampleCount() const { return m_sampleCount; }
  bool windowed() const { return m_windowed; }

 private:
  static void OnTimer(uint64_t id, void* user1, void* user2);
  // False (and nothing kept) when the request could not start.
  bool OpenConnection(const std::string& url);
  void Update();
  void Sample();
  bool NeedMoreConnections();
  std::string BuildResult(uint64_t bw) const;
  void ReportStat(const std::string& info, uint32_t durationMs, int errorCode);
  void StartSampleTimer();
  void CancelTimer(uint64_t& id);

  uv_loop_s* m_loop;
  std::string m_detectInfo;
  std::string m_detectId;
  int32_t m_state = kNeverStarted;
  uint64_t m_detectTime = 0;
  std::map<std::string, uint32_t> m_openPerUrl;
  bool m_connected = false;
  uint64_t m_windowStartMs = 0;
  uint64_t m_windowEndMs = 0;
  uint64_t m_globalBytesAtStart = 0;
  uint64_t m_avgBandwidth = 0;
  uint32_t m_durationMs = 0;
  uint64_t m_durationTimer = 0;
  uint64_t m_sampleTimer = 0;
  uint32_t m_sampleIntervalMs = 100;
  SpeedCalculator m_speed{10, 100};
  uint64_t m_ownBytes = 0;
  uint64_t m_finishedBytes = 0;
  uint64_t m_maxBandwidth = 0;
  std::string m_result;
  std::map<unsigned, HttpConnection*> m_connections;
  uint32_t m_connectionCount = 0;
  unsigned m_nextConnId = 0;
  double m_rampupRatio = 1.0;
  std::list<uint64_t> m_ownSamples;
  std::list<uint64_t> m_globalSamples;
  uint64_t m_externalSpeed = 0;
  uint64_t m_warmupSamples = 0;
  uint64_t m_sampleCount = 0;
  bool m_windowed = false;
  uint64_t m_ownBytesAtStart = 0;
  bool m_extraStat = true;
  int m_errorCode = 9000;
  std::vector<std::string> m_urls;
  std::string m_localAddress;
};

// The API commands that reach the engine's probe (SingletonEx<BWEBasedHttp>)
// on the engine main thread; 9102 while the engine has no probe.
int StartEstimateBandWidth(const char* info, unsigned int length, unsigned int durationMs);
int GetEstimateBandWidth(char** out, unsigned int* length);
int ReleaseEstimateBandWidthInfo(char* text);
int UpdateExternalSpeed(unsigned long long speed);
