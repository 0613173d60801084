// The framework's forms of the HTTP resource's range support: a resource
// whose range support is not known yet counts as supporting ranges, whatever
// the caller would assume.
#pragma once

#include "http_pipe/http_resource.h"

namespace corvekit {

// By state: unknown, supported and range-matched answer true; not
// supported, range-mismatched and any other value false.
bool FrameworkRangeSupport(RangeSupportStatus state, bool callerDefault);

void InstallFrameworkResourceForms();

}  // namespace corvekit
