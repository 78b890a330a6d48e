// The class probabilities of the model: the detection rule, the worked
// example, agreement with a sequence-by-sequence enumeration, every n
// summing to 1 for random tables, and the stop on a composition out of range.
#include "model/class_probabilities.h"

#include <cmath>
#include <string>

#include "core/fatal_stop.h"
#include "core/random_source.h"
#include "model/model_test_support.h"
#include "support/test_support.h"

namespace qdl {
namespace {

using test::CapturedOutput;
using test::near;
using test::set_freq;
using test::unsigned_nan;

// Each case gives mutant clones out of clones, whether minority forms are lost, the limit, and the
// expected state: 0 wildtype only, 1 mixed, 2 mutant only. At limit 0.25 with 8 clones, 1 mutant
// is a share of 0.125, below the limit, so it is lost and the codon reads 0. Two mutants are
// exactly 0.25, not below the limit, so the codon stays mixed. Seven mutants leave a wildtype
// share of 0.125, which is lost, giving 2.
TEST(CodonState, MinorityFormsBelowTheLimitAreLost) {
  struct Case {
    int mutants;
    int clones;
    char lose;
    double limit;
    int state;
  };
  // With 'n' any mix stays mixed, and a single clone is never mixed. At limit 0.6 with one of two
  // clones, both forms fall below the limit and the expected state is 0. At 0.5 the equal share
  // keeps the codon mixed.
  const Case cases[] = {
      {0, 8, 'y', 0.25, 0}, {1, 8, 'y', 0.25, 0}, {2, 8, 'y', 0.25, 1}, {6, 8, 'y', 0.25, 1},
      {7, 8, 'y', 0.25, 2}, {8, 8, 'y', 0.25, 2}, {1, 8, 'n', 0.25, 1}, {7, 8, 'n', 0.25, 1},
      {1, 1, 'y', 0.25, 2}, {0, 1, 'y', 0.25, 0}, {1, 2, 'y', 0.6, 0},  {1, 2, 'y', 0.5, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.mutants) + " of " + std::to_string(c.clones) + " " + c.lose +
                 " " + std::to_string(c.limit));
    // Only 'y' turns into true in DetectionRule, so any other character keeps minority forms.
    EXPECT_EQ(codon_state(c.mutants, c.clones, DetectionRule{c.lose == 'y', c.limit}), c.state);
  }
}

// Eight clones at a mutant frequency of 1/2 at the first codon only. The three tested classes add
// up to 256/256, so nothing is left for any other class at n = 8.
TEST(ClassProbabilities, DetectionRuleInTheEnumerationAtEightClones) {
  auto state = test::make_state(1, 8);
  state->params.lose_minority_clones = 'y';
  state->params.detection_limit = 0.25;
  // Entry 4 is haplotype [1][0][0], mutant at the first codon alone, so only s1 can vary.
  set_freq(*state, {0.5, 0.0, 0.0, 0.0, 0.5, 0.0, 0.0, 0.0});
  ClassProbabilities prob;
  CapturedOutput out;
  enumerate_class_probabilities(*state, prob, out.sink());
  // Mutant clones binomial(8, 1/2): 0 or 1 of them show wildtype, 7 or 8
  // mutant, 2 to 6 mixed.
  EXPECT_TRUE(near(9.0 / 256.0, prob[0][0][0][8], 1e-14, 0.0));
  // 238 is 256 less the 9 sequences lost on each side.
  EXPECT_TRUE(near(238.0 / 256.0, prob[1][0][0][8], 1e-14, 0.0));
  EXPECT_TRUE(near(9.0 / 256.0, prob[2][0][0][8], 1e-14, 0.0));
  EXPECT_EQ(out.text(), "");
}

// One codon, two clones, mutant frequency 0.3. The classes at n are binomial in the mutant count;
// for example 0.42 = 2 × 0.7 × 0.3 for one clone of each form at n = 2.
TEST(ClassProbabilities, WorkedExampleOfOneCodon) {
  auto state = test::make_state(1, 2);
  set_freq(*state, {0.7, 0.0, 0.0, 0.0, 0.3, 0.0, 0.0, 0.0});
  ClassProbabilities prob;
  CapturedOutput out;
  enumerate_class_probabilities(*state, prob, out.sink());
  // A handful of roundings on each value.
  const double tol = 1e-15;
  EXPECT_TRUE(near(0.7, prob[0][0][0][1], tol, 0.0));
  EXPECT_TRUE(near(0.3, prob[2][0][0][1], tol, 0.0));
  EXPECT_TRUE(near(0.49, prob[0][0][0][2], tol, 0.0));
  EXPECT_TRUE(near(0.42, prob[1][0][0][2], tol, 0.0));
  EXPECT_TRUE(near(0.09, prob[2][0][0][2], tol, 0.0));
  // Every other class and every unused slot is exactly 0.
  double others = 0.0;
  // The condition picks every slot the five checks above leave out: a mutant at the second or
  // third codon, slot 0, slots above two clones, and the mixed class at one clone. Taking absolute
  // values stops a negative entry from cancelling a positive one.
  for (int s1 = 0; s1 < 3; ++s1)
    for (int s2 = 0; s2 < 3; ++s2)
      for (int s3 = 0; s3 < 3; ++s3)
        for (int n = 0; n < kMoiSlots; ++n)
          if (s2 != 0 || s3 != 0 || n == 0 || n > 2 || (n == 1 && s1 == 1))
            others += std::fabs(prob[s1][s2][s3][n]);
  EXPECT_EQ(others, 0.0);
}

// Each table goes through the model and through test::class_probabilities_by_sequences with the
// same frequencies, clone count and rule, at three codons, for every n from 1 and all 27 classes.
TEST(ClassProbabilities, AgreeWithEveryOrderedSequenceOfClones) {
  struct Case {
    const char* name;
    std::array<double, 8> freq;
    char lose;
    double limit;
  };
  // The haplotype at 1e-9 gives some classes tiny but nonzero mass, for example a single clone of
  // it at n = 1, and the zero check must still match there.
  const Case cases[] = {
      {"eight haplotypes, all forms seen",
       {0.31, 0.02, 0.17, 0.05, 0.11, 0.09, 0.13, 0.12},
       'n',
       0.1},
      {"eight haplotypes, limit 0.25", {0.31, 0.02, 0.17, 0.05, 0.11, 0.09, 0.13, 0.12}, 'y', 0.25},
      {"five haplotypes, limit 0.3", {0.4, 0.1, 0.0, 0.2, 0.0, 0.25, 0.0, 0.05}, 'y', 0.3},
      {"a rare haplotype", {0.5, 1e-9, 0.0, 0.0, 0.0, 0.0, 0.0, 0.5 - 1e-9}, 'y', 0.25},
  };
  // Five clones keeps the enumeration by ordered sequences of clones small.
  const int max_clones = 5;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto state = test::make_state(3, max_clones);
    state->params.lose_minority_clones = c.lose;
    state->params.detection_limit = c.limit;
    set_freq(*state, c.freq);
    ClassProbabilities prob;
    CapturedOutput out;
    enumerate_class_probabilities(*state, prob, out.sink());
    const ClassProbabilities expected =
        test::class_probabilities_by_sequences(state->tables.freq, max_clones, c.lose, c.limit);
    for (int n = 1; n <= max_clones; ++n)
      for (int s1 = 0; s1 < 3; ++s1)
        for (int s2 = 0; s2 < 3; ++s2)
          for (int s3 = 0; s3 < 3; ++s3) {
            SCOPED_TRACE("n " + std::to_string(n) + " class " + std::to_string(s1) +
                         std::to_string(s2) + std::to_string(s3));
            // Both sums are of positive terms with a few roundings each.
            EXPECT_TRUE(near(expected[s1][s2][s3][n], prob[s1][s2][s3][n], 1e-13, 0.0));
            // A class must be exactly zero in one result just when it is zero in the other, so a
            // stray tiny value or a dropped rare one fails.
            EXPECT_EQ(expected[s1][s2][s3][n] == 0.0, prob[s1][s2][s3][n] == 0.0);
          }
    EXPECT_EQ(out.text(), "");
  }
}

