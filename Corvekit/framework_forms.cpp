// In the framework library the engine runs in its framework forms: they are
// installed when the library is loaded, before any daz_ call.
#include "Corvekit/framework/daz_release_log.h"

namespace corvekit {
namespace {

const bool kInstalled = [] {
  InstallDazLogHelper();
  return true;
}();

}  // namespace
}  // namespace corvekit
