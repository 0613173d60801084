#include "utility/sd_dir.h"

#include <limits.h>
#include <uv.h>

#include <cstdlib>
#include <cstring>
#include <utility>

namespace {

constexpr uint8_t ClassOf(int c) {
  if (c == 0) return SD_DC_END;
  if (c < 0x20 || c == 0x7F) return SD_DC_CTRL;
  if (c == ' ') return SD_DC_SPACE;
  if (c == '.') return SD_DC_DOT;
  if (c == '/' || c == '\\') return SD_DC_SEP;
  if (c >= '0' && c <= '9') return SD_DC_DIGIT;
  if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) return SD_DC_ALPHA;
  if (c == '~') return SD_DC_TILDE;
  if (c >= 0x80) return SD_DC_EXT;
  return SD_DC_MARK;
}

template <size_t... I>
constexpr std::array<uint8_t, 256> MakeClassMap(std::index_sequence<I...>) {
  return {ClassOf(static_cast<int>(I))...};
}

inline uint8_t ClassAt(const char* p) { return dcmap[static_cast<unsigned char>(*p)]; }

inline bool IsSepOrEnd(const char* p) {
  uint8_t c = ClassAt(p);
  return c == SD_DC_SEP || c == SD_DC_END;
}

const char kEmptyName[] = "";

}  // namespace

const std::array<uint8_t, 256> dcmap = MakeClassMap(std::make_index_sequence<256>());

char SdDir::ms_CurrDirSet[SdDir::kBufferSize] = {0};

SdDir::SdDir() : m_len(0) { m_path[0] = '\0'; }

SdDir::SdDir(const char* path, const char** name) : m_len(0) {
  m_path[0] = '\0';
  if (SetAs(path, name) != 0) m_len = -1;
}

SdDir::SdDir(const char* path, bool split_name) : m_len(0) {
  m_path[0] = '\0';
  const char* name = nullptr;
  if (SetAs(path, split_name ? &name : nullptr) != 0) m_len = -1;
}

int SdDir::SetAs(const char* path, const char** name) { return SetAs(SdDirCurrent, path, name); }

int SdDir::SetAs(SdDirPredefine base, const char* path, const char** name) {
  if (path == nullptr) return -1;
  int r;
  switch (ClassAt(path)) {
    case SD_DC_END:
    case SD_DC_CTRL:
      if (name != nullptr) *name = kEmptyName;
      return 0;
    case SD_DC_SEP:
      m_len = 0;
      return Append(path + 1, name);
    case SD_DC_TILDE:
      if (!IsSepOrEnd(path + 1)) break;  // "~user" is an ordinary name
      if ((r = ApplyBase(SdDirHome)) != 0) return r;
      return Append(path + 1, name);
    case SD_DC_DOT:
      if (ClassAt(path + 1) == SD_DC_SEP) {
        if ((r = ApplyBase(base)) != 0) return r;
        return Append(path + 2, name);
      }
      if (ClassAt(path + 1) == SD_DC_END) {
        if ((r = ApplyBase(base)) != 0) return r;
        return Append("", name);
      }
      if (path[1] == '.' && IsSepOrEnd(path + 2)) {
        if ((r = ApplyBase(base)) != 0) return r;
        if ((r = cdUp()) != 0) return r;
        return Append(path + 2, name);
      }
      break;
    default:
      break;
  }
  if ((r = ApplyBase(base)) != 0) return r;
  return Append(path, name);
}

int SdDir::SetAs(SdDirPredefine base) {
  if (base == SdDirSelf) {
    if (m_len < 0) return -5;
    return m_len == 0 ? -1 : 0;
  }
  return ApplyBase(base);
}

int SdDir::cd(const char* path, const char** name) {
  if (m_len < 0) return -5;
  return SetAs(SdDirSelf, path, name);
}

int SdDir::cdUp() {
  if (m_len < 0) return -5;
  if (m_len == 0) return 0;
  for (int64_t j = m_len - 1; j >= 0; --j) {
    if (dcmap[static_cast<unsigned char>(m_path[j])] == SD_DC_SEP) {
      m_len = j;
      return 0;
    }
  }
  return -4;
}

