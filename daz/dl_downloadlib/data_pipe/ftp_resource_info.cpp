#include "data_pipe/ftp_resource_info.h"

#include "utility/url_util.h"
#include "utility/slog.h"

namespace {

SLogId s_logId("FtpResourceInfo");

void AddCandidate(std::vector<std::string>& list, const std::string& path) {
  if (FtpHasLineBreakOrNul(path)) {
    SLOG_WARN(s_logId, "path candidate with a line break or NUL dropped");
    return;
  }
  list.push_back(path);
}

}  // namespace

bool FtpHasLineBreakOrNul(const std::string& text) {
  return text.find_first_of(std::string("\r\n\0", 3)) != std::string::npos;
}

IFtpResourceInfo::IFtpResourceInfo(const Uri& uri) : m_uri(uri) {
  const std::string& path = uri.full_path();
  AddCandidate(m_encodePaths, path);
  const std::string decoded = url::UrlDecode(path);
  if (decoded != path) AddCandidate(m_encodePaths, decoded);
  if (path.size() >= 3 && path[0] == '/') {
    const std::string encoded = "/" + url::UrlEncodeArgs(path.substr(1));
    if (encoded != path) AddCandidate(m_encodePaths, encoded);
  }
}

bool IFtpResourceInfo::HasEncodePathToTry() {
  return m_curEncodeIndex >= 0 && static_cast<size_t>(m_curEncodeIndex) < m_encodePaths.size();
}

void IFtpResourceInfo::GetCurrentEncodePath(std::string& path, short& index) {
  if (m_encodePaths.empty()) {
    path.clear();
    index = 0;
    return;
  }
  index = HasEncodePathToTry() ? m_curEncodeIndex : static_cast<short>(m_encodePaths.size() - 1);
  path = m_encodePaths[static_cast<size_t>(index)];
}

void IFtpResourceInfo::NotifyEncodeOk(short index) {
  if (index < m_curEncodeIndex) SLOG_INFO(s_logId, "it's amazing");
}

void IFtpResourceInfo::NotifyEncodeFail(short index, int) {
  if (index == m_curEncodeIndex) m_curEncodeIndex = static_cast<short>(index + 1);
}
