#include "Corvekit/framework/old_task_config.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "utility/slog.h"
#include "utility/qj_errno.h"

namespace corvekit {
namespace {

SLogId s_logId("DownloadFile");

uint32_t ReadU32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

uint64_t ReadU64(const uint8_t* p) {
  return static_cast<uint64_t>(ReadU32(p)) | static_cast<uint64_t>(ReadU32(p + 4)) << 32;
}

// The fixed fields both forms share, up to and with the URL.
struct Head {
  uint32_t version = 0;
  uint32_t hasFileSize = 0;
};

// Whether the body may end at the cursor or after the optional tail of
// layout A (GCID level, CID, control flag).
bool ReadLayoutATail(ConfigDeserialization& in, tagConfigEntity& e) {
  if (in.Left() == 0) return true;
  if (in.Get(e.GcidLevel) != 1) return false;
  if (in.Left() == 0) return true;
  if (in.Get(e.Cid) != 1) return false;
  if (in.Left() == 0) return true;
  return in.Get(e.ControlFlag) == 1;  // whatever follows is ignored
}

bool ReadLayoutA(ConfigDeserialization& in, tagConfigEntity& e) {
  RangeQueue calced;
  if (in.Get(e.rqWrited) != 1 || in.Get(e.rqCheckedBcid) != 1 || in.Get(calced) != 1) return false;
  return ReadLayoutATail(in, e);
}

bool Fail(const char* line) {
  SLOG_ERROR(s_logId, "%s", line);
  return false;
}

// A file descriptor closed on every way out.
struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

// Reads exactly len bytes at pos; the count read.
int64_t ReadAt(int fd, uint8_t* buf, uint64_t len, uint64_t pos) {
  uint64_t done = 0;
  while (done < len) {
    ssize_t n = ::pread(fd, buf + done, len - done, static_cast<off_t>(pos + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<uint64_t>(n);
  }
  return static_cast<int64_t>(done);
}

// Where the old form of a task is, checked as far as its header.
struct Place {
  bool separate = false;
  std::string file;
  uint64_t fileSize = 0;
  uint32_t bodyLen = 0;
  uint64_t bodyPos = 0;
};

int Locate(const std::string& dataPath, Fd& fd, Place& place) {
  std::string old = engGetOldConfigName20161031(dataPath);
  struct stat st {};
  place.separate = !old.empty() && ::stat(old.c_str(), &st) == 0;
  place.file = place.separate ? old : dataPath;
  fd.fd = ::open(place.file.c_str(), O_RDONLY | O_CLOEXEC, 0666);
  if (fd.fd < 0) {
    int err = errno;
    SLOG_ERROR(s_logId,
               "DownloadFile::upgradeCfg open failed, strCfg=[%s] errno=[%d] strerrno=[%s]",
               place.file.c_str(), err, strerror(err));
    return QJ_ERR_OLD_CFG_OPEN;
  }
  if (::fstat(fd.fd, &st) != 0) {
    int err = errno;
    SLOG_ERROR(s_logId,
               "DownloadFile::upgradeCfg filesize failed, strCfg=[%s] errno=[%d] strerrno=[%s]",
               place.file.c_str(), err, strerror(err));
    return QJ_ERR_OLD_CFG_SIZE;
  }
  place.fileSize = static_cast<uint64_t>(st.st_size);
  if (place.fileSize <= 11) {
    SLOG_ERROR(s_logId,
               "DownloadFile::upgradeCfg fileSize invalid, strCfg=[%s] errno=[%d] strerrno=[%s]",
               place.file.c_str(), 0, "");
    return QJ_ERR_FILE_SIZE_TOO_SMALL;
  }
  uint8_t head[kOldConfigHeadSize];
  uint64_t headPos = place.separate ? 0 : place.fileSize - kOldConfigHeadSize;
  if (ReadAt(fd.fd, head, sizeof(head), headPos) != static_cast<int64_t>(sizeof(head))) {
    int err = errno;
    SLOG_ERROR(s_logId,
               "DownloadFile::upgradeCfg ReadRangeData head fail, strCfg=[%s] errno=[%d] "
               "strerrno=[%s] headPos=[%llu]",
               place.file.c_str(), err, strerror(err), static_cast<unsigned long long>(headPos));
    return QJ_ERR_FILE_CFG_READ;
  }
  uint64_t magic = place.separate ? ReadU64(head) : ReadU64(head + 4);
  place.bodyLen = place.separate ? ReadU32(head + 8) : ReadU32(head);
  if (magic != kOldConfigMagic) {
    SLOG_ERROR(s_logId, "DownloadFile::upgradeCfg magic invalid, strCfg=[%s] magic=[%llu]",
               place.file.c_str(), static_cast<unsigned long long>(magic));
    return QJ_ERR_FILE_CFG_MAGIC_ERROR;
  }
  // In 64 bits, so the sum cannot wrap.
  if (place.fileSize < static_cast<uint64_t>(place.bodyLen) + kOldConfigHeadSize) {
    SLOG_ERROR(s_logId,
               "DownloadFile::upgradeCfg head body size invalid, strCfg=[%s] fileSize=[%llu] "
               "head.len=[%u]",
               place.file.c_str(), static_cast<unsigned long long>(place.fileSize), place.bodyLen);
    return QJ_ERR_FILE_CFG_MAGIC_ERROR;
  }
  place.bodyPos =
      place.separate ? kOldConfigHeadSize : place.fileSize - place.bodyLen - kOldConfigHeadSize;
  return 0;
}

}  // namespace

int ConfigDeserialization::Get(uint32_t& out) {
  if (Left() == 0) return 0;
  if (Left() < 4) return -1;
  out = ReadU32(m_data + m_pos);
  m_pos += 4;
  return 1;
}

int ConfigDeserialization::Get(uint64_t& out) {
  if (Left() == 0) return 0;
  if (Left() < 8) return -1;
  out = ReadU64(m_data + m_pos);
  m_pos += 8;
  return 1;
}

int ConfigDeserialization::Get(std::string& out) {
  if (Left() == 0) {
    out.clear();
    return 0;
  }
  if (Left() < 4 || ReadU32(m_data + m_pos) > Left() - 4) {
    out.clear();
    return -1;
  }
  uint32_t n = ReadU32(m_data + m_pos);
  out.assign(reinterpret_cast<const char*>(m_data + m_pos + 4), n);
  m_pos += 4 + static_cast<size_t>(n);
  return 1;
}

int ConfigDeserialization::Get(RangeQueue& out) {
  if (Left() == 0) {
    out.Clear();
    return 0;
  }
  if (Left() < 4) {
    out.Clear();
    return -1;
  }
  uint32_t count = ReadU32(m_data + m_pos);
  size_t p = m_pos + 4;
  // Every item needs at least 20 bytes, so a huge count fails on the bytes
  // long before it could size anything.
  std::vector<range> items;
  for (uint32_t i = 0; i < count; ++i) {
    if (m_size - p < 4) return -1;
    uint32_t itemLen = ReadU32(m_data + p);
    if (itemLen < 16 || itemLen > m_size - p - 4) return -1;
    uint64_t pos = ReadU64(m_data + p + 4);
    uint64_t len = ReadU64(m_data + p + 12);
    if (len > range::nlength - pos) len = range::nlength - pos;
    items.emplace_back(pos, len);
    p += 4 + static_cast<size_t>(itemLen);
  }
  m_pos = p;
  out = RangeQueue(items);
  return 1;
}

std::string engGetOldConfigName20161031(const std::string& path) {
  return path.empty() ? std::string() : path + ".cfg";
}

bool ParseAppendedOldConfig(const uint8_t* data, size_t size, tagConfigEntity& e) {
  ConfigDeserialization in(data, size);
  uint32_t version = 0;
  if (in.Get(version) != 1) return Fail("configLoader.Get(configVersion) error failed!!");
  if (version == 0) {
    SLOG_ERROR(s_logId, "append config file load. get_value failed. version=%d not support",
               static_cast<int>(version));
    return false;
  }
  uint32_t hasFileSize = 0;
  if (in.Get(hasFileSize) != 1) return Fail("configLoader.Get(hasFileSize)>0 error failed!!");
  if (in.Get(e.FileSize) != 1) return Fail("configLoader.Get(entity.m_fileSize)>0 error failed!!");
  if (in.Get(e.Gcid) != 1) return Fail("configLoader.Get(entity.m_gcid)>0 error failed!!");
  if (in.Get(e.Bcid) != 1) return Fail("configLoader.Get(entity.m_rightBcid)>0 error failed!!");
  if (in.Get(e.CalcBcid) != 1) return Fail("configLoader.Get(entity.m_calcBcid)>0 error failed!!");
  if (in.Get(e.OnlyUseOrigin) != 1) {
    return Fail("configLoader.Get(entity.m_onlyUseOrigion)>0 error failed!!");
  }
  if (in.Get(e.Url) != 1) return Fail("configLoader.Get(entity.m_url)>0 error failed!!");
  const size_t afterUrl = in.Position();
  bool ok = ReadLayoutA(in, e);
  if (!ok) {
    e.rqWrited.Clear();
    e.rqCheckedBcid.Clear();
    e.GcidLevel = 0;
    e.Cid.clear();
    e.ControlFlag = 0;
    in.Seek(afterUrl);
    RangeQueue calced;
    if (in.Get(e.GcidLevel) != 1)
      return Fail("configLoader.Get(entity.m_gcidLevel)>0 error failed!!");
    if (e.GcidLevel % 10 != 0) return Fail("entity.m_gcidLevel%10==0 error failed!!");
    if (in.Get(e.rqWrited) != 1)
      return Fail("configLoader.Get(entity.m_rqWrited)>0 error failed!!");
    if (in.Get(e.rqCheckedBcid) != 1) {
      return Fail("configLoader.Get(entity.m_rqCheckedBcid)>0 error failed!!");
    }
    if (in.Get(calced) != 1) return Fail("configLoader.Get(rqBcidCalced)>0 error failed!!");
    if (in.Left() != 0) return Fail("configLoader.Get(entity.m_cid)==0 error failed!!");
  }
  if (hasFileSize == 0) e.FileSize = ~0ULL;
  return true;
}

bool ParseSeparateOldConfig(const uint8_t* data, size_t size, tagConfigEntity& e) {
  ConfigDeserialization in(data, size);
  uint32_t version = 0;
  if (in.Get(version) != 1 || version == 0) {
    SLOG_ERROR(s_logId, "free config file load. get_value failed. version=%d not support",
               static_cast<int>(version));
    return false;
  }
  bool endLogged = false;
  // A field with too few bytes left is not read; the parse goes on.
  auto step = [&](int result) {
    if (result == 0 && !endLogged) {
      endLogged = true;
      SLOG_INFO(s_logId, "free config file load. get_value failed");
    }
  };
  uint32_t hasFileSize = 0;
  uint64_t skipped = 0;
  RangeQueue calced;
  step(in.Get(hasFileSize));
  step(in.Get(e.FileSize));
  step(in.Get(skipped));
  step(in.Get(e.Gcid));
  step(in.Get(e.Bcid));
  step(in.Get(e.CalcBcid));
  step(in.Get(e.OnlyUseOrigin));
  step(in.Get(e.Url));
  step(in.Get(e.rqWrited));
  step(in.Get(e.rqCheckedBcid));
  step(in.Get(calced));
  step(in.Get(e.GcidLevel));
  step(in.Get(e.Cid));
  step(in.Get(e.ControlFlag));
  if (hasFileSize == 0) e.FileSize = ~0ULL;
  return true;
}

int ReadOldTaskConfig(const std::string& dataPath, tagConfigEntity& entity) {
  Fd fd;
  Place place;
  int ret = Locate(dataPath, fd, place);
  if (ret != 0) return ret;
  // The limit holds before anything is allocated or read.
  if (place.bodyLen > kOldConfigMaxBody) {
    SLOG_ERROR(s_logId,
               place.separate ? "free config buffer len too larger than MAX_CFG_SIZE. len=%d"
                              : "append config buffer len too larger than MAX_CFG_SIZE. len=%d",
               static_cast<int>(place.bodyLen));
    SLOG_ERROR(s_logId, "engCfgUpgrade20161031 Parse body fail, strCfg=[%s] nErrno=[%d]",
               place.file.c_str(), QJ_ERR_CFG_RESOLVE);
    return QJ_ERR_CFG_RESOLVE;
  }
  std::unique_ptr<uint8_t[]> body(new (std::nothrow) uint8_t[place.bodyLen + 1]);
  if (!body) {
    SLOG_ERROR(s_logId,
               "DownloadFile::upgradeCfg pal_malloc bodyBuf fail, strCfg=[%s] head.len=[%u]",
               place.file.c_str(), place.bodyLen);
    return QJ_ERR_NO_MEMORY;
  }
  int64_t got = ReadAt(fd.fd, body.get(), place.bodyLen, place.bodyPos);
  if (got != static_cast<int64_t>(place.bodyLen)) {
    SLOG_ERROR(s_logId,
               "DownloadFile::upgradeCfg ReadRangeData body fail, strCfg=[%s] len=[%u] nErrno=[%d]",
               place.file.c_str(), place.bodyLen, errno);
    return static_cast<int>(-got);
  }
  tagConfigEntity parsed;
  bool ok = place.separate ? ParseSeparateOldConfig(body.get(), place.bodyLen, parsed)
                           : ParseAppendedOldConfig(body.get(), place.bodyLen, parsed);
  if (!ok) {
    SLOG_ERROR(s_logId, "engCfgUpgrade20161031 Parse body fail, strCfg=[%s] nErrno=[%d]",
               place.file.c_str(), QJ_ERR_CFG_RESOLVE);
    return QJ_ERR_CFG_RESOLVE;
  }
  entity = std::move(parsed);
  return 0;
}

void RemoveOldTaskConfig(const std::string& dataPath) {
  Fd fd;
  Place place;
  if (Locate(dataPath, fd, place) != 0) return;
  if (place.separate) {
    if (::unlink(place.file.c_str()) != 0) {
      SLOG_ERROR(s_logId, "remove old config failed, strCfg=[%s] errno=[%d]", place.file.c_str(),
                 errno);
    }
    return;
  }
  if (::truncate(place.file.c_str(), static_cast<off_t>(place.bodyPos)) != 0) {
    SLOG_ERROR(s_logId, "truncate old config failed, strCfg=[%s] errno=[%d]", place.file.c_str(),
               errno);
  }
}

int engCfgUpgrade20161031(const std::string& dataPath, tagConfigEntity& entity,
                          const std::function<bool(const tagConfigEntity&)>& save) {
  int ret = ReadOldTaskConfig(dataPath, entity);
  if (ret != 0) return ret;
  if (save && save(entity)) RemoveOldTaskConfig(dataPath);
  return 0;
}

OldConfigForm MakeOldConfigForm() {
  OldConfigForm form;
  form.read = &ReadOldTaskConfig;
  form.remove = &RemoveOldTaskConfig;
  return form;
}

}  // namespace corvekit
