#include "utility/json_helper.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <climits>
#include <cstring>
#include <memory>

#include <json/writer.h>

#include "utility/url_util.h"
#include "utility/dl_crypto.h"
#include "utility/mempool.h"
#include "utility/json_text.h"
#include "utility/qj_errno.h"
#include "utility/range_queue_json.h"
#include "utility/slog.h"
#include "utility/string_helper.h"
#include "utility/ufs.h"
#include "utility/uv_handle_close.h"

namespace {

SLogId s_logId("json_helper");

// Smaller files cannot hold a document the engine writes.
constexpr uint64_t kMinFileSize = 8;

// Padding rule: a file longer than the new text by this much keeps its size;
// otherwise this many blanks follow the text.
constexpr int32_t kKeepSizeMinSlack = 4096;
constexpr int32_t kKeepSizeMaxSlack = 32768;
constexpr int32_t kDefaultPadding = 16384;

std::atomic<JsonHelper::BeforeReplaceHook> g_before_replace_hook{nullptr};

// A pal_malloc block released on scope exit.
struct PalBuffer {
  void* p = nullptr;
  ~PalBuffer() { pal_free(p); }
  char* chars() const { return static_cast<char*>(p); }
};

void CloseFile(uv_file fd) {
  uv_fs_t req;
  CloseUvFile(&req, fd);
  uv_fs_req_cleanup(&req);
}

void RemoveFile(const std::string& path) {
  uv_fs_t req;
  uv_fs_unlink(nullptr, &req, path.c_str(), nullptr);
  uv_fs_req_cleanup(&req);
}

// Size of the file `path` names (links followed, as an open would), 0 when
// there is none.
uint64_t ExistingSize(const std::string& path) {
  uv_fs_t req;
  uint64_t size = 0;
  if (uv_fs_stat(nullptr, &req, path.c_str(), nullptr) == 0) size = req.statbuf.st_size;
  uv_fs_req_cleanup(&req);
  return size;
}

// Number of blanks that follow a text of `text_length` bytes replacing a file
// of `old_size` bytes. The difference is taken on signed 32-bit numbers, as
// the engine always has, so a huge old file simply gets the default.
int32_t PaddingFor(uint64_t old_size, size_t text_length) {
  int32_t d =
      static_cast<int32_t>(static_cast<uint32_t>(old_size) - static_cast<uint32_t>(text_length));
  if (d >= kKeepSizeMinSlack && d <= kKeepSizeMaxSlack) return d;
  return kDefaultPadding;
}

// The bytes a document is stored as: the text itself, or its Base64 form in
// `encoded`. Returns 0 with `data` and `length` set, or an engine code.
int EncodeText(const std::string& text, bool base64, PalBuffer& encoded, const char*& data,
               size_t& length) {
  if (text.empty()) return QJ_ERR_CFG_RESOLVE;
  data = text.data();
  length = text.size();
  if (!base64) return QJ_SUCCESS;
  DlCrypto::Base64 codec(text.data(), text.size());
  size_t room = codec.encOutLen();
  if (room > UINT32_MAX || pal_malloc(static_cast<uint32_t>(room), &encoded.p) != 0) {
    return QJ_ERR_NO_MEMORY;
  }
  length = codec.encodeTo(encoded.chars());
  if (length == 0) return QJ_ERR_BASE64_PARSE_FAIL;
  data = encoded.chars();
  return QJ_SUCCESS;
}

// Writes the document's bytes and its blanks at the descriptor's offset.
// Blanks after the text are skipped by every JSON reader; a short padding
// write still leaves a complete document, so it is not checked.
bool WriteDocument(int fd, const char* data, size_t length, int32_t padding) {
  int64_t written = ufs::write(fd, data, length);
  if (written < 0 || static_cast<size_t>(written) != length) return false;
  if (padding > 0) {
    std::string blanks(static_cast<size_t>(padding), ' ');
    (void)ufs::write(fd, blanks.data(), blanks.size());
  }
  return true;
}

// Writes the temporary file for Save: created next to `path` with a unique
// name and private mode, and filled. Returns 0 with its name in `temp_path`
// and its descriptor, still open and not synced, in `fd_out`; or an engine
// code with nothing left behind.
int WriteTempFile(const std::string& path, const char* data, size_t length, int32_t padding,
                  std::string& temp_path, int& fd_out) {
  std::string tpl = path + ".XXXXXX";
  uv_fs_t req;
  // mkstemp creates the file with mode 0600 (before the umask).
  int fd = uv_fs_mkstemp(nullptr, &req, tpl.c_str(), nullptr);
  if (fd >= 0) temp_path = req.path;
  uv_fs_req_cleanup(&req);
  if (fd < 0) return QJ_ERR_OPEN_FILE;

  if (!WriteDocument(fd, data, length, padding)) {
    CloseFile(fd);
    RemoveFile(temp_path);
    temp_path.clear();
    return QJ_ERR_FILE_CFG_WRITE;
  }
  fd_out = fd;
  return QJ_SUCCESS;
}

// Flushes (with `sync`) and closes the temporary's descriptor; removes the
// temporary when either fails.
int CloseTempFile(int fd, bool sync, const std::string& temp_path) {
  int rc = QJ_SUCCESS;
  if (sync) {
    uv_fs_t sync_req;
    if (uv_fs_fsync(nullptr, &sync_req, fd, nullptr) != 0) rc = QJ_ERR_FILE_CFG_WRITE;
    uv_fs_req_cleanup(&sync_req);
  }
  uv_fs_t close_req;
  if (CloseUvFile(&close_req, fd) != 0 && rc == QJ_SUCCESS) {
    rc = QJ_ERR_FILE_CFG_WRITE;
  }
  uv_fs_req_cleanup(&close_req);
  if (rc != QJ_SUCCESS) RemoveFile(temp_path);
  return rc;
}

// The member `key` of `object`, or null when `object` is not an object or has
// no such member. Never throws.
const Json::Value* Member(const Json::Value& object, const std::string& key) {
  if (!object.isObject()) return nullptr;
  return object.find(key.data(), key.data() + key.size());
}

}  // namespace

