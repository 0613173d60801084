// The player's command line (and the arguments a later start hands over)
// come from whoever starts it: a browser's link handler, a file manager, a
// shell. The input is the argument list, NUL-separated, as UTF-8.
#include <QDir>
#include <QString>
#include <QStringList>
#include <cstddef>
#include <cstdint>

#include "Main/LaunchArguments.h"
#include "support/fuzz_checks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 16)) return 0;
  const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  const QStringList arguments = text.split(QChar(0));
  const LaunchArguments plan = LaunchArguments::classify(arguments, QStringLiteral("/work/dir"));
  FUZZ_CHECK(plan.urls.size() + plan.files.size() + plan.mediaUrls.size() <= arguments.size());
  for (const QString& file : plan.files) FUZZ_CHECK(QDir::isAbsolutePath(file));
  for (const QString& url : plan.mediaUrls) FUZZ_CHECK(LaunchArguments::isMediaUrl(url));
  const QStringList handed = LaunchArguments::absolutized(arguments, QStringLiteral("/work/dir"));
  FUZZ_CHECK(handed.size() == arguments.size());
  (void)LaunchArguments::command(arguments);
  return 0;
}
