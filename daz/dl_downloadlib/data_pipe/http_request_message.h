// HttpRequestMessage: one outgoing HTTP request (request line, ordered header
// fields, optional body) and its exact wire text.
//
// Header names compare without regard to case; inserting a field with an
// empty value removes the field of that name. ToString writes the request
// line, the fields in order ("Name: value" each), an empty line and the body;
// it first sets or adds Content-Length for the body, and that field stays in
// the message.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "data_pipe/key_value_collection.h"

typedef KeyValue<std::string, std::string> StrKeyValue;

// The request body: a heap copy of the bytes, owned.
class RequestBody {
 public:
  RequestBody() = default;
  virtual ~RequestBody() { delete[] m_pData; }
  RequestBody(const RequestBody&) = delete;
  RequestBody& operator=(const RequestBody&) = delete;

  // Replaces the content with a copy of `length` bytes at `data`.
  void SetContent(uint64_t length, const char* data);
  void Clear();
  const char* Data() const { return m_pData; }
  uint64_t Length() const { return m_ullLength; }

 private:
  char* m_pData = nullptr;
  uint64_t m_ullLength = 0;
};

class HttpRequestMessage {
 public:
  HttpRequestMessage() : m_headers(false) {}
  virtual ~HttpRequestMessage() = default;

  // The method is stored upper-cased; target and version as given.
  void SetRequestLine(const std::string& method, const std::string& uri,
                      const std::string& version);
  // Adds or replaces the field (a non-empty value) or removes it (an empty
  // value); an empty name does nothing.
  void InsertOneHeader(const StrKeyValue& kv);
  void InsertHeaders(const std::vector<StrKeyValue>& kvs);
  // Removes the field named by kv.key.
  void RemoveOneHeader(const StrKeyValue& kv);
  // `out` becomes the field's value, or empty.
  void GetMessageHeader(const std::string& name, std::string& out) const;
  void GetAllHeaders(std::vector<StrKeyValue>& out) const;

  void SetRequestBody(uint64_t length, const char* data) { m_body.SetContent(length, data); }
  void ClearRequestBody() { m_body.Clear(); }
  // Sets an existing Content-Length (any case) to the body length, or adds
  // "Content-Length" when there is a body and no such field.
  void FixRequestContentLength();
  // The wire text; see the file comment.
  void ToString(std::string& out);

  const std::string& method() const { return m_strMethod; }
  const std::string& uri() const { return m_strUri; }
  const std::string& version() const { return m_strVersion; }

 private:
  std::string m_strMethod;
  std::string m_strUri;
  std::string m_strVersion;
  KeyValueCollection<std::string, std::string> m_headers;
  RequestBody m_body;
};
