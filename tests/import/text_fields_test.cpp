// The text of a table's cells: numbers written with a decimal comma, and
// the texts that only look like them.
#include "import/text_fields.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace qdl {
namespace {

TEST(TextFields, ADecimalCommaIsReadAsAPointOnlyInANumber) {
  struct Case {
    const char* cell;
    std::optional<std::string> number;
  };
  const std::vector<Case> cases{
      {"0,5", "0.5"},     {" 1,0 ", "1.0"}, {"-0,25", "-0.25"}, {"+1,5", "+1.5"},
      {"12,75", "12.75"}, {",5", {}},       {"5,", {}},         {"1,2,3", {}},
      {"a,b", {}},        {"0.5", {}},      {"1", {}},          {"", {}},
      {",", {}},          {"-,5", {}},      {"0, 5", {}},       {"1e1,5", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(decimal_comma_number(c.cell), c.number) << c.cell;
}

}  // namespace
}  // namespace qdl
