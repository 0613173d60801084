// Fixture pieces of the adaptive task's engine tests: a creation request
// and the texts it points at.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "task_manager/qj_download_lib.h"

// A request and the texts it points at.
struct AdaptiveRequest {
  std::vector<std::string> texts;  // url, name, folder, hash per file
  std::vector<TAG_ADAPTIVE_SUB_FILE> files;
  std::vector<std::string> domainTexts;
  std::vector<TAG_API_TEXT> domains;
  std::string cfgPath, cfgName;
  TAG_TASK_PARAM_ADAPTIVE param{};

  void Add(const std::string& url, const std::string& name, const std::string& folder) {
    texts.push_back(url);
    texts.push_back(name);
    texts.push_back(folder);
    texts.push_back("hash-" + name);
  }
  TAG_TASK_PARAM_ADAPTIVE* Build(uint32_t mode, uint32_t concurrency) {
    files.clear();
    for (size_t i = 0; i + 3 < texts.size(); i += 4) {
      files.push_back({texts[i].c_str(), static_cast<uint32_t>(texts[i].size()),
                       texts[i + 1].c_str(), static_cast<uint32_t>(texts[i + 1].size()),
                       texts[i + 2].c_str(), static_cast<uint32_t>(texts[i + 2].size()),
                       texts[i + 3].c_str(), static_cast<uint32_t>(texts[i + 3].size())});
    }
    domains.clear();
    for (const std::string& d : domainTexts)
      domains.push_back({d.c_str(), static_cast<uint32_t>(d.size())});
    param = TAG_TASK_PARAM_ADAPTIVE{};
    param.nCreateMode = mode;
    param.nMaxConcurrent = concurrency;
    param.pSubFiles = files.data();
    param.nSubFileCount = static_cast<uint32_t>(files.size());
    param.pDomains = domains.data();
    param.nDomainCount = static_cast<uint32_t>(domains.size());
    param.szCfgPath = cfgPath.c_str();
    param.nCfgPathLen = static_cast<uint32_t>(cfgPath.size());
    param.szCfgName = cfgName.c_str();
    param.nCfgNameLen = static_cast<uint32_t>(cfgName.size());
    return &param;
  }
};
