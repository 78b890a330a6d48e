// Accuracy checks with fixed seeds over every combination of data_type,
// transmission intensity, known or unknown MOI, distribution_type and the
// loss of minority clones: one line per combination, then a closing line
// "N passed, M failed" counting runs. A run passes when it completes, or
// when it ends with a stop that is a property of the simulated data.
//
//   qdl_soak            the whole soak: 104 data sets a combination
//   qdl_soak --short    two data sets a combination, for make test
//   --workers N         runs at once (default 2)
//   --seed-offset N     moves every combination's first seed by 1000 N, for
//                       other data sets than the fixed ones (default 0)
//   --combinations A-B  runs combinations A to B only (numbered from 1 as
//                       the lines are), to finish a soak cut short: each
//                       combination's data sets depend on its number alone
//
// Exit status 0 when every run passed.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "analysis/run_driver.h"

namespace {

// Stops that the simulated data, not the arithmetic, decide: the README
// lists them as properties of the data.
const char* const kDataStops[] = {
    "probable error, CI for NB mean can exceed",
};

struct Combination {
  int data_type;
  char intensity;
  char clonality_known;
  int distribution_type;
  double detection_limit;  // 0: every clone is seen
};

std::vector<Combination> every_combination() {
  std::vector<Combination> all;
  for (int data_type = 1; data_type <= 4; ++data_type)
    for (char intensity : {'H', 'L'})
      for (char known : {'y', 'n'})
        for (int type = 0; type <= 2; ++type)
          for (double limit : {0.0, 0.1, 0.25, 0.5})
            all.push_back({data_type, intensity, known, type, limit});
  return all;
}

// The tally of one combination.
struct Tally {
  int data_sets = 0;
  int runs = 0;
  int completed = 0;
  int data_stops = 0;
  int failed = 0;
  std::string first_failure;
};

// Settings shared by every run: small enough data sets and few enough
// precision levels that the whole soak runs in about an hour on two idle
// cores; max_clones holds every simulated host (8 clones at most for H, 3
// for L) with room above for the fitted distributions. The short form runs
// the first two data sets of each combination of the whole soak: a run's
// data sets do not depend on how many it is asked for.
struct Design {
  int data_sets;
  int dataset_size;
  int ML_precision;
  int CI_precision;
};

std::string parameter_file(const Combination& c, const Design& d, int reps) {
  std::ostringstream text;
  text << c.data_type << "\n"
       << d.ML_precision << "\n"
       << d.CI_precision << "\n"
       << (c.intensity == 'H' ? 10 : 4) << "\n"
       << (c.detection_limit > 0.0 ? 'y' : 'n') << "\n"
       << (c.detection_limit > 0.0 ? c.detection_limit : 0.1) << "\n"
       << c.clonality_known << "\n"
       << c.distribution_type << "\n"
       << "n\n"
       << "y\n"
       << c.intensity << "\n"
       << d.dataset_size << "\n"
       << reps << "\n";
  return text.str();
}

bool is_data_stop(const std::string& message) {
  for (const char* stop : kDataStops)
    if (message.compare(0, std::strlen(stop), stop) == 0) return true;
  return false;
}

// Runs the combination's data sets, starting a new run with the next seed
// after every stop, in the working directory `dir`.
Tally soak_combination(const Combination& c, std::uint32_t first_seed, const Design& d,
                       const std::filesystem::path& dir) {
  Tally tally;
  std::FILE* quiet = std::fopen("/dev/null", "w");
  for (std::uint32_t seed = first_seed; tally.data_sets < d.data_sets; ++seed) {
    const int reps = d.data_sets - tally.data_sets;
    std::ofstream(dir / "QDLparameters.txt") << parameter_file(c, d, reps);
    qdl::run_quorandelith({dir.string(), seed, quiet, quiet});
    ++tally.runs;

    std::ifstream results(dir / "QDLresults.json");
    const nlohmann::json doc = nlohmann::json::parse(results, nullptr, false);
    const int finished = doc.is_discarded() ? 0 : static_cast<int>(doc["replicates"].size());
    const bool completed = !doc.is_discarded() && doc["stop"].is_null();
    if (completed) {
      tally.data_sets += finished;
      ++tally.completed;
      continue;
    }
    // The replicate that stopped had its data set simulated too.
    tally.data_sets += finished + 1;
    const std::string message =
        doc.is_discarded() ? "no QDLresults.json" : doc["stop"]["message"].get<std::string>();
    if (is_data_stop(message)) {
      ++tally.data_stops;
    } else {
      ++tally.failed;
      if (tally.first_failure.empty())
        tally.first_failure = message + " (seed " + std::to_string(seed) + ")";
    }
  }
  std::fclose(quiet);
  return tally;
}

std::string describe(const Combination& c) {
  char text[160];
  char lost[40] = "every clone seen";
  if (c.detection_limit > 0.0)
    std::snprintf(lost, sizeof lost, "lost below %.2f", c.detection_limit);
  std::snprintf(text, sizeof text, "data_type %d, %c, MOI %s, distribution_type %d, %s",
                c.data_type, c.intensity, c.clonality_known == 'y' ? "known" : "unknown",
                c.distribution_type, lost);
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  Design design{104, 80, 4, 2};
  int workers = 2;
  std::uint32_t seed_offset = 0;
  std::size_t first = 1;
  std::size_t last = every_combination().size();
  for (int a = 1; a < argc; ++a) {
    if (std::strcmp(argv[a], "--short") == 0) {
      design.data_sets = 2;
    } else if (std::strcmp(argv[a], "--workers") == 0 && a + 1 < argc) {
      workers = std::max(1, std::atoi(argv[++a]));
    } else if (std::strcmp(argv[a], "--seed-offset") == 0 && a + 1 < argc) {
      seed_offset = static_cast<std::uint32_t>(std::strtoul(argv[++a], nullptr, 10));
    } else if (std::strcmp(argv[a], "--combinations") == 0 && a + 1 < argc &&
               std::sscanf(argv[++a], "%zu-%zu", &first, &last) == 2 && first >= 1 &&
               first <= last) {
    } else {
      std::fprintf(stderr,
                   "usage: qdl_soak [--short] [--workers N] [--seed-offset N] "
                   "[--combinations A-B]\n");
      return 2;
    }
  }

  const auto start = std::chrono::steady_clock::now();
  const std::vector<Combination> combinations = every_combination();
  std::vector<Tally> tallies(combinations.size());
  last = std::min(last, combinations.size());
  std::atomic<std::size_t> next{first - 1};
  std::mutex print;
  const auto work = [&]() {
    char pattern[] = "/tmp/qdl_soak_XXXXXX";
    const char* made = mkdtemp(pattern);
    if (made == nullptr) return;
    const std::filesystem::path dir(made);
    for (std::size_t i = next++; i < last; i = next++) {
      // Fixed seeds: each combination starts from its own. The runs after a
      // stop take the next seeds, far fewer than the 1000 between offsets.
      const auto seed = static_cast<std::uint32_t>(1000003u * (i + 1)) + 1000u * seed_offset;
      tallies[i] = soak_combination(combinations[i], seed, design, dir);
      const Tally& t = tallies[i];
      const std::lock_guard<std::mutex> lock(print);
      std::printf(
          "%3zu %-68s %4d data sets, %3d runs: %3d completed, %3d stopped on the data, "
          "%d failed%s%s\n",
          i + 1, describe(combinations[i]).c_str(), t.data_sets, t.runs, t.completed, t.data_stops,
          t.failed, t.failed > 0 ? ": " : "", t.first_failure.c_str());
      std::fflush(stdout);
    }
    std::filesystem::remove_all(dir);
  };
  std::vector<std::thread> pool;
  for (int w = 0; w < workers; ++w) pool.emplace_back(work);
  for (std::thread& t : pool) t.join();

  int data_sets = 0, passed = 0, failed = 0;
  for (const Tally& t : tallies) {
    data_sets += t.data_sets;
    passed += t.completed + t.data_stops;
    failed += t.failed;
  }
  const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
  std::printf("%zu combinations, %d data sets in %.0f s\n", last - first + 1, data_sets,
              elapsed.count());
  std::printf("%d passed, %d failed\n", passed, failed);
  return failed == 0 ? 0 : 1;
}
