// The host's replies to the player's requests over the bridge: JSON texts
// decoded field by field into the records of a cloud file, its subtitles,
// the user, the app, the global config and a play record. A record that
// decodes and has an encoded form reads back the same from that form.
//
// Input: one byte choosing the record, then the reply's text.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <type_traits>
#include <vector>

#include "bridge/Drivespan/DriveFileRecords.h"
#include "bridge/Drivespan/DriveInfoRecords.h"
#include "bridge/Drivespan/DrivePlayRecords.h"
#include "support/fuzz_checks.h"

using namespace jv::bridge;

namespace {

template <class R>
void RoundTrip(const R& record) {
  if constexpr (requires { record.encode(); }) {
    const auto encoded = record.encode();
    const Json::Value* object = nullptr;
    if constexpr (std::is_same_v<std::decay_t<decltype(encoded)>, Json::Value>) {
      object = &encoded;
    } else {
      if (!encoded) return;
      object = &*encoded;
    }
    std::string why;
    const auto again = R::decode(*object, &why);
    FUZZ_CHECK(again.has_value());
    FUZZ_CHECK(*again == record);
  }
}

template <class R>
void One(std::string_view text) {
  Result<R> r = decodeRecord<R>(text);
  if (r.ok()) RoundTrip(r.value());
}

template <class R>
void List(std::string_view text) {
  Result<std::vector<R>> r = decodeRecordList<R>(text);
  if (r.ok()) {
    for (const R& record : r.value()) RoundTrip(record);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > (1u << 20)) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  switch (data[0] % 11) {
    case 0:
      One<DriveGlobalConfig>(text);
      break;
    case 1:
      One<DriveUserInfo>(text);
      break;
    case 2:
      One<DriveAppInfo>(text);
      break;
    case 3:
      One<DriveFileEntity>(text);
      break;
    case 4:
      List<DriveFileEntity>(text);
      break;
    case 5:
      List<DriveSubtitles>(text);
      break;
    case 6:
      One<DrivePlayRecord>(text);
      break;
    case 7:
      One<PlayerAppInfo>(text);
      break;
    case 8:
      One<DriveResolutionInfo>(text);
      break;
    case 9:
      One<DriveNimbraInfo>(text);
      break;
    default: {
      Result<DriveFileEntity> r = decodeRecord<DriveFileEntity>(text);
      if (r.ok()) {
        // The media chosen by each preference is one the user may see.
        for (const char* preference : {"", "1080P", "720P", "Original", "x"}) {
          if (auto m = r.value().preferredMedia(preference)) FUZZ_CHECK(m->is_visible);
        }
      }
    }
  }
  return 0;
}
