// uniform_random and the run's clock seed.
#include "core/random_source.h"

#include <unistd.h>

#include <chrono>
#include <ctime>

namespace qdl {

double uniform_random(RandomSource& source) {
  return static_cast<double>(source.next_int15()) * (1.0 / 32768.0);
}

SeededRandom replicate_stream(std::uint32_t seed, int replicate) {
  // The last word keeps these streams apart from any other use of seed_seq
  // with the same two numbers.
  std::seed_seq seeds{seed, static_cast<std::uint32_t>(replicate), std::uint32_t{0x51444c31u}};
  return SeededRandom(seeds);
}

std::uint32_t seed_from_clock() {
  const auto seconds = static_cast<std::uint64_t>(std::time(nullptr));
  const auto ticks =
      static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
  const auto pid = static_cast<std::uint64_t>(::getpid());
  std::seed_seq mix{static_cast<std::uint32_t>(seconds), static_cast<std::uint32_t>(seconds >> 32),
                    static_cast<std::uint32_t>(ticks), static_cast<std::uint32_t>(ticks >> 32),
                    static_cast<std::uint32_t>(pid)};
  std::uint32_t seed = 0;
  mix.generate(&seed, &seed + 1);
  return seed;
}

}  // namespace qdl
