// Pins of the formula language's loops under the meter: the named costs
// against the floors they were measured at (the other tests count in
// units of the named cost itself, so they cannot see one lowered), the
// trip of each loop whose input no other fast test grows by one.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>

#include "dovrbase/meter.h"
#include "tests/velmora/formula/formula_cases.h"
#include "velmora/formula/limits.h"

namespace velmora {
namespace {

TEST(FormulaCostFloors, EachNamedCostIsAtLeastWhatItsWorkWasMeasuredAt) {
  // A unit of the meter is at most about a nanosecond of this machine's
  // time: a cost below the nanoseconds its work takes lets a line run past
  // the time kWorkBudget stands for.
  const struct {
    const char* what;
    int64_t cost;
    int64_t floor;  // nanoseconds measured for one
  } kCosts[] = {
      {"kCostEvaluation: a nested evaluation", kCostEvaluation, 40},
      {"kCostPush: a parser state pushed", kCostPush, 300},
      {"kCostApplication: an operator or function applied", kCostApplication, 50},
      {"kCostBuffer: a text buffer made or a text set", kCostBuffer, 50},
      {"kCostComparison: a sort's comparison of scattered items", kCostComparison, 40},
      {"kCostFileByte: a byte read from a kernel file", kCostFileByte, 2},
      {"kCostKeyEntered: a key FNOREP enters in its map and list", kCostKeyEntered, 300},
      {"kCostTrip: a loop's own test and step", kCostTrip, 1},
      {"kCostMatch: a match a replacement finds and copies", kCostMatch, 20},
      {"kCostNameVisited: a step through the name tree", kCostNameVisited, 40},
      {"kCostTreePass: a pass of FPARSE's parse", kCostTreePass, 200},
  };
  for (const auto& c : kCosts) EXPECT_GE(c.cost, c.floor) << c.what;
  // Bytes copied or examined: four to a unit at most.
  EXPECT_LE(kBytesPerWorkUnit, 4);
}

// text repeated n times.
std::string Repeated(const std::string& text, int32_t n) {
  std::string out;
  for (int32_t i = 0; i < n; ++i) out += text;
  return out;
}

class LoopTripTest : public FormulaTest {};

TEST_F(LoopTripTest, OneMoreItemOfEachLoopAddsItsTrip) {
  // Texts cost nothing under this meter and a read of any length one
  // unit, so one more item, argument, pair or match adds its loop's trip
  // and the reads of its own: a loop that lost its trip (and its stop at
  // the first refused one) adds one unit less.
  const dovrbase::clsMeter::Limits tripsOnly = {int64_t{1} << 40, int64_t{1} << 40, INT64_MAX,
                                                0, 0, kCostFileByte};
  const auto workOf = [this, &tripsOnly](const std::string& formula) {
    dovrbase::clsMeter meter(tripsOnly);
    const dovrbase::clsMeterScope scope(&meter);
    std::string result;
    EXPECT_EQ(Run(formula, result), 0) << formula;
    return meter.GetWork();
  };
  Check({"FMACROADD('m','x')", "m", 0});
  Check({"FSET('name','value')", "value", 0});
  Check({"FSET('$one.two','value')", "value", 0});
  ASSERT_TRUE(archive.CreateTable(
      clsTableDef("G", "X", "L", "", "", clsString(), 2, -1, 0, clsString(), "")));
  ASSERT_TRUE(archive.Exec(clsString("insert into G(X) values(1)")));
  const struct {
    const char* what;
    std::function<std::string(int32_t)> line;  // with n items
    int64_t cost;                              // of one more
  } rows[] = {
      {"an item of FSUM's one list",
       [](int32_t n) { return "FSUM(',','" + Repeated("1,", n) + "1')"; }, 3},
      {"an item of FNOREP", [](int32_t n) { return "FNOREP('" + Repeated("a,", n) + "a',',')"; },
       3},
      {"a key FNOREP keeps: its trip, its entry in the map and the list, two reads",
       [](int32_t n) {
         std::string list = "k0";
         for (int32_t i = 1; i <= n; ++i) list.append(",k").append(std::to_string(i));
         return "FNOREP('" + list + "',',')";
       },
       kCostTrip + kCostKeyEntered + 2},
      {"an argument of AND", [](int32_t n) { return "AND(1" + Repeated(",1", n) + ")"; }, 3},
      {"a pair of FSET", [](int32_t n) { return "FSET('a',1" + Repeated(",'a',1", n) + ")"; }, 10},
      {"an argument of FMACROGET",
       [](int32_t n) { return "FMACROGET('m'" + Repeated(",1", n) + ")"; }, 3},
      {"a pair of FVALIDATE: its formula evaluated",
       [](int32_t n) { return "FVALIDATE('0','m'" + Repeated(",'0','m'", n) + ")"; }, 50},
      {"FONLYONE of a run twice as long: a pass more, and its matches",
       [](int32_t n) { return "FONLYONE('" + Repeated("x", 1 << (n - 8)) + "','x')"; },
       // the four matches more each counted at a match's cost
       19 + 4 * (kCostMatch - kCostTrip)},
      {"a variable looked up by name",
       [](int32_t n) { return "FLEN(name" + Repeated("&name", n) + ")"; }, 54},
      {"a $ name with a dot looked up: read for its dot, and again for its runs",
       [](int32_t n) { return "FLEN(FV('$one.two'))" + Repeated("&FLEN(FV('$one.two'))", n); },
       173},
      {"an item of FANY: its formula evaluated",
       [](int32_t n) { return "FANY(FFILL(''," + std::to_string(n) + ",','),',','1','')"; }, 344},
      {"an argument of FPARSE's call: a pass, attached, rendered and listed",
       [](int32_t n) { return "FPARSE('P','F(a" + Repeated(",a", n) + ")')"; }, 207},
      {"a field of FLIST's list",
       [](int32_t n) { return "FLIST('G','X" + Repeated(",X", n) + "','X=1',';')"; }, 301},
      {"a text FQ quotes",
       [](int32_t n) { return "FLEN(FQ('x'))" + Repeated("&FLEN(FQ('x'))", n); }, 169},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    EXPECT_EQ(workOf(row.line(11)) - workOf(row.line(10)), row.cost);
  }
}

}  // namespace
}  // namespace velmora
