#include "http_pipe/origin_validator.h"

#include "data_pipe/http_response_header.h"

namespace {

std::string Trimmed(std::string text) {
  const size_t first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return std::string();
  const size_t last = text.find_last_not_of(" \t\r\n");
  return text.substr(first, last - first + 1);
}

bool IsWeak(const std::string& etag) { return etag.size() >= 2 && etag.compare(0, 2, "W/") == 0; }

}  // namespace

std::string OriginValidator::Of(const HttpResponseHeader& header, bool& etag) {
  const std::string tag = Trimmed(header.GetValuebyName("etag"));
  if (!tag.empty() && !IsWeak(tag)) {
    etag = true;
    return tag;
  }
  etag = false;
  return Trimmed(header.GetValuebyName("last-modified"));
}

bool OriginValidator::Changed(const HttpResponseHeader& header, uint32_t status, bool ifRangeSent) {
  bool etag = false;
  const std::string seen = Of(header, etag);
  if (!m_taken) {
    m_taken = true;
    m_etag = etag;
    m_value = seen;
    return false;
  }
  const std::string named = Named(header);
  // If-Range asks for the range only while the file is still the version
  // it names (RFC 9110 13.1.5), so the whole file in answer is another
  // version, unless it names ours: a server that serves no ranges ignores
  // If-Range and answers every request with the whole file as it is.
  if (status == 200 && ifRangeSent) return named != m_value;
  if (m_value.empty()) return false;
  return !named.empty() && named != m_value;
}

std::string OriginValidator::Named(const HttpResponseHeader& header) const {
  if (m_etag) {
    // Compared as the opaque tag, whether the answer marks it weak or not.
    std::string tag = Trimmed(header.GetValuebyName("etag"));
    if (IsWeak(tag)) tag.erase(0, 2);
    return tag;
  }
  return Trimmed(header.GetValuebyName("last-modified"));
}

void OriginValidator::Adopt(const OriginValidator& other) {
  if (m_taken || !other.m_taken) return;
  m_taken = true;
  m_etag = other.m_etag;
  m_value = other.m_value;
}

void OriginValidator::Forget() {
  m_taken = false;
  m_etag = false;
  m_value.clear();
}
