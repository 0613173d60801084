// The play server's own suite, unchanged, with the framework's watch on
// every server it starts: the watch takes nothing from the request checks.
#include "Corvekit/framework/play_server_watch.h"

namespace {

const bool kWatched = [] {
  VodPlayServer::SetWatchFactory(&corvekit::MakePlayServerWatch);
  return true;
}();

}  // namespace
