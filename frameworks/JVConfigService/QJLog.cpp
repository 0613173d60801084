#include "JVConfigService/QJLog.h"

#include <cstdio>

void QJLog(const std::function<QString()>& message) {
  const QByteArray text = message().toUtf8();
  std::fwrite(text.constData(), 1, static_cast<size_t>(text.size()), stdout);
  std::fputc('\n', stdout);
}
