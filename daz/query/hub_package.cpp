#include "query/hub_package.h"

#include "qj_stat/stat_appid.h"
#include "utility/global_info.h"
#include "utility/singleton_ex.h"
#include "utility/qj_errno.h"

namespace {

// A reader that never reads past the end: what is missing reads as 0.
class LenientReader {
 public:
  LenientReader(const uint8_t* data, int32_t length)
      : m_data(data), m_left(length > 0 ? length : 0) {}
  uint32_t Read(int width) {
    uint32_t v = 0;
    for (int i = 0; i < width && m_left > 0; ++i, --m_left)
      v |= static_cast<uint32_t>(*m_data++) << (8 * i);
    return v;
  }
  void Skip(uint32_t n) {
    const int32_t step = n > static_cast<uint32_t>(m_left) ? m_left : static_cast<int32_t>(n);
    m_data += step;
    m_left -= step;
  }
  int32_t Left() const { return m_left; }
  const uint8_t* Data() const { return m_data; }

 private:
  const uint8_t* m_data;
  int32_t m_left;
};

}  // namespace

std::string BuildClientInfoBlock(const std::string& appVersion, uint32_t productFlag,
                                 uint32_t appId) {
  const std::string version = appVersion.substr(0, kHubAppVersionMax);
  const std::string id = std::to_string(appId);
  const uint32_t blockLength =
      static_cast<uint32_t>(version.size() + id.size() + sizeof(kHubEngineVersion) - 1 +
                            sizeof(kHubPlatformTag) - 1 + 20);
  std::string out(blockLength + 4, '\0');
  PackageHelper wh(out.data(), static_cast<int32_t>(out.size()));
  wh.PushValue(blockLength);
  wh.PushString(version);
  wh.PushValue(productFlag);
  wh.PushString(id);
  wh.PushCStr(kHubEngineVersion, -1);
  wh.PushCStr(kHubPlatformTag, -1);
  return out;
}

std::string EngineClientInfoBlock() {
  const GlobalInfo* info = SingletonEx<GlobalInfo>::GetInstance();
  if (info == nullptr) return BuildClientInfoBlock("", 0x80000001u, 0);
  return BuildClientInfoBlock(info->GetAppVersion(), info->GetProductFlag(),
                              qj_stat_get_appid(info->GetAppKey().c_str()));
}

bool PushFramingAHeader(PackageHelper& wh, uint32_t version, uint32_t sequence, uint32_t bodyLength,
                        const std::string& clientInfo, uint16_t command) {
  wh.PushValue(version);
  wh.PushValue(sequence);
  wh.PushValue(bodyLength);
  wh.PushValue(uint32_t{0});
  wh.PushValue(uint16_t{0});
  wh.PushBytes(clientInfo.data(), static_cast<int32_t>(clientInfo.size()));
  wh.PushValue(command);
  return !wh.ErrorOccur();
}

int32_t ParsePlainPackCommonField(const uint8_t*& data, int32_t& length, uint32_t expectedCommand,
                                  PlainPackCommonField* out, int32_t bits) {
  if (data == nullptr || length < 12) return QJ_ERR_HUB_RESPONSE_INVALID;
  LenientReader r(data, length);
  const uint32_t version = r.Read(4);
  r.Read(4);  // sequence
  r.Read(4);  // length
  uint32_t command = 0;
  if (bits & kParseFramingA) {
    r.Skip(6);
    if (version > 59) {
      const uint32_t extension = r.Read(4);
      if (extension > static_cast<uint32_t>(r.Left())) return QJ_ERR_HUB_PACKAGE_INVALID;
      r.Skip(extension);
    }
    command = r.Read(2);
  } else {
    command = r.Read(1);
  }
  if (command != expectedCommand) return QJ_ERR_HUB_WRONG_COMMAND;
  const uint32_t result = (bits & kParseResultU32) ? (r.Read(4) & 0xFF) : r.Read(1);
  const bool success = (bits & kParseZeroIsOk) ? result == 0 : result != 0;
  if (success) {
    if (out != nullptr) *out = PlainPackCommonField{version, 0, 0};
    data = r.Data();
    length = r.Left();
    return 0;
  }
  if ((bits & kParseRetryFields) && version > 59) {
    const uint32_t retryType = r.Read(4);
    uint32_t retryValue = 0;
    if (retryType == 1 && r.Left() >= 4) retryValue = r.Read(4);
    if (out != nullptr) *out = PlainPackCommonField{version, retryType, retryValue};
    return QJ_ERR_RQ_SERVER_FAILED_WITH_CODE;
  }
  return (bits & kParseZeroIsOk) ? static_cast<int32_t>(result) : QJ_ERR_RQ_SERVER_RETURN_FAILED;
}
