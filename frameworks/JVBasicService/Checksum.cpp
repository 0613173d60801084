/*
 * Hashes the bytes in one call and writes the digest as hex; an algorithm other than MD5 is taken
 * as SHA-256.
 */
#include "JVBasicService/Checksum.h"

#include <QCryptographicHash>

QString Checksum::hash(const QByteArray& data, HashAlgorithm algorithm) {
  const auto method =
      algorithm == HashAlgorithm::MD5 ? QCryptographicHash::Md5 : QCryptographicHash::Sha256;
  return QString::fromLatin1(QCryptographicHash::hash(data, method).toHex());
}

QString md5(const QString& text) { return Checksum::hash(text.toUtf8(), HashAlgorithm::MD5); }

QString sha256(const QString& text) { return Checksum::hash(text.toUtf8(), HashAlgorithm::SHA256); }
