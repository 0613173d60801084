// Writing the session-data and session-key files of an HLS master.
//
// A master may name many such files, and each used to be written with its
// own synced atomic replace on the engine thread: one disk flush per file.
// They are written together instead: every file goes to a temporary beside
// it, one flush of the file system makes them all durable, and only then is
// each renamed into place. A crash leaves either the old file or the whole
// new one, as a replace one by one would.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct SessionFileText {
  std::string path;
  const std::string* text;  // not owned; must not be empty
};

// 0 when every file was replaced; -1 (nothing replaced, no temporary left)
// when one could not be written.
int32_t WriteSessionFilesTogether(const std::vector<SessionFileText>& files);
