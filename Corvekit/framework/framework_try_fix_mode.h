// The framework build's try-fix mode: a task whose config could not be
// loaded while its data file was there takes the file's bytes over as
// written, goes on downloading, and drops every byte it cannot trust as
// soon as it is clear that the taken-over data cannot be verified. Only
// ranges written from the origin in this run are trusted. Log lines carry
// "[TFix]". Main thread only.
#pragma once

#include <cstdint>
#include <memory>

#include "data_manager/p2sp_data_manager.h"
#include "data_manager/try_fix_mode.h"

namespace corvekit {

class FrameworkTryFixMode : public ITryFixMode {
 public:
  explicit FrameworkTryFixMode(P2spDataManager& manager) : m_manager(manager) {}

  void OnLoadCfg(int code, bool tryFix) override;
  void OnFileWrite() override;
  void OnStop() override;
  bool OnSetTaskSize(uint64_t size) override;
  uint32_t ErrorBlockExtraSource(const range& block) override;

  bool InTryFix() const { return m_tryFix; }
  // Removes written − origin-written from the file's written, received,
  // checked and reliable ranges (only with a known size and block size).
  void DropUntrustDataAtTryFixMode();

 private:
  // In try-fix mode and the index has no BCID yet.
  bool MayDrop() const;

  P2spDataManager& m_manager;
  bool m_tryFix = false;
};

std::unique_ptr<ITryFixMode> MakeFrameworkTryFixMode(P2spDataManager& manager);

// The framework's treatment of a failed config load: 111026, 111143 and
// 111125 go on as they are; otherwise, with the data file open, the state is
// reset to "every byte on disk written, nothing known about it".
bool FrameworkFailedConfigLoad(DownloadFile& file, int code, tagConfigEntity& entity);

}  // namespace corvekit
