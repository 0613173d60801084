// Names and addresses of the files of an HLS task: resolving a playlist's
// URIs, cutting local names out of them, byte ranges and accepted schemes.
//
// A master playlist comes from a server, and its attribute values and URIs
// become folders and files of the task directory. Every such component goes
// through HlsSafeComponent, and every final path through HlsIsInsideDir, so
// that no playlist can name a file outside the task directory.
#pragma once

#include <cstdint>
#include <string>

// Longest component the task creates from a playlist's text.
constexpr size_t kHlsMaxComponentLength = 128;

// The component with every byte outside [A-Za-z0-9._-] replaced by "_",
// cut to kHlsMaxComponentLength bytes; empty (refused) for "", "." and "..".
std::string HlsSafeComponent(const std::string& text);

// True when `path` lies inside the directory `dir` (ending with "/"): it
// begins with `dir`, and what follows is not empty and has no "." or ".."
// component and no empty component.
bool HlsIsInsideDir(const std::string& dir, const std::string& path);

// The text after the last of `separators` in `path` (all of it when there is
// none), cut before its first "?".
std::string GetPlaylistName(const std::string& path, const std::string& separators);
// The text up to and including the last of `separators`; empty without one.
std::string GetPlaylistNamePrefix(const std::string& path, const std::string& separators);
// The extension, with its ".", of the last path component of `uri` (query
// cut off); empty when that component has no ".".
std::string GetPlaylistNameSuffix(const std::string& uri);

// "bytes=" then the first and last byte position joined by "-".
std::string GetByteRange(int64_t offset, int64_t length);

// Whether an HLS task may be created for `url`: http or https in any letter
// case.
bool IsUriSchemaSupport(const std::string& url);

// The absolute URL of `uri` found in the playlist fetched from `base`. An
// absolute http(s) URI (exact case) goes through `changeDomain` when given
// (the task's host replacement; empty means unchanged). No "." or ".."
// normalisation and no percent-encoding take place.
std::string GetPlaylistUrl(const std::string& base, const std::string& uri,
                           std::string (*changeDomain)(const void* ctx,
                                                       const std::string&) = nullptr,
                           const void* ctx = nullptr);
