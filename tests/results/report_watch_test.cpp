// ReportWatch: the warnings it gathers from the brackets of the report, with
// the lines written in them, their kind, counts and first replicate, and the
// last paragraph it keeps for a stop.
#include "results/report_watch.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/fatal_stop.h"
#include "support/test_support.h"

namespace qdl {
namespace {

// One step of a report: a text written, a warning bracket opened or closed,
// or the start of a replicate.
struct Step {
  // Only the field that matches `does` is read by play; the makers below fill the other fields
  // with record and 0 so the aggregate is complete.
  enum class Does { write, open, close, replicate };
  Does does;
  std::string text;  // what `write` writes
  WarningKind kind;  // what `open` opens
  int replicate;     // what `replicate` starts
};

Step write(std::string text) {
  return {Step::Does::write, std::move(text), WarningKind::record, 0};
}
Step open(WarningKind kind) {
  return {Step::Does::open, "", kind, 0};
}
Step close() {
  return {Step::Does::close, "", WarningKind::record, 0};
}
// The number never reaches the sink: play hands it to set_replicate, so it applies to the brackets
// that follow it in the steps.
Step replicate(int number) {
  return {Step::Does::replicate, "", WarningKind::record, number};
}

// Plays the steps through a sink the watch observes; the brackets are
// WarningLines, so they open and close exactly as at a call site.
void play(ReportWatch& watch, const std::vector<Step>& steps) {
  // The watch is the sink's observer, so each write and each opening or closing of a bracket
  // reaches it as it happens, in step order.
  test::CapturedOutput out;
  out.sink().set_observer(&watch);
  // The brackets are kept as a stack on the heap, so a close step ends the one opened most
  // recently, as nested scopes would; each close must follow an open not yet closed.
  std::vector<std::unique_ptr<WarningLines>> open_brackets;
  for (const Step& s : steps) {
    switch (s.does) {
      case Step::Does::write:
        out.sink().write("%s", s.text.c_str());
        break;
      case Step::Does::open:
        // Constructing the WarningLines opens its bracket on the sink; it stays open until the
        // close step destroys it.
        open_brackets.push_back(std::make_unique<WarningLines>(out.sink(), s.kind));
        break;
      case Step::Does::close:
        // pop_back destroys the WarningLines, and that ends its bracket.
        open_brackets.pop_back();
        break;
      case Step::Does::replicate:
        watch.set_replicate(s.replicate);
        break;
    }
  }
}

// What a group should hold: its first text, kind, counts, first replicate
// and the range of each number.
struct Expected {
  // The text of the first warning in the group, without its closing line end or blank line.
  std::string text;
  WarningKind kind;
  // count holds every warning of the group; before_replicates equals count in the cases below
  // where no replicate was started, and 0 where one was started first.
  long long count;
  int first_replicate;
  long long before_replicates;
  // One range for each number in the text, in the order they appear.
  std::vector<ValueRange> values;
};

// The numbers are copied from the texts, so they compare exactly.
bool same(const WarningGroup& a, const Expected& b) {
  // The sizes are compared first so that the loop can index both lists.
  if (a.values.size() != b.values.size()) return false;
  for (std::size_t n = 0; n < a.values.size(); ++n)
    if (a.values[n].min != b.values[n].min || a.values[n].max != b.values[n].max) return false;
  return a.text == b.text && a.kind == b.kind && a.count == b.count &&
         a.first_replicate == b.first_replicate && a.before_replicates == b.before_replicates;
}

TEST(ReportWatch, GroupsTheBracketedWarningsThatDifferOnlyInTheirNumbers) {
  // The three lines joined by their line ends; the final line end and the blank line that the
  // steps write are not part of it.
  const char* const kMixed =
      "WARNING for record 3\n"
      "min. number of clones is set as one but one codon is heterozygous\n"
      "so there must be at least two clones SO this record will be ignored";
  // One bracket whose three lines are written one at a time; the last is followed by a blank line.
  const std::vector<Step> mixed = {
      open(WarningKind::record), write("WARNING for record 3\n"),
      write("min. number of clones is set as one but one codon is heterozygous\n"),
      write("so there must be at least two clones SO this record will be ignored\n\n"), close()};
  struct Case {
    const char* name;
    std::vector<Step> steps;
    std::vector<Expected> expected;
  };
  // The same bracket played twice makes one group with count 2, and record 3 gives the range 3 to
  // 3.
  std::vector<Step> twice = mixed;
  twice.insert(twice.end(), mixed.begin(), mixed.end());
  // Groups are listed in the order they first appear, and each takes the text of its first
  // warning; for example, records 4 and 6 under the record kind form one group with text "WARNING
  // record 4", count 2 and range 4 to 6, while record 5 under search forms its own group; pieces
  // written in one bracket are joined before they are matched.
  const Case cases[] = {
      {"lines outside a bracket are no warning, whatever they say",
       {write("WARNING for record 3\n"), write("record 3 is unambiguous at codon 1\n"),
        write("may need to increase value of max_clones\n")},
       {}},
      {"a warning of three lines given twice",
       twice,
       {{kMixed, WarningKind::record, 2, 0, 2, {{3, 3}}}}},
      {"the truncation warning with two percentages: one group with their range",
       {open(WarningKind::clone_distribution), write("may need to increase value of max_clones\n"),
        write("12.500000 percentage of hosts have greater than max_clones\n"), close(),
        write("next line\n"), open(WarningKind::clone_distribution),
        write("may need to increase value of max_clones\n"),
        write("7.100000 percentage of hosts have greater than max_clones\n"), close()},
       {{"may need to increase value of max_clones\n12.500000 percentage of hosts have greater "
         "than max_clones",
         WarningKind::clone_distribution,
         2,
         0,
         2,
         {{7.1, 12.5}}}}},
      {"one text under two kinds is two groups",
       {open(WarningKind::record), write("WARNING record 4\n"), close(), open(WarningKind::search),
        write("WARNING record 5\n"), close(), open(WarningKind::record),
        write("WARNING record 6\n"), close()},
       {{"WARNING record 4", WarningKind::record, 2, 0, 2, {{4, 6}}},
        {"WARNING record 5", WarningKind::search, 1, 0, 1, {{5, 5}}}}},
      {"other words are another group",
       {open(WarningKind::record),
        write("WARNING missing data in second codon of record 3 so this record will be "
              "ignored\n"),
        close(), open(WarningKind::record),
        write("WARNING missing data in first codon of record 8 so this record will be "
              "ignored\n"),
        close()},
       {{"WARNING missing data in second codon of record 3 so this record will be ignored",
         WarningKind::record,
         1,
         0,
         1,
         {{3, 3}}},
        {"WARNING missing data in first codon of record 8 so this record will be ignored",
         WarningKind::record,
         1,
         0,
         1,
         {{8, 8}}}}},
      {"a warning written in pieces",
       {open(WarningKind::search), write("Hillclimb is breaking out"),
        write(" of precision cycle no 2 after 10000 iter"), write("ations\n"), close(),
        write("starting precision level 3\n")},
       {{"Hillclimb is breaking out of precision cycle no 2 after 10000 iterations",
         WarningKind::search,
         1,
         0,
         1,
         {{2, 2}, {10000, 10000}}}}},
      {"first replicate kept, later ones counted",
       {replicate(2), open(WarningKind::search),
        write("Hillclimb having to ajdust frequencies because one has a value of 1.000000\n"),
        close(), replicate(3), open(WarningKind::search),
        write("Hillclimb having to ajdust frequencies because one has a value of 1.000000\n"),
        close(), open(WarningKind::likelihood),
        write("WARNING Calc_LnL is about to return a suspicious Log Likelihood of 0.000000\n"),
        close()},
       {{"Hillclimb having to ajdust frequencies because one has a value of 1.000000",
         WarningKind::search,
         2,
         2,
         0,
         {{1, 1}}},
        {"WARNING Calc_LnL is about to return a suspicious Log Likelihood of 0.000000",
         WarningKind::likelihood,
         1,
         3,
         0,
         {{0, 0}}}}},
      {"the line ends and blank line that close a warning are left off",
       {open(WarningKind::sample_size),
        write("WARNING>>>> sample size is small i.e. 3 while trying to estimate frequencies of "
              "two haplotypes\n"),
        write("Suggest you need at least 20 observations. You must check robustness by "
              "simulation datasets\n\n"),
        close()},
       {{"WARNING>>>> sample size is small i.e. 3 while trying to estimate frequencies of two "
         "haplotypes\nSuggest you need at least 20 observations. You must check robustness by "
         "simulation datasets",
         WarningKind::sample_size,
         1,
         0,
         1,
         {{3, 3}, {20, 20}}}}},
      {"a bracket with nothing written keeps nothing",
       {open(WarningKind::record), close(), open(WarningKind::record), write("\n\n"), close()},
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new watch for each case, so no group carries over from the case before.
    ReportWatch watch;
    play(watch, c.steps);
    const auto& got = watch.warnings();
    // ASSERT ends the case on a size mismatch, before the loop can index past the end of expected.
    ASSERT_EQ(got.size(), c.expected.size());
    for (std::size_t n = 0; n < got.size(); ++n) {
      EXPECT_TRUE(same(got[n], c.expected[n]))
          << "got \"" << got[n].text << "\" " << got[n].count << " " << got[n].first_replicate;
    }
    // No case comes near the limit on groups, so nothing goes unlisted.
    EXPECT_EQ(watch.warnings_not_listed(), 0);
  }
}

// A stop thrown inside a bracket still closes it: the warning that stopped
// the run is listed with the lines written before the stop.
TEST(ReportWatch, KeepsAWarningCutShortByAStop) {
  ReportWatch watch;
  test::CapturedOutput out;
  out.sink().set_observer(&watch);
  try {
    // The WarningLines lives inside the try block, so the throw unwinds it and closes the bracket
    // before the catch runs.
    WarningLines warning(out.sink(), WarningKind::record);
    out.sink().write("WARNING certain dhfr genotypes are not allowed in this analysis\n");
    out.sink().write("record 4 appears to contain invalid haplotypes i.e. 200 \n");
    fatal_stop(out.sink());
  } catch (const FatalStop&) {
  }
  // This line comes after the bracket has closed, so it must not join the warning.
  out.sink().write("a line after the stop\n");
  ASSERT_EQ(watch.warnings().size(), 1u);
  // The space before the line end is kept; only the final line end is dropped.
  EXPECT_EQ(watch.warnings()[0].text,
            "WARNING certain dhfr genotypes are not allowed in this analysis\nrecord 4 appears to "
            "contain invalid haplotypes i.e. 200 ");
}

TEST(ReportWatch, ListsAtMostItsLimitOfGroups) {
  ReportWatch watch;
  // Calls the observer hooks directly, with no sink: begin, the text in one piece, then end.
  const auto warn = [&watch](const std::string& line) {
    watch.warning_begins(WarningKind::record);
    watch.written(line.data(), line.size());
    watch.warning_ends();
  };
  // Words, not numbers, tell these apart: "a", "b", ... "aa", ...
  const auto word = [](std::size_t n) {
    std::string w;
    // Turns n into letters, lowest first: 0 gives "a", 1 gives "b", 26 gives "aa"; distinct n give
    // distinct words, so each line forms its own group.
    for (++n; n > 0; n /= 26) w += static_cast<char>('a' + (n - 1) % 26);
    return w;
  };
  const std::size_t extra = 5;
  // The first kMaxWarningGroups words fill the list, and the five after them find no room.
  for (std::size_t n = 0; n < ReportWatch::kMaxWarningGroups + extra; ++n)
    warn("WARNING " + word(n) + " 1\n");
  // The first group's text again with another number: it joins that listed group, which raises its
  // count to 2 and its largest value to 2.
  warn("WARNING a 2\n");
  ASSERT_EQ(watch.warnings().size(), ReportWatch::kMaxWarningGroups);
  EXPECT_EQ(watch.warnings().front().count, 2);
  EXPECT_EQ(watch.warnings().front().values[0].max, 2.0);
  // Only the five new groups that found no room are counted; the repeat of a listed group is not.
  EXPECT_EQ(watch.warnings_not_listed(), static_cast<long long>(extra));
}

// A thousand truncation warnings of different percentages are one group,
// with the smallest and largest percentage.
TEST(ReportWatch, AThousandPercentagesAreOneGroup) {
  ReportWatch watch;
  for (int n = 0; n < 1000; ++n) {
    watch.warning_begins(WarningKind::clone_distribution);
    // 160 bytes hold both lines, since the longest percentage printed is 54.950000.
    char text[160];
    // %f prints six decimals, for example 5.000000 when n is 0 and 54.950000 when n is 999.
    std::snprintf(text, sizeof text,
                  "may need to increase value of max_clones\n%f percentage of hosts have greater "
                  "than max_clones\n",
                  5.0 + 0.05 * n);
    watch.written(text, std::strlen(text));
    watch.warning_ends();
  }
  ASSERT_EQ(watch.warnings().size(), 1u);
  const WarningGroup& g = watch.warnings()[0];
  EXPECT_EQ(g.count, 1000);
  // # stands where the percentage was, and the final line end is dropped.
  EXPECT_EQ(g.pattern,
            "may need to increase value of max_clones\n# percentage of hosts have greater than "
            "max_clones");
  ASSERT_EQ(g.values.size(), 1u);
  // Printed with six decimals: 5 and 5 + 0.05 * 999 = 54.95 exactly so.
  EXPECT_EQ(g.values[0].min, 5.0);
  EXPECT_EQ(g.values[0].max, 54.95);
}

TEST(WarningPattern, WritesEachNumberAsAHashAndKeepsNamesWithDigits) {
  struct Case {
    const char* text;
    const char* pattern;
    std::vector<double> numbers;
  };
  // A number is a run of digits with an optional minus, decimal part or exponent, standing apart
  // from letters: "-3" keeps its sign, but "a-1" gives 1; digits joined to letters or an
  // underscore, as in "i1", "95percent" or "7b", stay as written, and so do "1.2.3" and "x.5".
  const Case cases[] = {
      {"", "", {}},
      {"no number here", "no number here", {}},
      {"12.500000 percentage of hosts", "# percentage of hosts", {12.5}},
      {"value of -3 in record 90.", "value of # in record #.", {-3, 90}},
      {"it must have value 0,1,2 or 99", "it must have value #,#,# or #", {0, 1, 2, 99}},
      {"i1=2 i2=0 i3=99", "i1=# i2=# i3=#", {2, 0, 99}},
      {"haplotype[0][1][1] within 95percent CI",
       "haplotype[#][#][#] within 95percent CI",
       {0, 1, 1}},
      {"chi-square(1) and 1e-05 and 2.5E+3", "chi-square(#) and # and #", {1, 1e-5, 2500}},
      {"version 1.2.3 and data_type 4", "version 1.2.3 and data_type #", {4}},
      {"a-1 x.5 7b", "a-# x.5 7b", {1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // Starting from a value that is not expected shows that the numbers are replaced, not appended
    // to.
    std::vector<double> numbers{42.0};  // cleared first
    EXPECT_EQ(warning_pattern(c.text, numbers), c.pattern);
    EXPECT_EQ(numbers, c.numbers);
  }
}

TEST(WarningKindName, ReadsBackEveryKind) {
  for (const WarningKind kind :
       {WarningKind::record, WarningKind::sample_size, WarningKind::clone_distribution,
        WarningKind::search, WarningKind::likelihood})
    EXPECT_EQ(warning_kind_named(warning_kind_name(kind)), kind);
  // A name that matches no kind gives no value, not a default kind.
  EXPECT_EQ(warning_kind_named("nonsense"), std::nullopt);
}

TEST(ReportWatch, KeepsTheLastParagraphForAStop) {
  struct Case {
    const char* name;
    std::string written;
    std::vector<std::string> paragraph;
    std::string last_line;
  };
  // A header, a line holding one space and an empty line, then thirteen parameter lines; once the
  // error line follows, the final paragraph has fourteen lines.
  std::string echo = "Analysis started Mon Dec  7 12:28:36 2026\n \n\n";
  for (int n = 1; n <= 13; ++n) echo += "parameter " + std::to_string(n) + " read as 1\n";
  std::vector<std::string> last_ten;
  // Parameters 5 to 13 and the error line: the last ten of those fourteen.
  for (int n = 5; n <= 13; ++n) last_ten.push_back("parameter " + std::to_string(n) + " read as 1");
  last_ten.push_back("Error cannot check hillclimbing algorithm and programme accuarcy");
  // An empty line begins a new paragraph, but empty lines at the very end leave the paragraph
  // before them standing; a last line with no line end still counts, and empty input gives no
  // paragraph and an empty last line.
  const Case cases[] = {
      {"nothing written", "", {}, ""},
      {"a one-line message after a blank line",
       "\nStarting replicate number 1\n\nERROR in Initialise  data_type must have a value "
       "between 1 and 4\n",
       {"ERROR in Initialise  data_type must have a value between 1 and 4"},
       "ERROR in Initialise  data_type must have a value between 1 and 4"},
      {"a message ending with a blank line",
       "Record 2 being included in ML analysis with data 0 0 0 99\n\nAbout to start direct "
       "counting\nThis can lead to a catastrophic error so programme is terminatings\n\n",
       {"About to start direct counting",
        "This can lead to a catastrophic error so programme is terminatings"},
       "This can lead to a catastrophic error so programme is terminatings"},
      {"a long paragraph keeps its last ten lines",
       echo + "Error cannot check hillclimbing algorithm and programme accuarcy\n", last_ten,
       "Error cannot check hillclimbing algorithm and programme accuarcy"},
      {"a line not ended opens a new paragraph after a blank line",
       "earlier\n\nproblem reading external parameters",
       {"problem reading external parameters"},
       "problem reading external parameters"},
      {"a line not ended continues the paragraph", "first\nsecond", {"first", "second"}, "second"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ReportWatch watch;
    // The text goes straight to the observer hook in one piece, with no bracket open.
    watch.written(c.written.data(), c.written.size());
    EXPECT_EQ(watch.last_paragraph(), c.paragraph);
    EXPECT_EQ(watch.last_line(), c.last_line);
  }
}

}  // namespace
}  // namespace qdl
