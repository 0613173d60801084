// SpeedControllerInjector: hands each data pipe the speed controllers that
// limit it. A task (or the bandwidth evaluator) owns one: its own
// controller measures with the task's speed meter and may sit under a
// parent; each strategy flag of the level resource strategies may register
// the controller its pipes run under (the first registration stays).
//
// The task's own controller is a guaranteed minimum: without a threshold of
// its own it answers "no limit" whatever its parent says, so the engine-wide
// limit cannot reach the pipes through it. A task under the engine-wide
// limit therefore hands that controller to every pipe as well; a pipe's
// group takes the least budget of its members, so the engine limit and any
// strategy limit both hold.
//
// The task's maximum (the host's per-task limit) is a plain controller of
// its own, under the parent task's maximum for a sub-task of a composite
// task, else under the engine-wide limit. A task under the engine-wide limit
// hands that controller to its pipes in place of the engine's, so one
// budget chain holds the task's limit, its parent's and the engine's, and a
// limit set later reaches the pipes already open.
#pragma once

#include <cstdint>
#include <map>
#include <memory>

#include "utility/speed_manager.h"
#include "utility/singleton_ex.h"
#include "utility/speed_controller.h"

class IDataPipe;
class SpeedCalculator;

class SpeedControllerInjector {
 public:
  explicit SpeedControllerInjector(SpeedCalculator* calculator = nullptr) {
    m_taskController.SetSpeedCalculator(calculator);
  }
  virtual ~SpeedControllerInjector() = default;
  SpeedControllerInjector(const SpeedControllerInjector&) = delete;
  SpeedControllerInjector& operator=(const SpeedControllerInjector&) = delete;

  // The controller of one pipe: the task's maximum for a task under the
  // engine limit or under a parent task's maximum, else null.
  virtual SpeedController* GetDataPipeSpeedController(IDataPipe* pipe) {
    return m_engineController != nullptr || m_limitParent != nullptr ? GetTaskLimitController()
                                                                     : nullptr;
  }
  // The task's maximum, under the parent task's maximum when one was given,
  // else under the engine-wide limit (none without a SpeedManager).
  SpeedController* GetTaskLimitController() {
    if (m_limitParent == nullptr) {
      SpeedController* engine = SingletonEx<SpeedManager>::GetInstance();
      if (m_limitController.GetParent() != engine) m_limitController.SetParent(engine);
    }
    return &m_limitController;
  }
  // Puts the task's maximum under a composite parent's (null: back under
  // the engine-wide limit).
  void SetParentTaskLimitController(SpeedController* parent) {
    m_limitParent = parent;
    if (parent != nullptr) m_limitController.SetParent(parent);
    GetTaskLimitController();
  }
  // The controller registered for the flag, else the task's own.
  virtual SpeedController* GetStrategySpeedController(uint32_t strategyFlag) {
    auto it = m_strategies.find(strategyFlag);
    return it != m_strategies.end() ? it->second : &m_taskController;
  }
  // Registers the flag's controller unless the flag already has one.
  void SetStrategySpeedController(uint32_t strategyFlag, SpeedController* controller) {
    if (controller != nullptr) m_strategies.emplace(strategyFlag, controller);
  }
  // Puts the task's own controller under `parent` (null: under none).
  void SetTaskParentSpeedController(SpeedController* parent) { m_taskController.SetParent(parent); }
  SpeedController* GetTaskSpeedController() { return &m_taskController; }
  // Puts the task's own controller under the engine-wide limit (the
  // process's SpeedManager; none without one).
  void UseEngineSpeedLimit() {
    m_engineController = SingletonEx<SpeedManager>::GetInstance();
    SetTaskParentSpeedController(m_engineController);
  }

  // The origin controllers, made once on demand: a global one without
  // parent measured by `globalSpeed`, and under it the task's one measured
  // by the task's meter. Until then there are none and origin pipes run
  // under the controllers above only.
  void SetupOriginSpeedController(SpeedCalculator* globalSpeed) {
    if (m_originGlobal == nullptr) {
      m_originGlobal = std::make_unique<BottomSpeedController>();
      m_originGlobal->SetSpeedCalculator(globalSpeed);
    }
    if (m_originTask == nullptr) {
      m_originTask = std::make_unique<BottomSpeedController>(m_originGlobal.get());
      m_originTask->SetSpeedCalculator(m_taskController.GetSpeedCalculator());
    }
  }
  SpeedController* GetOriginTaskSpeedController() { return m_originTask.get(); }
  // The controller of the task's ZorezARIR pipes, under the task's own;
  // made once on demand.
  void SetupZorezARIRSpeedController() {
    if (m_zorezarir == nullptr) m_zorezarir.reset(MakeSpeedController(&m_taskController));
  }
  SpeedController* GetZorezARIRSpeedController() { return m_zorezarir.get(); }
  SpeedController* GetOriginGlobalSpeedController() { return m_originGlobal.get(); }

 private:
  // The process's SpeedManager once UseEngineSpeedLimit ran; it outlives
  // every task (the engine destroys the tasks first).
  SpeedController* m_engineController = nullptr;
  // The parent task's maximum; not owned (the parent outlives its subs).
  SpeedController* m_limitParent = nullptr;
  SpeedController m_limitController;
  BottomSpeedController m_taskController;
  std::map<uint32_t, SpeedController*> m_strategies;
  // The task's before the global: the task's leaves its parent first.
  std::unique_ptr<BottomSpeedController> m_originGlobal;
  std::unique_ptr<BottomSpeedController> m_originTask;
  std::unique_ptr<SpeedController> m_zorezarir;
};
