/*
 * Fills the transport record with the older transport's values in one function and sets it as the
 * current form in the other.
 */
#include "Corvekit/framework/framework_transport_form.h"

namespace corvekit {

PTL::PtlTransportForm FrameworkTransportForm() {
  PTL::PtlTransportForm form;
  form.knowsVersion4 = false;
  form.brokerCommandVersion = 3;
  form.recreateSocketsOnError = false;
  return form;
}

void InstallFrameworkTransportForm() { PTL::SetTransportForm(FrameworkTransportForm()); }

}  // namespace corvekit
