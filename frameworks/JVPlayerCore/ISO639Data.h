// The fixed tables behind the ISO 639 types (generated data in
// ISO639Data.cpp).
#pragma once

#include <array>
#include <initializer_list>
#include <vector>

namespace iso639_data {

struct TranslatorRow {
  std::vector<const char*> keys;      // ISO 639-1, ISO 639-2/T, and /B where it differs
  std::vector<const char*> isoName;   // English names
  std::vector<const char*> selfName;  // native names, main name first
};

struct DictionaryEntry {
  const char* code;
  const char* name;
};

extern const std::array<const char*, 184> kISO639_1;
extern const std::array<const char*, 184> kISO639_2_T;
extern const std::array<const char*, 184> kISO639_2_B;
extern const std::array<const char*, 183> kISO639_3;
extern const std::array<TranslatorRow, 184> kTranslatorRows;
extern const std::array<DictionaryEntry, 690> kDictionary;

}  // namespace iso639_data
