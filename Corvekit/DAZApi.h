// The bridge between the facade's types and the engine's daz_ functions:
// it fills the engine's init, create-task and server-resource records, reads
// task records back into DownloadTask objects, and owns the two C callbacks
// the engine calls on its worker thread (task events and resolved file
// sizes). Its functions run on the calling thread (the manager's queue).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Corvekit/DownloadTask.h"
#include "Corvekit/DownloadTypes.h"
#include "task/daz.h"

namespace corvekit {

// The two in-process notifications the callbacks post on the default bus.
inline constexpr const char* kFileSizeResolvedForURL = "com.zubrek.download.fileSizeResolvedForURL";
inline constexpr const char* kFileNameDidChange = "com.zubrek.download.fileNameDidChange";

using TaskPtr = std::shared_ptr<DownloadTask>;

class DAZApi {
 public:
  using StateHandler = std::function<void(uint64_t taskId, TaskState state)>;
  using SetupContinuation = std::function<void(std::vector<TaskPtr> tasks)>;

  // The process's one handler of task events; set-up replaces it.
  static DAZApi& shared();
  void setStateHandler(StateHandler handler);
  StateHandler stateHandler();

  // Initialises the engine and loads the stored tasks: `completion` gets
  // internalFailure(-1) or (-2), or `loaded` gets the tasks.
  static void setup(const DLSetupContext& context,
                    const std::function<void(DownloadResult)>& completion,
                    const SetupContinuation& loaded);
  static void getAllTasks(const std::function<void(DownloadResult)>& failure,
                          const SetupContinuation& loaded);
  static void updateTasks(const std::vector<TaskPtr>& tasks,
                          const std::function<void(Result<std::vector<TaskPtr>>)>& completion);
  static void createTask(const CreateTaskContext& context,
                         const std::function<void(Result<uint64_t>)>& completion);
  static DownloadResult startTasks(const std::vector<uint64_t>& ids);
  static DownloadResult stopTasks(const std::vector<uint64_t>& ids);
  static DownloadResult addServerResources(const ServerResource& resource);
  static std::optional<std::string> generatePlayingURL(const std::string& fileName);
  static void resolveFileSize(const std::string& url);

  // A task from an engine record; none when the record names no task the
  // facade knows (id 0, no create record, a from-type other than 0, 1, 2, 4).
  static TaskPtr taskFromRecord(const daz_task_info& record);
  // Refreshes `task` from the record.
  static void updateTask(const daz_task_info& record, DownloadTask& task);

  static int32_t resolveFileSizeCallback(daz_query_info* record);
  static int32_t taskStateChangeCallback(uint64_t taskId, uint64_t subTaskId, daz_event event,
                                         void* data);

 private:
  std::mutex mutex_;
  StateHandler stateHandler_;
};

// A text of an engine record: present when set, not empty and valid UTF-8.
std::optional<std::string> engineText(const daz_str& text);
bool isValidUtf8(const std::string& text);

}  // namespace corvekit
