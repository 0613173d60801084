// Path-string helpers of the engine's file layer.
//
// Paths are byte strings of unknown encoding. Both "/" and "\" count as
// separators, so paths that came from other platforms (server texts, old
// records) split the same way as local ones. Nothing here touches the disk.
#pragma once

#include <string>
#include <string_view>

// True for "/" and "\".
bool pal_is_path_separator(char c);

// True for the ASCII letters A-Z and a-z only (no locale).
bool pal_is_alpha(char c);

// True when `path` is non-empty and begins with a separator.
bool pal_is_absolut_path(std::string_view path);

// True when `path` is non-empty and does not end with a separator.
bool pal_need_path_separator(std::string_view path);

// Appends "/" to a non-empty `path` that does not end with a separator; an
// empty path stays empty (it must not turn into the root).
void pal_ensure_path_separator(std::string& path);

// Appends "/" when `path` is non-empty and does not end with a separator,
// then appends `name`.
void pal_append_path(std::string& path, std::string_view name);

// The text up to and including the last separator ("a/b" gives "a/", "/x"
// gives "/", "a\b" gives "a\"); empty when there is no separator.
std::string pal_get_file_path(std::string_view path);

// Pointer into `path` just after its last separator, or `path` itself when it
// has none; null for null.
const char* pal_get_file_name(const char* path);
