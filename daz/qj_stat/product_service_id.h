// App keys and the process-wide registry of product and service numbers.
//
// An app key is the standard Base64 text of: the name, a 0 byte, the number
// as u16 little-endian and the kind byte; a kind-3 key made by EncrypKey
// carries 0 there and its 32-bit number after the kind byte. The text is
// only an encoding: it carries no secret and no checksum.
#pragma once

#include <cstdint>
#include <map>
#include <string>

namespace psid {

enum APPTYPE : uint8_t {
  kProduct = 1,  // registered in the product table
  kService = 2,  // registered in the service table
  kAppId = 3,    // carries a 32-bit number; never registered
};

}  // namespace psid

// One table from name (byte-wise order) to number; a name keeps its first
// number.
class ConstStringId {
 public:
  bool AddID(const std::string& name, uint32_t number);
  bool IsStringExist(const std::string& name) const;
  bool GetIDFromString(const std::string& name, uint32_t& number) const;
  void Clear() { m_ids.clear(); }

 private:
  std::map<std::string, uint32_t> m_ids;
};

// Unlocked: its tables change only while a statistics channel starts, which
// callers serialise.
class ProductServiceId {
 public:
  static ProductServiceId& GetInstance();

  // The key's number cut to 16 bits after entering name -> number in the
  // product or service table (also when the name was already there); 0 when
  // the key does not read, names another name or is of kind 3.
  uint16_t RegisterFromKey(const std::string& key, const std::string& name);

  static bool DecryptKey(const std::string& key, std::string& name, uint32_t& number, int& kind);
  static std::string EncrypKey(const std::string& name, uint32_t number, int kind);

  bool RegisterProductID(const std::string& name, uint32_t number) {
    return m_products.AddID(name, number);
  }
  bool RegisterServiceID(const std::string& name, uint32_t number) {
    return m_services.AddID(name, number);
  }
  // The registered number cut to 16 bits; id becomes 0 when not registered.
  bool GetIDFromProductName(const std::string& name, uint16_t& id) const;
  bool GetIDFromServiceName(const std::string& name, uint16_t& id) const;
  void ClearAll();

 private:
  ConstStringId m_products;
  ConstStringId m_services;
};

class KeyGenerator {
 public:
  // The short form for any kind: name, 0, u16 number, kind byte.
  static void GenerateKey(const std::string& name, uint16_t number, int kind, std::string& key);
};
