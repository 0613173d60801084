// TaskUrlQuickInfo: a task's best guess at its file name and content type
// while it has no definite name, with how far it trusts the guess. The task
// owns it; its data manager improves it from URLs, redirects and response
// headers; the engine API reports it while the state is 1.
#pragma once

#include <string>

struct TaskUrlQuickInfo {
  // 0 no advice is taken, 1 the name is being sought, 2 it is settled.
  int state = 1;
  bool sizeKnown = false;
  int weight = 0;
  std::string fileName;
  std::string contentType;
};
