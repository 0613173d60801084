/*
 * Puts a group of texts on disk with a single flush for them all. Each text goes to a temporary
 * beside its target, syncfs runs once on a descriptor kept open for it, and the renames follow in
 * list order. The flush covers one file system, so the paths must share it.
 */
#include "hls_task/hls_session_files.h"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>

namespace {

bool WriteAll(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = write(fd, text.data() + done, text.size() - done);
    // A signal can interrupt write before a byte moves; the same range is then tried again.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

int32_t WriteSessionFilesTogether(const std::vector<SessionFileText>& files) {
  if (files.empty()) return 0;
  std::vector<std::string> temps;
  temps.reserve(files.size());
  int keep = -1;  // one temporary stays open for the flush of its file system
  bool ok = true;
  for (const SessionFileText& f : files) {
    if (f.text == nullptr || f.text->empty()) {
      ok = false;
      break;
    }
    std::string temp = f.path + ".XXXXXX";
    // mkstemp creates the file with mode 0600.
    const int fd = mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) {
      ok = false;
      break;
    }
    temps.push_back(temp);
    ok = WriteAll(fd, *f.text);
    if (keep < 0 && ok) {
      keep = fd;
    } else if (close(fd) != 0) {
      ok = false;
    }
    if (!ok) break;
  }
  if (ok && keep >= 0) ok = syncfs(keep) == 0;
  if (keep >= 0 && close(keep) != 0) ok = false;
  // temps[i] belongs to files[i]. A cleared name marks a finished rename, so the cleanup below
  // passes it over.
  for (size_t i = 0; ok && i < temps.size(); ++i) {
    if (std::rename(temps[i].c_str(), files[i].path.c_str()) != 0)
      ok = false;
    else
      temps[i].clear();
  }
  for (const std::string& temp : temps) {
    if (!temp.empty()) unlink(temp.c_str());
  }
  return ok ? 0 : -1;
}