namespace ufs {

int64_t write(uv_file fd, const void* buffer, size_t length) {
  // One uv_buf_t holds at most UINT_MAX bytes; a longer request is a short
  // write, which the caller sees in the count.
  uv_buf_t buf = uv_buf_init(static_cast<char*>(const_cast<void*>(buffer)),
                             static_cast<unsigned int>(length > UINT_MAX ? UINT_MAX : length));
  uv_fs_t req;
  int64_t r = uv_fs_write(nullptr, &req, fd, &buf, 1, -1, nullptr);
  uv_fs_req_cleanup(&req);
  return r;
}

}  // namespace ufs

int JsonHelper::LoadText(const std::string& path, std::string& text, bool base64,
                         uint64_t maxBytes) {
  uv_fs_t open_req;
  int fd = uv_fs_open(nullptr, &open_req, path.c_str(), O_RDONLY | O_CLOEXEC, 0, nullptr);
  uv_fs_req_cleanup(&open_req);
  if (fd < 0) {
    SLOG_ERROR(s_logId, "open fail: ex:%d %s", fd, uv_strerror(fd));
    return QJ_ERR_OPEN_FILE;
  }

  int rc = QJ_SUCCESS;
  std::string buffer;
  uint64_t size = 0;
  if (ufs::filesize(fd, &size) != 0 || size < kMinFileSize) {
    rc = QJ_ERR_FILE_SIZE_TOO_SMALL;
  } else if (size > maxBytes) {
    rc = QJ_ERR_CFG_RESOLVE;
  } else if (size >= UINT32_MAX) {
    rc = QJ_ERR_NO_MEMORY;
  } else {
    try {
      buffer.resize(static_cast<size_t>(size));
    } catch (const std::bad_alloc&) {
      rc = QJ_ERR_NO_MEMORY;
    }
    if (rc == QJ_SUCCESS) {
      uv_buf_t buf = uv_buf_init(buffer.data(), static_cast<unsigned int>(size));
      uv_fs_t read_req;
      int64_t n = uv_fs_read(nullptr, &read_req, fd, &buf, 1, 0, nullptr);
      uv_fs_req_cleanup(&read_req);
      if (n < 0 || static_cast<uint64_t>(n) != size) rc = QJ_ERR_FILE_CFG_READ;
    }
  }
  CloseFile(fd);
  if (rc != QJ_SUCCESS) return rc;

  if (base64) {
    // Decoding never outgrows its input, so it works in place.
    const size_t length = DlCrypto::Base64(buffer.data(), buffer.size()).decodeTo2(buffer.data());
    if (length == 0) return QJ_ERR_BASE64_PARSE_FAIL;
    buffer.resize(length);
  }
  text.swap(buffer);
  return QJ_SUCCESS;
}

