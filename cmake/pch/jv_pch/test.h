// What test programs add to their modules' precompiled header.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
