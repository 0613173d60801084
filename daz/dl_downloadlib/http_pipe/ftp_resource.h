// FtpResource: the source of a file's data at one FTP URL.
//
// The resource creates its FtpDataPipes on the dispatcher's demand, answers
// their questions (login name, password, path candidates, URI), keeps what
// they learn (size, existence, connect times) and turns their reports into
// events for the dispatcher, the data manager and its owner, always posted
// on the pipe concerned.
//
// Only plain "ftp://" is served: an "ftps://" URL promises encryption this
// client does not speak, so Create refuses it rather than send the login
// and the data in the clear. Main thread only.
#pragma once

#include <cstdint>
#include <string>

#include "http_pipe/ftp_data_pipe.h"
#include "data_pipe/ftp_resource_info.h"
#include "http_pipe/http_resource.h"
#include "utility/uri.h"
#include "resource/resource.h"
#include "utility/qj_errno.h"

class ResourceDnsAdapter;

class FtpResource : public IResource, public IFtpResourceInfo, public IFtpDataPipeEventListener {
 public:
  // The password of an anonymous login, in the form of an e-mail address.
  static constexpr const char* kAnonymousPassword = "anonymous@jivcloud.com";
  // 119233: the URL's scheme is not plain FTP.
  static constexpr int kSchemeRefused = QJ_ERR_BAD_REQUEST_TARGET;

  // An FtpResource for a plain "ftp://" URI; null, with `error` (when
  // given) set to kSchemeRefused and a log line, for any other scheme.
  static FtpResource* Create(IDataMemoryManager* memory, IDataManagerWriteData* writer,
                             SpeedControllerInjector* injector, const Uri& uri,
                             IResourceEvents* events, int* error = nullptr);

  FtpResource(IDataMemoryManager* memory, IDataManagerWriteData* writer,
              SpeedControllerInjector* injector, const Uri& uri, IResourceEvents* events);
  ~FtpResource() override;

  // IResource
  std::string GetInitUrl() override { return m_uri.to_string(); }
  int GetResourceType() override { return 1; }
  bool GetResTargetSize(uint64_t& size) override;
  bool IsStatble() override { return m_bStable; }
  bool IsSupportRange(bool) override { return true; }
  bool GetCanDownloadRanges(RangeQueue& ranges) override;
  uint64_t GetAvgConnectTime() override;
  void GetTransferInfo(uint64_t* total, uint64_t* other) override;
  void ResetRequestFailCount(IDataPipe* pipe) override;
  int SubCreateDataPipe(IDataPipe** out, DataPipeContext context) override;
  void SubDeleteDataPipe(IDataPipe* pipe) override;

  // IFtpDataPipeEventListener
  void OnDnsParseError() override;
  void OnConnectSuccess(FtpDataPipe* pipe) override;
  void OnConnectFailure(FtpDataPipe* pipe, int code) override;
  void OnConnectTimeMs(uint64_t ms) override;
  void OnGetUserName(std::string& out) override;
  void OnGetPassWord(std::string& out) override;
  void OnResourceNotExist(FtpDataPipe* pipe) override;
  int OnPipeGetFileSize(FtpDataPipe* pipe, uint64_t size) override;
  void OnReady(FtpDataPipe* pipe) override;
  void OnRecvData(FtpDataPipe* pipe, char* buffer, range* r) override;
  void OnAllDataRecved(FtpDataPipe* pipe, const range& r, bool complete) override;
  void OnError(FtpDataPipe* pipe, int code) override;

  // IFtpResourceInfo
  void GetUri(Uri& out) override { out = m_uri; }

  uint32_t file_state() const { return m_fileState; }
  bool IsOrigin() const { return (m_resComeFrom & RCF_ORIGIN) != 0; }

  // The task's record of response headers; not owned.
  TAG_DOWNLOAD_HEADERS* m_pDownloadHeaders = nullptr;

 private:
  IResourceEvents* m_pResourceEvents;
  bool m_bFileSizeKnown = false;
  uint64_t m_fileSize = 0;
  uint32_t m_fileState = 0;
  ResourceDnsAdapter* m_pDnsAdapter = nullptr;
  bool m_bStable = false;
  uint32_t m_connectCount = 0;
  uint64_t m_connectTimeTotalMs = 0;
};
