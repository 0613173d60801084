// Console reporter that also keeps each run's items per second by run name,
// so a benchmark can print ratios against the outside baseline it ran beside.
// Run through InitializeRepeated, each benchmark runs five repetitions, in an
// order shuffled among the benchmarks (a busy moment of the shared machine
// falls on both sides), and the median repetition's rate counts.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <cstring>
#include <string>
#include <vector>

#include "load_average.h"

class RateReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      auto it = run.counters.find("items_per_second");
      if (it == run.counters.end()) continue;
      if (run.run_type == Run::RT_Iteration) {
        rates_[run.benchmark_name()] = it->second.value;
      } else if (run.aggregate_name == "median") {
        rates_[run.run_name.str()] = it->second.value;
        repeated_ = true;
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }

  const std::map<std::string, double>& rates() const { return rates_; }

  // Prints "ratio <name> / <base> = x" when both runs are known.
  // Prints the ratio of the two runs' rates and answers it (0 when either
  // did not run).
  double PrintRatio(const std::string& name, const std::string& base) const {
    auto n = rates_.find(name);
    auto b = rates_.find(base);
    if (n == rates_.end() || b == rates_.end() || b->second <= 0) return 0;
    double load[3] = {-1, -1, -1};
    readLoadAverages(load);
    std::printf("ratio %s / %s = %.2f (%s, load %.2f)\n", name.c_str(), base.c_str(),
                n->second / b->second, repeated_ ? "medians of the repetitions" : "one repetition",
                load[0]);
    return n->second / b->second;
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
  bool repeated_ = false;
};

// benchmark::Initialize with five repetitions of every benchmark, their
// order shuffled among the benchmarks, and only their aggregates reported,
// unless the command line sets those itself.
inline void InitializeRepeated(int* argc, char** argv) {
  static std::vector<std::string> texts;
  static std::vector<char*> args;
  texts.clear();
  args.clear();
  args.push_back(argv[0]);
  for (const char* flag :
       {"--benchmark_repetitions=5", "--benchmark_enable_random_interleaving=true",
        "--benchmark_report_aggregates_only=true"}) {
    const size_t nameLength = std::strchr(flag, '=') - flag + 1;
    bool given = false;
    for (int i = 1; i < *argc; ++i) given = given || std::strncmp(argv[i], flag, nameLength) == 0;
    if (!given) texts.emplace_back(flag);
  }
  for (std::string& t : texts) args.push_back(t.data());
  for (int i = 1; i < *argc; ++i) args.push_back(argv[i]);
  args.push_back(nullptr);
  int count = static_cast<int>(args.size()) - 1;
  benchmark::Initialize(&count, args.data());
  // What Initialize left: the arguments it did not take.
  for (int i = 0; i < count; ++i) argv[i] = args[i];
  *argc = count;
}
