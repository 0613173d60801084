// Fixed HTTP header texts that the transfers record in their reports, and the
// recognition of a mobile-gateway prompt page served in place of the content.
#pragma once

#include <cstdint>
#include <string>

// Replaces out with the fixed 200 response header: "HTTP/1.1 200 OK",
// "Server: nginx", "Content-Length: <content_length>", "Connection: close",
// "ResourceLine: <resource_line>" when that is non-empty, and the empty line,
// each ended by "\r\n".
void make_http_respone(std::string& out, uint64_t content_length, const std::string& resource_line);

// Clears out; when both texts are non-empty, out becomes
// status_line "\r\n" extra_header "\r\n".
void make_error_http_header(std::string& out, const std::string& status_line,
                            const std::string& extra_header);

// True when the first `length` bytes of data hold "HTTP/1.1 200 ", a
// "Content-Type:" header ended by "\r\n", and that header's value (its first
// 63 bytes) contains "vnd.wap.". Searches never leave the given bytes.
bool is_cmwap_prompt_page(const char* data, int32_t length);
