// ThreeCidDataWrite: assembles the three samples of a file into one buffer,
// back to back in position order, from the pieces the sample pipe delivers.
//
// A piece is copied only within the sample it starts in (an origin that
// ignores the requested range sends bytes past the sample's end; they are
// dropped), and what arrived is kept as a set of ranges, so a sample fetched
// again after a failure cannot hide a gap: the samples count as complete
// only when every byte of them arrived.
#pragma once

#include <cstdint>

#include "resource/data_manager_write_data.h"
#include "utility/data_memory_manager.h"
#include "utility/range_queue.h"

class ThreeCidDataWrite : public IDataManagerWriteData {
 public:
  // The samples of a file of `fileSize` bytes: [0, 20480), [S/3, 20480),
  // [S - 20480, 20480).
  static RangeQueue SamplesOf(uint64_t fileSize);
  static constexpr uint64_t kSampleLength = 20480;

  ThreeCidDataWrite(const RangeQueue& samples, IDataMemoryFree* releaser);
  ~ThreeCidDataWrite() override;
  ThreeCidDataWrite(const ThreeCidDataWrite&) = delete;
  ThreeCidDataWrite& operator=(const ThreeCidDataWrite&) = delete;

  // Copies what of the piece lies in its sample; the piece always goes to
  // the releaser.
  void OutputDataAndReleaseBuffer(IResource* resource, char** piece, uint64_t pos,
                                  uint32_t len) override;

  // For the sample holding `pos`: its offset in the buffer. False when pos
  // lies in no sample.
  bool CalcDataRelativePos(uint64_t pos, uint64_t& offset) const;
  // The assembled samples, only when every byte arrived. With detach the
  // caller owns the buffer (free()).
  bool GetCIDData(char** out, uint32_t& len, bool detach);
  uint64_t ReceivedBytes() const { return m_received.AllRangeLength(); }
  bool HasBuffer() const { return m_pBuffer != nullptr; }

 private:
  RangeQueue m_samples;
  char* m_pBuffer = nullptr;
  uint64_t m_total = 0;
  RangeQueue m_received;  // file positions copied into the buffer
  IDataMemoryFree* m_releaser;
};
