#include "vod_play/vod_data_provider.h"

#include <algorithm>
#include <vector>

#include "vod_play/vod_client_session.h"
#include "vod_play/vod_task_interface.h"
#include "utility/slog.h"

namespace {

SLogId s_logId("VodDataProvider");

void Erase(std::list<VodClientSession*>& list, VodClientSession* s) { list.remove(s); }

}  // namespace

VodDataProvider::VodDataProvider(const char* name, bool notM3u8)
    : ReadDownloadFile(std::string(name != nullptr ? name : "")), m_m3u8(!notM3u8) {}

VodDataProvider::VodDataProvider(DownloadFile* file, IVodTask* task)
    : ReadDownloadFile(file), m_task(task), m_taskId(task != nullptr ? task->GetTaskId() : 0) {
  if (m_task != nullptr) m_task->SetPlayDataConsumer(this, false);
}

VodDataProvider::VodDataProvider() = default;

VodDataProvider::~VodDataProvider() {
  if (m_task != nullptr) m_task->SetPlayDataConsumer(this, true);
}

void VodDataProvider::AttachTask(DownloadFile* file, IVodTask* task) {
  if (m_task != nullptr && m_task != task) m_task->SetPlayDataConsumer(this, true);
  changeToRunningTask(file);
  m_task = task;
  m_taskId = task != nullptr ? task->GetTaskId() : 0;
  if (m_task != nullptr) m_task->SetPlayDataConsumer(this, false);
}

void VodDataProvider::DetachTask() {
  if (m_task == nullptr) return;
  m_task->SetPlayDataConsumer(this, true);
  m_task = nullptr;
  changeToRunningTask(nullptr);
}

void VodDataProvider::StopAwaiting() {
  if (m_awaitTaskId == 0) return;
  m_awaitTaskId = 0;
  changeToNoneTask();
}

void VodDataProvider::AddSession(VodClientSession* session) { m_reading.push_back(session); }

void VodDataProvider::RemoveSession(VodClientSession* session) {
  Erase(m_waiting, session);
  Erase(m_reading, session);
}

void VodDataProvider::SetSessionWaiting(VodClientSession* session, bool waiting) {
  RemoveSession(session);
  (waiting ? m_waiting : m_reading).push_back(session);
  TellTaskPriorChanged();
}

void VodDataProvider::TellTaskPriorChanged() {
  if (m_task != nullptr) m_task->NoticePriorRangeChanged();
}

range VodDataProvider::PriorRange() {
  const std::list<VodClientSession*>& first = !m_waiting.empty() ? m_waiting : m_reading;
  for (VodClientSession* s : first) {
    range r = s->NeedRange();
    if (r.len != 0) return r;
  }
  return range(0, 0);
}

int VodDataProvider::PriorSessionId() {
  if (!m_waiting.empty()) return m_waiting.front()->GetId();
  if (!m_reading.empty()) return m_reading.front()->GetId();
  return -1;
}

void VodDataProvider::NoticeNewData(const range& r) {
  // Collected first: a session told may finish and leave the lists.
  std::vector<VodClientSession*> told;
  const uint64_t end = r.len == range::nlength ? range::nlength : r.end();
  for (auto* list : {&m_waiting, &m_reading}) {
    for (VodClientSession* s : *list) {
      const uint64_t pos = s->ReadPos(), wake = s->WakePos();
      if ((pos >= r.pos && pos < end) || (wake >= r.pos && wake < end)) told.push_back(s);
    }
  }
  Wake(told);
}

void VodDataProvider::Wake(const std::vector<VodClientSession*>& sessions) {
  for (VodClientSession* s : sessions) {
    if (std::find(m_waiting.begin(), m_waiting.end(), s) != m_waiting.end() ||
        std::find(m_reading.begin(), m_reading.end(), s) != m_reading.end()) {
      s->OnNewData();
    }
  }
}

void VodDataProvider::NoticeTaskStop(TaskStopType type) {
  SLOG_INFO(s_logId, "NoticeTaskStop type:%c, taskid=%llu", type,
            static_cast<unsigned long long>(m_taskId));
  if (m_task == nullptr) return;
  // The data manager allows leaving its list while it tells.
  m_task->SetPlayDataConsumer(this, true);
  m_task = nullptr;
  // The task's download file goes with the task, the data file stays: the
  // provider reads it through a download file of its own from now on, and
  // the responses under way go on from there (reads in progress complete
  // cancelled and their sessions start again). A finished download serves
  // every byte; what a stopped or failed one has not written ends its
  // response, as no task will bring it.
  changeToNoneTask();
  std::vector<VodClientSession*> open(m_waiting.begin(), m_waiting.end());
  open.insert(open.end(), m_reading.begin(), m_reading.end());
  Wake(open);
  if (m_event != nullptr) m_event->OnProviderDetached(this);
}
