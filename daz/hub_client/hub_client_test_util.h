// Test helpers for code that talks to hub servers.
#pragma once

#include <gtest/gtest.h>
#include <json/value.h>

#include <string>

#include "utility/json_text.h"

// A JSON text parsed (a request body the fake was given, an expected value);
// a text that does not parse fails the test.
inline Json::Value ParseJsonText(const std::string& text) {
  Json::Value value;
  std::string errors;
  EXPECT_TRUE(::ParseJsonText(text.data(), text.size(), value, &errors)) << text << ": " << errors;
  return value;
}
