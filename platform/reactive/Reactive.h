// Streams of values that the player core and the shell publish and observe.
//
//   PublishSubject<T>  hands each value to the observers subscribed at that
//                      moment; it never completes and never fails.
//   BehaviorRelay<T>   a subject that also keeps a current value; a new
//                      observer receives the current value at once.
//   Disposable         ends one subscription; disposing twice is harmless.
//   DisposeBag         disposes everything put into it when it is destroyed.
//
// Values are delivered synchronously on the thread that publishes them, in
// the order the observers subscribed. An observer added during a delivery
// does not receive that value; one disposed during a delivery on another
// thread may still receive the value being delivered.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace jv::rx {

// The value of a pulse: a stream that carries only "it happened".
struct Unit {
  bool operator==(const Unit&) const { return true; }
};

class Disposable {
 public:
  Disposable() = default;
  explicit Disposable(std::function<void()> onDispose);

  // Runs the disposal action once; later calls do nothing.
  void dispose() const;
  bool isDisposed() const;

 private:
  struct State {
    std::mutex mutex;
    std::function<void()> action;
    bool disposed = false;
  };
  std::shared_ptr<State> state_;
};

class DisposeBag {
 public:
  DisposeBag() = default;
  ~DisposeBag();
  DisposeBag(const DisposeBag&) = delete;
  DisposeBag& operator=(const DisposeBag&) = delete;

  void insert(Disposable disposable);
  void insert(const std::vector<Disposable>& disposables);
  std::size_t size() const;
  // Disposes everything held now and empties the bag.
  void disposeAll();

 private:
  mutable std::mutex mutex_;
  std::vector<Disposable> items_;
};

template <class T>
class PublishSubject {
 public:
  using Observer = std::function<void(const T&)>;

  PublishSubject() : state_(std::make_shared<State>()) {}
  PublishSubject(const PublishSubject&) = delete;
  PublishSubject& operator=(const PublishSubject&) = delete;

  Disposable subscribe(Observer observer) {
    std::uint64_t id;
    {
      std::lock_guard<std::mutex> guard(state_->mutex);
      id = state_->nextId++;
      state_->observers.emplace(id, std::make_shared<Observer>(std::move(observer)));
    }
    std::weak_ptr<State> weak = state_;
    return Disposable([weak, id] {
      if (auto state = weak.lock()) {
        std::lock_guard<std::mutex> guard(state->mutex);
        state->observers.erase(id);
      }
    });
  }

  void onNext(const T& value) {
    std::vector<std::shared_ptr<Observer>> observers;
    {
      std::lock_guard<std::mutex> guard(state_->mutex);
      observers.reserve(state_->observers.size());
      for (const auto& [id, observer] : state_->observers) observers.push_back(observer);
    }
    for (const auto& observer : observers) (*observer)(value);
  }

  std::size_t observerCount() const {
    std::lock_guard<std::mutex> guard(state_->mutex);
    return state_->observers.size();
  }

 private:
  struct State {
    std::mutex mutex;
    std::uint64_t nextId = 1;
    std::map<std::uint64_t, std::shared_ptr<Observer>> observers;
  };
  std::shared_ptr<State> state_;
};

template <class T>
class BehaviorRelay {
 public:
  using Observer = std::function<void(const T&)>;

  explicit BehaviorRelay(T initial) : value_(std::move(initial)) {}

  T value() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return value_;
  }

  // Makes `value` the current value, then hands it to the observers.
  void accept(const T& value) {
    {
      std::lock_guard<std::mutex> guard(mutex_);
      value_ = value;
    }
    subject_.onNext(value);
  }

  // The observer receives the current value before this returns.
  Disposable subscribe(Observer observer) {
    auto shared = std::make_shared<Observer>(std::move(observer));
    Disposable disposable = subject_.subscribe([shared](const T& v) { (*shared)(v); });
    (*shared)(value());
    return disposable;
  }

 private:
  mutable std::mutex mutex_;
  T value_;
  PublishSubject<T> subject_;
};

}  // namespace jv::rx
