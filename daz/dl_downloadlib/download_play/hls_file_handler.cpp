/*
 * Prepares the folder of one HLS file, replays its backup text or records the outcome of a fetch
 * done elsewhere, and writes the two local copies. Open comes first; then StartFetch either
 * delivers the backup or returns false, and the owner fetches and reports back through
 * OnFetchComplete or OnFetchFailed. A process-wide form decides whether backups are kept and
 * whether the cut file goes through an asynchronous store.
 */
#include "download_play/hls_file_handler.h"

#include <cerrno>
#include <fstream>
#include <sstream>
#include <utility>

#include <sys/stat.h>
#include <unistd.h>

#include "utility/json_helper.h"
#include "utility/slog.h"
#include "utility/ufs.h"

const char* const BAK_SUFFIX = ".bak";

static SLogId g_hlsHandlerLog("hls_task");

namespace {
// A function-local static is built on first use, so the form can be set or read even during static
// initialisation.
HLSFileHandlerForm& FormStore() {
  static HLSFileHandlerForm form;
  return form;
}
}  // namespace

void HLSFileHandler::SetForm(const HLSFileHandlerForm& form) { FormStore() = form; }
const HLSFileHandlerForm& HLSFileHandler::Form() { return FormStore(); }

// The alternative starts equal to the URL, which means "none": OnFetchFailed does not swap until
// SetAlternativeUrl supplies a different one.
HLSFileHandler::HLSFileHandler(HLSFileHandlerEvents* events, const std::string& url,
                               const std::string& dir, const std::string& name, bool useBak)
    : m_events(events),
      m_url(url),
      m_alternative(url),
      m_dir(dir),
      m_name(name),
      m_useBak(useBak) {}

// The store goes first: its pending operations are cancelled and never
// reach this handler.
HLSFileHandler::~HLSFileHandler() { m_store.reset(); }

bool HLSFileHandler::IsOpened() const { return m_store ? m_store->IsOpened() : m_opened; }

void HLSFileHandler::OnFileOpened(int error, const std::string& systemError) {
  if (error == 0) {
    if (m_events != nullptr) m_events->NotifyFileOpened(this);
    return;
  }
  SLOG_ERROR(g_hlsHandlerLog, "open data file failed, errno: %d, strSystemErrInfo: %s", error,
             systemError.c_str());
  if (m_events != nullptr) m_events->NotifyFileOpenFailed(kHlsFileOpenFailed);
}

void HLSFileHandler::OnFileWrited(int error, const std::string& systemError) {
  if (error == 0) return;
  SLOG_ERROR(g_hlsHandlerLog, "write data file failed, errno: %d, strSystemErrInfo: %s", error,
             systemError.c_str());
  if (m_events != nullptr) m_events->NotifyFileWriteFailed(kHlsFileWriteFailed);
}

int32_t HLSFileHandler::Open() {
  if (m_dir.empty() || m_name.empty()) return EINVAL;
  // An open file stays: removing it now would lose what was written to it.
  if (m_store && m_store->IsOpened()) return 0;
  int rc = ufs::mkpath(m_dir.c_str(), static_cast<mode_t>(Form().dirMode));
  // An existing path is not an error yet; the checks below decide whether it is a writable folder.
  if (rc != 0 && rc != -EEXIST) {
    SLOG_ERROR(g_hlsHandlerLog, "mkdir failed, path: %s", m_dir.c_str());
    return rc < 0 ? -rc : rc;
  }
  struct stat st;
  if (::stat(m_dir.c_str(), &st) != 0) return errno;
  if (!S_ISDIR(st.st_mode)) return ENOTDIR;
  if (::access(m_dir.c_str(), W_OK) != 0) return errno;
  if (Form().removesAtOpen) {
    // Only a file (or a link, not followed) goes; a folder there stays and
    // the write fails later.
    const std::string path = GetCutPath();
    if (::lstat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode) && ::unlink(path.c_str()) != 0) {
      return errno;
    }
  }
  if (Form().makeStore != nullptr) {
    // The store is kept after a failed open, so calling Open again retries on the same one.
    if (!m_store) m_store = Form().makeStore(this);
    if (!m_store) return ENOMEM;
    return m_store->Open();
  }
  m_opened = true;
  return 0;
}

bool HLSFileHandler::StartFetch() {
  if (!m_useBak || !Form().keepsBackup) return false;
  std::ifstream in(GetBakPath(), std::ios::binary);
  if (!in) return false;
  std::ostringstream text;
  text << in.rdbuf();
  if (!in.good() && !in.eof()) return false;
  const std::string data = std::move(text).str();
  // Set before the events, so that a WriteBakFile called from inside them already skips rewriting
  // the file just read.
  m_fromBak = true;
  if (m_events != nullptr) {
    // The text lives only until this method returns, so a receiver that needs it later has to copy
    // it.
    m_events->NotifyAllDataRead(this, data.data(), 0, data.size());
    m_events->NotifyAllDataRecved(this, 0, data.size());
  }
  return true;
}

void HLSFileHandler::OnFetchComplete(uint64_t length, const std::string& finalUrl) {
  // Stored before the events, so that their receiver can already read GetFinalUrl.
  m_finalUrl = finalUrl;
  if (m_events == nullptr) return;
  m_events->NotifySuccessUrl(this, m_url, m_alternative);
  m_events->NotifyAllDataRecved(this, 0, length);
}

bool HLSFileHandler::OnFetchFailed() {
  if (m_swapped || m_alternative == m_url) return false;
  // The failed URL becomes the alternative, so a later NotifySuccessUrl names the working one
  // first. With A and B, the first failure moves to B and the second returns false.
  std::swap(m_url, m_alternative);
  m_swapped = true;
  return true;
}

int32_t HLSFileHandler::WriteCutFile(const std::string& text) {
  // With a store, 0 only means that the write was started; a failure arrives later through
  // OnFileWrited.
  if (m_store) return m_store->Write(text);
  return JsonHelper::SaveText(GetCutPath(), text, false, false);
}

int32_t HLSFileHandler::WriteBakFile(const std::string& text) {
  if (m_fromBak || !Form().keepsBackup) return 0;
  return JsonHelper::SaveText(GetBakPath(), text, false, false);
}
