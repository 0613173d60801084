/*
 * Implements subscription handles and the bag that collects them. Both change their state under a
 * lock but run disposal actions after releasing it, so an action may itself use the handle or the
 * bag.
 */
#include "platform/reactive/Reactive.h"

namespace jv::rx {

Disposable::Disposable(std::function<void()> onDispose) : state_(std::make_shared<State>()) {
  state_->action = std::move(onDispose);
}

void Disposable::dispose() const {
  if (!state_) return;
  std::function<void()> action;
  {
    std::lock_guard<std::mutex> guard(state_->mutex);
    if (state_->disposed) return;
    state_->disposed = true;
    // Taking the action out also frees what it captured once it has run, even while copies of the
    // handle live on.
    action = std::move(state_->action);
  }
  if (action) action();
}

bool Disposable::isDisposed() const {
  // A default-constructed handle counts as already disposed.
  if (!state_) return true;
  std::lock_guard<std::mutex> guard(state_->mutex);
  return state_->disposed;
}

DisposeBag::~DisposeBag() { disposeAll(); }

void DisposeBag::insert(Disposable disposable) {
  std::lock_guard<std::mutex> guard(mutex_);
  items_.push_back(std::move(disposable));
}

void DisposeBag::insert(const std::vector<Disposable>& disposables) {
  std::lock_guard<std::mutex> guard(mutex_);
  items_.insert(items_.end(), disposables.begin(), disposables.end());
}

std::size_t DisposeBag::size() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return items_.size();
}

void DisposeBag::disposeAll() {
  std::vector<Disposable> items;
  {
    std::lock_guard<std::mutex> guard(mutex_);
    items.swap(items_);
  }
  for (const auto& item : items) item.dispose();
}

}  // namespace jv::rx
