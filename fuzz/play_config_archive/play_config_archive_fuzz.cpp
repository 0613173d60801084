// config.archive is a property list on disk that another program (or an
// older player) may have written.
#include <QByteArray>
#include <cstddef>
#include <cstdint>

#include "Setting/PlayConfig.h"
#include "support/fuzz_checks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QByteArray xml(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  const auto records = PlayConfigArchive::decode(xml);
  if (!records) return 0;
  for (const PlayConfigModel& record : *records) {
    FUZZ_CHECK(record.gcid && !record.gcid->isEmpty());
    FUZZ_CHECK(record.date && record.date->isValid());
    // What was read writes back and reads again the same.
    const auto again = PlayConfigModel::decode(record.encode());
    FUZZ_CHECK(again && again->gcid == record.gcid && again->audioChannel.value_or(AudioChannel::stereo) == record.audioChannel.value_or(AudioChannel::stereo));
  }
  return 0;
}
