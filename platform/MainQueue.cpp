/*
 * Gives callers one main queue, which is either the installed queue or one that posts to the Qt
 * event loop. installedMutex guards the choice, but the reference from shared() does not keep an
 * installed queue alive, so it must not be used after that queue is gone.
 */
#include "platform/MainQueue.h"

#include <QCoreApplication>
#include <QMetaObject>

namespace jv {

namespace {

std::mutex installedMutex;
std::shared_ptr<DispatchQueue> installed;

}  // namespace

DispatchQueue& MainQueue::shared() {
  static QtMainQueue qtQueue;
  std::lock_guard<std::mutex> guard(installedMutex);
  if (installed) return *installed;
  return qtQueue;
}

void MainQueue::install(std::shared_ptr<DispatchQueue> queue) {
  std::lock_guard<std::mutex> guard(installedMutex);
  installed = std::move(queue);
}

void QtMainQueue::async(Task task) {
  QCoreApplication* app = QCoreApplication::instance();
  if (!app) {
    qWarning("main queue: no application object; task dropped");
    return;
  }
  // Queued even when called on the main thread, so async() returns before the task runs.
  QMetaObject::invokeMethod(app, std::move(task), Qt::QueuedConnection);
}

void DrainableQueue::async(Task task) {
  std::lock_guard<std::mutex> guard(mutex_);
  tasks_.push_back(std::move(task));
}

int DrainableQueue::drain() {
  int ran = 0;
  for (;;) {
    Task task;
    {
      // The lock covers only the removal. A task can therefore call async() on this queue without
      // deadlock, and a later turn of the loop runs what it added.
      std::lock_guard<std::mutex> guard(mutex_);
      if (tasks_.empty()) return ran;
      task = std::move(tasks_.front());
      tasks_.pop_front();
    }
    task();
    ++ran;
  }
}

bool DrainableQueue::empty() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return tasks_.empty();
}

}  // namespace jv
