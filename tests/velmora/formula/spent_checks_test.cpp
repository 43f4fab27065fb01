// Lines cut short by the meter at every charge they make: each fails with
// the meter's error and an empty result, never with another error or a
// success, and leaves every variable, option, macro and cell it would set
// holding its old value or its new one, never a part or an empty
// leftover. A function that went on after a refused buffer would read an
// empty or stale text as its input: as a missing name, an empty list, a
// failed statement or a value to store. The same holds for an allocation
// the machine refuses beneath the meter's limits, stepped across every
// allocation a line makes, the standard containers' too (throwing_new.h):
// the line fails with the memory error.

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include "dovrbase/meter.h"
#include "tests/velmora/formula/formula_cases.h"
#include "tests/velmora/meter_limits.h"
#include "tests/velmora/throwing_new.h"
#include "tests/watchdog.h"
#include "velmora/archive/table_def.h"
#include "velmora/formula/limits.h"

namespace velmora {
namespace {

// What a name holds after a line: nothing, or a value's kind, text and
// numbers (a text for options, macros and cells).
struct Stored {
  bool present = false;
  int kind = -1;
  std::string text;
  double number = 0.0;
  uint64_t integer = 0;

  bool operator==(const Stored& other) const {
    return present == other.present && kind == other.kind && text == other.text &&
           number == other.number && integer == other.integer;
  }
};

std::ostream& operator<<(std::ostream& out, const Stored& s) {
  if (!s.present) return out << "(absent)";
  return out << "kind " << s.kind << " [" << s.text.substr(0, 40) << "] " << s.number << " "
             << s.integer;
}

enum class Place { kVariable, kOption, kMacro, kCell };

struct Probe {
  Place place;
  const char* name;  // a cell: the row number of table T's column Col
};

struct CutCase {
  const char* name;
  std::vector<const char*> setup;  // lines computed first, outside the meter
  const char* line;
  std::vector<Probe> probes;
  bool table = false;  // a table T(Code, Col) with rows "old 0" and "old 1", and a grid I
};

const CutCase kCases[] = {
    {"FSET of several variables",
     {"FSET('v1','old one','v2',7,'v3','old three','v5',0x10)"},
     "FLEN(FSET('v1','the new text of one','v2','now v2 is a text','v3',2.5,"
     "'v4',FFILL('',300,'x'),'v5',FFILL('',200,'y')))",
     {{Place::kVariable, "v1"},
      {Place::kVariable, "v2"},
      {Place::kVariable, "v3"},
      {Place::kVariable, "v4"},
      {Place::kVariable, "v5"}}},
    {"FSETVARS",
     {"FSET('a','1','b',22)"},
     "FSETVARS('a=the first new value,b=the second new value,c=a new third',',',1)",
     {{Place::kVariable, "a"}, {Place::kVariable, "b"}, {Place::kVariable, "c"}}},
    {"FSETVARS clearing the variables first",
     {"FSET('a','1','b',22,'kept','only before')"},
     "FSETVARS('a=the first new value,b=the second new value,c=a new third',',',0)",
     {{Place::kVariable, "a"},
      {Place::kVariable, "b"},
      {Place::kVariable, "c"},
      {Place::kVariable, "kept"},
      {Place::kVariable, "CR"}}},
    {"FSWAP",
     {"FSET('s',12)"},
     "FSWAP('s','a new and much longer text')",
     {{Place::kVariable, "s"}}},
    {"FSETOPT",
     {"FSETOPT('o','old')"},
     "FSETOPT('o','the new option text')&FSETOPT('FT_FIELD','Value2')&FSETOPT('p','fresh one')",
     {{Place::kOption, "o"}, {Place::kOption, "FT_FIELD"}, {Place::kOption, "p"}}},
    {"FMACROADD",
     {"FMACROADD('m','old body')"},
     "FMACROADD('m','the new body ^^quoted^^ #1#')&FMACROADD('n','a fresh macro')",
     {{Place::kMacro, "m"}, {Place::kMacro, "n"}}},
    {"a script's set",
     {"FSET('sv','old script value')"},
     "FSCRIPT('query q as ''select * from T'''&CR&'loop on q'&CR&'update q'&CR&"
     "'set q.Col = q.Col&'' and a new cell text'''&CR&'set sv = ''new script value'''&CR&"
     "'next q')",
     {{Place::kCell, "0"}, {Place::kCell, "1"}, {Place::kVariable, "sv"}},
     true},
    // A statement refused makes an error value: the line still fails
    // with the meter's error.
    {"a lookup whose statement the meter refused", {}, "FGET('T','Col','Code=1')", {}, true},
    // A list whose copy was refused is no empty list.
    {"FSUM of lists", {}, "FSUM(',',';','1,2,3','4,5,6')", {}},
    // Whatever a function meets after the meter refused it (a failed
    // statement, a nested line, a name or list read empty) is the meter's
    // error, not the function's.
    {"FINTER", {}, "FINTER('I', 15)", {}, true},
    {"FEXECUTE", {}, "FEXECUTE('FLEN(''abc'')')", {}},
    {"FVALIDATE", {}, "FVALIDATE('0','m','1','n')", {}},
    {"FPARSE", {}, "FPARSE('P','F(a,b)')", {}},
    {"FSUM of one list", {}, "FSUM(',','1,2,3')", {}},
    {"FNOREP", {}, "FNOREP('a,b,a,c',',')", {}},
    // A script's copy step makes a row whole or none, and binds its
    // columns under whole names.
    {"a script's copy",
     {},
     "FSCRIPT('query q as ''select * from T'''&LF&'copy q')",
     {{Place::kCell, "2"}, {Place::kVariable, ""}, {Place::kVariable, "q.Col"}},
     true},
};

class CutShortTest : public ::testing::Test {
 protected:
  struct Outcome {
    int code = 0;
    std::string result;
    bool spent = false;
    std::vector<Stored> stored;
    int64_t work = 0;
    int64_t peak = 0;
    int64_t allocations = 0;  // the allocations the meter saw
  };

