// The command line's parser with many repeated --keys: its time grows with their number, not
// with its square (each key sorted into the list again took 33.6 s for 50,000).

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "host/cli/options.h"

namespace {

void BM_RepeatedKeys(benchmark::State& state) {
  std::vector<std::string> args;
  for (int i = 0; i < state.range(0); ++i) args.push_back("--keys=a@" + std::to_string(i % 97));
  for (auto _ : state) {
    std::string error;
    benchmark::DoNotOptimize(host::ParseOptions(args, error));
  }
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_RepeatedKeys)->RangeMultiplier(4)->Range(1 << 10, 1 << 16)->Complexity();

}  // namespace
