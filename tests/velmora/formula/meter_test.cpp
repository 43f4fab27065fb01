// The formula language under its meter: every loop whose trip count
// depends on its input stops at the first trip the meter refuses; each
// trip costs its named charge, and each named cost is at least what its
// work was measured at (the charge tables count in units of the named
// costs, so they cannot see one lowered); and values refused by the
// memory budget keep their old texts.

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "dovrbase/limits.h"
#include "dovrbase/meter.h"
#include "tests/velmora/formula/formula_cases.h"
#include "tests/velmora/meter_limits.h"
#include "tests/watchdog.h"
#include "velmora/archive/table_def.h"
#include "velmora/formula/limits.h"
#include "velmora/formula/trips.h"

namespace velmora {
namespace {

// text repeated n times.
std::string Repeated(const std::string& text, int32_t n) {
  std::string out;
  for (int32_t i = 0; i < n; ++i) out += text;
  return out;
}

// A file of n bytes 'x' in the test's working directory, removed when the
// object goes.
class TempFile {
 public:
  TempFile(const char* name, int64_t n) : mName(name) {
    FILE* f = std::fopen(name, "wb");
    EXPECT_NE(f, nullptr);
    if (f == nullptr) return;
    const std::string block(4096, 'x');
    for (int64_t left = n; left > 0; left -= 4096) {
      std::fwrite(block.data(), 1, static_cast<size_t>(std::min<int64_t>(left, 4096)), f);
    }
    std::fclose(f);
  }
  ~TempFile() { std::remove(mName.c_str()); }
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;

