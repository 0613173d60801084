// Owned texts behind the engine's C API records, for tests and benchmarks
// that start the engine and create tasks: the start-up record and a task
// creation record.
#pragma once

#include <cstdint>
#include <string>

#include "task_manager/qj_download_lib.h"

// Owned texts of a start-up record.
struct InitTexts {
  std::string appKey = "YXBwa2V5", appName = "jivtest", appVersion = "1.0", peerId = "PEER0001",
              guid = "guid-1", statPath, statCfgPath, logPath;
  int32_t permission = 1;

  explicit InitTexts(const std::string& dir)
      : statPath(dir + "/stat"), statCfgPath(dir + "/statcfg"), logPath(dir + "/log") {}

  TAG_QJ_DOWNLOAD_LIB_INIT_PARAM Param() const {
    TAG_QJ_DOWNLOAD_LIB_INIT_PARAM p{};
    auto set = [](const std::string& s, const char*& ptr, uint32_t& len) {
      ptr = s.c_str();
      len = static_cast<uint32_t>(s.size());
    };
    set(appKey, p.szAppKey, p.nAppKeyLen);
    set(appName, p.szAppName, p.nAppNameLen);
    set(appVersion, p.szAppVersion, p.nAppVersionLen);
    set(peerId, p.szPeerId, p.nPeerIdLen);
    set(guid, p.szGuid, p.nGuidLen);
    set(statPath, p.szStatSavePath, p.nStatSavePathLen);
    set(statCfgPath, p.szStatCfgSavePath, p.nStatCfgSavePathLen);
    set(logPath, p.szLogSavePath, p.nLogSavePathLen);
    p.nNetType = 1;
    p.nPermissionLevel = permission;
    return p;
  }
};

// A task creation record over owned texts.
struct TaskParamTexts {
  std::string url, path, name, cookie;
  uint32_t mode = 0;
  TAG_TASK_PARAM Param() const {
    TAG_TASK_PARAM p{};
    p.nCreateMode = mode;
    p.szUrl = url.c_str();
    p.nUrlLen = static_cast<uint32_t>(url.size());
    p.szFilePath = path.c_str();
    p.nFilePathLen = static_cast<uint32_t>(path.size());
    p.szFileName = name.c_str();
    p.nFileNameLen = static_cast<uint32_t>(name.size());
    p.szCookie = cookie.c_str();
    p.nCookieLen = static_cast<uint32_t>(cookie.size());
    return p;
  }
};

// An HLS task creation record over owned texts.
struct HlsTaskParamTexts {
  std::string url, path, name;
  uint64_t bandwidth = 0;
  uint32_t mode = 0;
  uint32_t concurrency = 3;
  TAG_TASK_PARAM_HLS Param() const {
    TAG_TASK_PARAM_HLS p{};
    p.nCreateMode = mode;
    p.nMaxConcurrent = concurrency;
    p.nBandwidth = bandwidth;
    p.szUrl = url.c_str();
    p.nUrlLen = static_cast<uint32_t>(url.size());
    p.szFilePath = path.c_str();
    p.nFilePathLen = static_cast<uint32_t>(path.size());
    p.szFileName = name.c_str();
    p.nFileNameLen = static_cast<uint32_t>(name.size());
    return p;
  }
};
