// VodTask: the P2SP task that fetches for the player (task type 14). Its
// dispatcher runs the VOD strategy, which the player's reports (bitrate,
// play speed, enlarger, cached milliseconds) steer. In player mode 2 the
// task takes part in the engine's flow regulation through its level
// strategies; in other modes it keeps out of it. An origin that turns out
// to serve another file after a change of origin is dropped (origin error
// 197). A QSTP URL makes the origin a QstpResource: its data comes from the
// hidden server the URL names, over the QSTP range protocol, not over HTTP.
//
// Engine main thread.
#pragma once

#include <cstdint>

#include "task_manager/origin_change_form.h"
#include "task_manager/p2sp_task.h"

class VodDispatchStrategy;

class VodTask : public P2spTask {
 public:
  // The origin error of an origin that no longer serves the task's file.
  static constexpr int32_t kOriginChangedError = 197;
  static constexpr uint32_t kVodStrategy = 4;

  // The origin-change form of every VOD task made afterwards (null: none).
  static void SetOriginChangeFormFactory(OriginChangeFormFactory factory);

  VodTask(uint64_t taskId, int32_t playerMode);

  int32_t SetPlayerMode(int32_t mode) override {
    m_playerMode = mode;
    return 9000;
  }
  int32_t GetPlayerMode() const override { return m_playerMode; }
  bool IsVodFetch() const override { return true; }
  void NotifyTaskHasLevelResStrategy(SubTaskLevelResStrategy* sub, uint64_t nowMs) override;
  int32_t InitManager() override;
  IResource* CreateOriginResource() override;
  // The base's origin set-up, then the origin's data decryptor (its key
  // kind goes to the statistics as "OriginKeyType").
  void InitOriginResource(bool again) override;
  int32_t ChangeOriginResource(const std::string& url) override;
  void OnOriginFirstResponse(IResource* res, bool hasSize, uint64_t size,
                             bool allDataReceived) override;
  void NotifyIndexInfoChange(int kind) override;

  // Reads the VOD parameters of the task URL and tells the dispatch
  // evaluator the VOD mode (flag 4 for mode 2, else 1).
  virtual void GetVodParamsFromURL();
  // The IDC speed threshold (bytes/s), fed under the IDC strategy flag; a
  // host build may hand it to its own IDC connect dispatcher instead.
  virtual void SetIdcSpeedThreshold(uint64_t threshold);

  // The player's reports; false when the dispatcher runs no VOD strategy.
  bool SetVideoBitrate(uint32_t bitrate) override;
  bool SetVideoSpeed(float speed);
  bool SetEnlarger(float enlarger);
  bool UpdatePlayCached(uint32_t ms);

  // The player's state as the host tells it: speed and cached time reach
  // the VOD strategy.
  void SynPlaySpeed(float speed) override { SetVideoSpeed(speed); }
  void SynPlayCached(int32_t time) override {
    if (time >= 0) UpdatePlayCached(static_cast<uint32_t>(time));
  }

  int32_t GetOriginError() const { return m_originError; }

  // A task made for a player's play request: it keeps running when its
  // origin stops answering (an expired link), waiting for the player to
  // hand it a new one (ChangeOriginResource).
  void SetPlayRequest(bool on) { m_playRequest = on; }
  bool IsPlayRequest() const { return m_playRequest; }

  // The task's file is named by the media's GCID (a player's play cache).
  // The file then stands for the media, not for the link it came through:
  // links to one media differ in their query (a signature, an expiry) from
  // one play to the next, so the progress its config records is taken up
  // whatever link the task now has, where another task's is dropped when
  // its URL changed.
  void SetContentNamed(bool on) { m_contentNamed = on; }
  bool IsContentNamed() const { return m_contentNamed; }
  void LoadCfg() override;
  bool MaySourcesArrive() override { return m_playRequest || P2spTask::MaySourcesArrive(); }

 private:
  VodDispatchStrategy* Strategy();
  void DropChangedOrigin();

  int32_t m_playerMode;
  bool m_originChanged = false;
  std::unique_ptr<IOriginChangeForm> m_originChangeForm;
  int32_t m_originError = 0;
  bool m_playRequest = false;
  bool m_contentNamed = false;
};
