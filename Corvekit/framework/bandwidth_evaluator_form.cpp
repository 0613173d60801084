#include "Corvekit/framework/bandwidth_evaluator_form.h"

namespace corvekit {

BandWidthEvaluatorForm FrameworkBandWidthEvaluatorForm() {
  BandWidthEvaluatorForm form;
  form.fullQueueCode = 160006;
  form.builderFailCode = 160007;
  form.authPerCandidate = true;
  return form;
}

}  // namespace corvekit
