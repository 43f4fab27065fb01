// The parser object: its function names and the function table, error
// texts, options, macros and the nested entry points.

#include "velmora/formula/parser.h"

#include <set>
#include <string>

#include "dovrbase/meter.h"
#include "gtest/gtest.h"
#include "formula_cases.h"
#include "velmora/formula/functions/registry.h"
#include "tests/velmora/test_util.h"
#include "tests/velmora/throwing_new.h"

namespace velmora {
namespace {

using ParserTest = FormulaTest;

TEST_F(ParserTest, ConstructionState) {
  clsParser fresh(&archive);
  EXPECT_EQ(fresh.GetDepth(), 0);
  EXPECT_EQ(fresh.GetScopeIndex(), 1);
  EXPECT_EQ(Str(fresh.GetFtField()), "@0");
  EXPECT_EQ(Str(fresh.GetOption(clsString("ft_field"))), "@0");
  clsString message;
  EXPECT_EQ(fresh.GetError(message), 0);
  EXPECT_EQ(Str(message), "Ok");
  EXPECT_FALSE(fresh.GetCurrencyFormat());
}

TEST_F(ParserTest, FunctionTableHas106NamesMatchedIgnoringCase) {
  const char* const names[] = {
      "IF", "AND", "OR", "NOT", "SUM", "ROUND", "ROUNDUP", "ROUNDDOWN", "FT", "FE", "FQ", "FTY",
      "FGET", "FGETX", "FGETF", "FGETV", "FLIST", "FSORT", "FSEARCH", "FTSEARCH", "FMIN", "FMAX",
      "FINTER", "MIN", "MAX", "AVG", "FLEN", "FCASE", "FTEXT", "FMID", "FCHAR", "FMD5", "FHEX",
      "FBIN", "F64", "FREVERSE", "FS", "FSS", "FP", "FN", "FSUBST", "FMUL", "FSUM", "FNOREP",
      "FANY", "FONLYONE", "FMIX", "FTRIM", "FTRIML", "FTRIMR", "FV", "FVAR", "FVARN",
      "FVARNAMES", "FVAROK", "FVARKO", "FSET", "FSETVARS", "FSWAP", "FSETOPT", "FGETOPT",
      "FPARSE", "FINSTR", "FNE", "FSELECT", "FVALIDATE", "FEQ", "FTOKEN", "FTOKENL", "FTOKENR",
      "FTOKENLW", "FTOKENRW", "FABS", "FCOS", "FSIN", "FTAN", "FACOS", "FASIN", "FATAN", "FRAD",
      "FDEG", "FSQR", "FINT", "FMOD", "FROUND", "FDPIC", "FCURR", "FDIST", "FNOTA", "FFILL",
      "FMACRO", "FMACROGET", "FMACROADD", "FMACRODEL", "FMACROCLEAR", "FEXECUTE", "FSCRIPT",
      "FRADD", "FRADDM", "FRADDM2", "FRMAX", "FRMIN", "FRMED", "FRCOUNT", "FRNOZERO", "FRZERO"};
  static_assert(sizeof(names) / sizeof(names[0]) == clsParser::kFunctionNameCount);
  std::set<int32_t> codes;
  for (const char* name : names) {
    SCOPED_TRACE(name);
    const int32_t code = parser.FindFunction(clsString(name));
    EXPECT_GE(code, clsParser::kFirstFunction);
    EXPECT_LE(code, clsParser::kLastFunction);
    codes.insert(code);
    EXPECT_EQ(parser.FindFunction(clsString(name).Lower()), code);
  }
  EXPECT_EQ(codes.size(), 106u);
  EXPECT_EQ(codes.count(276), 0u);
  EXPECT_EQ(codes.count(clsParser::fnWordAnd), 0u);
  EXPECT_EQ(parser.FindFunction(clsString("SUM")), clsParser::fnSUM);
  EXPECT_EQ(parser.FindFunction(clsString("IF")), 288);
  EXPECT_EQ(parser.FindFunction(clsString("ROUNDDOWN")), 366);
  EXPECT_EQ(parser.FindFunction(clsString("NOSUCH")), -1);
}

// The function table: every code of the function range but 276 and the
// word operators has exactly one row, which FindFunctionDef finds and
// whose name, unique ignoring case, the parser resolves to that code.
TEST_F(ParserTest, EveryFunctionCodeHasExactlyOneRow) {
  std::set<std::string> names;
  for (int32_t code = clsParser::kFirstFunction; code <= clsParser::kLastFunction; ++code) {
    SCOPED_TRACE(code);
    const bool function = code != clsParser::fnUnnamed276 &&
                          (code < clsParser::fnWordAnd || code > clsParser::fnWordNot);
    int rows = 0;
    for (const clsFunctionDef& row : FunctionDefs()) rows += row.code == code;
    EXPECT_EQ(rows, function ? 1 : 0);
    const clsFunctionDef* row = FindFunctionDef(code);
    ASSERT_EQ(row != nullptr, function);
    if (row == nullptr) continue;
    EXPECT_EQ(row->code, code);
    EXPECT_TRUE(names.insert(Str(clsString(row->name).Upper())).second) << row->name;
    EXPECT_EQ(parser.FindFunction(clsString(row->name)), code) << row->name;
    EXPECT_NE(row->handler, nullptr);
  }
  EXPECT_EQ(names.size(), FunctionDefs().size());
  for (int32_t code :
       {0, int32_t{'+'}, clsParser::kFirstFunction - 1, clsParser::kLastFunction + 1}) {
    EXPECT_EQ(FindFunctionDef(code), nullptr) << code;
  }
}

TEST_F(ParserTest, ErrorTextsByCode) {
  EXPECT_STREQ(clsParser::ErrorText(0), "Ok");
  EXPECT_STREQ(clsParser::ErrorText(6), "Missing operator or too many parameters");
  EXPECT_STREQ(clsParser::ErrorText(17), "Missing last \"");
  EXPECT_STREQ(clsParser::ErrorText(25), "Bad use of = and #");
  EXPECT_STREQ(clsParser::ErrorText(26), "Too much work for one formula");
  EXPECT_STREQ(clsParser::ErrorText(27), "Too much memory for one formula");
  EXPECT_STREQ(clsParser::ErrorText(28), "");
  EXPECT_STREQ(clsParser::ErrorText(-1), "");
}

TEST_F(ParserTest, GetErrorQuotesTheFormulaFromThePosition) {
  clsString out;
  clsString message;
  parser.Compute(clsString("1+2+nosuch*2"), out, false);
  EXPECT_EQ(parser.GetError(message), 4);
  EXPECT_EQ(Str(message), "Unknown variable: nosuch*2");
  // A position at the end quotes nothing.
  clsExpressionState& state = *parser.GetState();
  state.errorPosition = state.formula.GetLength();
  parser.GetError(message);
  EXPECT_EQ(Str(message), "Unknown variable: ");
  state.errorPosition = -3;
  parser.GetError(message);
  EXPECT_EQ(Str(message), "Unknown variable: ");
}

TEST_F(ParserTest, OptionsReplaceIgnoringCaseAndFtFieldFollows) {
  parser.SetOption(clsString("Alpha"), clsString("1"));
  parser.SetOption(clsString("ALPHA"), clsString("2"));
  EXPECT_EQ(Str(parser.GetOption(clsString("alpha"))), "2");
  EXPECT_EQ(Str(parser.GetOption(clsString("none"))), "");
  parser.SetOption(clsString("ft_field"), clsString("Price"));
  EXPECT_EQ(Str(parser.GetFtField()), "Price");
  parser.SetMacro(clsString("m"), clsString("1"));
  parser.SetMacro(clsString("M"), clsString("2"));
  EXPECT_EQ(parser.GetMacros().GetCount(), 1);
  EXPECT_EQ(Str(parser.GetMacros().Lookup(clsString("m"))), "2");
}

TEST_F(ParserTest, NestedComputeLeavesTheOuterStateUntouched) {
  clsString out;
  EXPECT_EQ(parser.Compute(clsString("1+"), out, false), 16);
  clsExpressionState* outer = parser.GetState();
  const int32_t pending = outer->pendingCount;
  const int32_t values = outer->stack.GetCount();
  EXPECT_EQ(parser.ComputeCode(clsString("nosuch"), out, false, true), 4);
  EXPECT_EQ(parser.GetState(), outer);
  EXPECT_EQ(outer->pendingCount, pending);
  EXPECT_EQ(outer->stack.GetCount(), values);
  clsString message;
  EXPECT_EQ(parser.GetError(message), 16);  // the outer error is reported
  EXPECT_EQ(Str(parser.ComputeText(clsString("2*4"), true)), "8");
  EXPECT_EQ(Str(parser.ComputeText(clsString("1/0"), false)), "");  // not the message
  EXPECT_EQ(parser.GetError(message), 14);
}

// Whether a state holds a text buffer: its scan's copy, its formula's or
// one of its value slots'.
bool HoldsTexts(const clsExpressionState& state, bool formulaToo) {
  if (state.working.GetBuffer() != nullptr) return true;
  if (formulaToo && state.formula.GetBuffer() != nullptr) return true;
  clsStack& stack = const_cast<clsStack&>(state.stack);
  for (int32_t i = 0; i < kStackSlots; ++i) {
    if (stack.Slot(i)->GetText().GetBuffer() != nullptr) return true;
  }
  return false;
}

TEST_F(ParserTest, AComputationLeavesNoTextsInTheStatesItReached) {
  // The states stay for reuse, but the texts a computation left in them
  // go when it ends: kept, they were memory nothing counted, which the
  // next computation could fill without holding it. Macros and FEXECUTE
  // lines reach four levels here; a failing formula keeps only its own
  // text, which its error quotes.
  parser.SetMacro(clsString("inner"), clsString("FLEN(FS(FFILL('',5000,'x'),'y',FFILL('',7,'z')))"));
  parser.SetMacro(clsString("outer"),
                  clsString("FLEN(FEXECUTE('FLEN(FS(FMACRO(''inner''),FFILL('''',9000,''w'')))'))"));
  const struct {
    const char* line;
    int code;
  } lines[] = {{"FLEN(FMACRO('outer')&FFILL('',3000,'v'))", 0},
               {"FLEN(FMACRO('outer'))+nosuch", kErrUnknownVariable}};
  for (const auto& [line, expected] : lines) {
    SCOPED_TRACE(line);
    std::string result;
    const int code = Run(line, result);
    ASSERT_EQ(code, expected);
    EXPECT_FALSE(HoldsTexts(*parser.GetState(), code == 0));
    int32_t deeper = 0;
    while (parser.PushState() > 0) {
      ++deeper;
      EXPECT_FALSE(HoldsTexts(*parser.GetState(), true)) << "depth " << parser.GetDepth();
    }
    for (; deeper > 0; --deeper) parser.PopState();
  }
}

// A parser is made where no meter runs. One failed allocation in its
// making once left it without an expression state, and its first formula
// died of SIGSEGV. Failed at each allocation in turn, the parser is whole,
// with every function name, its option and a state to compute in, or it
// says it is not and refuses every formula.
TEST_F(ParserTest, EachFailedAllocationOfItsMakingLeavesItWholeOrSaysSo) {
  int32_t refused = 0;
  for (int64_t n = 0;; ++n) {
    SCOPED_TRACE("allocation " + std::to_string(n));
    dovrbase::CountUnmeteredAllocations(n);
    clsParser made(&archive);
    const int64_t count = dovrbase::StopCountingUnmeteredAllocations();
    clsString result("junk");
    const int code =
        made.Compute(clsString("FLEN(FGETOPT('FT_FIELD'))+FSET('v',5)"), result, false);
    if (!made.IsWhole()) {
      ASSERT_LT(n, count) << "not whole with no allocation failed";
      EXPECT_EQ(code, kErrMemoryBudget);
      EXPECT_EQ(Str(result), "");
      ++refused;
      continue;
    }
    EXPECT_EQ(code, 0);
    EXPECT_EQ(Str(result), "7");
    EXPECT_EQ(Str(made.GetFtField()), "@0");
    for (const clsFunctionDef& row : FunctionDefs()) {
      EXPECT_EQ(made.FindFunction(clsString(row.name)), row.code) << row.name;
    }
    if (count <= n) break;
  }
  EXPECT_GT(refused, 0);
}

}  // namespace
}  // namespace velmora