  static void MakeTables(clsArchivio& store) {
    clsTableDef definition("T", "Code,Col", "LT", "", "", clsString(), 2, 0, 0, clsString(), "");
    ASSERT_TRUE(store.CreateTable(definition));
    clsRowSet* table = store.FindTable(clsString("T"));
    for (int32_t r = 0; r < 2; ++r) {
      table->NewRowData()->SetString(1, clsString(("old " + std::to_string(r)).c_str()), 0);
    }
    // A grid for FINTER: Valore 100 at X 10, 200 at X 20.
    ASSERT_TRUE(store.CreateTable(
        clsTableDef("I", "X,Valore", "LL", "", "", clsString(), 2, -1, 0, clsString(), "")));
    ASSERT_TRUE(store.Exec(clsString("insert into I(X,Valore) values(10,100)")));
    ASSERT_TRUE(store.Exec(clsString("insert into I(X,Valore) values(20,200)")));
  }

  static Stored Read(clsArchivio& store, const Probe& probe) {
    clsParser& parser = *store.GetCurrentUser();
    const clsString name(probe.name);
    Stored s;
    switch (probe.place) {
      case Place::kVariable: {
        clsFormulaValue value;
        s.present = parser.GetVariable(name, value);
        if (s.present) {
          s.kind = value.GetKind();
          s.text = Str(value.GetText());
          s.number = value.GetNumber();
          s.integer = value.GetInteger();
        }
        break;
      }
      case Place::kOption:
        // FT_FIELD is kept twice: as an option and as the parser's text.
        s.present = true;
        s.text = Str(parser.GetOption(name));
        if (std::string(probe.name) == "FT_FIELD") {
          s.text.append("|").append(Str(parser.GetFtField()));
        }
        break;
      case Place::kMacro: {
        const clsString* body = parser.GetMacros().Find(name);
        s.present = body != nullptr;
        if (body != nullptr) s.text = Str(*body);
        break;
      }
      case Place::kCell: {
        // A row deleted again is no row.
        const clsRow* row = store.FindTable(clsString("T"))->GetRow(std::stoi(probe.name));
        s.present = row != nullptr && !row->IsDeleted();
        if (s.present) s.text = Str(row->GetString(1, 0));
        break;
      }
    }
    return s;
  }

