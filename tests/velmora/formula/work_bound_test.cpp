// Single formulas that once held the program for seconds, minutes or for
// ever: lists of a million items, scripts that reopen their query in a
// loop, a macro that calls itself twice. Each must end in time in
// proportion to its input, or at a bound with its error. A watchdog per
// formula ends the test program at once, naming the formula, should one
// of them hang again; the limits leave room for the sanitizer tree.

#include <cstdint>
#include <iterator>
#include <string>

#include "dovrbase/meter.h"

#include "tests/velmora/formula/formula_cases.h"
#include "tests/watchdog.h"
#include "velmora/formula/limits.h"

namespace velmora {
namespace {

class WorkBoundTest : public FormulaTest {
 protected:
  // The line with its {n} replaced by n.
  static std::string With(std::string line, const std::string& n) {
    return line.replace(line.find("{n}"), 3, n);
  }
  // The work a successful formula costs, counted by a meter without
  // limits that the computation runs under.
  int64_t WorkOf(const std::string& formula) {
    dovrbase::clsMeter meter(
        {INT64_MAX / 2, INT64_MAX / 2, kBytesPerWorkUnit, kCostComparison, kCostBuffer, kCostFileByte});
    const dovrbase::clsMeterScope scope(&meter);
    std::string result;
    EXPECT_EQ(Run(formula, result), 0) << formula;
    return meter.GetWork();
  }
};

TEST_F(WorkBoundTest, MillionItemListsTakeLinearTime) {
  // A text or a list built item by item once copied all it held at every
  // item. The work the meter counts for a list of n items must be about
  // twice that of n/2 (n log n for the sort), and the results must be
  // right. The sort's comparisons cost what a comparison of scattered
  // items does, so its list is a fifth as long and still completes.
  struct Line {
    const char* formula;
    const char* half;
    const char* full;
    const char* result;
  };
  const Line lines[] = {
      {"FLEN(FMIX(FFILL('',{n},','),',','1',',','-','|'))", "500000", "1000000", "2000000"},
      {"FLEN(FNOREP(FFILL('',{n},','),','))", "500000", "1000000", "999999"},
      {"FLEN(FEXECUTE(FFILL('',{n},LF)))", "500000", "1000000", "999999"},
      {"FLEN(FSUM(',',';',FFILL('',{n},','),'1'))", "500000", "1000000", "999999"},
      {"FLEN(FSORT(FFILL('',{n},','),','))", "100000", "200000", "199999"},
  };
  for (const Line& line : lines) {
    Watchdog dog(20, line.formula);
    const std::string half = With(line.formula, line.half);
    const std::string full = With(line.formula, line.full);
    const int64_t halfWork = WorkOf(half);
    const int64_t fullWork = WorkOf(full);
    EXPECT_LT(fullWork, halfWork * 5 / 2) << full << ": " << halfWork << " then " << fullWork;
    Check({full.c_str(), line.result, 0});
  }
}

TEST_F(WorkBoundTest, QueryReopenedInALoopEndsAtTheWorkBudget) {
  // Each pass opens the query's new results before the old ones close.
  // Every statement costs its share of the budget, which runs out before
  // the statement bound; no result may stay open.
  const char *lines[] = {
      "FSCRIPT('print 1'&CR&'query q as ''select * from "
      "ZSYSFOLDERS'''&CR&'next q')",
      "FSCRIPT('loop on q'&CR&'query q as \"select * from "
      "ZSYSFOLDERS\"'&CR&'next q'&CR&"
      "'next q ')",
  };
  const int32_t tables = archive.GetRowSets().GetCount();
  for (const char *line : lines) {
    SCOPED_TRACE(line);
    Watchdog dog(20, line);
    Check({line, "", kErrWorkBudget});
    EXPECT_EQ(archive.GetRowSets().GetCount(), tables);
    EXPECT_EQ(archive.GetCurrentUser()->GetOpenHandles().GetCount(), 0);
  }
}

TEST_F(WorkBoundTest, AMacroThatCallsItselfTwiceStopsAtTheWorkBudget) {
  // The nesting bound stops the depth at 200; without a budget for the
  // breadth the calls would number 2^200.
  Check({"FMACROADD('r2','FMACRO(^^r2^^)&FMACRO(^^r2^^)')", "r2", 0});
  {
    Watchdog dog(20, "FMACRO('r2')");
    Check({"FMACRO('r2')", "", kErrWorkBudget, "Too much work for one formula: FMACRO('r2')"});
  }
  {
    Watchdog dog(20, "FMACRO('r2') as an FANY item");
    Check({"1+FANY('1,2',',','FMACRO(|r2|)','')", "", kErrWorkBudget});
  }
  // The next formula has the whole budget again.
  Check({"FLEN(FANY(FFILL('',1000,','),',','#ANY#1',''))", "1000", 0});
}

TEST_F(WorkBoundTest, WorkInsideOneStepIsCharged) {
  // Each of these once counted as a handful of steps while copying
  // gigabytes: fills of 16 MB per line or per script statement, and lines
  // of FEXECUTE inside lines of FEXECUTE.
  const FormulaCase cases[] = {
      {"FLEN(FEXECUTE(FSUBST(FFILL('',10000,','),',','FLEN(FFILL(\"\",16000000,\"x\"))'&LF)))",
       "", kErrWorkBudget},
      {"FLEN(FEXECUTE(FSUBST(FFILL('',1000,','),',','FLEN(FEXECUTE(FFILL(\"\",1000000,LF)))'&LF)))",
       "", kErrWorkBudget},
      {"FSCRIPT('query q as ''select * from ZSYSFOLDERS'''&CR&'loop on q'&CR&"
       "'set x = FLEN(FFILL(\"\",16000000,\"x\"))'&CR&'next q 0')",
       "", kErrWorkBudget},
  };
  for (const FormulaCase& c : cases) {
    Watchdog dog(20, c.formula);
    Check(c);
  }
  Check({"FLEN(FFILL('',16000000,'x'))", "16000000", 0});
}

TEST_F(WorkBoundTest, WhatAComputationHoldsIsBounded) {
  // A script that keeps every line it prints, and one function given more
  // texts of 16 MB than the memory allowance holds.
  std::string many = "FLEN(FSUM(',',','";
  for (int i = 0; i < 20; ++i) many += ",FFILL('',16000000,'x')";
  many += "))";
  const FormulaCase cases[] = {
      {"FSCRIPT('query q as ''select * from ZSYSFOLDERS'''&CR&'loop on q'&CR&"
       "'print FFILL(\"\",100000,\"x\")'&CR&'next q 0')",
       "", kErrWorkBudget},
      {many.c_str(), "", kErrMemoryBudget},
  };
  for (const FormulaCase& c : cases) {
    Watchdog dog(20, c.formula);
    Check(c);
  }
  // The next formula has the whole allowance again.
  Check({"FLEN(FFILL('',8000000,'x')&FFILL('',8000000,'x'))", "16000000", 0});
}

}  // namespace
}  // namespace velmora
