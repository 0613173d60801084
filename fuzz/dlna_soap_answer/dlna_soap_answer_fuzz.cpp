// The answers of a renderer to the status polls (transport, position and
// volume) come from the network. The first byte picks the action.
#include <QByteArray>
#include <cstddef>
#include <cstdint>

#include "platform/dlna/SoapAnswer.h"
#include "support/fuzz_checks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  static const char* const actions[] = {"GetTransportInfo", "GetPositionInfo", "GetVolume"};
  const QString action = QString::fromLatin1(actions[data[0] % 3]);
  const QByteArray xml(reinterpret_cast<const char*>(data + 1), static_cast<qsizetype>(size - 1));
  const dlna::SoapAnswer answer = dlna::parseSoapAnswer(xml, action);
  if (!answer.ok) FUZZ_CHECK(answer.arguments.empty());
  if (const auto info = dlna::transportInfo(answer)) FUZZ_CHECK(!info->state.isEmpty());
  if (const auto position = dlna::positionInfo(answer)) {
    FUZZ_CHECK(position->relTime >= 0);
    FUZZ_CHECK(position->trackDuration >= 0);
    (void)dlna::formatUpnpTime(position->relTime);
  }
  if (const auto level = dlna::volume(answer)) FUZZ_CHECK(*level >= 0 && *level <= 100);
  return 0;
}
