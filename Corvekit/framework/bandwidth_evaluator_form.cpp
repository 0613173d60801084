#include "Corvekit/framework/bandwidth_evaluator_form.h"
#include "utility/qj_errno.h"

namespace corvekit {

BandWidthEvaluatorForm FrameworkBandWidthEvaluatorForm() {
  BandWidthEvaluatorForm form;
  form.fullQueueCode = QJ_ERR_BWE_QUEUE_FULL;
  form.builderFailCode = QJ_ERR_BWE_BUILD_FAILED;
  form.authPerCandidate = true;
  return form;
}

}  // namespace corvekit