// A random table over the haplotypes of `data_type`: some entries 0, some
// tiny, the rest uniform draws, normalised.
void draw_table(AnalysisState& state, RandomSource& random) {
  ReplicateTables& t = state.tables;
  double sum = 0.0;
  for (int h = 0; h < 8; ++h) {
    // h counts 0 to 7 in binary, and i, j, k are its bits from the highest; for example h = 6
    // gives [1][1][0].
    const int i = h / 4, j = (h / 2) % 2, k = h % 2;
    double value = 0.0;
    // Haplotypes the data_type does not allow stay at exactly 0, and the outside check in the next
    // test relies on that.
    if (t.haplotype_allowed[i][j][k] == 'y') {
      const double kind = uniform_random(random);
      // About 15% of allowed entries become 0, and 15% fall between 1e-12 and 1e-6 as 10^(−6 −
      // 6u). The rest are a plain uniform draw.
      if (kind < 0.15) {
        value = 0.0;
      } else if (kind < 0.3) {
        value = std::pow(10.0, -6.0 - 6.0 * uniform_random(random));
      } else {
        value = uniform_random(random);
      }
    }
    t.freq[i][j][k] = value;
    sum += value;
  }
  // If every draw was 0, all mass goes to [0][0][0]. The divisor below is then nonzero and the
  // table still sums to 1.
  if (sum == 0.0) {
    t.freq[0][0][0] = 1.0;
    sum = 1.0;
  }
  for (auto& plane : t.freq)
    for (auto& row : plane)
      for (double& f : row) f /= sum;
}

