// FSORT on the order McIlroy's adversary builds against the list sort's
// pivot rule (the middle item of each range): built here by running the
// adversary against the collection sort itself, then sorted as a list of
// seven-digit numbers. The sort around the middle item made n^2 / 4
// comparisons on it (seconds for 50,000 numbers); the comparisons the
// meter counts show that it now makes O(n log n), and the formula stays
// within its work budget.

#include <string>
#include <vector>

#include "dovrbase/collection.h"
#include "dovrbase/meter.h"
#include "tests/killer_input.h"
#include "tests/velmora/formula/formula_cases.h"
#include "tests/watchdog.h"
#include "velmora/formula/limits.h"

namespace velmora {
namespace {

class ListSortTest : public FormulaTest {};

std::string Joined(const std::vector<int32_t>& values) {
  std::string list;
  for (int32_t v : values) {
    if (!list.empty()) list += ',';
    list += std::to_string(1000000 + v);
  }
  return list;
}

TEST_F(ListSortTest, AdversarialOrderSortsInNLogNComparisons) {
  // Every sort below is stopped by a meter at its bound, so a quadratic
  // sort fails by its count within milliseconds.
  Watchdog dog(10, "FSORT of the adversary's order");
  const int32_t n = 50000;
  std::vector<int32_t> ascending(n);
  for (int32_t i = 0; i < n; ++i) ascending[i] = i;
  const std::string expected = Joined(ascending);
  bool withinBound = false;
  const std::string list = Joined(CollectionKillerOrder(n, &withinBound));
  ASSERT_TRUE(withinBound) << "the sort passed 8 n log2(n) comparisons against its adversary";
  clsFormulaValue value;
  value.SetString(clsString(list.c_str()));
  parser.SetVariable(clsString("list"), value);

  // As the console computes it, under its own meter and budget.
  std::string result;
  EXPECT_EQ(Run("FSORT(list,',')", result), 0);
  // (Compared apart: a failure would print 400 kB of each.)
  EXPECT_TRUE(result == expected) << "the result is not the list in order";

  // Under a meter that counts copied bytes as none and a read of any
  // length as one unit (INT64_MAX bytes a unit, rounded up), each
  // comparison counts once for the bytes it reads: the work is the
  // comparisons, the items cut and a few applications. Its limit is the
  // sorts' bound (tests/killer_input.h): a sort that passes it fails with
  // the work error.
  const auto bound = static_cast<int64_t>(kComparisonsPerNLogN * NLogN(n));
  dovrbase::clsMeter meter({bound, kMemoryBudget, INT64_MAX, 0, 0, 0});
  {
    const dovrbase::clsMeterScope scope(&meter);
    EXPECT_EQ(Run("FSORT(list,',')", result), 0);
  }
  EXPECT_EQ(meter.Spent(), dovrbase::clsMeter::kNone) << "FSORT passed n log2(n) comparisons";
  EXPECT_TRUE(result == expected) << "the result is not the list in order";
  EXPECT_GT(meter.GetWork(), n);
}

}  // namespace
}  // namespace velmora
