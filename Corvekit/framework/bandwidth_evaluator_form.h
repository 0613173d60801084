// The framework build's bandwidth evaluator answers: each candidate peer
// keeps its own VIP CDN authorisation, a full candidate queue answers 160006
// and a resource builder failure 160007.
#pragma once

#include "bandwidth_evaluator/bandwidth_evaluator.h"

namespace corvekit {

BandWidthEvaluatorForm FrameworkBandWidthEvaluatorForm();

}  // namespace corvekit
