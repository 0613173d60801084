// The user's defaults file (defaults.json) is read at every start; another
// program or a damaged disk may have written anything there. Whatever it
// holds, every typed read answers, and after a change the file holds a
// JSON object that reads back as the domain in memory; a file that was no
// JSON object is set aside first, unchanged.
#include <unistd.h>

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/DefaultsStore.h"
#include "support/fuzz_checks.h"
#include "support/scratch_folder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  const std::string path = FuzzScratchFolder("fuzz_defaults_XXXXXX") + "/defaults.json";
  const std::string aside = path + ".corrupt";
  WriteFuzzInput(path, data, size);
  const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
  QJsonParseError error{};
  const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
  const bool object = error.error == QJsonParseError::NoError && document.isObject();
  {
    jv::DefaultsStore store(QString::fromStdString(path));
    const QJsonObject all = store.dictionaryRepresentation();
    FUZZ_CHECK(all.isEmpty() || object);
    for (auto it = all.begin(); it != all.end(); ++it) {
      (void)store.string(it.key());
      (void)store.integer(it.key());
      (void)store.boolean(it.key());
      (void)store.array(it.key());
    }
    store.set(QStringLiteral("fuzz/key"), QStringLiteral("value"));
    FUZZ_CHECK(store.synchronize());
    jv::DefaultsStore again(QString::fromStdString(path));
    FUZZ_CHECK(again.dictionaryRepresentation() == store.dictionaryRepresentation());
  }
  // Nothing the file held is lost: an unreadable one lies aside as it was.
  QFile setAside(QString::fromStdString(aside));
  FUZZ_CHECK(setAside.exists() == !object);
  if (!object) {
    FUZZ_CHECK(setAside.open(QIODevice::ReadOnly));
    FUZZ_CHECK(setAside.readAll() == bytes);
  }
  ::unlink(path.c_str());
  ::unlink(aside.c_str());
  return 0;
}
