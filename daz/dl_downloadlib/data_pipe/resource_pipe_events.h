// The events a resource posts on one of its pipes for the dispatcher, the
// data manager and the resource's owner (every source kind posts the same
// ones), and the helpers they share. Each runs later on the main thread
// unless the pipe goes first; a data event that never ran returns its
// buffer.
#pragma once

#include <cstdint>
#include <string>

#include "resource/data_manager_write_data.h"
#include "data_pipe/data_pipe_events.h"
#include "resource/resource.h"
#include "utility/data_memory_manager.h"
#include "utility/pal_asyn_event.h"
#include "utility/pal_time.h"
#include "utility/range_queue.h"

namespace resource_events {

// Gives null for a pipe that is not in the resource's map. The events below accept a null sink and
// then do nothing, so the result can be passed on unchecked.
inline IDataPipeEvents* SinkOf(const IResource* resource, IDataPipe* pipe) {
  auto it = resource->Pipes().find(pipe);
  return it == resource->Pipes().end() ? nullptr : it->second.pipeEvents;
}

// BKDR hash over the signed bytes, low 31 bits.
inline uint32_t BkdrHash(const std::string& text) {
  // Each byte is sign-extended before it is added, on platforms with unsigned char too, so 0xFF
  // subtracts 1 modulo 2^32. For "ab" the hash is 97 * 13131 + 98 = 1273805.
  uint32_t h = 0;
  for (char c : text)
    h = h * 13131u + static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(c)));
  return h & 0x7FFFFFFFu;
}

// IResource answers that the URL resources (HTTP, FTP) give alike.
inline bool AddWholeFileRange(RangeQueue& ranges) {
  // The file size need not be known: the length nlength leaves the end open.
  ranges += range(0, range::nlength);
  return true;
}
// Either pointer may be null when the caller does not want that figure. All received bytes are
// reported in `total`, so `other` is 0.
inline void TransferInfoOf(const IResource& resource, uint64_t* total, uint64_t* other) {
  if (total != nullptr) *total = resource.m_totalRecvBytes;
  if (other != nullptr) *other = 0;
}
// The request-failure count goes back to 0 at most once in 6 seconds.
inline void ResetFailCountEverySixSeconds(IResource& resource) {
  const int64_t now = pal_current_tick_ms() / 1000;
  // Compared in whole seconds: after a reset in second 10, calls up to second 15 leave the count
  // alone and the next reset can come in second 16.
  if (now - resource.m_lastResetFailSec >= 6) {
    resource.m_requestFailCount = 0;
    resource.m_lastResetFailSec = now;
  }
}

// Keeps both pointers as given and owns neither. They are used only when the event runs, and each
// derived event tests the sink for null first.
class PipeEvent : public IAsynEvent {
 public:
  PipeEvent(IDataPipeEvents* sink, IDataPipe* pipe) : m_sink(sink), m_pipe(pipe) {}

 protected:
  IDataPipeEvents* m_sink;
  IDataPipe* m_pipe;
};

class OnCreatePipe : public PipeEvent {
 public:
  using PipeEvent::PipeEvent;
  void do_execute() override {
    if (m_sink) m_sink->OnCreatePipe(m_pipe);
  }
};

class OnPipeOpen : public PipeEvent {
 public:
  using PipeEvent::PipeEvent;
  void do_execute() override {
    if (m_sink) m_sink->OnOpen(m_pipe);
  }
};

class FileNotExist : public PipeEvent {
 public:
  using PipeEvent::PipeEvent;
  void do_execute() override {
    if (m_sink) m_sink->OnFileNotExist(m_pipe);
  }
};

class OnErrorEvent : public PipeEvent {
 public:
  OnErrorEvent(IDataPipeEvents* sink, IDataPipe* pipe, int code)
      : PipeEvent(sink, pipe), m_code(code) {}
  void do_execute() override {
    if (m_sink) m_sink->OnFailed(m_pipe, m_code);
  }

 private:
  int m_code;
};

class NotifyDataPipeRecvData : public PipeEvent {
 public:
  NotifyDataPipeRecvData(IDataPipeEvents* sink, IDataPipe* pipe, const range& r)
      : PipeEvent(sink, pipe), m_range(r) {}
  void do_execute() override {
    if (m_sink) m_sink->OnRecvData(m_pipe, m_range);
  }

 private:
  // A copy, because the event runs later, when the poster's own range may already have changed.
  range m_range;
};

class OnWantNextRange : public PipeEvent {
 public:
  OnWantNextRange(IDataPipeEvents* sink, IDataPipe* pipe) : PipeEvent(sink, pipe) {}
  void do_execute() override {
    if (m_sink) m_sink->OnWantNextRange(m_pipe);
  }
};

class OnAllDataRecved : public PipeEvent {
 public:
  OnAllDataRecved(IDataPipeEvents* sink, IDataPipe* pipe, const range& r)
      : PipeEvent(sink, pipe), m_range(r) {}
  void do_execute() override {
    if (m_sink) m_sink->OnAllDataRecved(m_pipe, m_range);
  }

 private:
  range m_range;
};

// Holds a received block between its arrival and its hand-over to the writer. Until the writer
// takes the buffer, this event is responsible for giving it back.
class OutputData : public IAsynEvent {
 public:
  OutputData(IDataManagerWriteData* writer, IDataMemoryFree* free, IResource* resource, char* data,
             const range& r)
      : m_writer(writer), m_free(free), m_resource(resource), m_data(data), m_range(r) {}
  // Frees whatever m_data still points to, whether or not the event ran. A buffer that was taken
  // must therefore have left m_data null, or it would be freed a second time.
  ~OutputData() override {
    if (m_data != nullptr && m_free != nullptr) m_free->FreeDataBuffer(m_data);
  }
  void do_execute() override {
    // Without a writer the buffer stays in m_data and the destructor returns it.
    if (m_writer == nullptr) return;
    // The writer gets the address of m_data so that it can clear the pointer on taking the buffer.
    // The length is narrowed to 32 bits, so a block must be shorter than 4 GiB.
    m_writer->OutputDataAndReleaseBuffer(m_resource, &m_data, m_range.pos,
                                         static_cast<uint32_t>(m_range.len));
  }

 private:
  IDataManagerWriteData* m_writer;
  IDataMemoryFree* m_free;
  IResource* m_resource;
  char* m_data;
  range m_range;
};

// Goes to the resource's owner and not to a pipe's sink, hence no PipeEvent base. The constructor
// takes fromBody before size, while the callback takes size before fromBody.
class OnFirstPipeResponse : public IAsynEvent {
 public:
  OnFirstPipeResponse(IResourceEvents* owner, IResource* resource, bool hasSize, bool fromBody,
                      uint64_t size)
      : m_owner(owner),
        m_resource(resource),
        m_hasSize(hasSize),
        m_fromBody(fromBody),
        m_size(size) {}
  void do_execute() override {
    if (m_owner) m_owner->OnFirstPipeGetResInfo(m_resource, m_hasSize, m_size, m_fromBody);
  }

 private:
  IResourceEvents* m_owner;
  IResource* m_resource;
  bool m_hasSize;
  bool m_fromBody;
  uint64_t m_size;
};

}  // namespace resource_events
