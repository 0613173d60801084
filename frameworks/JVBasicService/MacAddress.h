// The machine's primary Ethernet address, cached for the life of the process.
//
// getMacAddress() looks the address up (see jv::MachineIdentity) until it
// finds a well-formed one and then keeps it; each call logs
// "mac address: <address>" on standard error. An all-zero address is not
// well formed: it is neither returned nor kept.
//
// peerIdAddress() gives the twelve upper-case hex digits from which the
// peer id is built. A machine without a usable address must still get an
// id of its own, so when there is none it generates twelve random digits
// once and keeps them in the user defaults under
// "QJ.UserDefaults.RandomMacAddress"; every later call returns the same.
#pragma once

#include <QString>
#include <mutex>
#include <optional>

class MacAddress {
 public:
  static MacAddress& shared();
  // Tests: drops the shared instance and with it the cached address.
  static void resetShared();

  // Twelve lower-case hex digits, or none when no usable address was found.
  std::optional<QString> getMacAddress();

  QString peerIdAddress();

  static constexpr const char* kRandomAddressKey = "QJ.UserDefaults.RandomMacAddress";

 private:
  std::mutex lookupMutex_;
  std::optional<QString> macAddr;
};
