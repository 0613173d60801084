#include "download_dispatcher/level_res_strategy.h"

#include <algorithm>

#include "download_dispatcher/dispatch_evaluator.h"
#include "resource/resource_manager.h"
#include "utility/global_info.h"
#include "utility/global_stat_info.h"
#include "utility/pal_time.h"
#include "utility/singleton_ex.h"

namespace {
bool UnifiedFlowOn() {
  const GlobalInfo* info = SingletonEx<GlobalInfo>::GetInstance();
  return info != nullptr && info->unify_global_flow_switch;
}

uint32_t SkipMask() {
  const GlobalInfo* info = SingletonEx<GlobalInfo>::GetInstance();
  return info != nullptr ? info->unify_skip_nohunger : 0;
}

SpeedCalculator* FamilySpeed(bool vod) {
  GlobalStatInfo* stats = SingletonEx<GlobalStatInfo>::GetInstance();
  return stats != nullptr ? stats->GetFamilySpeedCalculator(vod) : nullptr;
}

DispatchEvaluator* Evaluator() { return SingletonEx<DispatchEvaluator>::GetInstance(); }

uint64_t NowMs() { return static_cast<uint64_t>(pal_current_tick_ms()); }
}  // namespace

// --- Sub-task level ---

SubTaskLevelResStrategy::SubTaskLevelResStrategy(uint32_t reportId, uint32_t strategyFlag,
                                                 ResourceManager* manager,
                                                 SpeedCalculator* taskSpeed)
    : ResourceStrategy(1, strategyFlag), m_reportId(reportId), m_pResourceManager(manager) {
  m_controller.SetSpeedCalculator(taskSpeed);
}

SubTaskLevelResStrategy::~SubTaskLevelResStrategy() {
  if (m_listener != nullptr) m_listener->OnSubTaskLevelResStrategyDestroy(this);
  m_listener = nullptr;
}

void SubTaskLevelResStrategy::SetSpeedThreshold(QueryAllPeerLevelStrategy* record, uint64_t nowMs) {
  if (m_listener == nullptr) return;
  m_controller.SetSpeedLimit(0, true);
  m_listener->OnConnectDispatcherUpdateThreshold(this, record, nowMs);
}

void SubTaskLevelResStrategy::OnConnectDispatcherUpdateDispatchInfo(IConnectDispatcher*, uint64_t) {
  if (m_listener == nullptr) return;
  m_dispatchSpeed = 0;
  m_pResourceManager->HandleUsingResource(
      RCF_ORIGIN | RCF_PHUB | RCF_DCDN,
      [this](IResource* res) {
        if (res->m_strategyFlag == m_strategyFlag) m_dispatchSpeed += res->GetLastSpeed();
        return true;
      },
      nullptr);
  m_listener->OnConnectDispatcherUpdateDispatchInfo(this);
}

int32_t SubTaskLevelResStrategy::OnConnectDispatcherGetStrategy(IConnectDispatcher*,
                                                                uint32_t strategyFlag,
                                                                int32_t direction) {
  if (strategyFlag != m_strategyFlag || m_listener == nullptr) return 0;
  return m_listener->OnConnectDispatcherGetStrategy(this, direction);
}

// --- Main-task level ---

MainTaskLevelResStrategy::MainTaskLevelResStrategy(uint32_t reportId, uint32_t strategyFlag,
                                                   SpeedCalculator* taskSpeed, bool vod)
    : ResourceStrategy(2, strategyFlag),
      m_reportId(reportId),
      m_vod(vod),
      m_taskSpeed(taskSpeed),
      m_ownGlobal(!UnifiedFlowOn()) {
  m_taskController.SetSpeedCalculator(taskSpeed);
  if (m_ownGlobal) {
    m_taskController.SetParent(&m_globalController);
    m_globalController.SetSpeedCalculator(FamilySpeed(vod));
  }
}

