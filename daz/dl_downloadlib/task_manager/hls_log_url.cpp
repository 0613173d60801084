/*
 * Turns a URL into its loggable form, or a fixed text when parsing fails.
 */
#include "task_manager/hls_log_url.h"

#include "data_pipe/http_log_text.h"
#include "data_pipe/uri.h"

std::string HlsUrlForLog(const std::string& url) {
  Uri uri;
  if (url.empty() || !Uri::ParseUrl(url, uri)) return "<invalid url>";
  return UrlForLog(uri);
}