 private:
  std::string mName;
};

class MeterTest : public FormulaTest {
 protected:
  // The work of formula under a meter where texts cost nothing and a read
  // of any length one unit: its trips, the reads of its items, and the
  // named costs besides.
  int64_t TripsOf(const std::string& formula) {
    dovrbase::clsMeter meter({kAmple, kAmple, INT64_MAX, 0, 0, kCostFileByte});
    const dovrbase::clsMeterScope scope(&meter);
    std::string result;
    EXPECT_EQ(Run(formula, result), 0) << formula;
    return meter.GetWork();
  }
  // Sets count variables named prefix + k in the archive's scope.
  void SetMany(const std::string& prefix, int32_t count) {
    clsFormulaValue one;
    one.SetInt(1);
    for (int32_t k = 0; k < count; ++k) {
      const std::string name = prefix + std::to_string(k);
      parser.GetScope(0)->Set(clsString(name.c_str()), one);
    }
  }
};

// ---- Loops stop at their first refused trip ----

// Each line once spent its budget early and then ran on for seconds, its
// trips charging a meter that refused them all.
// What a line reads, made before it runs.
enum Needs : uint32_t {
  kNothing = 0,
  kList = 1,       // L: a list of a million empty items
  kMacro = 2,      // m: a macro of 4 MB
  kNames = 4,      // 20,000 variables, and 100 whose names share a prefix of a megabyte
  kFile = 8,       // file: the name of a file of 4 MB
};

struct LoopLine {
  std::string line;
  uint32_t needs;
};

std::vector<LoopLine> LoopLines() {
  // FEXECUTE of n lines of one formula.
  const auto each = [](int32_t n, const std::string& line) {
    return "FEXECUTE(FSUBST(FFILL(''," + std::to_string(n) + ",','),',','" + line + "'&LF))";
  };
  const std::string spend = "FLEN(FFILL(\"\",16000000,\"x\"))";
  return {
      {"FNOTA(L" + Repeated(",L", 14) + ")", kList},
      {"FMACROGET('m'" + Repeated(",1", 508) + ")", kMacro},
      {"FSUM(',',',',L" + Repeated(",'1'", 507) + ")", kList},
      {each(2000, "FLEN(FVARNAMES(\"zzzzzzzzzzzzzzzzzzzzzzz\"))"), kNames},
      {each(2000, "FLEN(FV(q))"), kNames},
      {each(1000, "FLEN(FTEXT(file))"), kFile},
      {"FSETVARS(FSUBST(L,',','a=1,a=1,a=1,'),',',1)", kList},
      // Lines that spend the budget, then a million lines more.
      {each(100, spend) + "&FFILL('',1000000,LF)", kNothing},
      {"FSCRIPT(FSUBST(FFILL('',100,','),',','set a = " + spend + "'&LF)&FFILL('',1000000,LF))",
       kNothing},
      // A kernel file that states no size and reads without end.
      {each(1000, "FLEN(FTEXT(\"/proc/self/pagemap\"))"), kNothing},
  };
}

class LoopTest : public MeterTest, public ::testing::WithParamInterface<size_t> {};

TEST_P(LoopTest, CutShortStopsAtItsFirstRefusedTrip) {
  // Run as a console line, under a top-level meter of its own, each line
  // ends with the meter's error; a loop that stops at its refusal refuses
  // one trip, so the line refuses about one a level of the loops it was
  // in, and its work ends within one charge of the budget.
  const LoopLine loop = LoopLines()[GetParam()];
  const std::string& line = loop.line;
  if (line.find("pagemap") != std::string::npos && ::access("/proc/self/pagemap", R_OK) != 0) {
    GTEST_SKIP() << "no /proc/self/pagemap";
  }
  if (loop.needs & kList) {
    const std::string fills = "FSET('L',FFILL('',1000000,','))";
    Check({fills.c_str(), Repeated(",", 1000000).c_str(), 0});
  }
  if (loop.needs & kMacro) Check({"FMACROADD('m',FFILL('',4000000,'x'))", "m", 0});
  if (loop.needs & kNames) {
    SetMany("n", 20000);
    const std::string prefix(1 << 20, 'x');
    SetMany(prefix, 100);
    Set("q", clsString((prefix + "50").c_str()));
  }
  // A file of its own: the cases run side by side in one folder.
  const std::string name = "meter_test_ftext" + std::to_string(GetParam()) + ".txt";
  const TempFile file(name.c_str(), (loop.needs & kFile) != 0 ? 4 << 20 : 0);
  Set("file", clsString(name.c_str()));
  const std::string shown = line.substr(0, 120);
  SCOPED_TRACE(shown);
  Watchdog dog(20, shown.c_str());
  const int64_t refused = TripsRefused();
  const int64_t work = dovrbase::TopWorkCharged();
  std::string result;
  const int code = Run(line, result);
  EXPECT_TRUE(IsMeterError(code)) << code;
  EXPECT_LE(TripsRefused() - refused, 4);
  EXPECT_LE(dovrbase::TopWorkCharged() - work, kWorkBudget + int64_t{kMaxFileLength} + 2);
  // The next line has the whole allowance again.
  Check({"FLEN(FANY(FFILL('',1000,','),',','#ANY#1',''))", "1000", 0});
}

// One line a case, so that the lines share the machine's cores.
INSTANTIATE_TEST_SUITE_P(Lines, LoopTest, ::testing::Range(size_t{0}, LoopLines().size()));

TEST_F(MeterTest, AVariableNameIsComparedAtItsCost) {
  // A hundred names sharing a prefix of a megabyte: each lookup compares
  // some seven of them whole, and the comparisons charge what they read.
  const std::string prefix(1 << 20, 'x');
  SetMany(prefix, 100);
  Set("q", clsString((prefix + "50").c_str()));
  dovrbase::clsMeter meter(MeterLimits(kAmple, kAmple));
  {
    const dovrbase::clsMeterScope scope(&meter);
    Check({"FVAROK(q)", "1", 0});
  }
  EXPECT_GE(meter.GetWork(), 5 * (int64_t{1} << 20) / kBytesPerWorkUnit);
}

// ---- Every trip costs its named charge ----

TEST_F(MeterTest, OneMoreOfEachKindAddsItsNamedCost) {
  // The charges every computation passes through, each pinned by a line
  // where one more of its kind adds exactly its cost: a charge set to 0
  // fails its row. Under a meter whose bytes cost nothing, a read of any
  // length costs one unit (kOneRead) and a scan's pass one trip.
  constexpr int64_t kOneRead = 1;
  const auto limits = [](int64_t bytesPerUnit, int64_t bufferCost) {
    return dovrbase::clsMeter::Limits{kAmple, kAmple, bytesPerUnit, 0, bufferCost, 0};
  };
  // Each line is run once before it is counted, so that the buffers the
  // stack's slots keep from earlier lines are the line's own.
  const auto workOf = [this](const std::string& formula, const dovrbase::clsMeter::Limits& l) {
    std::string result;
    EXPECT_EQ(Run(formula, result), 0) << formula;
    dovrbase::clsMeter meter(l);
    const dovrbase::clsMeterScope scope(&meter);
    EXPECT_EQ(Run(formula, result), 0) << formula;
    return meter.GetWork();
  };
  ASSERT_TRUE(parser.SetMacro(clsString("m"), clsString("1")));
  // A call of the macro besides its push, evaluation and two applications
  // (FMACRO and the +): the passes and reads of the call and of the body.
  constexpr int64_t kMacroCallRest = 15;
  const auto plus = [](const std::string& term, int32_t n) {
    return std::string("1") + Repeated("+" + term, n);
  };
  const struct {
    const char* what;
    std::function<std::string(int32_t)> line;
    dovrbase::clsMeter::Limits limits;
    int64_t cost;
  } rows[] = {
      {"an operator applied", [&](int32_t n) { return plus("1", n); }, limits(INT64_MAX, 0),
       kCostApplication + kCostTrip + kOneRead},
      {"a macro called: a state pushed and an evaluation",
       [&](int32_t n) { return plus("FMACRO('m')", n); }, limits(INT64_MAX, 0),
       kCostPush + kCostEvaluation + 2 * kCostApplication + kMacroCallRest},
      {"a literal joined: its text and the joined text made",
       [](int32_t n) { return std::string("'a'") + Repeated("&'a'", n); },
       limits(INT64_MAX, kCostBuffer), 2 * kCostBuffer + kCostApplication + kCostTrip},
      {"four bytes more of a fill: made, passed on and measured",
       [](int32_t n) { return "FLEN(FFILL(''," + std::to_string(4 * n) + ",'a'))"; },
       limits(kBytesPerWorkUnit, 0), 3},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    const int64_t at10 = workOf(row.line(10), row.limits);
    EXPECT_EQ(workOf(row.line(11), row.limits) - at10, row.cost);
  }
}

TEST_F(MeterTest, OneMoreTripAddsItsNamedCost) {
  // Texts cost nothing under this meter and a read of any length one
  // unit (kOneRead), so that one more item, argument, line, name or byte
  // adds the trips it makes and the cut of its item.
  constexpr int64_t kOneRead = 1;
  const auto workOf = [this](const std::string& formula) { return TripsOf(formula); };
  const TempFile shorter("meter_test_10000.txt", 10000);
  const TempFile longer("meter_test_10001.txt", 10001);
  const auto number = [](int32_t n) { return std::to_string(n); };
  const struct {
    const char* what;
    int32_t n;
    std::function<std::string(int32_t)> line;  // with n items, arguments, lines or bytes
    int64_t cost;                              // of one more
  } rows[] = {
      {"an argument: a pass of the scan and a trip of each of FS's two loops", 100,
       [](int32_t n) { return "FS(''" + Repeated(",''", n) + ")"; }, 3 * kCostTrip},
      {"a pair of FMIX (the second list is past its end)", 1000,
       [&](int32_t n) { return "FMIX(FFILL(''," + number(n) + ",','),',','',',','-','|')"; },
       kCostTrip + kOneRead},
      {"an item of an item-wise FSUM: one of each list and one of the result", 1000,
       [&](int32_t n) {
         const std::string list = "FFILL(''," + number(n) + ",',')";
         return "FSUM(',',';'," + list + "," + list + ")";
       },
       3 * kCostTrip + 2 * kOneRead},
      {"an empty line of FEXECUTE: its trip and its evaluation", 1000,
       [&](int32_t n) { return "FEXECUTE(FFILL(''," + number(n) + ",LF))"; },
       kCostTrip + kOneRead + kCostEvaluation},
      {"an empty line of a script: cut and run", 1000,
       [&](int32_t n) { return "FSCRIPT(FFILL(''," + number(n) + ",LF))"; }, 2 * kCostTrip},
      {"a pass of FPARSE's parse: an empty argument makes no node", 1000,
       [&](int32_t n) { return "FPARSE('P','F(a'&FFILL(''," + number(n) + ",',')&')')"; },
       kCostTreePass},
      {"a match FSUBST replaces: counted, then copied", 1000,
       [&](int32_t n) { return "FLEN(FSUBST(FFILL(''," + number(n) + ",'a'),'a','b'))"; },
       kCostMatch + kCostTrip + 2 * kOneRead},
      {"a byte of a file FTEXT reads", 10000,
       [&](int32_t n) { return "FLEN(FTEXT('meter_test_" + number(n) + ".txt'))"; },
       kCostFileByte},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    EXPECT_EQ(workOf(row.line(row.n + 1)) - workOf(row.line(row.n)), row.cost);
  }
  // FVARNAMES visits every name, listed or not.
  SetMany("v", 1000);
  const int64_t names = workOf("FVARNAMES('')");
  SetMany("w", 1);
  EXPECT_EQ(workOf("FVARNAMES('')") - names, kCostNameVisited);
}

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

TEST_F(MeterTest, OneMoreItemOfEachLoopAddsItsTrip) {
  // Texts cost nothing under this meter and a read of any length one
  // unit, so one more item, argument, pair or match adds its loop's trip
  // and the reads of its own: a loop that lost its trip (and its stop at
  // the first refused one) adds one unit less.
  const auto workOf = [this](const std::string& formula) { return TripsOf(formula); };
  Check({"FMACROADD('m','x')", "m", 0});
  Check({"FSET('name','value')", "value", 0});
  Check({"FSET('$one.two','value')", "value", 0});
  ASSERT_TRUE(archive.CreateTable(
      clsTableDef("G", "X", "L", "", "", clsString(), 2, -1, 0, clsString(), "")));
  ASSERT_TRUE(archive.Exec(clsString("insert into G(X) values(1)")));
  struct Row {
    const char* what;
    std::function<std::string(int32_t)> line;  // with n items
    int64_t cost;                              // of one more
  };
  const Row rows[] = {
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
  // FLIST's field above is counted with G the only table made here, so
  // the tables the lines below read are made only now. P: twenty rows of
  // a patch that appends, numbered by N; W: thirteen columns, so that
  // FGETV may name a key column for each value.
  ASSERT_TRUE(archive.CreateTable(
      clsTableDef("P", "N,Tipo,Testo", "LLT", "", "", clsString(), 2, -1, 0, clsString(), "")));
  for (int32_t k = 0; k < 20; ++k) {
    const std::string insert =
        "insert into P(N,Tipo,Testo) values(" + std::to_string(k) + ",2,'p')";
    ASSERT_TRUE(archive.Exec(clsString(insert.c_str())));
  }
  ASSERT_TRUE(archive.CreateTable(clsTableDef("W", "C0,C1,C2,C3,C4,C5,C6,C7,C8,C9,C10,C11,C12",
                                              "LLLLLLLLLLLLL", "", "", clsString(), 2, -1, 0,
                                              clsString(), "")));
  const auto number = [](int32_t n) { return std::to_string(n); };
  const Row moreRows[] = {
      {"an empty line a loop over no row skips: cut, and passed on the way to its next",
       [&](int32_t n) {
         return "FSCRIPT('query q as ''select * from G where X=0'''&LF&'loop on q'&LF&"
                "FFILL(''," + number(n) + ",LF)&'next q')";
       },
       2 * kCostTrip},
      {"a row of FEXECUTE's patch",
       [&](int32_t n) {
         return "FEXECUTE('1','PATCH','select * from P where N<" + number(n) + "')";
       },
       95},
      {"a pair of FSETVARS",
       [](int32_t n) { return "FSETVARS('" + Repeated("a=1,", n) + "a=1',',',1)"; }, 6},
      {"a list of FNOTA: an argument, and its one item looked up",
       [](int32_t n) { return "FNOTA('x'" + Repeated(",'x'", n) + ")"; }, 10},
      {"an item of FNOTA's list looked up",
       [](int32_t n) { return "FNOTA('" + Repeated("x,", n) + "x')"; }, 8},
      {"a value FSEARCH looks for",
       [](int32_t n) { return "FSEARCH('value','X'" + Repeated(",1", n) + ")"; }, 14},
      {"a name and value of FGETX's condition: two turns",
       [](int32_t n) { return "FGETX('G?','X'" + Repeated(",'X',1", n) + ")"; }, 5},
      {"a value of FGETV: its key column named, and its turns of the condition",
       [](int32_t n) { return "FGETV('W?'" + Repeated(",1", n) + ")"; }, 7},
      {"an argument of SUM", [](int32_t n) { return "SUM(1" + Repeated(",1", n) + ")"; }, 3},
      {"an argument of MAX", [](int32_t n) { return "MAX(1" + Repeated(",1", n) + ")"; }, 3},
      {"an argument of AVG", [](int32_t n) { return "AVG(1" + Repeated(",1", n) + ")"; }, 3},
      {"a list FSORT counts before it sorts",
       [](int32_t n) { return "FSORT('a',',')" + Repeated("&FSORT('a',',')", n); }, 112},
      {"a token FTOKEN passes",
       [&](int32_t n) { return "FTOKEN('" + Repeated("a,", 20) + "a',','," + number(n) + ")"; },
       2},
      {"a pair of FSELECT",
       [](int32_t n) { return "FSELECT('k'" + Repeated(",'a','b'", n) + ")"; }, 4},
      {"an empty argument of FNE",
       [](int32_t n) { return "FNE(''" + Repeated(",''", n) + ")"; }, 2},
      {"an argument of FEQ", [](int32_t n) { return "FEQ('k'" + Repeated(",'a'", n) + ")"; }, 3},
      {"a placeholder of FANY's formula: a candidate read, replaced and joined",
       [](int32_t n) { return "FANY('1',',','" + Repeated("#ANY#&", n) + "#ANY#','')"; },
       kCostApplication + 3},
  };
  // A line that reads the tables pays once for what the lines before it
  // changed: each line is run once before it is counted.
  for (const auto& row : moreRows) {
    SCOPED_TRACE(row.what);
    workOf(row.line(10));
    const int64_t at10 = workOf(row.line(10));
    EXPECT_EQ(workOf(row.line(11)) - at10, row.cost);
  }
  // One more table, empty, that FSEARCH's formula search passes.
  const std::string search = "FSEARCH('tables formula','0')";
  workOf(search);
  const int64_t tables = workOf(search);
  ASSERT_TRUE(archive.CreateTable(
      clsTableDef("E", "X", "L", "", "", clsString(), 2, -1, 0, clsString(), "")));
  workOf(search);
  EXPECT_EQ(workOf(search) - tables, 7);
}

TEST_F(MeterTest, FTEXTHoldsItsReadBufferBesideItsText) {
  // While FTEXT makes its text, the buffer it read the file into is held
  // too: ten thousand bytes more of a file add them to the peak three
  // times, once for the buffer, once for the text made from it and once
  // for the text's copy in its value slot (the slots keep no buffer from
  // the run before).
  const TempFile shorter("meter_test_hold_10000.txt", 10000);
  const TempFile longer("meter_test_hold_20000.txt", 20000);
  const auto peakOf = [this](const std::string& formula) {
    std::string result;
    EXPECT_EQ(Run(formula, result), 0) << formula;
    dovrbase::clsMeter meter(MeterLimits(kAmple, kAmple));
    const dovrbase::clsMeterScope scope(&meter);
    EXPECT_EQ(Run(formula, result), 0) << formula;
    return meter.GetPeak();
  };
  const int64_t at10000 = peakOf("FLEN(FTEXT('meter_test_hold_10000.txt'))");
  EXPECT_EQ(peakOf("FLEN(FTEXT('meter_test_hold_20000.txt'))") - at10000, 3 * 10000);
}

TEST_F(MeterTest, FTEXTOfAProcessFilePaysTheWalkOverItsPages) {
  // The kernel makes smaps_rollup by a walk over every resident page of
  // the process, whatever few hundred bytes it holds: FTEXT pays the pages
  // before its first read, so that a line of such reads by a process that
  // holds a gigabyte ends within the budget's time.
  long long size = 0, pages = -1;
  FILE* statm = std::fopen("/proc/self/statm", "r");
  ASSERT_NE(statm, nullptr);
  ASSERT_EQ(std::fscanf(statm, "%lld %lld", &size, &pages), 2);
  std::fclose(statm);
  dovrbase::clsMeter meter(MeterLimits(kAmple, kAmple));
  std::string result;
  {
    const dovrbase::clsMeterScope scope(&meter);
    ASSERT_EQ(Run("FTEXT('/proc/self/smaps_rollup')", result), 0);
  }
  EXPECT_NE(result.find("Rss:"), std::string::npos);
  EXPECT_GE(meter.GetWork(), pages * dovrbase::kPageWalkBytes / kBytesPerWorkUnit);
}

TEST_F(MeterTest, ASixteenMegabyteValueRefusedKeepsTheOldOnes) {
  // Nine copies of a text of 16 MB on the stack and seven in variables
  // fill the memory budget: the eighth variable's copy is refused, and it
  // and the ninth keep their old values.
  Check({"FSET('F',FFILL('',16000000,'x'))", Repeated("x", 16000000).c_str(), 0});
  std::string set = "FSET(";
  for (int32_t k = 1; k <= 9; ++k) {
    set += std::string(k > 1 ? "," : "") + "'v" + std::to_string(k) + "','old'";
  }
  Result(set + ")");
  std::string line = "FLEN(FSET(";
  for (int32_t k = 1; k <= 9; ++k) {
    line += std::string(k > 1 ? "," : "") + "'v" + std::to_string(k) + "',F";
  }
  std::string result;
  EXPECT_EQ(Run(line + "))", result), kErrMemoryBudget);
  for (int32_t k = 1; k <= 9; ++k) {
    const std::string length = Result("FLEN(FV('v" + std::to_string(k) + "'))");
    EXPECT_TRUE(length == "3" || length == "16000000") << "v" << k << ": " << length;
  }
  EXPECT_EQ(Result("FV('v9')"), "old");
}

}  // namespace
}  // namespace velmora
