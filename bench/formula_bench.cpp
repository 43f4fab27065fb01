// Formula speed: typical formulas computed from their text over and over,
// beside two evaluators a C++ user would reach for, in the same run:
//   muParser  the expression is set and evaluated each time (both parse);
//   SQLite    "SELECT <expr>" is prepared, stepped and finalized each time.
// Every formula is written once per evaluator in that evaluator's syntax.
// A summary after the runs prints formulas per second for each evaluator
// and the ratios, over every formula and over the ones all three share.
//
// Then single long lines, ours alone: lists of a million items (FSORT's
// beside the others that cut, rebuild or compute one), a macro that calls
// itself twice until the work budget stops it, FTEXT of a kernel file
// that states its size as 0, a script that re-selects a table it grows
// and eight self-joins of a small table, both stopped by the work budget.
// The summary prints milliseconds per line.
//
// muParser and SQLite are yardsticks of this program only; nothing else
// links them.

#include <benchmark/benchmark.h>
#include <muParser.h>
#include <sqlite3.h>

#include <cstdio>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_util.h"
#include "velmora/archive/archive.h"

namespace {

struct Formula {
  const char* name;
  const char* velmora;  // our syntax
  const char* mu;       // muParser's, or null when it has no such expression
  const char* sql;      // SQLite's, or null
};

// Our minus binds tighter than times, so no formula here puts a minus
// after a product; the three spellings compute the same value.
const Formula kFormulas[] = {
    {"sum_product", "1+2*3", "1+2*3", "1+2*3"},
    {"parentheses", "(1+2)*3", "(1+2)*3", "(1+2)*3"},
    {"mixed", "10/4+7*2", "10/4+7*2", "10.0/4+7*2"},
    {"decimals", "1.5*2.5+3.25", "1.5*2.5+3.25", "1.5*2.5+3.25"},
    {"nested", "(1+2)*(3+4)/(5+6)", "(1+2)*(3+4)/(5+6)", "(1+2)*(3+4)/(5.0+6)"},
    {"long_sum", "1+2+3+4+5+6+7+8+9+10", "1+2+3+4+5+6+7+8+9+10", "1+2+3+4+5+6+7+8+9+10"},
    {"less", "1<2", "1<2", "1<2"},
    {"greater_equal", "3>=2", "3>=2", "3>=2"},
    {"not_equal", "4<>5", "4!=5", "4<>5"},
    {"and", "1=1 AND 2=2", "1==1 && 2==2", "1=1 AND 2=2"},
    {"power", "2^10", "2^10", "power(2,10)"},
    {"if", "IF(1<2,10,20)", "(1<2)?10:20", "iif(1<2,10,20)"},
    {"abs", "FABS(0-5)", "abs(0-5)", "abs(0-5)"},
    {"sqrt", "FSQR(16)+1", "sqrt(16)+1", "sqrt(16)+1"},
    {"trig", "FSIN(1)+FCOS(1)", "sin(1)+cos(1)", "sin(1)+cos(1)"},
    {"max", "MAX(3,7,5)", "max(3,7,5)", "max(3,7,5)"},
    {"round", "ROUND(2.345,2)", nullptr, "round(2.345,2)"},
    {"concat", "'abc'&'def'", nullptr, "'abc'||'def'"},
    {"length", "FLEN('hello')", nullptr, "length('hello')"},
    {"variable", "x*2+1", "x*2+1", nullptr},
    // Function-heavy formulas: numbers, then texts.
    {"min", "MIN(3,7,5)", "min(3,7,5)", "min(3,7,5)"},
    {"avg", "AVG(2,4,9)", "avg(2,4,9)", "(2+4+9)/3.0"},
    {"round_down", "ROUNDDOWN(FSQR(2)*100,0)", nullptr, "floor(sqrt(2)*100)"},
    {"mod", "FMOD(17,5)", nullptr, "mod(17,5)"},
    {"currency", "FCURR(1234567.891)", nullptr, nullptr},
    {"substitute", "FSUBST('the cat sat on the mat','at','og')", nullptr,
     "replace('the cat sat on the mat','at','og')"},
    {"mid", "FMID('abcdefghij',3,4)", nullptr, "substr('abcdefghij',3,4)"},
    {"upper", "FCASE('hello world',0)", nullptr, "upper('hello world')"},
    {"trim", "FTRIM('xxhelloxx','x')", nullptr, "trim('xxhelloxx','x')"},
    {"instr", "FINSTR('lo','hello')", nullptr, "instr('hello','lo')-1"},
    {"hex", "FHEX(255)", nullptr, "printf('%016X',255)"},
    {"fill", "FFILL('7',8,'0')", nullptr, "printf('%08d',7)"},
    {"join", "FSS('-','a','b','c','d')", nullptr, "'a'||'-'||'b'||'-'||'c'||'-'||'d'"},
    {"select", "FSELECT('k2','k1','v1','k2','v2')", nullptr,
     "CASE 'k2' WHEN 'k1' THEN 'v1' WHEN 'k2' THEN 'v2' END"},
    {"token", "FTOKEN('a,b,c,d',',',2)", nullptr, nullptr},
    {"md5", "FMD5('abc')", nullptr, nullptr},
    // Lists held in one text: SQLite reads the same list from JSON text.
    {"list_sum", "FSUM(',','1,2,3,4,5,6,7,8,9,10')", "sum(1,2,3,4,5,6,7,8,9,10)",
     "(SELECT sum(value) FROM json_each('[1,2,3,4,5,6,7,8,9,10]'))"},
    {"list_sort", "FSORT('pear,Apple,fig,kiwi,plum',',')", nullptr,
     "(SELECT group_concat(value, ',') FROM (SELECT value FROM "
     "json_each('[\"pear\",\"Apple\",\"fig\",\"kiwi\",\"plum\"]') "
     "ORDER BY value COLLATE NOCASE))"},
    {"list_itemwise", "FSUM(',',';','1,2,3','10,20,30')", nullptr, nullptr},
    {"list_norep", "FNOREP('a,b,a,c,b',',')", nullptr, nullptr},
    {"list_any", "FANY('1,2,3',',','#ANY#*2','+')", nullptr, nullptr},
    {"macro", "FMACRO('twice',x)", nullptr, nullptr},
    {"variables", "FSET('y',x*2)+FVAR('y')", nullptr, nullptr},
};
constexpr int kFormulaCount = sizeof(kFormulas) / sizeof(kFormulas[0]);

// One argument of 16 MB: a copy of the variable a, which the line sets
// first. Copies of one fill rather than twenty fills, so that the memory
// limit is met before the work budget.
#define FILL16M ",FV('a')"

// A long line and what Compute gives: the result, or the error code.
struct LongLine {
  const char* name;
  const char* formula;
  const char* result;
  int error;
  // Whether each run needs an archive of its own: the buffers a run
  // leaves in the parser's states were made before the next run, which
  // reuses them without holding their bytes, so a line that must meet
  // the memory limit needs a parser no run has used.
  bool fresh = false;
};
const LongLine kLongLines[] = {
    {"sort_1m", "FLEN(FSORT(FFILL('',1000000,','),','))", "999999", 0},
    {"mix_1m", "FLEN(FMIX(FFILL('',1000000,','),',','1',',','-','|'))", "2000000", 0},
    {"norep_1m", "FLEN(FNOREP(FFILL('',1000000,','),','))", "999999", 0},
    {"execute_1m", "FLEN(FEXECUTE(FFILL('',1000000,LF)))", "999999", 0},
    {"sum_1m", "FLEN(FSUM(',',';',FFILL('',1000000,','),'1'))", "999999", 0},
    {"macro_twice", "FMACRO('r2')", "", velmora::kErrWorkBudget},
    {"text_proc", "FLEN(FTEXT('/proc/self/status'))>0", "1", 0},
    // A script that adds a row to the table it re-selects at every pass,
    // and eight joins of a table of six rows with itself on a column that
    // two values share (millions of rows): both end at the work budget.
    {"script_regrow",
     "FSCRIPT('print 1'&CR&'query q as ''select * from ZSYSFOLDERS'''&CR&'new q'&CR&'next q')",
     "", velmora::kErrWorkBudget},
    {"join_8",
     "FGET('select * from ZSYSFOLDERS join ZSYSFOLDERS on ZSYSFOLDERS.Type=ZSYSFOLDERS.Type"
     " join ZSYSFOLDERS on ZSYSFOLDERS.Type=ZSYSFOLDERS.Type"
     " join ZSYSFOLDERS on ZSYSFOLDERS.Type=ZSYSFOLDERS.Type"
     " join ZSYSFOLDERS on ZSYSFOLDERS.Type=ZSYSFOLDERS.Type"
     " join ZSYSFOLDERS on ZSYSFOLDERS.Type=ZSYSFOLDERS.Type"
     " join ZSYSFOLDERS on ZSYSFOLDERS.Type=ZSYSFOLDERS.Type"
     " join ZSYSFOLDERS on ZSYSFOLDERS.Type=ZSYSFOLDERS.Type"
     " join ZSYSFOLDERS on ZSYSFOLDERS.Type=ZSYSFOLDERS.Type"
     "')",
     "", velmora::kErrWorkBudget},
    // Work inside one counted step: fills of 16 MB on every FEXECUTE line
    // or script pass, and FEXECUTE lines inside FEXECUTE lines.
    {"fill_lines",
     "FLEN(FEXECUTE(FSUBST(FFILL('',10000,','),',','FLEN(FFILL(\"\",16000000,\"x\"))'&LF)))",
     "", velmora::kErrWorkBudget},
    {"fill_script",
     "FSCRIPT('query q as ''select * from ZSYSFOLDERS'''&CR&'loop on q'&CR&"
     "'set x = FLEN(FFILL(\"\",16000000,\"x\"))'&CR&'next q 0')",
     "", velmora::kErrWorkBudget},
    {"execute_nested",
     "FLEN(FEXECUTE(FSUBST(FFILL('',1000,','),',','FLEN(FEXECUTE(FFILL(\"\",1000000,LF)))'&LF)))",
     "", velmora::kErrWorkBudget},
    // What a computation holds: a script that keeps every line it prints,
    // and one function given twenty texts of 16 MB (copies of a).
    {"print_script",
     "FSCRIPT('query q as ''select * from ZSYSFOLDERS'''&CR&'loop on q'&CR&"
     "'print FFILL(\"\",100000,\"x\")'&CR&'next q 0')",
     "", velmora::kErrWorkBudget},
    {"args_20x16m",
     "FSET('a',FFILL('',16000000,'x'))&FLEN(FSUM(',',','" FILL16M FILL16M FILL16M FILL16M FILL16M FILL16M FILL16M FILL16M FILL16M
     FILL16M FILL16M FILL16M FILL16M FILL16M FILL16M FILL16M FILL16M FILL16M FILL16M FILL16M "))",
     "", velmora::kErrMemoryBudget, true},
};


enum Engine { kVelmora, kMuParser, kSqlite, kEngineCount };
const char* const kEngineNames[kEngineCount] = {"velmora", "muparser", "sqlite"};

void BM_Velmora(benchmark::State& state, const Formula* formula) {
  velmora::clsArchivio archive;
  velmora::clsParser& parser = *archive.GetCurrentUser();
  velmora::clsFormulaValue x;
  x.SetDouble(3);
  parser.SetVariable(dovrbase::clsString("x"), x);
  parser.SetMacro(dovrbase::clsString("twice"), dovrbase::clsString("#1#*2+1"));
  const dovrbase::clsString text(formula->velmora);
  dovrbase::clsString result;
  const int code = parser.Compute(text, result, false);
  if (code != 0) {
    state.SkipWithError(("error " + std::to_string(code)).c_str());
    return;
  }
  for (auto _ : state) {
    parser.Compute(text, result, false);
    benchmark::DoNotOptimize(result.GetBuffer());
  }
  state.SetItemsProcessed(state.iterations());
  state.SetLabel(result.GetBuffer() == nullptr ? "" : result.GetBuffer());
}

// An archive whose current user knows the macro r2.
std::unique_ptr<velmora::clsArchivio> LongLineArchive() {
  auto archive = std::make_unique<velmora::clsArchivio>();
  archive->GetCurrentUser()->SetMacro(dovrbase::clsString("r2"),
                                      dovrbase::clsString("FMACRO(\"r2\")&FMACRO(\"r2\")"));
  return archive;
}

void BM_LongLine(benchmark::State& state, const LongLine* line) {
  std::unique_ptr<velmora::clsArchivio> archive = LongLineArchive();
  const dovrbase::clsString text(line->formula);
  dovrbase::clsString result;
  for (auto _ : state) {
    if (line->fresh) {
      state.PauseTiming();  // the archives go untimed
      archive = LongLineArchive();
      state.ResumeTiming();
    }
    const int code = archive->GetCurrentUser()->Compute(text, result, false);
    const char* got = result.GetBuffer() == nullptr ? "" : result.GetBuffer();
    if (code != line->error || std::string(got) != line->result) {
      state.SkipWithError(("gave error " + std::to_string(code) + ", " + got).c_str());
      return;
    }
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_MuParser(benchmark::State& state, const Formula* formula) {
  mu::Parser parser;
  double x = 3;
  parser.DefineVar("x", &x);
  double value = 0;
  try {
    parser.SetExpr(formula->mu);
    value = parser.Eval();
  } catch (const mu::Parser::exception_type& e) {
    state.SkipWithError(e.GetMsg().c_str());
    return;
  }
  for (auto _ : state) {
    parser.SetExpr(formula->mu);
    value = parser.Eval();
    benchmark::DoNotOptimize(value);
  }
  state.SetItemsProcessed(state.iterations());
  char label[64];
  std::snprintf(label, sizeof label, "%.10g", value);
  state.SetLabel(label);
}

void BM_Sqlite(benchmark::State& state, const Formula* formula) {
  sqlite3* db = benchutil::OpenMemoryDatabase(state);
  if (db == nullptr) return;
  const std::string select = std::string("SELECT ") + formula->sql;
  std::string label;
  auto run = [&](bool keep) {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, select.c_str(), -1, &statement, nullptr) != SQLITE_OK) return false;
    const bool row = sqlite3_step(statement) == SQLITE_ROW;
    const unsigned char* text = row ? sqlite3_column_text(statement, 0) : nullptr;
    benchmark::DoNotOptimize(text);
    if (keep && text != nullptr) label = reinterpret_cast<const char*>(text);
    sqlite3_finalize(statement);
    return row;
  };
  if (!run(true)) {
    state.SkipWithError(sqlite3_errmsg(db));
    sqlite3_close(db);
    return;
  }
  for (auto _ : state) run(false);
  state.SetItemsProcessed(state.iterations());
  state.SetLabel(label);
  sqlite3_close(db);
}

std::string RunName(Engine engine, const Formula& formula) {
  return std::string(kEngineNames[engine]) + "/" + formula.name;
}

// Formulas per second over a set: its size divided by the time of one
// pass over it.
double SetRate(const std::vector<double>& rates) {
  double seconds = 0;
  for (double r : rates) seconds += 1.0 / r;
  return seconds > 0 ? static_cast<double>(rates.size()) / seconds : 0;
}

void PrintSummary(const benchutil::Collector& collector) {
  std::printf("\nformulas per second (computed from the text each time)\n");
  std::printf("%-16s %14s %14s %14s %10s %10s\n", "formula", "velmora", "muparser", "sqlite",
              "vs mu", "vs sqlite");
  std::vector<double> all[kEngineCount];
  std::vector<double> shared[kEngineCount];
  for (const Formula& f : kFormulas) {
    double rate[kEngineCount] = {};
    for (int e = 0; e < kEngineCount; ++e) {
      const auto found = collector.rates.find(RunName(static_cast<Engine>(e), f));
      if (found != collector.rates.end()) rate[e] = found->second;
    }
    char cells[kEngineCount][32];
    for (int e = 0; e < kEngineCount; ++e) {
      if (rate[e] > 0) {
        std::snprintf(cells[e], sizeof cells[e], "%14.0f", rate[e]);
        all[e].push_back(rate[e]);
      } else {
        std::snprintf(cells[e], sizeof cells[e], "%14s", "-");
      }
    }
    char vsMu[16] = "         -";
    char vsSql[16] = "         -";
    if (rate[kVelmora] > 0 && rate[kMuParser] > 0) {
      std::snprintf(vsMu, sizeof vsMu, "%10.2f", rate[kVelmora] / rate[kMuParser]);
    }
    if (rate[kVelmora] > 0 && rate[kSqlite] > 0) {
      std::snprintf(vsSql, sizeof vsSql, "%10.2f", rate[kVelmora] / rate[kSqlite]);
    }
    std::printf("%-16s %s %s %s %s %s\n", f.name, cells[0], cells[1], cells[2], vsMu, vsSql);
    if (rate[kVelmora] > 0 && rate[kMuParser] > 0 && rate[kSqlite] > 0) {
      for (int e = 0; e < kEngineCount; ++e) shared[e].push_back(rate[e]);
    }
  }
  const double v = SetRate(shared[kVelmora]);
  const double m = SetRate(shared[kMuParser]);
  const double s = SetRate(shared[kSqlite]);
  std::printf("\nshared by all three (%zu formulas): velmora %.0f/s, muparser %.0f/s, sqlite %.0f/s\n",
              shared[kVelmora].size(), v, m, s);
  if (m > 0 && s > 0) {
    std::printf("ratios: velmora/muparser %.2f, velmora/sqlite %.2f\n", v / m, v / s);
  }
  std::printf("every formula each computes: velmora %.0f/s (%zu), muparser %.0f/s (%zu), "
              "sqlite %.0f/s (%zu)\n",
              SetRate(all[kVelmora]), all[kVelmora].size(), SetRate(all[kMuParser]),
              all[kMuParser].size(), SetRate(all[kSqlite]), all[kSqlite].size());
  benchutil::PrintMilliseconds(collector, "milliseconds per long line", "velmora", kLongLines,
                               std::size(kLongLines), 16);
}

}  // namespace

int main(int argc, char** argv) {
  for (const Formula& f : kFormulas) {
    benchmark::RegisterBenchmark(RunName(kVelmora, f).c_str(), BM_Velmora, &f)->MinTime(0.2);
    if (f.mu != nullptr) {
      benchmark::RegisterBenchmark(RunName(kMuParser, f).c_str(), BM_MuParser, &f)->MinTime(0.2);
    }
    if (f.sql != nullptr) {
      benchmark::RegisterBenchmark(RunName(kSqlite, f).c_str(), BM_Sqlite, &f)->MinTime(0.2);
    }
  }
  for (const LongLine& line : kLongLines) {
    benchmark::RegisterBenchmark((std::string("velmora/") + line.name).c_str(), BM_LongLine, &line)
        ->Unit(benchmark::kMillisecond)
        ->MinTime(1.0);
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchutil::Collector collector;
  benchmark::RunSpecifiedBenchmarks(&collector);
  benchmark::Shutdown();
  PrintSummary(collector);
  return 0;
}
