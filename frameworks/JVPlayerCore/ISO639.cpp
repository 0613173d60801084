/*
 * Converts between the ISO 639 enums and their code texts by position: the number of an enum case
 * is its index in the matching table. rawValue() indexes the table directly, and the iso639_
 * functions search it for an equal text. Enum and table must therefore keep the same order and
 * length.
 */
#include "JVPlayerCore/ISO639.h"

#include "JVPlayerCore/ISO639Data.h"

namespace {

// A linear, case-sensitive search whose index is cast to the enum, so "bh" gives the case at the
// position of "bh" in the table. An unmatched text, such as "EN", gives nothing.
template <class Enum, std::size_t N>
std::optional<Enum> fromRaw(const std::array<const char*, N>& codes, const QString& raw) {
  for (std::size_t i = 0; i < N; ++i) {
    if (raw == QLatin1String(codes[i])) return static_cast<Enum>(i);
  }
  return std::nullopt;
}

}  // namespace

QString rawValue(ISO639_1 code) {
  return QString::fromLatin1(iso639_data::kISO639_1[static_cast<std::size_t>(code)]);
}
QString rawValue(ISO639_2_T code) {
  return QString::fromLatin1(iso639_data::kISO639_2_T[static_cast<std::size_t>(code)]);
}
QString rawValue(ISO639_2_B code) {
  return QString::fromLatin1(iso639_data::kISO639_2_B[static_cast<std::size_t>(code)]);
}
QString rawValue(ISO639_3 code) {
  return QString::fromLatin1(iso639_data::kISO639_3[static_cast<std::size_t>(code)]);
}

std::optional<ISO639_1> iso639_1(const QString& raw) {
  return fromRaw<ISO639_1>(iso639_data::kISO639_1, raw);
}
std::optional<ISO639_2_T> iso639_2_T(const QString& raw) {
  return fromRaw<ISO639_2_T>(iso639_data::kISO639_2_T, raw);
}
std::optional<ISO639_2_B> iso639_2_B(const QString& raw) {
  return fromRaw<ISO639_2_B>(iso639_data::kISO639_2_B, raw);
}
std::optional<ISO639_3> iso639_3(const QString& raw) {
  return fromRaw<ISO639_3>(iso639_data::kISO639_3, raw);
}
