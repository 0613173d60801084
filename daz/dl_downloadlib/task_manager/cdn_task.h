// CDNTask: the P2SP task (type 1) whose origin is a CDN or IDC server. The
// origin's pipes run under an IDC speed threshold, fed to the level
// strategy reserved for it (kIdcStrategyFlag); that strategy's controller
// governs the origin pipes' speed and the IDC connect dispatcher's open and
// close decisions for them. The threshold comes from the host
// (SetCandidateResSpeed) or, while the host never set one, from the hub's
// answer to the peer-resource query.
//
// Thresholds are KiB/s here; a negative one means "no threshold".
//
// Engine main thread.
#pragma once

#include <cstdint>
#include <limits>

#include "task_manager/p2sp_task.h"

// The three values of a peer-resource answer a CDN task acts on.
struct PeerResHubThresholds {
  int32_t originStrategy = -1;
  int32_t candidateSpeed = -1;        // KiB/s
  int32_t globalCandidateSpeed = -1;  // KiB/s
};

class CDNTask : public P2spTask {
 public:
  static constexpr int32_t kUnsetSpeed = std::numeric_limits<int32_t>::min();
  // Bytes/s standing for "no threshold" (1234567 KiB/s).
  static constexpr uint64_t kNoThreshold = 1264196608ull;
  // The IDC connect dispatcher with the common dispatch strategy.
  static constexpr uint32_t kIdcStrategy = 5;
  static constexpr uint32_t kIdcPeerPriority = 200;

  explicit CDNTask(uint64_t taskId);

  // The host's threshold: 9000, or 9112 (logged, nothing changed) below -1.
  // A running task applies it at once, an idle one at its start.
  int32_t SetCandidateResSpeed(int32_t speedKiBps);
  int32_t GetCandidateResSpeed() const { return m_candidateSpeed; }
  // Applies a task and a global threshold (KiB/s). A host build may hand
  // them to its own IDC connect dispatcher instead.
  virtual void InternalSetCandidateResSpeed(int32_t taskSpeed, int32_t globalSpeed);
  // -1 or the unset value: kNoThreshold; else v * 1024.
  static uint64_t ToBytesPerSecond(int32_t kibps);

  // What the peer-resource answer says; ignored once the host set a
  // threshold.
  void OnPeerResHubThresholds(const PeerResHubThresholds& hub);

  // --- Replaced operations ---
  int32_t SetFileNameLater(const char* name, uint32_t length) override;
  void InitTaskStartTime() override;
  void OnQuerySuccess(IHubProtocol* protocol, ProtocolResponse* response) override;
  void InitTaskStatData() override;
  void InitOriginResource(bool again) override;

 private:
  int32_t m_candidateSpeed = kUnsetSpeed;
  bool m_hasHubThresholds = false;
  int32_t m_hubCandidateSpeed = 0;
  int32_t m_hubGlobalCandidateSpeed = 0;
};
