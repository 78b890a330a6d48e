// The program's one source of randomness: a stream of 15-bit integers and
// uniform_random, their value as a fraction k/32768 in [0, 1).
#pragma once

#include <cstdint>
#include <random>

namespace qdl {

class RandomSource {
 public:
  virtual ~RandomSource() = default;
  // The next integer of the stream, uniform on 0..32767.
  virtual int next_int15() = 0;
};

// A Mersenne twister seeded once; the 15 high bits of each output are used.
class SeededRandom : public RandomSource {
 public:
  explicit SeededRandom(std::uint32_t seed) : generator_(seed) {}
  explicit SeededRandom(std::seed_seq& seeds) : generator_(seeds) {}
  int next_int15() override { return static_cast<int>(generator_() >> 17); }

 private:
  std::mt19937 generator_;
};

// The stream of replicate `replicate` in a run seeded with `seed`: a
// Mersenne twister seeded through std::seed_seq from the three words (seed,
// replicate, 0x51444c31). Both the mixing of std::seed_seq and the twister
// are fixed by the C++ standard, so the stream is the same on every
// platform, and any replicate run on its own draws exactly what it draws in
// the whole run.
SeededRandom replicate_stream(std::uint32_t seed, int replicate);

// k/32768 for the next k of `source`: never below 0, never reaching 1.
double uniform_random(RandomSource& source);

// A seed for a run started now: the calendar time in seconds mixed with a
// finer clock reading and the process id, so that runs started in the same
// second draw different streams.
std::uint32_t seed_from_clock();

}  // namespace qdl
