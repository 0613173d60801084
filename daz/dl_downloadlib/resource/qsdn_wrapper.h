// The QSDN wrapper lives with the QSDN layer's entry points.
#pragma once

#include "qsdn/qsdn_wrapper.h"
