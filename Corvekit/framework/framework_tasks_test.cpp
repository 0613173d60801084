/*
 * Tests the framework tasks alone and under a real GlobalTaskScheduler, with hand-made listeners,
 * delegate and environment around them. Several tests use idle tasks, which have no dispatcher, so
 * enabling ZorezARIR merely stores state there. One test starts a P2SP task, so that an arriving
 * peer can travel through the scheduler and back to a live dispatcher. Timer, network and clock
 * are plain values in the environment, so the tests drive the scheduler by direct calls and never
 * wait.
 */
#include "Corvekit/framework/framework_tasks.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "utility/uri.h"
#include "download_dispatcher/p2sp_download_dispatcher.h"
#include "task_manager/vod_task.h"
#include "utility/fs_test_util.h"

namespace corvekit {
namespace {

// Keeps every notice in order together with the task it was sent as. The pointers are only
// compared, never followed or owned.
class RecordingListener : public TaskEvent {
 public:
  void OnTaskHasLevelResStrategy(ZorezARIRTask* task, MainTaskLevelResStrategy* strategy) override {
    levels.emplace_back(task, strategy);
  }
  void OnTaskHasZorezARIRResource(ZorezARIRTask* task) override { resources.push_back(task); }

  std::vector<std::pair<ZorezARIRTask*, MainTaskLevelResStrategy*>> levels;
  std::vector<ZorezARIRTask*> resources;
};

// Supplies a non-null delegate whose address the tests can compare; its callbacks do nothing.
class NullDelegate : public ZorezARIRMainTaskDelegate {
 public:
  void GetZorezARIRMainTaskInfo(ZorezARIRMainTaskInfo&) const override {}
  void NotifyZorezARIRTargetImpossible() override {}
};

// A scheduler environment the test sets by hand.
class ManualEnv : public SchedulerEnv {
 public:
  int NetworkType() override { return network; }
  int64_t GlobalSpeedLimit() override { return -1; }
  uint64_t NowMs() override { return 0; }
  uint64_t GlobalReceivedBytes(uint64_t) override { return 0; }
  uint64_t GlobalSpeed() override { return globalSpeed; }
  // The callback is never run; only the flag changes. Every start returns the same id and
  // CancelTimer ignores it, so running shows whether the last call was a start or a cancel.
  uint64_t StartTimer(uint32_t, void (*)(void*), void*) override {
    running = true;
    return 7;
  }
  void CancelTimer(uint64_t) override { running = false; }