MainTaskLevelResStrategy::~MainTaskLevelResStrategy() {
  if (DispatchEvaluator* evaluator = Evaluator()) evaluator->OnStrategyDestroy(this);
  m_taskController.SetParent(nullptr);
  for (SubTaskLevelResStrategy* sub : m_subs) sub->SetEventListener(nullptr);
  m_subs.clear();
  if (m_listener != nullptr) m_listener->OnMainTaskLevelResStrategyDestroy(this);
  m_listener = nullptr;
}

void MainTaskLevelResStrategy::OnSubTaskHasLevelResStrategy(SubTaskLevelResStrategy* sub) {
  if (!m_subs.insert(sub).second) return;
  sub->SetEventListener(this);
  sub->m_controller.SetParent(&m_taskController);
}

uint32_t MainTaskLevelResStrategy::GetPhubResCount() const {
  uint32_t n = 0;
  for (SubTaskLevelResStrategy* sub : m_subs) n += sub->m_pResourceManager->GetPhubResCount();
  return n;
}

void MainTaskLevelResStrategy::OnConnectDispatcherUpdateThreshold(SubTaskLevelResStrategy*,
                                                                  QueryAllPeerLevelStrategy* record,
                                                                  uint64_t nowMs) {
  if (DispatchEvaluator* evaluator = Evaluator()) {
    evaluator->OnStrategyUpdate(this, record->strategyMode, record->strategyFlag,
                                record->globalThreshold);
  }
  m_taskThreshold = record->taskThreshold;
  m_taskController.SetSpeedLimit(static_cast<int64_t>(m_taskThreshold), false);
  m_globalThreshold = record->globalThreshold;
  if (m_ownGlobal) m_globalController.SetSpeedLimit(static_cast<int64_t>(m_globalThreshold), false);
  if (m_listener != nullptr) m_listener->OnConnectDispatcherUpdateThreshold(this, record, nowMs);
}

void MainTaskLevelResStrategy::OnConnectDispatcherUpdateDispatchInfo(SubTaskLevelResStrategy*) {
  m_dispatchSpeed = 0;
  for (SubTaskLevelResStrategy* sub : m_subs) m_dispatchSpeed += sub->m_dispatchSpeed;
  const uint64_t now = NowMs();
  m_taskController.Log(now);
  if (m_ownGlobal) m_globalController.Log(now);
  if (m_listener != nullptr) m_listener->OnConnectDispatcherUpdateDispatchInfo(this);
}

int32_t MainTaskLevelResStrategy::OnConnectDispatcherGetStrategy(SubTaskLevelResStrategy*,
                                                                 int32_t direction) {
  if (m_listener == nullptr) return 0;
  if (m_listener->OnGetStrategyMode() == 0 && m_taskThreshold != 0 && m_taskSpeed != nullptr &&
      m_taskSpeed->GetSpeed(0) < m_taskThreshold) {
    return direction < 0 ? 10 : 2;
  }
  return m_listener->OnConnectDispatcherGetStrategy(this, direction);
}

// --- Global level ---

GlobalLevelResStrategy::GlobalLevelResStrategy(uint32_t strategyFlag)
    : ResourceStrategy(3, strategyFlag) {}

GlobalLevelResStrategy::~GlobalLevelResStrategy() {
  for (MainTaskLevelResStrategy* main : m_mains) {
    main->SetEventListener(nullptr);
    main->m_taskController.SetParent(nullptr);
  }
  m_mains.clear();
}

void GlobalLevelResStrategy::OnMainTaskHasLevelResStrategy(MainTaskLevelResStrategy* main) {
  if (!m_mains.insert(main).second) return;
  main->SetEventListener(this);
  main->m_taskController.SetParent(&m_controller);
  m_familySpeed = FamilySpeed(main->m_vod);
  m_controller.SetSpeedCalculator(m_familySpeed);
}

