// The one way the engine parses JSON text, wherever it comes from (files,
// servers, the host's calls).
//
// JsonCpp's reader recurses once per nested array or object and its default
// limit (1000 levels) lies far beyond what a 256 KiB engine thread can hold:
// a few hundred "[" overflow the stack. ParseJsonText caps the nesting at
// kJsonMaxDepth, well inside the smallest engine thread stack even in a
// sanitizer build, and catches everything the library throws, so any text,
// however deep or damaged, ends in a plain false. The reader is JsonCpp's
// permissive one: comments are allowed and kept, blanks and anything after
// the document are ignored.
#pragma once

#include <cstddef>
#include <string>

#include <json/value.h>

// Deepest nesting of arrays and objects accepted. No document the engine
// reads or writes comes near it.
constexpr unsigned kJsonMaxDepth = 64;

// Parses exactly `length` bytes at `text` (no NUL needed). On success fills
// `out` and returns true; otherwise `out` is unchanged and, when given,
// `errors` says why.
bool ParseJsonText(const char* text, size_t length, Json::Value& out,
                   std::string* errors = nullptr);

inline bool ParseJsonText(const std::string& text, Json::Value& out,
                          std::string* errors = nullptr) {
  return ParseJsonText(text.data(), text.size(), out, errors);
}

// Whether no array or object in the `length` bytes at `text` nests deeper
// than `maxDepth` (brackets inside strings do not count). One pass, no
// recursion: the guard for the one other reader the engine has, cJSON in
// the task store, whose own limit (1000 levels) is again beyond what a
// 256 KiB thread holds.
bool JsonNestingWithin(const char* text, size_t length, unsigned maxDepth = kJsonMaxDepth);