  // With this default a first task gets the single mode; the tests set 3 for a mobile network.
  int network = 9;
  uint64_t globalSpeed = 0;
  bool running = false;
};

TEST(FrameworkTasksTest, FactoryMakesEveryKindAsASchedulableTask) {
  struct Case {
    TaskKind kind;
    int32_t type;
  };
  TaskCreateParam param;
  param.url = "http://127.0.0.1/a.bin";
  // P2SP and CDN both report type 1, so the type cannot tell them apart. The cast to
  // FrameworkCdnTask further down does that.
  for (const Case& c : {Case{TaskKind::kP2sp, 1}, Case{TaskKind::kVod, 14}, Case{TaskKind::kCid, 2},
                        Case{TaskKind::kSinglePeer, 82}, Case{TaskKind::kCdn, 1}}) {
    SCOPED_TRACE(static_cast<int>(c.kind));
    std::unique_ptr<Task> task(FrameworkTaskFactory::Instance().CreateTask(c.kind, 5, param));
    ASSERT_NE(task, nullptr);
    EXPECT_EQ(task->GetTaskType(), c.type);
    EXPECT_EQ(task->GetTaskId(), 5u);
    ASSERT_NE(AsZorezARIRTask(task.get()), nullptr);
    EXPECT_EQ(AsZorezARIRTask(task.get())->Describe(), "TaskId=5");
  }
  std::unique_ptr<Task> dop(FrameworkTaskFactory::Instance().CreateDopTask(8));
  std::unique_ptr<Task> fuzzy(FrameworkTaskFactory::Instance().CreateFuzzyTask(9));
  EXPECT_NE(AsZorezARIRTask(dop.get()), nullptr);
  EXPECT_NE(AsZorezARIRTask(fuzzy.get()), nullptr);
  // The temporary unique_ptr lives until the end of the whole expression, so the cast result is
  // still valid when compared, and the task is freed afterwards.
  EXPECT_NE(dynamic_cast<FrameworkCdnTask*>(
                std::unique_ptr<Task>(
                    FrameworkTaskFactory::Instance().CreateTask(TaskKind::kCdn, 1, param))
                    .get()),
            nullptr);
  // A task the engine made itself is not schedulable.
  P2spTask plain(3, 1);
  // The engine's plain task has no ZorezARIRTask base, so the cross-cast yields null.
  EXPECT_EQ(AsZorezARIRTask(&plain), nullptr);
}

TEST(FrameworkTasksTest, ListenersAreASetAndHearDcdnArrivalsOfZorezARIR) {
  FrameworkP2spTask task(4, 1);
  RecordingListener a, b;
  task.AttachEvent(&a);
  // The second attach must not add an entry; otherwise the listener would hear each arrival twice
  // and the counts below would double.
  task.AttachEvent(&a);
  task.AttachEvent(&b);
  task.DetachEvent(&b);
  task.DetachEvent(&b);  // absent: nothing
  EXPECT_EQ(task.Listeners().size(), 1u);

  // PCDN peers alone: no ZorezARIR arrival.
  P2PResourceInfo pcdn, zorezarir;
  pcdn.dcdnPeerType = 2;
  zorezarir.dcdnPeerType = 12;
  // PCDN peers set only their own tick, and with no ZorezARIR tick the notice at the end of the
  // insertion is held back.
  task.OnDcdnPeersInserted({&pcdn});
  EXPECT_NE(task.FirstPcdnTick(), 0u);
  EXPECT_EQ(task.FirstZorezARIRTick(), 0u);
  EXPECT_TRUE(a.resources.empty());
  // The null entry must be skipped without disturbing the peers around it.
  task.OnDcdnPeersInserted({&pcdn, &zorezarir, nullptr});
  const uint64_t first = task.FirstZorezARIRTick();
  EXPECT_NE(first, 0u);
  ASSERT_EQ(a.resources.size(), 1u);
  // The task is cast because the listener holds a pointer to its ZorezARIRTask base, which need
  // not share the address of the whole object.
  EXPECT_EQ(a.resources[0], static_cast<ZorezARIRTask*>(&task));
  task.OnDcdnPeersInserted({&zorezarir});
  EXPECT_EQ(task.FirstZorezARIRTick(), first) << "the first arrival is kept";
  // The tick marks the first arrival, but the notice follows each insertion from then on: none
  // after the first batch, one after the second, two after the third.
  EXPECT_EQ(a.resources.size(), 2u);
}

TEST(FrameworkTasksTest, ZorezARIROperationsOfAnIdleTask) {
  NullDelegate delegate;
  FrameworkP2spTask p2sp(1, 1);
  FrameworkFuzzyTask fuzzy(2);
  FrameworkDopTask dop(3);
  // Each kind refuses the global mode for its own reason: the P2SP task is not running, the fuzzy
  // task has no sub-task, and the play task uses the default answer.
  for (ZorezARIRParticipation* t : std::vector<ZorezARIRParticipation*>{&p2sp, &fuzzy, &dop}) {
    SCOPED_TRACE(t->Describe());
    // No dispatcher exists yet, so this only stores the delegate and mode and launches nothing.
    t->EnableZorezARIR(&delegate, ZorezARIRScheduleSingle);
    EXPECT_EQ(t->Delegate(), &delegate);
    EXPECT_EQ(t->ScheduleMode(), ZorezARIRScheduleSingle);
    // Not running, no dispatcher, no P2SP sub-task: never suitable, and the
    // mode stays single.
    EXPECT_FALSE(t->IsSuitableForGlobalZorezARIRTask());
    EXPECT_FALSE(t->TryChangeZorezARIRScheduleModeToGlobal());
    // A refused change must leave the mode untouched, since the scheduler may go on using the task
    // in single mode.
    EXPECT_EQ(t->ScheduleMode(), ZorezARIRScheduleSingle);
    // Must be callable on an idle task: the play task ignores it, and the others write a
    // statistic.
    t->RecordZorezARIRTargetImpossibleState();
    t->DisableZorezARIR();
    EXPECT_EQ(t->Delegate(), nullptr);
    EXPECT_EQ(t->ScheduleMode(), ZorezARIRScheduleNone);
  }
  // None of the calls above may create a sub-task as a side effect.
  EXPECT_EQ(fuzzy.GetP2spTask(), nullptr);
}

TEST(FrameworkTasksTest, CompositeTasksRelayLevelStrategiesAsThemselves) {
  MainTaskLevelResStrategy strategy(1, 0, nullptr, false);
  FrameworkP2spTask sub(11, 1);
  FrameworkDopTask dop(12);
  FrameworkFuzzyTask fuzzy(13);
  RecordingListener scheduler;
  // Each pair holds one object twice: as the participant that listeners attach to, and as the
  // listener that receives its sub-task's notices.
  const std::vector<std::pair<ZorezARIRParticipation*, TaskEvent*>> composites{{&dop, &dop},
                                                                               {&fuzzy, &fuzzy}};
  for (const auto& composite : composites) {
    // The recorder is shared by both rounds, so the first round's entry is removed before
    // counting.
    scheduler.levels.clear();
    composite.first->AttachEvent(&scheduler);
    // The sub-task is only named as the sender and is not attached, so the relay is tested without
    // starting a download.
    composite.second->OnTaskHasLevelResStrategy(&sub, &strategy);
    ASSERT_EQ(scheduler.levels.size(), 1u);
    // The sender must now be the composite task, although the notice came in under the sub-task.
    EXPECT_EQ(scheduler.levels[0].first, composite.first);
    EXPECT_EQ(scheduler.levels[0].second, &strategy);
    // ZorezARIR resources of a sub-task are not relayed.
    composite.second->OnTaskHasZorezARIRResource(&sub);
    EXPECT_TRUE(scheduler.resources.empty());
  }
}

TEST(FrameworkTasksTest, CdnTaskCandidateSpeedBeforeStart) {
  FrameworkCdnTask never(1);
  EXPECT_EQ(never.GetCandidateResSpeed(), CDNTask::kUnsetSpeed);
  FrameworkCdnTask zero(2);
  // A speed of 0 must be accepted and read back as 0, distinct from kUnsetSpeed, because StartTask
  // uses that difference to decide whether there is a speed to apply.
  EXPECT_EQ(zero.SetCandidateResSpeed(0), 9000);
  EXPECT_EQ(zero.GetCandidateResSpeed(), 0);
}

// The scheduler over the framework's own task objects.
TEST(FrameworkTasksTest, SchedulerRowsOverFrameworkTasks) {
  // Shared by all the blocks below, so a network set in one block still holds in the next.
  ManualEnv env;
  {
    // A first task on a mobile network gets no mode.
    GlobalTaskScheduler s(env);
    FrameworkP2spTask a(1, 1);
    env.network = 3;
    s.OnNewTaskCreated(&a, 1);
    EXPECT_EQ(s.Mode(), ZorezARIRScheduleNone);
    EXPECT_EQ(a.Delegate(), nullptr);
    // The scheduler listens even when it grants no mode, which is how it can hear of peers that
    // arrive later.
    EXPECT_EQ(a.Listeners().count(&s), 1u);
    s.OnTaskRemoved(&a);
    // Removal must also detach the scheduler, or the task would keep a pointer to it after its
    // block ends.
    EXPECT_EQ(a.Listeners().count(&s), 0u);
  }
  {
    GlobalTaskScheduler s(env);
    FrameworkP2spTask a(1, 1), b(2, 1);
    env.network = 9;
    s.OnNewTaskCreated(&a, 1);
    EXPECT_EQ(s.Mode(), ZorezARIRScheduleSingle);
    EXPECT_EQ(a.Delegate(), &s);
    EXPECT_TRUE(env.running);
    // With one task the global speed is the task's own.
    env.globalSpeed = 123456;
    ZorezARIRMainTaskInfo info{};
    s.GetZorezARIRMainTaskInfo(info);
    // The environment's 123456 must not show up here: with a single known task both figures come
    // from that task.
    EXPECT_EQ(info.GlobalSpeed, info.MainTaskSpeed);
    // A second task: the idle first one cannot go global and loses ZorezARIR.
    s.OnNewTaskCreated(&b, 2);
    // Going global needs a running task with a usable resource. The idle first task has neither,
    // so nobody holds ZorezARIR and the timer is cancelled.
    EXPECT_EQ(s.Mode(), ZorezARIRScheduleNone);
    EXPECT_EQ(a.Delegate(), nullptr);
    EXPECT_FALSE(env.running);
    // Neither is suitable: removing leaves the mode none and no timer.
    s.OnTaskRemoved(&a);
    s.OnTaskRemoved(&b);
    EXPECT_EQ(s.Mode(), ZorezARIRScheduleNone);
    EXPECT_FALSE(env.running);
    EXPECT_EQ(s.KnownTaskCount(), 0u);
  }
  {
    // Removing the holder while no other task is suitable stops the timer.
    GlobalTaskScheduler s(env);
    FrameworkP2spTask a(1, 1), b(2, 1);
    // The network is still 9 from the block before, so the task gets the single mode and the timer
    // starts.
    s.OnNewTaskCreated(&a, 1);
    ASSERT_TRUE(env.running);
    s.OnTaskRemoved(&a);
    EXPECT_EQ(s.Mode(), ZorezARIRScheduleNone);
    EXPECT_EQ(s.CurrentTask(), nullptr);
    EXPECT_FALSE(env.running);
  }
}

}  // namespace
}  // namespace corvekit

