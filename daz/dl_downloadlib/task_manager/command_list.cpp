/*
 * Hands commands from other threads to the thread that called Open, whose loop runs them in order.
 * Posting returns at once, while sending blocks until the command has run; both queue under m_lock
 * and wake the loop. Nothing is accepted before Open succeeds or once Close begins.
 */
#include "task_manager/command_list.h"

#include "utility/thread_manager.h"

namespace qjdownloadlib {

CommandList::~CommandList() {
  for (Command* command : m_queue) command->Release();
}

int32_t CommandList::Open() {
  uv_async_t* second = nullptr;
  if (create_notice_handle(&m_handle, &second, &CommandList::OnNotice, this) != 0) return -1;
  m_loop = get_wait_container();
  const int32_t ret = add_notice_handle(m_loop, m_handle);
  if (ret != 0) return ret;
  std::lock_guard<std::mutex> lock(m_lock);
  m_thread = pthread_self();
  m_open = true;
  return 0;
}

void CommandList::Close() {
  {
    std::lock_guard<std::mutex> lock(m_lock);
    if (!m_open) return;
    m_open = false;
  }
  // Commands already accepted still run, which also wakes blocked senders. m_lock must be free
  // here because RunQueued takes it.
  RunQueued();
  std::lock_guard<std::mutex> lock(m_lock);
  del_notice_handle(m_loop, m_handle);
  m_handle = nullptr;
}

bool CommandList::PostCommand(Command* command) {
  std::lock_guard<std::mutex> lock(m_lock);
  if (!m_open) return false;
  command->AddRef();
  m_queue.push_back(command);
  m_waiting.store(m_queue.size(), std::memory_order_release);
  notice(m_handle);
  return true;
}

bool CommandList::SendCommand(Command* command) {
  std::unique_lock<std::mutex> lock(m_lock);
  if (!m_open) return false;
  // Waiting on the thread that drains the queue would never end, so the command runs directly,
  // ahead of queued ones.
  if (pthread_equal(m_thread, pthread_self())) {
    lock.unlock();
    command->Execute();
    return true;
  }
  command->AddRef();
  command->m_done = false;
  m_queue.push_back(command);
  m_waiting.store(m_queue.size(), std::memory_order_release);
  notice(m_handle);
  m_doneCv.wait(lock, [command] { return command->m_done; });
  return true;
}

void CommandList::OnNotice(void* arg) { static_cast<CommandList*>(arg)->RunQueued(); }

void CommandList::RunQueued() {
  // libuv may merge several notices into one callback, so each callback empties the queue.
  for (;;) {
    Command* command = nullptr;
    {
      std::lock_guard<std::mutex> lock(m_lock);
      if (m_queue.empty()) return;
      command = m_queue.front();
      m_queue.pop_front();
      m_waiting.store(m_queue.size(), std::memory_order_release);
    }
    command->Execute();
    {
      std::lock_guard<std::mutex> lock(m_lock);
      command->m_done = true;
    }
    m_doneCv.notify_all();
    command->Release();
  }
}

}  // namespace qjdownloadlib
