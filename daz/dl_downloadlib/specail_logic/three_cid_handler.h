// ThreeCIDHandler: finds a file by its content when the hubs know no index
// for its URL. It reads three 20480-byte samples of the file from the
// origin (the middle one, then the tail, then the head) on one extra pipe
// of the origin resource, hashes them in position order (SHA-1 on the
// calculator thread) and hands the 20-byte digest to the task's index
// information, which then asks the hubs by that id. Every failure ends the
// job with one OnGetCidError call.
//
// Engine main thread only.
#pragma once

#include <cstdint>
#include <memory>

#include "data_checker/data_calculator.h"
#include "data_manager/three_cid_event.h"
#include "data_pipe/data_pipe_events.h"
#include "resource/resource.h"
#include "specail_logic/three_cid_data_write.h"

class ThreeCIDHandler : public IDataPipeEvents, public DataCalculatorEvent {
 public:
  ThreeCIDHandler(IResource* origin, uint32_t reportId, IThreeCIDEvent* listener);
  ~ThreeCIDHandler() override;
  ThreeCIDHandler(const ThreeCIDHandler&) = delete;
  ThreeCIDHandler& operator=(const ThreeCIDHandler&) = delete;

  void NotifyGetOriginFileSize(uint64_t size);
  void NotifyNoneIndexInfo();
  void TryGetThreeCIDData();
  void DisposeError(int code);
  void ReleaseDataPipe();
  // The origin resource is about to be deleted (the task replaced its
  // origin): nothing of the handler may touch it again. A fetch under way
  // on it ends with code 0; an unstarted one waits for the next origin.
  void OnOriginGone(IResource* origin);
  // The origin an unstarted fetch reads from.
  void SetOrigin(IResource* origin);

  bool IsStarted() const { return m_started; }
  const RangeQueue& Samples() const { return m_samples; }

  void OnOpen(IDataPipe* pipe) override;
  void OnReconnect(IDataPipe* pipe) override;
  void OnFailed(IDataPipe* pipe, int error) override;
  void OnFileNotExist(IDataPipe* pipe) override;
  void OnAllDataRecved(IDataPipe* pipe, const range& r) override;
  using IDataPipeEvents::OnAllDataRecved;

  void OnCalculatorCalcFinish(uint64_t msgId, int error, const char* data, uint32_t length,
                              const uint8_t* digest, uint32_t digestLength) override;

 private:
  void StartRule();
  void StartGetThreeCIDData();
  bool CreatePipe();
  void HandlePipeCanRecvNewData();
  void DoCalc3PartCID();

  IResource* m_resource;
  uint32_t m_reportId;
  IThreeCIDEvent* m_listener;
  bool m_started = false;
  bool m_noIndex = false;
  bool m_sizeKnown = false;
  uint64_t m_fileSize = 0;
  IDataPipe* m_pipe = nullptr;
  std::unique_ptr<DataCalculator> m_calculator;
  std::unique_ptr<ThreeCidDataWrite> m_writer;
  uint32_t m_sampleCount = 0;
  RangeQueue m_samples;
  uint64_t m_calcId = 0;
  uint32_t m_failures = 0;
};
