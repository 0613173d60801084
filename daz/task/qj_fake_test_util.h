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
  QJ_TASK_STATUS_INFO_CALLBACK statusInfoCallback = nullptr;

  // Engine tasks: ids handed out by the creation calls (from 100 on), the
  // information QJGetTaskInfo answers per id (status idle when unset) and the
  // quick information QJGetUrlQuickInfo answers (state 1 when unset).
  uint64_t nextEngineId = 100;
  std::map<uint64_t, TAG_QJ_TASK_INFO_EX> taskInfo;
  // QJGetTaskInfo calls per id (not in the call record; the daz thread's).
  std::map<uint64_t, int> taskInfoReads;
  // QJStartTaskAndGetInfo calls per id (recorded as QJStartTask).
  std::map<uint64_t, int> startsWithRead;
  std::map<uint64_t, TAG_URL_QUICK_INFO> quickInfo;

  // QJGetDownloadInfo: the text it answers (a fresh copy per call, counted
  // until QJFreeDownloadInfo), with the requests it saw.
  std::string downloadInfo;
  int downloadInfoOut = 0;
  std::vector<std::vector<QJDownloadInfoIndex>> downloadInfoRequests;
  // Name QJGetFileNameFromUrl proposes, URL QJParserSBase64Url decodes and
  // URL QJGetLocalUrl answers.
  std::string fileNameFromUrl, sbase64Url, localUrl;
  // Peer records as the engine received them (raw bytes) and upload totals.
  std::vector<std::string> peerRecords;
  uint64_t uploadInfo[7] = {0, 0, 0, 0, 0, 0, 0};
  int32_t firstMediaState = 0;

 private:
  std::mutex m_mutex;
  std::map<std::string, int32_t> m_codes;
  std::vector<std::string> m_calls;
};
