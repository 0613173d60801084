#include "utility/err_names.h"

#include <fcntl.h>
#include <openssl/rand.h>
#include <uv.h>

#include <cstdio>
#include <cstdlib>

#include "utility/uv_handle_close.h"

namespace {

struct CodeName {
  int code;
  const char* name;
};

// Every code of the engine's list and the API's results that log lines
// name; an empty text names nothing.
const CodeName kErrNames[] = {
#define QJ_ERRNO_LOG_NAME(name, code, text) {code, text},
    QJ_ERRNO_MAP(QJ_ERRNO_LOG_NAME) QJ_API_RESULT_MAP(QJ_ERRNO_LOG_NAME)
#undef QJ_ERRNO_LOG_NAME
};

const CodeName kHttpStatus[] = {
    {200, "200 OK 请求成功，服务器已返回所请求的内容。"},
    {206, "206 Partial Content 服务器成功返回了所请求范围内的部分内容。"},
    {300, "300 Multiple Choices 所请求的资源有多种表示，需要客户端选择其中之一。"},
    {301, "301 Moved Permanently 所请求的资源已永久移动到新的地址，以后应使用新地址。"},
    {302, "302 Move temporarily 所请求的资源暂时位于另一个地址，客户端以后仍应使用原地址。"},
    {303, "303 See Other 请求的结果需要用 GET 方法到另一个地址获取。"},
    {304, "304 Not Modified 资源自上次获取以来没有变化，可以继续使用缓存的副本。"},
    {307,
     "307 Temporary Redirect 所请求的资源暂时位于另一个地址，重定向时必须保持原来的请求方法。"},
    {401, "401 Unauthorized 请求需要身份验证，请提供有效的凭据。"},
    {403, "403 Forbidden 服务器理解该请求，但拒绝执行。"},
    {404, "404 Not Found 服务器找不到所请求的资源。"},
    {407, "407 Proxy Authentication Required 客户端必须先通过代理服务器的身份验证。"},
    {500, "500 Internal Server Error 服务器遇到意外情况，无法完成该请求。"},
};

const char* Lookup(const CodeName* table, size_t count, int code) {
  for (size_t i = 0; i < count; ++i) {
    if (table[i].code == code) return table[i].name[0] != '\0' ? table[i].name : nullptr;
  }
  return nullptr;
}

// Seed of the engine-wide generator: one value of the system's random
// device, reduced to the generator's range (0 is not a valid state).
uint32_t InitialSeed() {
  uint32_t seed = 1;
  try {
    std::random_device device("/dev/urandom");
    seed = static_cast<uint32_t>(device() % 2147483647u);
  } catch (...) {
    // Without the device the generator still works, only predictably.
  }
  return seed == 0 ? 1 : seed;
}

}  // namespace

std::minstd_rand g_randEngine(InitialSeed());
std::uniform_int_distribution<uint16_t> g_uniformDist16(0, 65535);
std::uniform_int_distribution<uint32_t> g_uniformDist32(0, 0xFFFFFFFFu);
std::uniform_int_distribution<uint64_t> g_uniformDist64(0, ~static_cast<uint64_t>(0));
std::uniform_real_distribution<float> g_uniformDist_0_1(0.0f, 1.0f);

std::string eng_errCodeString(int code) {
  char buf[16];
  std::snprintf(buf, sizeof(buf), "%d ", code);
  std::string text(buf);
  if (const char* name = Lookup(kErrNames, sizeof(kErrNames) / sizeof(kErrNames[0]), code)) {
    text += name;
  }
  return text;
}

const char* eng_taskStatusString(int status) {
  switch (status) {
    case 0:
      return "0 idle";
    case 1:
      return "1 running";
    case 2:
      return "2 success";
    case 3:
      return "3 failed";
    case 4:
      return "4 stopped";
    default:
      return "unknown";
  }
}

const char* eng_queryIndexStatusString(int status) {
  switch (status) {
    case 0:
      return "0 QIS_UNQUERY";
    case 1:
      return "1 QIS_QUERYING";
    case 2:
      return "2 QIS_QUERY_HAVE_INFO";
    case 3:
      return "3 QIS_QUERY_HAVENT_INFO";
    default:
      return "unknown";
  }
}