int SdDir::Append(const char* path, const char** name) {
  if (m_len < 0) return -5;
  if (path == nullptr) return -1;
  // The separator written at the current end starts the new component; the
  // output always holds "/" before pos, so pos - 1 is safe to read.
  int64_t pos = m_len;
  m_path[pos++] = '/';
  const char* p = path;
  int rc = 0;
  while (*p != '\0') {
    uint8_t cls = ClassAt(p);
    if (cls == SD_DC_CTRL) {
      ++p;
      continue;
    }
    if (cls == SD_DC_SEP) {
      if (m_path[pos - 1] != '/') m_path[pos++] = '/';
      ++p;
    } else if (cls == SD_DC_DOT && m_path[pos - 1] == '/') {
      if (IsSepOrEnd(p + 1)) {  // "." names the component's own directory
        p += (p[1] != '\0') ? 2 : 1;
        continue;
      }
      if (p[1] == '.' && IsSepOrEnd(p + 2)) {  // ".." drops the previous component
        if (pos > 1) {
          int64_t j = pos - 2;
          while (j > 0 && m_path[j] != '/') --j;
          pos = j + 1;
        }
        p += (p[2] != '\0') ? 3 : 2;
        continue;
      }
      m_path[pos++] = *p++;
    } else {
      m_path[pos++] = *p++;
    }
    if (pos > kMaxLength) {
      rc = -3;
      break;
    }
  }
  if (rc == 0 && pos > 0 && m_path[pos - 1] == '/') --pos;
  if (pos > kMaxLength || pos < 0) rc = -3;
  if (rc != 0) {
    // Keep what fits, as a well-formed path, so later calls stay in bounds.
    pos = kMaxLength;
    if (m_path[pos - 1] == '/') --pos;
    m_len = pos;
    if (name != nullptr) *name = kEmptyName;
    return rc;
  }
  if (name == nullptr) {
    m_len = pos;
    return 0;
  }
  m_path[pos] = '\0';
  if (pos == 0) {
    m_len = 0;
    *name = kEmptyName;
    return 0;
  }
  int64_t j = pos - 1;
  while (j > 0 && m_path[j] != '/') --j;
  m_len = j;
  *name = m_path + j + 1;
  return 0;
}

const char* SdDir::GetFullPath(const char* name) {
  if (m_len < 0) return nullptr;
  if (name == nullptr) name = kEmptyName;
  size_t bound = static_cast<size_t>(kMaxLength - m_len);
  char* dst = m_path + m_len + 1;
  size_t n = strnlen(name, bound);
  // The name may be one split off into this very buffer.
  memmove(dst, name, n);
  memset(dst + n, 0, bound - n);
  m_path[m_len] = '/';
  m_path[kBufferSize - 1] = '\0';
  return m_path;
}

std::string SdDir::GetPath() const {
  if (m_len < 0) return std::string();
  if (m_len == 0) return std::string("/");
  return std::string(m_path, static_cast<size_t>(m_len));
}

int SdDir::SetPredefineCurrDir(const char* path) {
  SdDir dir;
  int r = dir.SetAs(SdDirCurrent, path);
  if (r != 0) return r;
  memcpy(ms_CurrDirSet, dir.m_path, static_cast<size_t>(dir.m_len));
  ms_CurrDirSet[dir.m_len] = '/';
  ms_CurrDirSet[dir.m_len + 1] = '\0';
  return 0;
}

int SdDir::ApplyBase(SdDirPredefine base) {
  switch (base) {
    case SdDirSelf:
      return 0;
    case SdDirCurrent:
      m_len = 0;
      if (ms_CurrDirSet[0] != '\0') return Append(ms_CurrDirSet);
      return QuerySystemDir(base);
    case SdDirHome:
    case SdDirTemp:
    case SdDirExe:
      m_len = 0;
      return QuerySystemDir(base);
  }
  return -2;
}

int SdDir::QuerySystemDir(SdDirPredefine base) {
  auto query = [base](char* buf, size_t* size) {
    switch (base) {
      case SdDirHome:
        return uv_os_homedir(buf, size);
      case SdDirTemp:
        return uv_os_tmpdir(buf, size);
      case SdDirExe:
        return uv_exepath(buf, size);
      default:
        return uv_cwd(buf, size);
    }
  };
  size_t capacity = 128;
  char* buf = static_cast<char*>(malloc(capacity));
  if (buf == nullptr) return -3;
  size_t size = capacity;
  int r = query(buf, &size);
  if (r == UV_ENOBUFS) {
    if (base == SdDirExe) {
      free(buf);
      return -2;
    }
    capacity = size + 1;
  } else if (r == 0 && base == SdDirExe && size + 1 >= capacity) {
    // The executable-path query cuts a long path to the buffer without saying
    // so; a full buffer may hold a cut path, so ask again with room for any.
    capacity = PATH_MAX + 1;
    r = UV_ENOBUFS;
  }
  if (r == UV_ENOBUFS) {
    char* bigger = static_cast<char*>(realloc(buf, capacity));
    if (bigger == nullptr) {
      free(buf);
      return -3;
    }
    buf = bigger;
    size = capacity;
    r = query(buf, &size);
    if (base == SdDirExe && (r == UV_ENOBUFS || (r == 0 && size + 1 >= capacity))) r = -2;
  }
  if (r == 0) {
    m_len = 0;
    const char* file_name = nullptr;
    r = Append(buf, base == SdDirExe ? &file_name : nullptr);
  }
  free(buf);
  return r;
}