  // The setup on a new archive, then (unless setupOnly) the line under a
  // meter of the given limits, which refuses the allocation failAt
  // allocations into the line as the machine would (-1: none); what the
  // probes read afterwards.
  static Outcome RunUnder(const CutCase& c, int64_t work, int64_t memory,
                          bool setupOnly = false, int64_t failAt = -1) {
    clsArchivio store;
    if (c.table) MakeTables(store);
    clsParser& parser = *store.GetCurrentUser();
    for (const char* line : c.setup) {
      clsString result;
      EXPECT_EQ(parser.Compute(clsString(line), result, false), 0) << line;
    }
    Outcome outcome;
    if (!setupOnly) {
      const clsString line(c.line);
      clsString result("junk");
      dovrbase::clsMeter meter(MeterLimits(work, memory));
      meter.FailAllocation(failAt);
      {
        const dovrbase::clsMeterScope scope(&meter);
        outcome.code = parser.Compute(line, result, false);
      }
      outcome.result = Str(result);
      outcome.spent = meter.Spent() != dovrbase::clsMeter::kNone;
      outcome.work = meter.GetWork();
      outcome.peak = meter.GetPeak();
      outcome.allocations = meter.GetAllocations();
    }
    for (const Probe& probe : c.probes) outcome.stored.push_back(Read(store, probe));
    return outcome;
  }

  // A run cut short fails with the meter's error and no result, and
  // every probe holds its old or its new value.
  static void ExpectOldOrNew(const CutCase& c, const Outcome& o, const Outcome& old,
                             const Outcome& now, const char* limit, int64_t at) {
    EXPECT_TRUE(IsMeterError(o.code)) << limit << " " << at << ": code " << o.code;
    EXPECT_EQ(o.result, "") << limit << " " << at;
    for (size_t i = 0; i < c.probes.size(); ++i) {
      EXPECT_TRUE(o.stored[i] == old.stored[i] || o.stored[i] == now.stored[i])
          << c.probes[i].name << " with " << limit << " " << at << ": " << o.stored[i]
          << "; old " << old.stored[i] << ", new " << now.stored[i];
    }
  }

