#include "data_pipe/http_request_message.h"

#include <cctype>
#include <cstring>

void RequestBody::SetContent(uint64_t length, const char* data) {
  Clear();
  if (length == 0) return;
  m_pData = new char[length];
  std::memcpy(m_pData, data, length);
  m_ullLength = length;
}

void RequestBody::Clear() {
  delete[] m_pData;
  m_pData = nullptr;
  m_ullLength = 0;
}

void HttpRequestMessage::SetRequestLine(const std::string& method, const std::string& uri,
                                        const std::string& version) {
  m_strMethod = method;
  for (char& c : m_strMethod) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  m_strUri = uri;
  m_strVersion = version;
}

void HttpRequestMessage::InsertOneHeader(const StrKeyValue& kv) {
  if (kv.key.empty()) return;
  if (kv.value.empty()) {
    m_headers.Remove(kv.key);
  } else {
    m_headers.Insert(kv.key, kv.value);
  }
}

void HttpRequestMessage::InsertHeaders(const std::vector<StrKeyValue>& kvs) {
  for (const StrKeyValue& kv : kvs) InsertOneHeader(kv);
}

void HttpRequestMessage::RemoveOneHeader(const StrKeyValue& kv) { m_headers.Remove(kv.key); }

void HttpRequestMessage::GetMessageHeader(const std::string& name, std::string& out) const {
  out.clear();
  if (name.empty()) return;
  static const std::string kNone;
  out = m_headers.GetValue(name, kNone);
}

void HttpRequestMessage::GetAllHeaders(std::vector<StrKeyValue>& out) const {
  m_headers.GetAllItem(out);
}

void HttpRequestMessage::FixRequestContentLength() {
  const std::string length = std::to_string(m_body.Length());
  if (StrKeyValue* item = m_headers.GetItem("content-length")) {
    item->value = length;
  } else if (m_body.Length() != 0) {
    m_headers.Insert("Content-Length", length);
  }
}

void HttpRequestMessage::ToString(std::string& out) {
  out.clear();
  out += m_strMethod;
  out += ' ';
  out += m_strUri;
  out += ' ';
  out += m_strVersion;
  out += "\r\n";
  FixRequestContentLength();
  std::vector<StrKeyValue> fields;
  m_headers.GetAllItem(fields);
  for (const StrKeyValue& kv : fields) {
    out += kv.key;
    out += ": ";
    out += kv.value;
    out += "\r\n";
  }
  out += "\r\n";
  if (m_body.Length() != 0) out.append(m_body.Data(), m_body.Length());
}
