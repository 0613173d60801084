// Console reporter that also keeps each run's items per second by run name,
// so a benchmark can print ratios against the outside baseline it ran beside.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

class RateReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      auto it = run.counters.find("items_per_second");
      if (it != run.counters.end() && run.run_type == Run::RT_Iteration) {
        rates_[run.benchmark_name()] = it->second.value;
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }

  const std::map<std::string, double>& rates() const { return rates_; }

  // Prints "ratio <name> / <base> = x" when both runs are known.
  void PrintRatio(const std::string& name, const std::string& base) const {
    auto n = rates_.find(name);
    auto b = rates_.find(base);
    if (n == rates_.end() || b == rates_.end() || b->second <= 0) return;
    std::printf("ratio %s / %s = %.2f\n", name.c_str(), base.c_str(), n->second / b->second);
  }

  // For every run "<prefix><suffix>", the ratio to "<base_prefix><suffix>".
  void PrintRatiosByPrefix(const std::string& prefix, const std::string& base_prefix) const {
    for (const auto& [name, rate] : rates_) {
      if (name.rfind(prefix, 0) != 0) continue;
      PrintRatio(name, base_prefix + name.substr(prefix.size()));
    }
  }

 private:
  std::map<std::string, double> rates_;
};
