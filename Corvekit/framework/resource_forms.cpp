#include "Corvekit/framework/resource_forms.h"

namespace corvekit {

bool FrameworkRangeSupport(RangeSupportStatus state, bool) {
  switch (state) {
    case RSS_UNKNOWN:
    case RSS_SUPPORTED:
    case RSS_RANGE_MATCHED:
      return true;
    default:
      return false;
  }
}

void InstallFrameworkResourceForms() { HttpResource::SetRangeSupportForm(&FrameworkRangeSupport); }

}  // namespace corvekit