namespace corvekit {
namespace {

TEST(FrameworkTasksTest, FuzzyTaskStartsOneP2spSubTask) {
  // Declared first so that it is destroyed last, after the task whose files lie in it.
  fs_test::TempDir dir;
  FrameworkFuzzyTask fuzzy(20);
  fuzzy.SetUrl("http://127.0.0.1:1/f.bin");
  fuzzy.SetSubType(1);
  ASSERT_EQ(fuzzy.SetPath(dir.path() + "/"), 9000);
  ASSERT_EQ(fuzzy.SetFileName("f.bin"), 9000);
  NullDelegate delegate;
  // Enabled before any sub-task exists, so the delegate can reach the sub-task only through
  // MakeP2spSubTask.
  fuzzy.EnableZorezARIR(&delegate, ZorezARIRScheduleSingle);
  const int32_t first = fuzzy.StartP2spTask();
  ASSERT_EQ(first, 9000);
  auto* sub = dynamic_cast<FrameworkFuzzySubTask*>(fuzzy.GetP2spTask());
  ASSERT_NE(sub, nullptr);
  EXPECT_EQ(sub->Listeners().count(&fuzzy), 1u) << "the fuzzy task hears its sub-task";
  EXPECT_EQ(sub->Delegate(), &delegate) << "the holder's qualification is passed on";
  // A second start must fail with 9103 and leave the first sub-task in place, as the pointer
  // comparison after it confirms.
  EXPECT_EQ(fuzzy.StartP2spTask(), 9103);
  EXPECT_EQ(fuzzy.GetP2spTask(), sub) << "nothing created";
  fuzzy.DisableZorezARIR();
  // Disabling the fuzzy task has to reach the sub-task that already exists, not just its own
  // stored state.
  EXPECT_EQ(sub->Delegate(), nullptr);
  fuzzy.StopTask(0);
}

}  // namespace
}  // namespace corvekit

