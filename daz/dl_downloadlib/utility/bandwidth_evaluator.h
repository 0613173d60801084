// BandWidthEvaluator: measures the line's bandwidth through peer pipes of
// its own. Until it runs it is idle: it owns no pipe.
#pragma once

#include <cstdint>

class IDataPipe;

class BandWidthEvaluator {
 public:
  static bool IsBWEPipe(const IDataPipe* pipe) { return false; }
};