// The test covers data_types 1 to 4, three settings and two clone counts. One SeededRandom is
// shared by all 24 runs, so each table depends on the draws before it; the seed in the trace
// reproduces the whole sequence.
TEST(ClassProbabilities, EachNumberOfClonesSumsToOne) {
  struct Setting {
    char lose;
    double limit;
  };
  const Setting settings[] = {{'n', 0.1}, {'y', 0.1}, {'y', 0.25}};
  const std::uint32_t seed = 42;
  SeededRandom random(seed);
  for (int data_type = 1; data_type <= 4; ++data_type)
    for (const Setting& setting : settings)
      for (int max_clones : {20, 7}) {
        SCOPED_TRACE("seed " + std::to_string(seed) + " data_type " + std::to_string(data_type) +
                     " " + setting.lose + " " + std::to_string(setting.limit) + " max_clones " +
                     std::to_string(max_clones));
        auto state = test::make_state(data_type, max_clones);
        state->params.lose_minority_clones = setting.lose;
        state->params.detection_limit = setting.limit;
        draw_table(*state, random);
        ClassProbabilities prob;
        CapturedOutput out;
        enumerate_class_probabilities(*state, prob, out.sink());
        // At each n the 27 classes must hold all the probability, within an absolute 1e-12.
        for (int n = 1; n <= max_clones; ++n) {
          double total = 0.0;
          for (const auto& plane : prob)
            for (const auto& row : plane)
              for (const auto& slots : row) total += slots[n];
          EXPECT_TRUE(near(1.0, total, 0.0, 1e-12)) << "n " << n;
        }
        // A codon the data_type leaves out shows wildtype in every sample.
        double outside = 0.0;
        // data_type 1 leaves out the second and third codons, and data_type 2 leaves out the
        // third.
        for (int s1 = 0; s1 < 3; ++s1)
          for (int s2 = 0; s2 < 3; ++s2)
            for (int s3 = 0; s3 < 3; ++s3)
              if ((data_type <= 2 && s3 != 0) || (data_type == 1 && s2 != 0))
                for (int n = 1; n <= max_clones; ++n) outside += prob[s1][s2][s3][n];
        EXPECT_EQ(outside, 0.0);
        EXPECT_EQ(out.text(), "");
      }
}

// The expected texts show the stop at the first one-clone composition whose value is out of range,
// given by i1 to i8, followed by all eight entries to ten decimals. In the "below 0" case the
// clone of the first haplotype, with value 0.5, passes, and the stop comes at i7.
TEST(ClassProbabilities, StopsOnACompositionOutsideZeroToOne) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* name;
    std::array<double, 8> freq;
    const char* text;
  };
  // The NaN case must stop as well, though a NaN fails every ordered comparison with 0 and with 1.
  const Case cases[] = {
      {"above 1",
       {0.0, 0.0, 0.0, 1.25, 0.0, 0.0, 0.0, 0.0},
       "error...prob combination =1.250000\n"
       "cycling i1=0 i2=0 i3=0 i4=1 i5=0 i6=0 i7=0 i8=0\n"
       "freq[0][0][0]=0.0000000000\nfreq[0][0][1]=0.0000000000\n"
       "freq[0][1][0]=0.0000000000\nfreq[0][1][1]=1.2500000000\n"
       "freq[1][0][0]=0.0000000000\nfreq[1][0][1]=0.0000000000\n"
       "freq[1][1][0]=0.0000000000\nfreq[1][1][1]=0.0000000000\n"},
      {"below 0",
       {0.5, 0.0, 0.0, 0.0, 0.0, 0.0, -0.25, 0.75},
       "error...prob combination =-0.250000\n"
       "cycling i1=0 i2=0 i3=0 i4=0 i5=0 i6=0 i7=1 i8=0\n"
       "freq[0][0][0]=0.5000000000\nfreq[0][0][1]=0.0000000000\n"
       "freq[0][1][0]=0.0000000000\nfreq[0][1][1]=0.0000000000\n"
       "freq[1][0][0]=0.0000000000\nfreq[1][0][1]=0.0000000000\n"
       "freq[1][1][0]=-0.2500000000\nfreq[1][1][1]=0.7500000000\n"},
      {"not a number",
       {0.5, 0.5, 0.0, 0.0, 0.0, 0.0, 0.0, nan},
       "error...prob combination =nan\n"
       "cycling i1=0 i2=0 i3=0 i4=0 i5=0 i6=0 i7=0 i8=1\n"
       "freq[0][0][0]=0.5000000000\nfreq[0][0][1]=0.5000000000\n"
       "freq[0][1][0]=0.0000000000\nfreq[0][1][1]=0.0000000000\n"
       "freq[1][0][0]=0.0000000000\nfreq[1][0][1]=0.0000000000\n"
       "freq[1][1][0]=0.0000000000\nfreq[1][1][1]=        nan\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto state = test::make_state(3, 3);
    set_freq(*state, c.freq);
    ClassProbabilities prob;
    CapturedOutput out;
    // The stop is a thrown FatalStop, so the test goes on, and the message still reaches the sink.
    EXPECT_THROW(enumerate_class_probabilities(*state, prob, out.sink()), FatalStop);
    EXPECT_EQ(unsigned_nan(out.text()), unsigned_nan(c.text));
  }
}

}  // namespace
}  // namespace qdl
