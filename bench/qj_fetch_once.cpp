// qj_fetch_once: whole downloads through the engine's C API in a process of
// its own, for the whole-process benchmark to time from exec to exit beside
// an outside tool timed the same way.
//
//   qj_fetch_once STATE_DIR OUT_DIR LIST
//
// LIST holds one "URL NAME" a line. The process starts the engine (its state
// under STATE_DIR), creates a task per line into OUT_DIR/NAME, starts them
// all at once, waits for every one's success, releases them, stops the
// engine and exits 0; 1 when a task failed or the engine did not start.
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "task_manager/qj_download_lib.h"
#include "task_manager/qj_param_texts.h"

namespace {

std::mutex g_lock;
std::condition_variable g_changed;
std::set<uint64_t> g_done, g_failed;

int32_t OnStatus(uint64_t id, int32_t, int32_t event, void*) {
  std::lock_guard<std::mutex> lock(g_lock);
  if (event == 1) {
    g_done.insert(id);
  } else if (event != 0) {
    g_failed.insert(id);
  }
  g_changed.notify_all();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: qj_fetch_once STATE_DIR OUT_DIR LIST\n");
    return 2;
  }
  const std::string state = argv[1], out = std::string(argv[2]) + "/";
  std::vector<TaskParamTexts> tasks;
  std::ifstream list(argv[3]);
  for (std::string line; std::getline(list, line);) {
    std::istringstream words(line);
    std::string url, name;
    if (words >> url >> name) tasks.push_back(TaskParamTexts{url, out, name, "", 0});
  }
  if (tasks.empty()) return 2;

  const InitTexts init(state);
  TAG_QJ_DOWNLOAD_LIB_INIT_PARAM p = init.Param();
  if (QJInit(&p) != QJ_API_SUCCESS) return 1;
  QJSetTaskStatusCallback(&OnStatus);
  std::vector<uint64_t> ids;
  bool ok = true;
  for (const TaskParamTexts& t : tasks) {
    TAG_TASK_PARAM param = t.Param();
    uint64_t id = 0;
    if (QJCreateP2spTask(&param, &id) != QJ_API_SUCCESS) {
      ok = false;
      break;
    }
    ids.push_back(id);
  }
  for (uint64_t id : ids) ok = ok && QJStartTask(id) == QJ_API_SUCCESS;
  if (ok) {
    std::unique_lock<std::mutex> lock(g_lock);
    ok = g_changed.wait_for(lock, std::chrono::minutes(15), [&] {
      return g_done.size() >= ids.size() || !g_failed.empty();
    }) && g_failed.empty();
  }
  for (uint64_t id : ids) QJReleaseTask(id);
  QJUnInit();
  if (!ok) std::fprintf(stderr, "qj_fetch_once: a task failed\n");
  return ok ? 0 : 1;
}