namespace corvekit {
namespace {

TEST(FrameworkTasksTest, VodOriginKeepsItsPathAsGiven) {
  Uri uri;
  // The escaped space and the comma make the path one with several possible encodings.
  ASSERT_TRUE(Uri::ParseUrl("http://127.0.0.1/a%20b/c,d.bin", uri));
  struct Case {
    std::unique_ptr<P2spTask> task;
    // The value ~0 cannot be a real count, so it can stand for an unchanged list.
    size_t left;  // candidate encodings left; ~0: all of them
  };
  Case cases[3];
  cases[0] = {std::make_unique<FrameworkP2spForm<VodTask>>(1, 0), 1};
  cases[1] = {std::make_unique<FrameworkP2spTask>(2, 1), ~size_t{0}};
  cases[2] = {std::make_unique<VodTask>(3, 0), 0};  // the engine's own VOD task clears them all
  for (Case& c : cases) {
    SCOPED_TRACE(c.task->GetTaskId());
    // A fresh resource for each case, because PrepareHttpOrigin may shorten the list of encodings.
    HttpResource http(nullptr, nullptr, nullptr, uri, nullptr);
    const std::vector<std::string> all = http.encode_paths();
    // With a single encoding, keeping one and keeping all would look the same, and the test would
    // prove nothing.
    ASSERT_GE(all.size(), 2u);
    c.task->PrepareHttpOrigin(&http);
    if (c.left == ~size_t{0}) {
      EXPECT_EQ(http.encode_paths(), all);
    } else {
      EXPECT_EQ(http.encode_paths().size(), c.left);
      if (c.left == 1) {
        // The one encoding left must be the first of the original list, not just any of them.
        EXPECT_EQ(http.encode_paths()[0], all[0]);
      }
    }
  }
}

}  // namespace
}  // namespace corvekit

