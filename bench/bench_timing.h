// Wall-clock timing shared by the benchmarks that time whole tool runs.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace ormile::bench {

using Clock = std::chrono::steady_clock;

inline double seconds(Clock::time_point since) {
  return std::chrono::duration<double>(Clock::now() - since).count();
}

// The best of `runs` timings of a shell command run in `dir`; a failing command ends the
// benchmark.
inline double bestOf(int runs, const std::filesystem::path& dir, const std::string& command) {
  double best = 1e9;
  for (int i = 0; i < runs; ++i) {
    const auto start = Clock::now();
    const std::string line = "cd '" + dir.string() + "' && " + command;
    if (std::system(line.c_str()) != 0) {
      std::fprintf(stderr, "failed: %s\n", command.c_str());
      std::exit(1);
    }
    best = std::min(best, seconds(start));
  }
  return best;
}

}  // namespace ormile::bench
