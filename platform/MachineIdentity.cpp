/*
 * Answers each question by reading small files below root_, with path() joining the names.
 * readLine() gives trimmed text or nullopt, and each method decides what a missing answer means:
 * the address search moves on to the next interface, the model becomes empty, and the UUID falls
 * back to the machine id. shared() and install() work on one SharedInstance, made on first use.
 */
#include "platform/MachineIdentity.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include "platform/SharedInstance.h"

namespace jv {

namespace {

SharedInstance<MachineIdentity>& sharedIdentity() {
  static SharedInstance<MachineIdentity> instance(
      [] { return std::make_unique<MachineIdentity>(); });
  return instance;
}

// The first line of a small kernel file, without its line feed; none when the
// file cannot be read.
std::optional<QString> readLine(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
  QByteArray bytes = file.read(4096);
  // An empty file that was read without error goes on as an empty string, not as nullopt, so
  // platformUuid() has to test for both.
  if (bytes.isEmpty() && file.error() != QFileDevice::NoError) return std::nullopt;
  qsizetype end = bytes.indexOf('\n');
  if (end >= 0) bytes.truncate(end);
  return QString::fromUtf8(bytes).trimmed();
}

std::optional<MachineIdentity::MacBytes> parseMac(const QString& text) {
  static const QRegularExpression form(QStringLiteral("^([0-9A-Fa-f]{2})(:[0-9A-Fa-f]{2}){5}$"));
  if (!form.match(text).hasMatch()) return std::nullopt;
  MachineIdentity::MacBytes bytes{};
  const QStringList parts = text.split(':');
  // The pattern has already ensured six parts of two hex digits, so neither the index nor the
  // conversion can fail: "3C" gives 0x3c.
  for (int i = 0; i < 6; ++i) bytes[i] = static_cast<std::uint8_t>(parts[i].toUInt(nullptr, 16));
  return bytes;
}

constexpr const char* kEthernetType = "1";  // ARPHRD_ETHER

}  // namespace

MachineIdentity& MachineIdentity::shared() { return sharedIdentity().get(); }

void MachineIdentity::install(std::unique_ptr<MachineIdentity> identity) {
  sharedIdentity().reset(std::move(identity));
}

MachineIdentity::MachineIdentity(QString root) : root_(std::move(root)) {}

QString MachineIdentity::path(const QString& relative) const {
  // Folds the doubled slash that the root "/" leads to: "//etc/machine-id" becomes
  // "/etc/machine-id".
  return QDir::cleanPath(root_ + "/" + relative);
}

std::optional<MachineIdentity::MacBytes> MachineIdentity::primaryMacAddress() const {
  QDir net(path("sys/class/net"));
  const QStringList names =
      net.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::System, QDir::Name);
  for (const QString& name : names) {
    const QString folder = net.filePath(name);
    if (!QFileInfo::exists(folder + "/device")) continue;
    // A type file that cannot be read gives nullopt, which is unequal to any string, so that
    // interface is skipped too.
    if (readLine(folder + "/type") != QString(kEthernetType)) continue;
    std::optional<QString> address = readLine(folder + "/address");
    if (!address) continue;
    if (auto bytes = parseMac(*address)) return bytes;
  }
  return std::nullopt;
}

QString MachineIdentity::model() const {
  return readLine(path("sys/class/dmi/id/product_name")).value_or(QString());
}

std::optional<QString> MachineIdentity::platformUuid() const {
  if (auto uuid = readLine(path("sys/class/dmi/id/product_uuid")); uuid && !uuid->isEmpty()) {
    return uuid->toUpper();
  }
  std::optional<QString> id = readLine(path("etc/machine-id"));
  static const QRegularExpression form(QStringLiteral("^[0-9a-fA-F]{32}$"));
  if (!id || !form.match(*id).hasMatch()) return std::nullopt;
  QString hex = id->toUpper();
  // The cuts at 0, 8, 12, 16 and 20 give groups of 8, 4, 4, 4 and 12, which use up the 32 digits
  // the pattern demands.
  return hex.mid(0, 8) + '-' + hex.mid(8, 4) + '-' + hex.mid(12, 4) + '-' + hex.mid(16, 4) + '-' +
         hex.mid(20, 12);
}

bool MachineIdentity::hasRenderDevice() const {
  QDir dri(path("dev/dri"));
  // QDir::System is needed because QDir leaves device nodes out of a listing without it.
  return !dri.entryList({QStringLiteral("renderD*")}, QDir::AllEntries | QDir::System).isEmpty();
}

}  // namespace jv
