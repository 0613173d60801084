#include "JVPublic/Common.h"

#include <cstdio>

#include "JVLogger/GlobalLoggers.h"
#include "JVLogger/LocalEventsRecord.h"
#include "platform/Paths.h"

Common& Common::shared() {
  static Common instance;
  return instance;
}

void Common::report(const QString& text) {
  const QByteArray line = QByteArrayLiteral("report: ") + text.toUtf8() + '\n';
  std::fwrite(line.constData(), 1, static_cast<size_t>(line.size()), stdout);
  std::fflush(stdout);
  logger().debug(text);
  LocalEventsRecord::shared().track(LocalEventsRecord::EventType::report(text), false);
}

void Common::trace(const QString& text) { logger().trace(text); }

QString Common::appStorePath() const {
  return applicationSupportPath() + QLatin1Char('/') + QLatin1String(jv::Paths::kPlayerFolderName);
}

QString Common::applicationSupportPath() const { return jv::Paths::applicationSupportDirectory(); }
