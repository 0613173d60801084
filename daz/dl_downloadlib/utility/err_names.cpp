#include "utility/err_names.h"

#include <fcntl.h>
#include <openssl/rand.h>
#include <uv.h>

#include <cstdio>
#include <cstdlib>

namespace {

struct CodeName {
  int code;
  const char* name;
};

// Grouped by layer: task results; engine API (9000 is the API's success);
// internal failures (memory, files, the per-task config file, pipes,
// sockets); server queries; HTTP, name resolution and time-outs.
const CodeName kErrNames[] = {
    {0, "SUCCESS"},
    {191, "PAUSED_BY_PRIORITY_TASK"},
    {490, "CANCEL_BY_SDK"},
    {9000, "QJ_NO_ERRNO"},
    {9111, "QJ_TOO_MUCH_TASK"},
    {9112, "QJ_PARAM_ERROR"},
    {9113, "QJ_SCHEMA_NOT_SUPPORT"},
    {9125, "QJ_FILE_NAME_TOO_LONG"},
    {9126, "QJ_ONE_PATH_LEVEL_NAME_TOO_LONG"},
    {9127, "QJ_FULL_PATH_NAME_TOO_LONG"},
    {9128, "QJ_FULL_PATH_NAME_OCCUPIED"},
    {9301, "QJ_NO_ENOUGH_BUFFER"},
    {9303, "QJ_INDEX_NOT_READY"},
    {9401, "QJ_TASK_FILE_NAME_EMPTY"},
    {9402, "QJ_TASK_FILE_NOT_VEDIO"},
    {9410, "QJ_VIDEO_CACHE_FINISH"},
    {111026, "OUT_OF_MEMORY"},
    {111124, "FILE_CFG_INFO_CONFLICT"},
    {111125, "FILE_CFG_URL_CHANGE"},
    {111128, "OPEN_FILE_ERR"},
    {111131, "FILE_CFG_MAGIC_ERROR"},
    {111132, "FILE_CFG_READ_ERROR"},
    {111135, "CFG_RESOLVE_ERROR"},
    {111136, "TASK_FAILURE_NO_DATA_PIPE"},
    {111138, "ERR_BASE64_PARSE_FAIL"},
    {111142, "FILE_SIZE_TOO_SMALL"},
    {111170, "NET_BROKEN_PIPE"},
    {111171, "NET_CONNECTION_REFUSED"},
    {111175, "NET_NORMAL_CLOSE-Server Active Disconnect"},
    {111176, "TASK_FAIL_LONG_TIME_NO_RECV_DATA"},
    {115009, "ERR_QUERY_TOO_MANY_RETRYS"},
    {115015, "rqServerFailedWithCode"},
    {115016, "rqPackPlainError"},
    {115017, "rqServerReturnFailed"},
    {119201, "ERR_RESPONSE_HEADER_INCOMPLETE"},
    {119203, "ERR_DNS_PARSE_FAIL"},
    {119204, "ERR_DNS_PARSE_TIMEOUT"},
    {119207, "ERR_CONNECT_TIMEOUT"},
    {119209, "ERR_RECV_TIMEOUT"},
    {119212, "ERR_TIME_OUT"},
    {119235, "ERR_SEND_TIMEOUT"},
    {199200, "ERR_RESPONSE_HEADER_TO_BIG"},
};

const CodeName kHttpStatus[] = {
    {200, "200 OK 请求成功，服务器已返回所请求的内容。"},
    {206, "206 Partial Content 服务器成功返回了所请求范围内的部分内容。"},
    {300, "300 Multiple Choices 所请求的资源有多种表示，需要客户端选择其中之一。"},
    {301, "301 Moved Permanently 所请求的资源已永久移动到新的地址，以后应使用新地址。"},
    {302, "302 Move temporarily 所请求的资源暂时位于另一个地址，客户端以后仍应使用原地址。"},
    {303, "303 See Other 请求的结果需要用 GET 方法到另一个地址获取。"},
    {304, "304 Not Modified 资源自上次获取以来没有变化，可以继续使用缓存的副本。"},
    {307, "307 Temporary Redirect 所请求的资源暂时位于另一个地址，重定向时必须保持原来的请求方法。"},
    {401, "401 Unauthorized 请求需要身份验证，请提供有效的凭据。"},
    {403, "403 Forbidden 服务器理解该请求，但拒绝执行。"},
    {404, "404 Not Found 服务器找不到所请求的资源。"},
    {407, "407 Proxy Authentication Required 客户端必须先通过代理服务器的身份验证。"},
    {500, "500 Internal Server Error 服务器遇到意外情况，无法完成该请求。"},
};

const char* Lookup(const CodeName* table, size_t count, int code) {
  for (size_t i = 0; i < count; ++i) {
    if (table[i].code == code) return table[i].name;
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
    case 0: return "0 idle";
    case 1: return "1 running";
    case 2: return "2 success";
    case 3: return "3 failed";
    case 4: return "4 stopped";
    default: return "unknown";
  }
}

const char* eng_queryIndexStatusString(int status) {
  switch (status) {
    case 0: return "0 QIS_UNQUERY";
    case 1: return "1 QIS_QUERYING";
    case 2: return "2 QIS_QUERY_HAVE_INFO";
    case 3: return "3 QIS_QUERY_HAVENT_INFO";
    default: return "unknown";
  }
}

const char* eng_httpStatusString(int status) {
  const char* text = Lookup(kHttpStatus, sizeof(kHttpStatus) / sizeof(kHttpStatus[0]), status);
  return text != nullptr ? text : "";
}

const char* eng_rcfString(ResComeFrom rcf) {
  switch (static_cast<uint32_t>(rcf)) {
    case RCF_UNKNOW: return "UNKNOW";
    case RCF_ORIGIN: return "ORIGIN";
    case RCF_MIRROR: return "MIRROR";
    case RCF_FILE: return "FILE";
    case RCF_PHUB: return "PHUB";
    case RCF_DCDN: return "DCDN";
    case RCF_ADD_P2P: return "ADD-P2P";
    case RCF_ADD_P2S: return "ADD-P2S";
    case RCF_LAN: return "LAN";
    case RCF_ABANDON: return "ABANDON";
    default: return "NONE";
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
    uv_fs_close(nullptr, &req, fd, nullptr);
    uv_fs_req_cleanup(&req);
    if (n == length) return false;
  }

  random_bytes(id.data(), length);
  fd = uv_fs_open(nullptr, &req, path.c_str(), O_WRONLY | O_CREAT, 0600, nullptr);  // an identity: the user's alone
  uv_fs_req_cleanup(&req);
  if (fd >= 0) {
    uv_buf_t buf = uv_buf_init(id.data(), static_cast<unsigned int>(length));
    uv_fs_write(nullptr, &req, fd, &buf, 1, 0, nullptr);
    uv_fs_req_cleanup(&req);
    uv_fs_close(nullptr, &req, fd, nullptr);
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
