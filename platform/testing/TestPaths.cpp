/*
 * Joins a relative path to the source or build folder, which reach this code as the macros
 * JV_SOURCE_DIR and JV_BUILD_DIR.
 */
#include "TestPaths.h"

namespace jv::testing {
namespace {

std::string Below(const char* top, const std::string& relative) {
  return relative.empty() ? std::string(top) : std::string(top) + "/" + relative;
}

}  // namespace

std::string SourcePath(const std::string& relative) { return Below(JV_SOURCE_DIR, relative); }

std::string BuildPath(const std::string& relative) { return Below(JV_BUILD_DIR, relative); }

}  // namespace jv::testing
