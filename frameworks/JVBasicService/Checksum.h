// Digests as lower-case hexadecimal text.
#pragma once

#include <QByteArray>
#include <QString>

enum class HashAlgorithm { MD5, SHA256 };

class Checksum {
 public:
  // 32 hex digits for MD5, 64 for SHA-256.
  static QString hash(const QByteArray& data, HashAlgorithm algorithm);
};

// The digest of the text's UTF-8 bytes.
QString md5(const QString& text);
QString sha256(const QString& text);
