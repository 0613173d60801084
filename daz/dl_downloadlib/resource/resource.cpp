#include "resource/resource.h"

#include "data_pipe/data_pipe.h"

uint64_t IResource::ms_totalResCount = 0;

int IResource::CreateDataPipe(IDataPipe** out, DataPipeContext context) {
  IDataPipe* pipe = nullptr;
  int rc = SubCreateDataPipe(&pipe, context);
  if (rc != 0 || pipe == nullptr) return rc != 0 ? rc : -1;
  ++m_currentPipeCount;
  m_pipes[pipe] = context;
  if (out != nullptr) *out = pipe;
  return 0;
}

void IResource::DeleteDataPipe(IDataPipe* pipe) {
  auto it = m_pipes.find(pipe);
  if (pipe == nullptr || it == m_pipes.end()) return;
  pipe->OnReadStop();
  m_rqReadTime += *pipe->GetReadTimeRangeQueue();
  SubDeleteDataPipe(pipe);
  m_pipes.erase(it);
  if (m_currentPipeCount > 0) --m_currentPipeCount;
}

int IResource::OnConnectFailureDetails(int code) {
  int state = 0;
  if (code == 119206) state = kFailConnect;
  if (code == 119207) state = kFailConnectTimeout;
  if (code == 119238) state = kFailCertificate;
  if (state > m_failureState) m_failureState = state;
  return state;
}
