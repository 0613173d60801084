// Credentials at rest: the "password" and "cookie" values of the task store
// are written protected with AES-256-GCM under a 32-byte key that lives in
// its own file (mode 0600) beside, not inside, the store. The stored form is
// the marker "dazenc1:" followed by the Base64 of nonce (12 bytes),
// ciphertext and tag (16 bytes); a value without the marker is plain text
// from an older store. The key is never logged. URLs are kept with their
// user information and query protected the same way (protectUrl).
#pragma once

#include <cstdint>
#include <string>

class dazCredentialKey {
 public:
  static constexpr const char* kMarker = "dazenc1:";
  static constexpr const char* kKeyFileName = ".daz_credential.key";

  // Loads the key from `path`, or makes one (RAND_bytes) and writes it there
  // atomically with mode 0600. False when neither works; the object then
  // protects nothing and reads protected values as empty.
  bool loadOrCreate(const std::string& path);
  bool ready() const { return m_ready; }
  void clear();

  // Empty input stays empty. Without a key the value is dropped (empty)
  // rather than written in the clear.
  std::string protect(const std::string& plain) const;
  // A value without the marker is returned unchanged. A protected value that
  // cannot be unprotected (no key, wrong key, damaged) reads as empty.
  std::string unprotect(const std::string& stored) const;

  // A URL as the store keeps it: without its user information, which goes
  // to `userInfo` protected (with its "@", so "@host" survives), and with
  // its query (fragment included) protected in place ("...?dazenc1:...").
  // A URL without either comes back unchanged and `userInfo` empty.
  std::string protectUrl(const std::string& url, std::string* userInfo) const;
  // The reverse. A URL whose query lacks the marker (a row written before)
  // keeps its query, and an empty `userInfo` adds nothing, so old rows with
  // the user information still in the URL read as they were written.
  std::string unprotectUrl(const std::string& stored, const std::string& userInfo) const;

 private:
  bool m_ready = false;
  uint8_t m_key[32] = {0};
};
