// Recording fake of the download library's QJ functions for the daz layer's
// unit tests: each call is logged with its arguments, and each function
// answers with a scripted code (9000 unless set).
#pragma once

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "task_manager/qj_download_lib.h"

struct QjFake {
  static QjFake& get();
  void reset();
  // Code the named function returns next (and after, until reset).
  void script(const std::string& function, int32_t code);
  int32_t codeFor(const std::string& function);
  void record(const std::string& call);
  std::vector<std::string> calls();
  int count(const std::string& prefix);

  // Last init record, as owned copies of its texts.
  std::map<std::string, std::string> initTexts;
  int32_t initNetType = -1, initPermission = -1;
  int64_t maxDownloadSpeedToReport = 0;
  int32_t initRefs = 0;
  QJ_TASK_STATUS_CALLBACK statusCallback = nullptr;

  // Engine tasks: ids handed out by the creation calls (from 100 on), the
  // information QJGetTaskInfo answers per id (status idle when unset) and the
  // quick information QJGetUrlQuickInfo answers (state 1 when unset).
  uint64_t nextEngineId = 100;
  std::map<uint64_t, TAG_QJ_TASK_INFO_EX> taskInfo;
  std::map<uint64_t, TAG_URL_QUICK_INFO> quickInfo;

 private:
  std::mutex m_mutex;
  std::map<std::string, int32_t> m_codes;
  std::vector<std::string> m_calls;
};
