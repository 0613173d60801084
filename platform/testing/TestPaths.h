// Where a test finds the files beside its sources (fixtures, oracle
// scripts, test data) and the files the build makes (artifacts, programs).
//
// Test sources never locate these through __FILE__: the build maps its
// source folder to "." in file names (so that objects compiled in one clone
// of the repository serve every other clone from the compiler cache), and a
// relative __FILE__ says nothing about where the sources are. The two
// folders are compiled into this helper's one source file instead.
#pragma once

#include <string>

namespace jv::testing {

// `relative` (e.g. "daz/common/testdata/stub_hub.py") below the
// repository's top folder; the folder itself when empty.
std::string SourcePath(const std::string& relative = std::string());

// `relative` below the build tree's top folder.
std::string BuildPath(const std::string& relative = std::string());

}  // namespace jv::testing
