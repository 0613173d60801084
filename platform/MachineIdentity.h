// What the machine says about itself, read from the kernel's files:
//   network addresses  <root>/sys/class/net/<interface>/{address,type,device}
//   model, product id  <root>/sys/class/dmi/id/{product_name,product_uuid}
//   machine id         <root>/etc/machine-id
//   GPU render nodes   <root>/dev/dri/renderD*
// The root is "/" for the machine itself; tests build a fake tree and point a
// MachineIdentity at it. Nothing is cached: every call reads the files again.
#pragma once

#include <QString>
#include <array>
#include <cstdint>
#include <memory>
#include <optional>

namespace jv {

class MachineIdentity {
 public:
  using MacBytes = std::array<std::uint8_t, 6>;

  // The identity in force: the machine's own unless a test installed another.
  static MachineIdentity& shared();
  // Tests: installs `identity`; nullptr restores the machine's own.
  static void install(std::unique_ptr<MachineIdentity> identity);

  explicit MachineIdentity(QString root = QStringLiteral("/"));

  // The address of the primary Ethernet interface: among the interfaces that
  // sit on a hardware device (virtual ones such as lo, bridges and veth pairs
  // have none) and are of Ethernet type, the first by name whose address is
  // well formed. Wired names (en*, eth*) sort before wireless ones (wl*).
  // None when no such interface exists.
  std::optional<MacBytes> primaryMacAddress() const;

  // The hardware model ("MacBookPro16,1" on such a machine, the board's
  // product name elsewhere); empty when the firmware reports none.
  QString model() const;

  // The platform UUID in upper case: the firmware's product UUID when
  // readable (usually by root only), else the machine id laid out as a UUID.
  // None when neither can be read.
  std::optional<QString> platformUuid() const;

  // True when a GPU render node exists, so accelerated rendering is possible.
  bool hasRenderDevice() const;

 private:
  QString path(const QString& relative) const;
  const QString root_;
};

}  // namespace jv
