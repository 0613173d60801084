#include "qj_stat/product_service_id.h"

#include <cstring>

#include "qj_stat/psid.h"
#include "utility/dl_crypto.h"

namespace {

std::string ToBase64(const std::string& bytes) {
  DlCrypto::Base64 b64(bytes.data(), bytes.size());
  std::string text(b64.encOutLen(), '\0');
  text.resize(b64.encodeTo(text.data()));
  return text;
}

void PutLe(std::string& out, uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out += static_cast<char>((v >> (8 * i)) & 0xff);
}

uint32_t GetLe(const std::string& in, size_t at, int bytes) {
  uint32_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(in[at + i]);
  return v;
}

}  // namespace

bool ConstStringId::AddID(const std::string& name, uint32_t number) {
  return m_ids.emplace(name, number).second;
}

bool ConstStringId::IsStringExist(const std::string& name) const { return m_ids.count(name) != 0; }

bool ConstStringId::GetIDFromString(const std::string& name, uint32_t& number) const {
  auto it = m_ids.find(name);
  number = it == m_ids.end() ? 0 : it->second;
  return it != m_ids.end();
}

ProductServiceId& ProductServiceId::GetInstance() {
  static ProductServiceId registry;
  return registry;
}

bool ProductServiceId::DecryptKey(const std::string& key, std::string& name, uint32_t& number,
                                  int& kind) {
  kind = 0;
  DlCrypto::Base64 b64(key.data(), key.size());
  std::string bytes(b64.decOutLen(), '\0');
  bytes.resize(b64.decodeTo(bytes.data()));  // 0 also for a length that is not 4k
  if (!bytes.empty()) {
    const size_t l = strnlen(bytes.data(), bytes.size());
    const size_t c = bytes.size();
    if (c >= l + 3) {
      number = GetLe(bytes, l + 1, 2);
      if (c >= l + 4) kind = static_cast<unsigned char>(bytes[l + 3]);
    } else if (c >= l + 2) {
      kind = static_cast<unsigned char>(bytes[l + 1]);
    }
    if (kind == psid::kAppId && c >= l + 8) number = GetLe(bytes, l + 4, 4);
    name.assign(bytes.data(), l);
  }
  if (kind != psid::kProduct && kind != psid::kService && kind != psid::kAppId) {
    number = 0;
    return false;
  }
  return true;
}

std::string ProductServiceId::EncrypKey(const std::string& name, uint32_t number, int kind) {
  if (name.empty()) return std::string();
  std::string bytes = name;
  bytes += '\0';
  if (kind == psid::kAppId) {
    PutLe(bytes, 0, 2);
    bytes += static_cast<char>(kind);
    PutLe(bytes, number, 4);
  } else {
    PutLe(bytes, kind == psid::kProduct || kind == psid::kService ? number : 0, 2);
    bytes += static_cast<char>(kind);
  }
  return ToBase64(bytes);
}

uint16_t ProductServiceId::RegisterFromKey(const std::string& key, const std::string& name) {
  std::string key_name;
  uint32_t number = 0;
  int kind = 0;
  if (!DecryptKey(key, key_name, number, kind) || key_name != name || kind == psid::kAppId)
    return 0;
  (kind == psid::kProduct ? m_products : m_services).AddID(name, number);
  return static_cast<uint16_t>(number);
}

bool ProductServiceId::GetIDFromProductName(const std::string& name, uint16_t& id) const {
  uint32_t number = 0;
  const bool found = m_products.GetIDFromString(name, number);
  id = static_cast<uint16_t>(number);
  return found;
}

bool ProductServiceId::GetIDFromServiceName(const std::string& name, uint16_t& id) const {
  uint32_t number = 0;
  const bool found = m_services.GetIDFromString(name, number);
  id = static_cast<uint16_t>(number);
  return found;
}

void ProductServiceId::ClearAll() {
  m_products.Clear();
  m_services.Clear();
}

void KeyGenerator::GenerateKey(const std::string& name, uint16_t number, int kind,
                               std::string& key) {
  std::string bytes = name;
  bytes += '\0';
  PutLe(bytes, number, 2);
  bytes += static_cast<char>(kind);
  key = ToBase64(bytes);
}

extern "C" {

void PSID_GenerateKey(const char* name, uint16_t number, int kind, char* key, uint32_t* key_len) {
  if (name == nullptr || key_len == nullptr) return;
  std::string text;
  KeyGenerator::GenerateKey(name, number, kind, text);
  if (key == nullptr || *key_len < text.size() + 1) {
    *key_len = static_cast<uint32_t>(text.size() + 1);
    return;
  }
  std::memcpy(key, text.c_str(), text.size() + 1);
  *key_len = static_cast<uint32_t>(text.size());
}

uint16_t PSID_RegisterKey(const char* key, const char* name) {
  if (key == nullptr || name == nullptr) return 0;
  return ProductServiceId::GetInstance().RegisterFromKey(key, name);
}

bool PSID_GetIDFromProductName(const char* name, uint16_t* id) {
  uint16_t found = 0;
  if (name == nullptr || !ProductServiceId::GetInstance().GetIDFromProductName(name, found))
    return false;
  if (id != nullptr) *id = found;
  return true;
}

bool PSID_GetIDFromServiceName(const char* name, uint16_t* id) {
  uint16_t found = 0;
  const bool ok =
      name != nullptr && ProductServiceId::GetInstance().GetIDFromServiceName(name, found);
  if (id != nullptr) *id = found;
  return ok;
}

void PSID_ClearAll(void) { ProductServiceId::GetInstance().ClearAll(); }

}  // extern "C"
