// A value that callers can wait for: blocks registered with valueGenerated()
// before the first assignment run once, with the assigned value; the first
// assignment closes the wrapper, and blocks registered afterwards are
// dropped without running.
#pragma once

#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace corvekit {

template <class Value>
class PropertyGeneratedObserverAble {
 public:
  using Block = std::function<void(const Value&)>;

  explicit PropertyGeneratedObserverAble(Value defaults) : value_(std::move(defaults)) {}

  const Value& wrappedValue() const { return value_; }

  void setWrappedValue(Value value) {
    value_ = std::move(value);
    if (!observes_) return;
    // Taken out first: a block that registers another one while running
    // finds the wrapper closed.
    std::vector<Block> waiting = std::move(*observes_);
    observes_.reset();
    for (const Block& block : waiting) block(value_);
  }

  void valueGenerated(Block block) {
    if (observes_) observes_->push_back(std::move(block));
  }

 private:
  Value value_;
  std::optional<std::vector<Block>> observes_{std::vector<Block>{}};
};

}  // namespace corvekit