uint32_t GlobalLevelResStrategy::GetPhubResCount() const {
  uint32_t n = 0;
  for (MainTaskLevelResStrategy* main : m_mains) n += main->GetPhubResCount();
  return n;
}

void GlobalLevelResStrategy::SetThresholdEffect(uint64_t value) {
  if (value == m_thresholdEffect) return;
  m_thresholdEffect = value;
  m_controller.SetSpeedLimit(static_cast<int64_t>(value), false);
}

uint64_t GlobalLevelResStrategy::MaxThreshold() const {
  uint64_t max = 0;
  for (MainTaskLevelResStrategy* main : m_mains) max = std::max(max, main->m_globalThreshold);
  return max;
}

bool GlobalLevelResStrategy::DetermineThreshold(MainTaskLevelResStrategy*) {
  const uint64_t max = MaxThreshold();
  if (max == m_maxGlobalThreshold) return false;
  m_maxGlobalThreshold = max;
  return true;
}

void GlobalLevelResStrategy::OnMainTaskLevelResStrategyDestroy(MainTaskLevelResStrategy* main) {
  m_mains.erase(main);
  if (DetermineThreshold(main) && m_listener != nullptr) m_listener->OnUpdateThreshold(true);
}

void GlobalLevelResStrategy::OnConnectDispatcherUpdateThreshold(MainTaskLevelResStrategy* main,
                                                                QueryAllPeerLevelStrategy* record,
                                                                uint64_t nowMs) {
  m_peerPriority = record->peerPriority;
  m_strategyMode = record->strategyMode;
  if (m_strategyMode == 1) {
    const uint32_t mask = SkipMask();
    if (((mask & 2) != 0 && main->m_vod) || ((mask & 1) != 0 && !main->m_vod)) m_strategyMode = 0;
  }
  if (!DetermineThreshold(main)) {
    if (m_listener != nullptr) m_listener->OnUpdateThreshold(false);
    return;
  }
  if (m_maxGlobalThreshold != m_thresholdEffect) {
    m_thresholdEffect = m_maxGlobalThreshold;
    m_controller.SetSpeedLimit(static_cast<int64_t>(m_thresholdEffect), false);
  }
  if (m_listener != nullptr) m_listener->OnUpdateStrategyThreshold(this, nowMs);
}

void GlobalLevelResStrategy::OnConnectDispatcherUpdateDispatchInfo(MainTaskLevelResStrategy*) {
  m_dispatchSpeed = 0;
  for (MainTaskLevelResStrategy* main : m_mains) m_dispatchSpeed += main->m_dispatchSpeed;
  if (m_familySpeed != nullptr)
    m_dispatchSpeed = std::min(m_dispatchSpeed, m_familySpeed->GetSpeed(0));
  m_controller.Log(NowMs());
}

int32_t GlobalLevelResStrategy::OnConnectDispatcherGetStrategy(MainTaskLevelResStrategy*,
                                                               int32_t direction) {
  return m_listener != nullptr ? m_listener->OnGetStrategy(m_strategyFlag, direction) : 0;
}

namespace {
LevelStrategyFactories g_levelFactories;
}  // namespace

void SetLevelStrategyFactories(const LevelStrategyFactories& factories) {
  g_levelFactories = factories;
}

MainTaskLevelResStrategy* MakeMainTaskLevelResStrategy(uint32_t reportId, uint32_t strategyFlag,
                                                       SpeedCalculator* taskSpeed, bool vod) {
  if (g_levelFactories.makeMain != nullptr)
    return g_levelFactories.makeMain(reportId, strategyFlag, taskSpeed, vod);
  return new MainTaskLevelResStrategy(reportId, strategyFlag, taskSpeed, vod);
}

GlobalLevelResStrategy* MakeGlobalLevelResStrategy(uint32_t strategyFlag) {
  if (g_levelFactories.makeGlobal != nullptr) return g_levelFactories.makeGlobal(strategyFlag);
  return new GlobalLevelResStrategy(strategyFlag);
}
