/*
 * Implements what all data pipes share: the ticks noted around the concrete class's SubOpen and
 * SubChangeRanges, the current and average speed, and the hand-over of deferred events to the
 * pipe's own event manager.
 */
#include "data_pipe/data_pipe.h"

#include "utility/pal_time.h"

// Raised before it is handed out, so the first pipe id is 1.
uint64_t IDataPipe::ms_totalPipeCount = 0;

IDataPipe::IDataPipe(IDataMemoryManager* memory, IDataMemoryFree* memoryFree,
                     IDataManagerWriteData* writer)
    : m_pDataMemoryManager(memory),
      m_pDataMemoryFree(memoryFree),
      m_pDataManagerWriteData(writer),
      m_ullPipeId(NextPipeId()),
      m_createTimeMs(static_cast<uint64_t>(pal_current_tick_ms())) {}

// Members go in reverse order: the event manager first, so pending events
// are deleted (and give their buffers back) before anything they refer to.
IDataPipe::~IDataPipe() = default;

int IDataPipe::Open() {
  m_openTimeMs = static_cast<uint64_t>(pal_current_tick_ms());
  return SubOpen();
}

int IDataPipe::ChangeRanges(const RangeQueue* ranges) {
  // Cleared before SubChangeRanges, so a cost noted during that call is not wiped.
  m_firstPackRecvCost = 0;
  m_assignTimeMs = static_cast<uint64_t>(pal_current_tick_ms());
  return SubChangeRanges(ranges);
}

void IDataPipe::AddSpeedController(SpeedController* controller) {
  if (controller != nullptr) m_speedControllerGroup.AddSpeedController(controller);
}

uint64_t IDataPipe::UpdateSpeed() {
  m_speed = m_speedCalculator.GetSpeed(static_cast<uint64_t>(pal_current_tick_ms()));
  return m_speed;
}

uint64_t IDataPipe::GetAvgSpeed() const {
  const uint64_t now = static_cast<uint64_t>(pal_current_tick_ms());
  // Keeps the divisor above zero and the unsigned difference from wrapping. Example: 500000 bytes
  // in 2000 ms give 250000 bytes per second.
  if (now <= m_createTimeMs) return 0;
  return m_totalRecvBytes * 1000 / (now - m_createTimeMs);
}

void IDataPipe::PostSdAsynEvent(IAsynEvent* event) { m_asynEventManager.BindEvent(event); }
