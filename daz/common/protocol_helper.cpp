#include "common/protocol_helper.h"

#include <stdlib.h>
#include <string.h>

#include "common/daz_common.h"
#include "utility/url_util.h"
#include "utility/slog.h"

namespace {
SLogId g_log("DAZ");
}

int ProtocolHelper::push(const char* data, int n) {
  if (n < 0 || n > m_size - m_off) {
    SLOG_WARN(g_log, "ProtocolHelper::put size invalid, m_off=[%d] m_size=[%d] size=[%d]", m_off,
              m_size, n);
    return -1;
  }
  if (n > 0) memcpy(m_buffer + m_off, data, n);
  m_off += n;
  return m_off;
}

int ProtocolHelper::pushString(const std::string& text) {
  if (text.size() > (size_t)(m_size - m_off) || 4 + (int)text.size() > m_size - m_off) {
    SLOG_WARN(g_log, "ProtocolHelper::put size invalid, m_off=[%d] m_size=[%d] size=[%d]", m_off,
              m_size, (int)text.size() + 4);
    return -1;
  }
  pushInt<uint32_t>((uint32_t)text.size());
  return push(text.data(), (int)text.size());
}

int ProtocolHelper::get(char* out, int n) {
  if (n < 0 || n > m_size - m_off) {
    SLOG_DEBUG(g_log, "ProtocolHelper::get size invalid, m_off=[%d] m_size=[%d] size=[%d]", m_off,
               m_size, n);
    return -1;
  }
  if (n > 0) memcpy(out, m_buffer + m_off, n);
  m_off += n;
  return 1;
}

std::string ProtocolHelper::getString(int* status) {
  uint32_t n = getUint32(status);
  if (*status != 1) {
    *status = -1;
    return std::string();
  }
  if (n > (uint32_t)getRemain()) {
    *status = -2;
    return std::string();
  }
  std::string text(m_buffer + m_off, n);
  m_off += (int)n;
  *status = 1;
  return text;
}

std::string ProtocolHelper::getString(unsigned n, int* status) {
  if (n > (unsigned)getRemain()) {
    *status = -2;
    return std::string();
  }
  std::string text(m_buffer + m_off, n);
  m_off += (int)n;
  *status = 1;
  return text;
}

int ProtocolHelper::getString(char* out, int n) {
  if (n < 0 || n > getRemain()) return -1;
  memset(out, 0, n + 1);
  return get(out, n);
}

const char* ProtocolHelper::getBuf(int n, int* status) {
  if (n < 0 || n > getRemain()) {
    *status = -1;
    return nullptr;
  }
  const char* p = m_buffer + m_off;
  m_off += n;
  *status = 1;
  return p;
}

char* ProtocolHelper::dupBuf(int n, int* status) {
  if (n < 0 || n > getRemain()) {
    *status = -1;
    return nullptr;
  }
  char* copy = static_cast<char*>(calloc(1, n + 1));
  if (!copy) {
    *status = -1;
    return nullptr;
  }
  memcpy(copy, m_buffer + m_off, n);
  m_off += n;
  *status = 1;
  return copy;
}

int ProtocolHelper::getUtf8(char* out, int outSize, unsigned* n) {
  if (!n || *n > (unsigned)getRemain() || outSize < 0) return -1;
  std::string text = url::UrlDecode(std::string(m_buffer + m_off, *n));
  m_off += (int)*n;
  memset(out, 0, outSize);
  size_t copied = std::min<size_t>(text.size(), (size_t)outSize);
  memcpy(out, text.data(), copied);
  *n = (unsigned)copied;
  return 1;
}

char* ProtocolHelper::dupUtf8(unsigned* n) {
  int status = 0;
  uint32_t count = getUint32(&status);
  if (status != 1) return nullptr;
  if (count > (uint32_t)getRemain()) return nullptr;
  char* out = static_cast<char*>(calloc(1, (size_t)count * 4 + 1));
  if (!out) return nullptr;
  unsigned taken = count;
  if (getUtf8(out, (int)(count * 4), &taken) != 1) {
    free(out);
    return nullptr;
  }
  if (n) *n = taken;
  return out;
}

int ProtocolHelper::getFileSuffix(char* out, char* name, unsigned* n) {
  memset(out, 0, 16);
  if (!name || offline_get_file_suffix(out, name) != 0 || out[0] == '\0') return -1;
  if (n) *n = (unsigned)strlen(out);
  return 1;
}
