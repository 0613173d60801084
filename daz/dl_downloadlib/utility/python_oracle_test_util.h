// Runs a short python3 script as an outside oracle for the text and number
// routines' tests. The script's standard output is returned; a script that
// cannot run or exits non-zero yields no value.
#pragma once

#include <optional>
#include <string>
#include <vector>

std::optional<std::string> RunPythonOracle(const std::string& script);

// The oracle's output split into lines (without their newlines).
std::vector<std::string> SplitOracleLines(const std::string& text);

// Python bytes literal for the given bytes, e.g. b'\x61\xff'.
std::string PythonBytesLiteral(const std::string& bytes);