int JsonHelper::Load(const std::string& path, Json::Value& value, bool base64, uint64_t maxBytes) {
  std::string text;
  const int rc = LoadText(path, text, base64, maxBytes);
  if (rc != QJ_SUCCESS) return rc;
  // The permissive reader: comments allowed and kept, anything after the
  // document (blank padding) ignored; nesting capped for the thread stack.
  Json::Value parsed;
  if (!ParseJsonText(text.data(), text.size(), parsed)) return QJ_ERR_CFG_RESOLVE;
  value.swap(parsed);
  return QJ_SUCCESS;
}

int JsonHelper::RemoveLeftTemporaries(const std::string& path) {
  const size_t sep = path.rfind('/');
  if (path.empty() || sep == std::string::npos || sep + 1 == path.size()) return 0;
  const std::string dir = sep == 0 ? "/" : path.substr(0, sep);
  const std::string prefix = path.substr(sep + 1) + ".";
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return 0;
  int removed = 0;
  while (dirent* e = ::readdir(d)) {
    const std::string name = e->d_name;
    // mkstemp's template: the six X become letters and digits.
    if (name.size() != prefix.size() + 6 || name.compare(0, prefix.size(), prefix) != 0) continue;
    bool random = true;
    for (size_t i = prefix.size(); i < name.size(); ++i) {
      if (!std::isalnum(static_cast<unsigned char>(name[i]))) random = false;
    }
    if (!random) continue;
    const std::string full = dir + "/" + name;
    struct stat st {};
    if (::lstat(full.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    if (::unlink(full.c_str()) == 0) {
      ++removed;
      SLOG_INFO(s_logId, "removed a temporary left by an interrupted write: %s", full.c_str());
    }
  }
  ::closedir(d);
  return removed;
}

std::string JsonHelper::CompactText(const Json::Value& value) {
  // Made once: a builder sets up its settings document each time.
  static const Json::StreamWriterBuilder builder = [] {
    Json::StreamWriterBuilder b;
    b["commentStyle"] = "None";
    b["indentation"] = "";
    return b;
  }();
  return Json::writeString(builder, value);
}

int JsonHelper::Save(const std::string& path, const Json::Value& value, bool base64, bool pad) {
  return SaveText(path, CompactText(value), base64, pad);
}

int JsonHelper::WriteTemporary(const std::string& path, const std::string& text, bool base64,
                               bool pad, std::string& temp_path, int& fd) {
  const char* data = nullptr;
  size_t length = 0;
  PalBuffer encoded;
  int rc = EncodeText(text, base64, encoded, data, length);
  if (rc != QJ_SUCCESS) return rc;
  int32_t padding = pad ? PaddingFor(ExistingSize(path), length) : 0;
  return WriteTempFile(path, data, length, padding, temp_path, fd);
}

int JsonHelper::FillEmpty(const std::string& path, const std::string& text, bool base64, bool pad) {
  // No creation and no link followed: only the very file that is there.
  const int fd = ::open(path.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return QJ_ERR_OPEN_FILE;
  struct stat st {};
  // One name only: a file linked elsewhere too would be changed there as
  // well, which a replace never does.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size != 0 || st.st_nlink != 1) {
    CloseFile(fd);
    return QJ_ERR_OPEN_FILE;
  }
  const char* data = nullptr;
  size_t length = 0;
  PalBuffer encoded;
  int rc = EncodeText(text, base64, encoded, data, length);
  // Private state, as a replacing save leaves it.
  if (rc == QJ_SUCCESS && ::fchmod(fd, 0600) != 0) rc = QJ_ERR_FILE_CFG_WRITE;
  if (rc == QJ_SUCCESS && !WriteDocument(fd, data, length, pad ? PaddingFor(0, length) : 0)) {
    rc = QJ_ERR_FILE_CFG_WRITE;
  }
  if (rc != QJ_SUCCESS) (void)::ftruncate(fd, 0);
  if (::close(fd) != 0 && rc == QJ_SUCCESS) rc = QJ_ERR_FILE_CFG_WRITE;
  return rc;
}

int JsonHelper::PutInPlace(const std::string& temp_path, const std::string& path) {
  if (BeforeReplaceHook hook = g_before_replace_hook.load()) hook(temp_path.c_str());

  uv_fs_t req;
  int renamed = uv_fs_rename(nullptr, &req, temp_path.c_str(), path.c_str(), nullptr);
  uv_fs_req_cleanup(&req);
  if (renamed != 0) {
    RemoveFile(temp_path);
    return QJ_ERR_FILE_CFG_WRITE;
  }
  return QJ_SUCCESS;
}

int JsonHelper::SaveText(const std::string& path, const std::string& text, bool base64, bool pad,
                         bool sync) {
  std::string temp_path;
  int fd = -1;
  int rc = WriteTemporary(path, text, base64, pad, temp_path, fd);
  if (rc != QJ_SUCCESS) return rc;
  rc = CloseTempFile(fd, sync, temp_path);
  if (rc != QJ_SUCCESS) return rc;
  return PutInPlace(temp_path, path);
}

std::string JsonHelper::GetString(const Json::Value& object, const std::string& key,
                                  const std::string& def) {
  const Json::Value* member = Member(object, key);
  return member != nullptr && member->isString() ? member->asString() : def;
}

std::string JsonHelper::GetHexString(const Json::Value& object, const std::string& key,
                                     const std::string& def) {
  std::string text = GetString(object, key, def);
  return text.empty() ? text : StringHelper::FromHex(text);
}

std::string JsonHelper::GetUrlDecodeString(const Json::Value& object, const std::string& key,
                                           const std::string& def) {
  std::string text = GetString(object, key, def);
  return text.empty() ? text : url::UrlDecode(text);
}

int64_t JsonHelper::GetInt64(const Json::Value& object, const std::string& key, int64_t def) {
  const Json::Value* member = Member(object, key);
  return member != nullptr && member->isInt64() ? member->asInt64() : def;
}

uint64_t JsonHelper::GetUInt64(const Json::Value& object, const std::string& key, uint64_t def) {
  const Json::Value* member = Member(object, key);
  return member != nullptr && member->isUInt64() ? member->asUInt64() : def;
}

double JsonHelper::GetDouble(const Json::Value& object, const std::string& key, double def) {
  const Json::Value* member = Member(object, key);
  return member != nullptr && member->isDouble() ? member->asDouble() : def;
}

bool JsonHelper::GetBool(const Json::Value& object, const std::string& key, bool def) {
  const Json::Value* member = Member(object, key);
  return member != nullptr && member->isBool() ? member->asBool() : def;
}

bool JsonHelper::GetRangeQueue(const Json::Value& object, const std::string& key, RangeQueue& out) {
  return range_queue_from_json(object, key.c_str(), out);
}

bool JsonHelper::PutRangeQueue(Json::Value& object, const std::string& key, const RangeQueue& q) {
  return range_queue_to_json(object, key.c_str(), q);
}

void JsonHelper::SetBeforeReplaceHookForTest(BeforeReplaceHook hook) {
  g_before_replace_hook.store(hook);
}
