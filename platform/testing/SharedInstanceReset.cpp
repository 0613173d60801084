// Linked into every test program: after each test its shared instances are
// dropped (jv::SharedInstances), so the next test of the same program
// starts from fresh ones, as it does in a program of its own.
#include <gtest/gtest.h>

#include "platform/SharedInstance.h"

namespace {

class ResetSharedInstances : public testing::EmptyTestEventListener {
  void OnTestEnd(const testing::TestInfo&) override { jv::SharedInstances::resetAll(); }
};

const bool installed = [] {
  testing::UnitTest::GetInstance()->listeners().Append(new ResetSharedInstances);
  return true;
}();

}  // namespace
