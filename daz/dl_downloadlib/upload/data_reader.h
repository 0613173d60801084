// DataReader: how an upload pipe reads the file it serves (the upload
// file), and DataReaderEvent: how the file answers.
#pragma once

#include <cstdint>

#include "utility/range_queue.h"

class DataReaderEvent {
 public:
  virtual ~DataReaderEvent() = default;
  // A read ended: `result` 0 with `data` holding `read` (within
  // `requested`), or an error without data. The reader owns `data` and
  // gives it back through DataReader::FreeBuffer.
  virtual void OnDataReaderRead(int32_t result, const range& requested, const range& read,
                                char* data) = 0;
  // The file can no longer be read.
  virtual void OnDataReaderError(int32_t code) = 0;
  virtual void OnDataReaderHaveRange(const range&) {}
  virtual void OnDataReaderDropRange(const range&) {}
  // The file's task finished: the file is now served on its own.
  virtual void OnDataReaderSwitchToPureUpload() = 0;
};

class DataReader {
 public:
  virtual ~DataReader() = default;
  virtual const RangeQueue& GetHaveRangeList() = 0;
  // 0 when the read was started; its end comes through the event.
  virtual int32_t ReadRange(DataReaderEvent* event, const range& r) = 0;
  // Forgets every read of the event; no answer comes for them.
  virtual void CancelRequest(DataReaderEvent* event) = 0;
  virtual void FreeBuffer(char* buffer) = 0;
  // True while answers the reader hands out together hold another read of
  // the event after the one it is being given: what those reads bring can
  // go out together.
  virtual bool MoreReadsReady(const DataReaderEvent*) const { return false; }
};
