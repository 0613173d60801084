/*
 * Builds the task object for a requested kind and loads it with the request's data. CreateTask
 * picks the concrete class and holds it as a P2spTask pointer, which lets Configure fill the
 * different kinds through one set of calls.
 */
#include "task_manager/engine_task_factory.h"

#include "query/index_query_protocols.h"
#include "task_manager/cdn_task.h"
#include "task_manager/cid_task.h"
#include "task_manager/p2sp_task.h"
#include "task_manager/single_peer_task.h"
#include "task_manager/vod_task.h"

EngineTaskFactory& EngineTaskFactory::Default() {
  static EngineTaskFactory factory;
  return factory;
}

Task* EngineTaskFactory::CreateTask(TaskKind kind, uint64_t taskId, const TaskCreateParam& param) {
  // Stays null if kind matches no case; Configure then returns null.
  P2spTask* task = nullptr;
  switch (kind) {
    case TaskKind::kP2sp:
      task = new P2spTask(taskId, 1);
      break;
    case TaskKind::kVod:
      task = new VodTask(taskId, param.playerMode);
      break;
    case TaskKind::kCid:
      task = new CidTask(taskId);
      break;
    case TaskKind::kSinglePeer:
      task = new SinglePeerTask(taskId);
      break;
    case TaskKind::kCdn:
      task = new CDNTask(taskId);
      break;
  }
  return Configure(task, param);
}

Task* EngineTaskFactory::Configure(P2spTask* task, const TaskCreateParam& param) {
  if (task == nullptr) return nullptr;
  task->GetIndexInfo().SetProtocolFactory(IndexQueryProtocolFactory::Engine());
  task->SetCreateMode(param.createMode);
  task->SetSeqId(param.seqId);
  task->SetOriginUrl(param.url);
  task->SetRefUrl(param.refUrl);
  task->SetCookie(param.cookie);
  task->SetUserPassword(param.user, param.password);
  // An empty path or name is skipped, so it does not overwrite what the task's constructor set up.
  if (!param.filePath.empty()) task->SetPath(param.filePath);
  if (!param.fileName.empty()) task->SetFileName(param.fileName);
  return task;
}
