#include "Controller/FirstPictureWait.h"

#include <utility>

void FirstPictureWait::run(Work work) {
  if (!work) return;
  if (!waiting_) return work();
  kept_.push_back(std::move(work));
}

void FirstPictureWait::release() {
  waiting_ = false;
  // Taken out first: the work may hand in more (kept again if it started
  // another opening).
  std::vector<Work> due = std::exchange(kept_, {});
  for (Work& work : due) work();
}
