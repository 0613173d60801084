/*
 * Formats each message on the caller's thread and hands the finished bytes to a serial queue,
 * which appends them to the file in the order they were queued.
 */
#include "platform/orbplayer/OrbEngineLog.h"

#include <QDateTime>
#include <QDir>
#include <QFile>

#include "platform/PrivateFiles.h"
#include "platform/orbplayer/OrbLogText.h"

OrbEngineLog::OrbEngineLog(QString folder)
    : path_(QDir(folder).filePath(kFileName)),
      queue_(std::make_unique<jv::SerialQueue>(QStringLiteral("com.jivcloud.orbplayer.log"))) {
  jv::makePrivateFolder(folder);  // the log names the files played
}

OrbEngineLog::~OrbEngineLog() = default;  // the queue writes what is queued, then stops

QString OrbEngineLog::lineFor(const QString& prefix, const QString& level, const QString& text) {
  // Trailing line feeds go because write adds its own; those inside the text stay.
  QString body = text;
  while (body.endsWith('\n')) body.chop(1);
  return QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")) +
         QStringLiteral(" [") + prefix + QStringLiteral("] ") + level + QStringLiteral(": ") +
         orbRedactLinks(body);
}

void OrbEngineLog::write(const QString& prefix, const QString& level, const QString& text) {
  QByteArray line = lineFor(prefix, level, text).toUtf8() + '\n';
  QString path = path_;
  // The job captures copies, so it does not depend on this object's fields.
  queue_->async([path, line] { jv::appendToPrivateFile(path, line); });
}

void OrbEngineLog::flush() {
  // An empty job on a serial queue runs only after those queued before it.
  queue_->sync([] {});
}
