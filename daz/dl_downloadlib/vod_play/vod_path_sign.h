// VodPathSign: who may read what through the play server.
//
// The server hands out URLs only for files the host names (QJGetLocalUrl),
// and each URL carries the signature of its directory: the first 16 hex
// digits of HMAC-SHA-256 of the directory text under a key drawn when the
// server starts. A request whose signature does not match is refused, so
// neither another local program nor a web page (through DNS rebinding) can
// read a file it was not given, and URLs of an earlier process stop working.
//
// The name below a signed directory must stay inside it: no "..", no
// absolute name, no NUL, no symbolic link leading out. A relative path below
// it stays allowed, so the segments of a local playlist load.
#pragma once

#include <cstdint>
#include <string>

class VodPathSign {
 public:
  // Draws a fresh key (RAND_bytes); false when the generator fails.
  bool NewKey();
  // 16 lower-case hex digits; empty before a key is drawn.
  std::string Sign(const std::string& directory) const;
  // Compares in constant time.
  bool Verify(const std::string& directory, const std::string& signature) const;
  void Forget();

  // The full path of `name` below `directory`, or empty when the name leaves
  // the directory (by its text or, for what exists on disk, through links).
  static std::string ResolveInside(const std::string& directory, const std::string& name);
  // The full path of `name` below `directory` judged by the text alone (no
  // "..", no absolute name, no NUL), or empty; ResolveInside adds the look
  // at the disk.
  static std::string JoinInside(const std::string& directory, const std::string& name);

 private:
  unsigned char m_key[32] = {};
  bool m_hasKey = false;
};
