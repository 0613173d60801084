// IFtpResourceInfo: what the FTP pipes of one resource read from it: the
// URI and the candidate forms of the remote path, tried one after another
// while the server says the file is not there. The candidate index is
// shared by all pipes of the resource and only grows.
//
// A candidate holding CR, LF or NUL is never kept: it would end the command
// it is sent in and start another. Main thread only.
#pragma once

#include <string>
#include <vector>

#include "utility/uri.h"

class IFtpResourceInfo {
 public:
  explicit IFtpResourceInfo(const Uri& uri);
  virtual ~IFtpResourceInfo() = default;

  virtual void GetUri(Uri& out) = 0;
  virtual bool HasEncodePathToTry();
  // The candidate in use (the last one once the list has run out) and its
  // index; an empty path and index 0 when no candidate could be kept.
  virtual void GetCurrentEncodePath(std::string& path, short& index);
  virtual void NotifyEncodeOk(short index);
  virtual void NotifyEncodeFail(short index, int replyCode);

  const std::vector<std::string>& encode_paths() const { return m_encodePaths; }

 protected:
  Uri m_uri;
  std::vector<std::string> m_encodePaths;
  short m_curEncodeIndex = 0;
};

// True when the text holds CR, LF or NUL.
bool FtpHasLineBreakOrNul(const std::string& text);
