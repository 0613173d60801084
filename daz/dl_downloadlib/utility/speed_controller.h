// The tree of byte-rate limits that every transfer goes through.
//
// A SpeedController is a node with its own limit (bytes per second, -1 for
// none) and a budget for the current one-second period. A node's answer is
// bounded by its ancestors', so a global limit, task limits and strategy
// limits nest. A BottomSpeedController is a node whose limit is a guaranteed
// minimum instead of a maximum. A data pipe keeps a SpeedControllerGroup of
// the nodes that apply to it: it asks the group how many bytes it may take
// in, stops reading while the answer is 0, and after taking n bytes charges
// the group with -n whatever the answer was. A budget may therefore be
// overdrawn; the overdraft is repaid from the next period's budget, so over
// time the rate stays at the limit.
//
// Nodes do not own one another: each belongs to the object that made it.
// The constructor, the destructor and SetParent keep the links of both sides
// consistent, so destroying a parent leaves its children without a parent and
// destroying a child takes it off its parent's list.
//
// Times are ticks of the engine's monotonic clock (pal_current_tick_ms); 0
// means now. Answers of -1 mean "no limit". Nothing is locked: a tree lives
// on the engine's main thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <list>
#include <set>

class SpeedCalculator;
class SpeedController;

// A host build's form of the speed controllers made on demand (null: a
// SpeedController). Set once before any task exists.
typedef SpeedController* (*SpeedControllerFactory)(SpeedController* parent);
void SetSpeedControllerFactory(SpeedControllerFactory factory);
SpeedController* MakeSpeedController(SpeedController* parent);

class SpeedController {
 public:
  // A node without limit; with a parent, it joins the parent's children.
  explicit SpeedController(SpeedController* parent = nullptr);
  // Leaves the parent's list and leaves every child without a parent.
  virtual ~SpeedController();
  SpeedController(const SpeedController&) = delete;
  SpeedController& operator=(const SpeedController&) = delete;

  // A negative limit is stored as -1. With `reset`, this node and its whole
  // subtree start over at once with `limit` bytes available and no
  // overdraft (their own limits are unchanged); without it, the new limit
  // applies from the next period.
  virtual void SetSpeedLimit(int64_t limit, bool reset);
  virtual int64_t GetLocalSpeedLimit() { return m_speedLimit; }
  // The limit in force along the parent chain: the smallest, -1 counting as
  // none; an own limit of 0 answers 0 without asking the parent.
  virtual int64_t GetRecursiveSpeedLimit();
  // Bytes that may pass now: the smallest budget along the chain, or -1.
  // Starts a new period when a second has passed since the last one began.
  virtual int64_t GetAvailableBytes(uint64_t time);
  // Charges `delta` (negative for bytes taken) to this node and every
  // ancestor. A budget below 0 becomes an overdraft for the next period.
  virtual void UpdateAvailableBytes(int64_t delta, uint64_t time);
  // Moves the node under `parent` (null: to no parent).
  virtual void SetParent(SpeedController* parent);
  // Forgets the parent without telling it (used by a dying parent).
  virtual void ResetParent() { m_parent = nullptr; }
  // Passed up to the parent; a node writes nothing itself.
  virtual void Log(uint64_t time);
  // This node and, recursively, every child: overdraft 0, `value` available.
  virtual void ResetChildrenSpeedLimit(int64_t value);
  virtual void AddChild(SpeedController* child);
  // Removes every occurrence of the child.
  virtual void RemoveChild(SpeedController* child);

  SpeedController* GetParent() const { return m_parent; }
  int64_t GetDebtBytes() const { return m_debtBytes; }

 protected:
  uint64_t m_periodStart = 0;
  int64_t m_speedLimit = -1;
  int64_t m_availableBytes = -1;
  int64_t m_debtBytes = 0;
  SpeedController* m_parent = nullptr;
  std::list<SpeedController*> m_children;
};

// A guaranteed minimum: while the measured rate is below the limit, it
// offers what is missing to reach it over the last second, even when its
// ancestors offer less. It keeps no budget and passes no charge up.
class BottomSpeedController : public SpeedController {
 public:
  explicit BottomSpeedController(SpeedController* parent = nullptr);
  ~BottomSpeedController() override;

  // An own limit of -1, or a parent answering -1, gives -1; otherwise the
  // larger of the own limit and the parent's.
  int64_t GetRecursiveSpeedLimit() override;
  // -1 without own limit or with an unlimited parent; otherwise the larger
  // of the parent's budget and what the guarantee still lacks.
  int64_t GetAvailableBytes(uint64_t time) override;
  void UpdateAvailableBytes(int64_t delta, uint64_t time) override;
  void Log(uint64_t time) override;

  // The meter of the traffic this node guarantees; not owned. A node without
  // one treats the traffic as standing still.
  void SetSpeedCalculator(SpeedCalculator* calculator) { m_speedCalculator = calculator; }
  SpeedCalculator* GetSpeedCalculator() const { return m_speedCalculator; }

 private:
  SpeedCalculator* m_speedCalculator = nullptr;
};

// The nodes that apply to one data pipe, walked in ascending address order.
// It does not own them.
class SpeedControllerGroup {
 public:
  SpeedControllerGroup() = default;
  virtual ~SpeedControllerGroup() = default;

  // A null node or one already present is ignored.
  void AddSpeedController(SpeedController* controller);
  void RemoveSpeedController(SpeedController* controller);

  // The least non-negative answer of the members; a member answering 0 ends
  // the walk with 0 (later members are not asked). -1 when every member
  // answers -1 or there is none.
  int64_t GetAvailableBytes(uint64_t time);
  // Charges every member; a delta of 0 does nothing.
  void UpdateAvailableBytes(int64_t delta, uint64_t time);
  virtual void Log(uint64_t time);

  size_t size() const { return m_controllers.size(); }

 private:
  std::set<SpeedController*> m_controllers;
};
