// Test support: a private home, the fake subtitle service (python3 over TLS
// with a certificate made by openssl for this run, its CA added to the
// process's default TLS configuration), a recording engine and waits on the
// main thread's event loop.
#pragma once

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QTemporaryDir>
#include <memory>
#include <vector>

#include "JVPublic/Preference.h"
#include "Subtitle/SubtitleHttp.h"
#include "Subtitle/SubtitleService.h"
#include "platform/testing/TestHome.h"
#include "platform/testing/TestPaths.h"

namespace subtitle_testing {

// Runs the main thread's events until `done` holds; false only when a broken
// test would wait for ever.
template <class F>
bool waitFor(F done) {
  // The predicate is tested before the deadline, so a condition that already holds returns true
  // without running any event. It may be called many times within the 20 seconds, so it should be
  // cheap and free of side effects.
  QDeadlineTimer patience(20000);
  while (!done()) {
    if (patience.hasExpired()) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  return true;
}

// Runs a helper program to its end, within 60 seconds, and returns its standard output. Failures
// are reported with EXPECT, because ASSERT cannot be used in a function that returns a value; the
// caller therefore goes on with whatever output there is.
inline QByteArray runOk(const QString& program, const QStringList& args) {
  QProcess p;
  p.start(program, args);
  EXPECT_TRUE(p.waitForFinished(60000)) << program.toStdString();
  EXPECT_EQ(p.exitCode(), 0) << program.toStdString() << ": "
                             << p.readAllStandardError().toStdString();
  return p.readAllStandardOutput();
}

// Owns the service process and its temporary folder. The destructor body ends the process before
// the members go, so the folder with the certificate, mode and record files is still there while
// the process runs.
class FakeService {
 public:
  FakeService() {
    const QString cert = dir_.filePath("cert.pem"), key = dir_.filePath("key.pem");
    runOk("openssl",
          {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", cert, "-days",
           "1", "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1,DNS:localhost",
           "-addext", "basicConstraints=critical,CA:TRUE"});
    // defaultConfiguration() returns a copy, so the added certificate takes effect only once the
    // copy is set back as the default.
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.addCaCertificates(cert);
    QSslConfiguration::setDefaultConfiguration(tls);
    Pref::shared().registerDefaults();
    // An empty mode file is written first, since its path is among the arguments of the process
    // started below.
    setMode(QJsonObject{});
    process_.setProgram("python3");
    process_.setArguments({QString::fromStdString(jv::testing::SourcePath(
                               "JivPlayer/Subtitle/testdata/fake_subtitle_service.py")),
                           "--cert", cert, "--key", key, "--record", recordFile(), "--mode",
                           dir_.filePath("mode.json")});
    // Only standard error is forwarded to the test's own output; standard output stays readable
    // here, because the port number comes from it.
    process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process_.start();
    EXPECT_TRUE(process_.waitForStarted());
    // Ends when a whole line has arrived, or when waiting fails after 20 seconds or because the
    // process ended. In the failing case the line stays empty and the PORT check reports it.
    while (!process_.canReadLine() && process_.waitForReadyRead(20000)) {
    }
    const QByteArray line = process_.readLine().trimmed();
    EXPECT_TRUE(line.startsWith("PORT ")) << line.toStdString();
    // Skips the five characters of the prefix: "PORT 4711" gives 4711. The endpoint preference can
    // be set only after this, because origin() contains the port.
    port = line.mid(5).toInt();
    Preference::ud().set(QString::fromLatin1(SubtitleService::kEndpointKey), origin());
  }
  ~FakeService() {
    // Ends the child's standard input and gives it five seconds to leave by itself before it is
    // killed.
    process_.closeWriteChannel();
    if (!process_.waitForFinished(5000)) {
      process_.kill();
      process_.waitForFinished();
    }
  }

  QString origin() const { return QStringLiteral("https://127.0.0.1:%1").arg(port); }
  QString fileUrl(const QString& name) const { return origin() + "/files/" + name; }
  QString recordFile() const { return dir_.filePath("requests.jsonl"); }
  QString certificate() const { return dir_.filePath("cert.pem"); }

  // Replaces the whole mode; keys from an earlier call are not kept. Being a separate void
  // function, it can use ASSERT even when the constructor calls it.
  void setMode(const QJsonObject& mode) {
    QFile f(dir_.filePath("mode.json"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(QJsonDocument(mode).toJson());
  }

  // Reads the record file afresh on each call, one JSON object per line in file order, so back()
  // is the last one written. A file that cannot be opened counts as no requests.
  std::vector<QJsonObject> requests() const {
    std::vector<QJsonObject> out;
    QFile f(recordFile());
    if (!f.open(QIODevice::ReadOnly)) return out;
    for (const QByteArray& line : f.readAll().split('\n')) {
      if (!line.trimmed().isEmpty()) out.push_back(QJsonDocument::fromJson(line).object());
    }
    return out;
  }
  std::vector<QJsonObject> requestsTo(const QString& path) const {
    std::vector<QJsonObject> out;
    for (auto& r : requests()) {
      if (r["path"].toString() == path) out.push_back(r);
    }
    return out;
  }

  int port = 0;

 private:
  QTemporaryDir dir_;
  QProcess process_;
};

// The regular files under `folder`, at any depth.
inline QStringList filesUnder(const QString& folder) {
  QStringList out;
  // The iterator promises no order, so sort the result before comparing it with a fixed list.
  QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
  while (it.hasNext()) out << it.next();
  return out;
}

// One online record as the fake service serves it.
inline QJsonObject recordJson(const QString& gcid, const QString& name, int source,
                              const QString& url = QString(), QJsonArray languages = {}) {
  QJsonObject o{{"gcid", gcid}, {"cid", "cid-" + gcid}, {"url", url},      {"ext", "srt"},
                {"name", name}, {"duration", 1000},     {"source", source}};
  if (!languages.isEmpty()) o["languages"] = languages;
  return o;
}

// An engine that records every config it is given.
struct RecordingEngine {
  // Filled on each call, even when `answer` makes the engine refuse the config.
  std::vector<std::pair<qint64, QString>> configs;
  QString builtInList;
  int answer = 0;
  qint64 duration = 0;

  void install(std::function<std::optional<jv::bridge::FileKind>()> kind = {},
               std::function<std::shared_ptr<jv::bridge::Drivespan>()> drivespan = {}) {
    // The callbacks hold `this` and read the fields when called. A test can thus change `answer`,
    // `duration` or `builtInList` after installing, but the engine must outlive the installed
    // environment.
    SubtitleEnvironment e;
    e.builtInSubtitleList = [this] { return builtInList; };
    e.setConfig = [this](qint64 id, const QString& value) {
      configs.emplace_back(id, value);
      return answer;
    };
    e.durationMs = [this] { return duration; };
    e.currentFileKind = kind ? kind : [] { return std::optional<jv::bridge::FileKind>(); };
    e.drivespan = drivespan ? drivespan : [] { return std::shared_ptr<jv::bridge::Drivespan>(); };
    SubtitleEnvironment::install(e);
  }
};

}  // namespace subtitle_testing