namespace corvekit {
namespace {

// A running P2SP task of the framework that learns of ZorezARIR peers from
// a DCDN answer while nobody holds ZorezARIR: it is chosen in global mode.
TEST(FrameworkTasksTest, ARunningTaskWithZorezARIRPeersIsChosenLaterInGlobalMode) {
  fs_test::TempDir dir;
  FrameworkP2spTask task(30, 1);
  task.SetOriginUrl("http://127.0.0.1:1/f.bin");
  ASSERT_EQ(task.SetPath(dir.path() + "/"), 9000);
  ASSERT_EQ(task.SetFileName("f.bin"), 9000);
  // This call reports success as 0, unlike the 9000 of the calls around it.
  ASSERT_EQ(task.InitManager(), 0);
  ASSERT_EQ(task.StartTask(), 9000);
  ASSERT_NE(task.GetDispatcher(), nullptr);

  ManualEnv env;
  env.network = 3;  // mobile: no mode at creation
  GlobalTaskScheduler s(env);
  s.OnNewTaskCreated(&task, 1);
  EXPECT_EQ(s.Mode(), ZorezARIRScheduleNone);
  // The task is running by now, so the refusal comes from the lack of a usable ZorezARIR resource.
  EXPECT_FALSE(task.IsSuitableForGlobalZorezARIRTask());

  P2PResourceInfo peer;
  peer.peerId = "0123456789abcdef";
  peer.dcdnPeerType = 12;
  std::vector<P2PResourceInfo*> peers{&peer};
  // The answer inserts the peer, which sets the first tick. No delegate is stored yet, so nothing
  // is launched at that point. The notice that follows makes the scheduler choose this task in
  // global mode, and its enable call launches the dispatcher, all before this call returns.
  task.OnQueryDcdnCallBack(0, peers, std::string(20, 'g'), 1000, 0, 0, 0, 100, 200);
  EXPECT_NE(task.FirstZorezARIRTick(), 0u);
  // OnDcdnTargetSpeeds returns early while VIP acceleration is off, so the dispatcher's targets
  // stay at 0.
  EXPECT_EQ(task.GetZorezARIRTargetSpeed(), 0u) << "no target without the VIP acceleration";
  EXPECT_EQ(task.GetGlobalTargetSpeed(), 0u);
  EXPECT_EQ(s.Mode(), ZorezARIRScheduleGlobal);
  EXPECT_EQ(s.CurrentTask(), static_cast<ZorezARIRTask*>(&task));
  EXPECT_EQ(task.Delegate(), &s);
  EXPECT_EQ(task.ScheduleMode(), ZorezARIRScheduleGlobal);
  // Shows that the choice reached the dispatcher and did not stop at the task's stored mode.
  EXPECT_TRUE(task.GetDispatcher()->IsZorezARIRWorking());

  // The holder goes: nobody else is suitable, the timer stops.
  s.OnTaskRemoved(&task);
  EXPECT_EQ(s.Mode(), ZorezARIRScheduleNone);
  EXPECT_FALSE(env.running);
  // Called on the task itself to show that disabling passes through to the live dispatcher.
  task.DisableZorezARIR();
  EXPECT_FALSE(task.GetDispatcher()->IsZorezARIRWorking());
  task.StopTask(0);
}

}  // namespace
}  // namespace corvekit
