// Asks a parsed response header every question its users ask, for the fuzz
// target and the random-input test. Answers the proposed file name, which
// must never name another folder.
#pragma once

#include <string>

#include "data_pipe/http_response_header.h"

inline std::string ProbeResponseHeader(const HttpResponseHeader& h) {
  range r;
  (void)h.StatusCode();
  (void)h.SupportKeepAlive();
  (void)h.SupportGzipEncoding();
  (void)h.NoReferer();
  (void)h.ContentRange(r);
  (void)h.HasContentLength();
  (void)h.ContentLength();
  (void)h.HasEntityLength();
  (void)h.EntityLength();
  (void)h.entity_pos();
  (void)h.has_file_name();
  (void)h.has_file_type();
  (void)h.content_type();
  (void)h.IsChunked();
  (void)h.Location();
  (void)h.AcceptRanges();
  (void)h.CookieSet();
  (void)h.GetValuebyName("Content-Type");
  (void)h.to_string();
  return h.file_name();
}