const char* eng_httpStatusString(int status) {
  const char* text = Lookup(kHttpStatus, sizeof(kHttpStatus) / sizeof(kHttpStatus[0]), status);
  return text != nullptr ? text : "";
}

const char* eng_rcfString(ResComeFrom rcf) {
  switch (static_cast<uint32_t>(rcf)) {
    case RCF_UNKNOW:
      return "UNKNOW";
    case RCF_ORIGIN:
      return "ORIGIN";
    case RCF_MIRROR:
      return "MIRROR";
    case RCF_FILE:
      return "FILE";
    case RCF_PHUB:
      return "PHUB";
    case RCF_DCDN:
      return "DCDN";
    case RCF_ADD_P2P:
      return "ADD-P2P";
    case RCF_ADD_P2S:
      return "ADD-P2S";
    case RCF_LAN:
      return "LAN";
    case RCF_ABANDON:
      return "ABANDON";
    default:
      return "NONE";
  }
}

std::string eng_resComeFromString(uint32_t mask) {
  if (mask == 0) return " RCF_UNKNOW";
  char buf[16];
  std::snprintf(buf, sizeof(buf), "%X", mask);
  std::string text(buf);
  for (uint32_t bit = 1; bit <= 1024; bit <<= 1) {
    if ((mask & bit) == 0) continue;
    text += " RCF_";
    text += eng_rcfString(static_cast<ResComeFrom>(bit));  // bits 4, 32, 64 give "NONE"
  }
  return text;
}

void random_bytes(void* buffer, int length) {
  unsigned char* out = static_cast<unsigned char*>(buffer);
  unsigned int value = 0;
  for (int i = 0; i < length; ++i) {
    if (i % 2 == 0) value = static_cast<unsigned int>(std::rand());
    out[i] = static_cast<unsigned char>(value & 0xFF);
    value >>= 8;
  }
}

bool random_bytes_secure(void* buffer, int length) {
  if (length <= 0) return length == 0;
  return RAND_bytes(static_cast<unsigned char*>(buffer), length) == 1;
}

bool generate_load_id(const std::string& path, int length, std::string& id) {
  if (length < 0) length = 0;
  id.assign(static_cast<size_t>(length), '0');
  uv_fs_t req;
  int fd = uv_fs_open(nullptr, &req, path.c_str(), O_RDONLY, 0, nullptr);
  uv_fs_req_cleanup(&req);
  if (fd >= 0) {
    uv_buf_t buf = uv_buf_init(id.data(), static_cast<unsigned int>(length));
    int n = uv_fs_read(nullptr, &req, fd, &buf, 1, 0, nullptr);
    uv_fs_req_cleanup(&req);
    CloseUvFile(&req, fd);
    uv_fs_req_cleanup(&req);
    if (n == length) return false;
  }

  random_bytes(id.data(), length);
  fd = uv_fs_open(nullptr, &req, path.c_str(), O_WRONLY | O_CREAT, 0600,
                  nullptr);  // an identity: the user's alone
  uv_fs_req_cleanup(&req);
  if (fd >= 0) {
    uv_buf_t buf = uv_buf_init(id.data(), static_cast<unsigned int>(length));
    uv_fs_write(nullptr, &req, fd, &buf, 1, 0, nullptr);
    uv_fs_req_cleanup(&req);
    CloseUvFile(&req, fd);
    uv_fs_req_cleanup(&req);
  }
  return true;
}

int utf8_strlen2(const char* text) {
  if (text == nullptr) return 0;
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
  int count = 0;
  while (*p != 0) {
    unsigned char lead = *p;
    int size = 1;
    if (lead >= 0x80) {
      if (lead >= 0xF0) {
        size = 4;
      } else if ((lead & 0xF0) == 0xE0) {
        size = 3;
      } else {
        size = 2;
      }
    }
    // Step over the sequence but never past the terminator: a lead byte
    // whose sequence is cut short must not carry the walk beyond the text.
    ++p;
    for (int k = 1; k < size && *p != 0; ++k) ++p;
    ++count;
  }
  return count;
}
