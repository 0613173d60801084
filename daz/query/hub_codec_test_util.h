// Runs the python3 hub codec (daz/hub_client/fake_hub/hub_codec.py) as the
// outside oracle of the package tests.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "utility/hex_test_util.h"
#include "utility/python_oracle_test_util.h"

#ifndef HUB_CODEC_DIR
#error "HUB_CODEC_DIR names the folder of hub_codec.py"
#endif

// The output of a script run after "from hub_codec import *".
inline std::optional<std::string> RunHubCodec(const std::string& body) {
  return RunPythonOracle(std::string("import sys\nsys.path.insert(0, '") + HUB_CODEC_DIR +
                         "')\nfrom hub_codec import *\n" + body);
}

inline std::string BytesOfHex(const std::string& hex) {
  std::string out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2)
    out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  return out;
}