  // Steps one failed allocation across every allocation the line makes
  // beneath ample limits: each ends the line with the memory error, as
  // the memory limit would, and one past the last lets it succeed.
  static void ExpectEveryFailedAllocationRefused(const CutCase& c) {
    Watchdog dog(20, c.name);  // restarted at each run
    const Outcome old = RunUnder(c, 0, 0, true);
    const Outcome now = RunUnder(c, kAmple, kAmple);
    ASSERT_EQ(now.code, 0);
    ASSERT_GT(now.allocations, 0);
    for (int64_t n = 0; n < now.allocations; ++n) {
      dog.Restart();
      const Outcome o = RunUnder(c, kAmple, kAmple, false, n);
      EXPECT_EQ(o.code, kErrMemoryBudget) << "allocation " << n;
      ExpectOldOrNew(c, o, old, now, "allocation", n);
      if (::testing::Test::HasFailure()) break;  // the first step that fails, not each one after
    }
    const Outcome whole = RunUnder(c, kAmple, kAmple, false, now.allocations);
    EXPECT_EQ(whole.code, 0);
    EXPECT_EQ(whole.result, now.result);
    EXPECT_TRUE(whole.stored == now.stored);
  }
};

class CutShortLineTest : public CutShortTest, public ::testing::WithParamInterface<size_t> {};

TEST_P(CutShortLineTest, EveryRefusalLeavesEachValueOldOrNew) {
  // The limits are stepped from charge to charge: a run cut short at a
  // charge shows the work at which that charge passes, the next limit of
  // work; the peaks those runs held are the limits of memory at which one
  // more text buffer passes. A refused copy once left a variable, option,
  // macro or cell empty, or a variable with its new kind and its old text.
  const CutCase& c = kCases[GetParam()];
  SCOPED_TRACE(c.name);
  Watchdog dog(20, c.name);  // restarted at each run
  const Outcome old = RunUnder(c, 0, 0, true);
  const Outcome now = RunUnder(c, kAmple, kAmple);
  ASSERT_EQ(now.code, 0);
  ASSERT_FALSE(now.spent);
  if (!c.probes.empty()) {
    ASSERT_FALSE(old.stored == now.stored) << "the line changes nothing";
  }
  std::vector<int64_t> peaks = {0};
  int32_t cut = 0;
  for (int64_t limit = 0;;) {
    dog.Restart();
    const Outcome o = RunUnder(c, limit, kAmple);
    if (!o.spent) {
      EXPECT_EQ(o.code, 0);
      EXPECT_TRUE(o.stored == now.stored) << "work " << limit;
      break;
    }
    ++cut;
    ExpectOldOrNew(c, o, old, now, "work", limit);
    ASSERT_GT(o.work, limit);
    peaks.push_back(o.peak);
    limit = o.work;
  }
  EXPECT_GT(cut, 2);
  std::sort(peaks.begin(), peaks.end());
  peaks.erase(std::unique(peaks.begin(), peaks.end()), peaks.end());
  for (const int64_t limit : peaks) {
    if (limit >= now.peak) break;
    dog.Restart();
    const Outcome o = RunUnder(c, kAmple, limit);
    EXPECT_TRUE(o.spent) << "memory " << limit;
    ExpectOldOrNew(c, o, old, now, "memory", limit);
  }
  const Outcome whole = RunUnder(c, kAmple, now.peak);
  EXPECT_FALSE(whole.spent);
  EXPECT_TRUE(whole.stored == now.stored);
}

TEST_P(CutShortLineTest, EveryFailedAllocationLeavesEachValueOldOrNew) {
  // An allocation the machine refused beneath the meter's limits once
  // read as an empty text taken for a true one: a variable, option, macro
  // or cell emptied, and the line answered Ok.
  const CutCase& c = kCases[GetParam()];
  SCOPED_TRACE(c.name);
  ExpectEveryFailedAllocationRefused(c);
}

// One line a case, so that the steps share the machine's cores.
INSTANTIATE_TEST_SUITE_P(Lines, CutShortLineTest, ::testing::Range(size_t{0}, std::size(kCases)));

// Lines of texts at the longest length, whose allocations an address
// space of a few hundred megabytes refuses: a refused one once answered
// Ok with the length or the hash of an empty text, and a set stored one.
const std::string kLongFill = "FFILL('',16000000,'x')";
const std::string kSetLong = "FSET('v'," + kLongFill + ")";
const std::string kFlenOfSet = "FLEN(FSET('v'," + kLongFill + "))";
const CutCase kLongTexts[] = {
    {"a set of a long text", {"FSET('v','old')"}, kFlenOfSet.c_str(), {{Place::kVariable, "v"}}},
    {"FLEN of a long text stored before", {kSetLong.c_str()}, "FLEN(v)",
     {{Place::kVariable, "v"}}},
    {"FMD5 of a long text stored before", {kSetLong.c_str()}, "FMD5(v)",
     {{Place::kVariable, "v"}}},
};

TEST_F(CutShortTest, EveryFailedAllocationOfALongTextFailsTheLine) {
  for (const CutCase& c : kLongTexts) {
    SCOPED_TRACE(c.name);
    ExpectEveryFailedAllocationRefused(c);
  }
}

// A line whose one text of a megabyte is made where a function checks the
// meter before it goes on: under a memory limit below it, that text is
// the first one refused.
struct OneRefusalCase {
  const char* name;
  std::vector<const char*> setup;
  const char* line;
  int64_t memory;  // 0: one byte below the peak of the whole line
};

const OneRefusalCase kOneRefusal[] = {
    // Both statements are built with the value column's name before the
    // first one runs: run after the second one's text was refused, the
    // first is refused by the spent meter and reads as a failed lookup.
    {"FINTER building its statements",
     {"FSETOPT('FT_FIELD','Valore'&FFILL('',1000000,' '))"},
     "FINTER('I', 15)",
     0},
    // A last line the meter refused is not a last line that failed.
    {"FEXECUTE of a line the meter refuses", {}, "FEXECUTE('FLEN(FFILL('''',1000000,''x''))')",
     500000},
    // A formula whose copy was refused is no malformed formula.
    {"FPARSE of a formula it cannot copy",
     {"FSET('F','F(a)'&FFILL('',1000000,' '))"},
     "FPARSE('P',F)",
     0},
};

TEST_F(CutShortTest, AFunctionStopsAtTheTextTheMeterRefused) {
  for (const OneRefusalCase& one : kOneRefusal) {
    const CutCase c{one.name, one.setup, one.line, {}, true};
    SCOPED_TRACE(c.name);
    const Outcome old = RunUnder(c, 0, 0, true);
    const Outcome now = RunUnder(c, kAmple, kAmple);
    ASSERT_EQ(now.code, 0) << c.line;
    const Outcome o = RunUnder(c, kAmple, one.memory > 0 ? one.memory : now.peak - 1);
    ASSERT_TRUE(o.spent);
    ExpectOldOrNew(c, o, old, now, "memory", o.peak);
  }
}

}  // namespace
}  // namespace velmora
