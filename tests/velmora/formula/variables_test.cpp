// The variable, option, macro and script functions, formula to result text
// or error code, computed by an archive's current user; the formula
// console's FSET prelude and the masks it defines; FSETVARS clearing the
// variables in place under a running statement's scope; the nesting bound
// on macros; FPARSE's names and its refusals.

#include <string>

#include "formula_cases.h"
#include "velmora/formula/limits.h"

namespace velmora {
namespace {

class VariablesTest : public FormulaTest {
 protected:
  // The variable's kind, or -1 when no scope has it.
  int VariableKind(const char* name) {
    clsFormulaValue value;
    if (!parser.GetVariable(clsString(name), value)) return -1;
    return value.GetKind();
  }
};

TEST_F(VariablesTest, SetAndReadBack) {
  Check({
      {"FSET('a', 1, 'b', 'x')", "x", 0},
      {"FV('a')", "1", 0},
      {"FV('b')", "x", 0},
      {"FSET('a')", "", 8},
      {"FSET('a', 1, 'b')", "", 8},
      {"FSET('', 5)", "5", 0},
      {"FSET('a', 2)", "2", 0},
      {"FV('A')+1", "3", 0},  // names ignore case
      {"FVAR('zz')", "0", 0},
      {"FV('zz')", "", 0},
      {"FVARN('zz')", "0", 0},
      {"FVAROK('a')", "1", 0},
      {"FVARKO('a')", "0", 0},
      {"FVAROK('zz')", "0", 0},
      {"FVARKO('zz')", "1", 0},
      {"FSET('t', '3.5x')", "3.5x", 0},
      {"FVARN('t')&'|'", "3.5|", 0},  // made a number
      {"FVAR('t')&'|'", "3.5x|", 0},
      {"FV()", "", 8},
      {"FVAR('a', 'b')", "", 8},
      {"FVAROK()", "", 8},
  });
  EXPECT_EQ(VariableKind("a"), clsFormulaValue::kNumber);
  EXPECT_EQ(VariableKind("b"), clsFormulaValue::kText);
  EXPECT_EQ(VariableKind(""), -1);
}

TEST_F(VariablesTest, SetKeepsTheKindOfTheValue) {
  Check({"FSET('m', 0xff, 'n', 'x')", "x", 0});
  EXPECT_EQ(VariableKind("m"), clsFormulaValue::kUInt64);
  Check({"FV('m')#&0x0f", "15", 0});
}

TEST_F(VariablesTest, SwapGivesTheOldValueAndStoresText) {
  Check({
      {"FSET('a', 2)", "2", 0},
      {"FSWAP('a', 7)", "2", 0},
      {"FV('a')", "7", 0},
      {"FSWAP('new', 1)", "0", 0},
      {"FSWAP('', 1)", "0", 0},
      {"FSWAP('a')", "", 8},
  });
  EXPECT_EQ(VariableKind("a"), clsFormulaValue::kText);
  EXPECT_EQ(VariableKind(""), -1);
}

TEST_F(VariablesTest, SetVarsFromText) {
  Check({
      {"FSETVARS('x=1;y=2', ';', 1)", "2", 0},
      {"FV('x')&FV('y')", "12", 0},
      {"FSETVARS('x', ';', 1)", "1", 0},
      {"FV('x')&'|'", "|", 0},
      {"FSETVARS('=5;z=3', ';', 1)", "2", 0},  // a pair without name counts, sets nothing
      {"FV('z')", "3", 0},
      {"FSETVARS('p=a;b', '', 1)", "1", 0},  // no separator: the value runs to the end
      {"FV('p')", "a;b", 0},
      {"FSETVARS('x=1', ';')", "", 8},
  });
  EXPECT_EQ(VariableKind("z"), clsFormulaValue::kText);
}

TEST_F(VariablesTest, SetVarsWithKeepZeroStartsAfresh) {
  Check({
      {"FSET('old', 1)", "1", 0},
      {"FSETVARS('n=1', ';', 0)", "1", 0},
      {"FVAROK('old')", "0", 0},
      {"FV('n')", "1", 0},
      {"FVAROK('CRLF')", "1", 0},  // the archive's variables are back
  });
  EXPECT_EQ(parser.GetScopeIndex(), 1);
}

TEST_F(VariablesTest, SetVarsWithKeepZeroClearsInPlaceUnderARunningStatement) {
  // A statement runs in a scope of its own, which it leaves afterwards;
  // clearing the variables must not delete that scope under it.
  Check({"FSET('outer', 1)", "1", 0});
  parser.PushScope();
  clsVariabili* statementScope = parser.GetCurrentScope();
  Check({"FSET('inner', 2)", "2", 0});
  Check({"FSETVARS('n=5', ';', 0)", "1", 0});
  EXPECT_EQ(parser.GetScopeIndex(), 2);
  EXPECT_EQ(parser.GetCurrentScope(), statementScope);
  Check({
      {"FVAROK('outer')", "0", 0},
      {"FVAROK('inner')", "0", 0},
      {"FV('n')", "5", 0},
      {"FVAROK('TAB')", "1", 0},
  });
  parser.PopScope();
  EXPECT_EQ(parser.GetScopeIndex(), 1);
  Check({"FVAROK('n')", "0", 0});  // it lived in the statement's scope
}

TEST_F(VariablesTest, VariableNamesOfAllScopes) {
  Check({
      {"FSET('xx2', 2, 'xx1', 1)", "1", 0},
      {"FVARNAMES('')", "CR,CRLF,LF,NULL,TAB,xx1,xx2", 0},
      {"FVARNAMES('xx')", "xx1,xx2", 0},
      {"FVARNAMES('xx', ';')", "xx1=1;xx2=2", 0},
      {"FVARNAMES('xx', '')", "xx1,xx2", 0},
      {"FVARNAMES('LF')", "CRLF,LF,", 0},  // the local scope adds nothing but its separator
      {"FVARNAMES()", "", 8},
      {"FVARNAMES('a', ',', 1)", "", 8},
  });
  parser.PushScope();
  Check({"FVARNAMES('xx')", "xx1,xx2,", 0});
}

TEST_F(VariablesTest, FEAndFNOTAReadPrefixedVariables) {
  Check({
      {"FE('k')", "", 9},
      {"FSET('FE_k', 5)", "5", 0},
      {"FE('k')", "5", 0},
      {"FE('K')*2", "10", 0},
      {"FE('a', 'b')", "", 10},
      {"FE()", "", 10},
      {"FNOTA('p,q', 'r')", "0", 0},
      {"FSET('NOTA_r', '')", "", 0},
      {"FNOTA('p,q', 'r')", "1", 0},
      {"FNOTA('p,r')", "1", 0},
      {"FNOTA('p', 'q')", "0", 0},
      {"FNOTA()", "", 8},
  });
}

TEST_F(VariablesTest, Options) {
  Check({
      {"FSETOPT('Color', 'red')", "red", 0},
      {"FGETOPT('COLOR')", "red", 0},
      {"FGETOPT('none')", "", 0},
      {"FGETOPT('FT_FIELD')", "@0", 0},
      {"FSETOPT('ft_field', '@2')", "@2", 0},
      {"FSETOPT('a')", "", 8},
      {"FGETOPT()", "", 8},
  });
  EXPECT_EQ(Text(parser.GetFtField()), "@2");
}

TEST_F(VariablesTest, Macros) {
  Check({
      {"FMACROADD('twice', '#1#*2')", "twice", 0},
      {"FMACRO('twice', 21)", "42", 0},
      {"FMACROGET('twice', 21)", "21*2", 0},
      {"FMACRO('TWICE', 4)+1", "9", 0},
      {"FMACRO('nosuch')", "nosuch", 0},
      {"FMACROGET('nosuch', 1)", "nosuch", 0},
      {"FMACROADD('q', '^^a^^')", "q", 0},
      {"FMACROGET('q')", "\"a\"", 0},
      {"FMACROADD('d', '\xC2\xB0x\xC2\xB0')", "d", 0},
      {"FMACROGET('d')", "'x'", 0},
      {"FMACROADD('p', '#1#+#2#')", "p", 0},
      {"FMACRO('p', '#2#', 5)", "10", 0},  // a later placeholder inside an argument is filled too
      {"FMACROGET('p', 1)", "1+#2#", 0},
      {"FMACROADD('bad', '1+')", "bad", 0},
      {"FMACRO('bad')&'|'", "|", 0},  // a failing macro gives the empty text
      {"FMACRODEL('twice')", "twice", 0},
      {"FMACRO('twice', 1)", "twice", 0},
      {"FMACROADD('', 'x')", "", 0},
      {"FMACRO()", "", 18},
      {"FMACROGET()", "", 18},
      {"FMACROADD('a')", "", 18},
      {"FMACRODEL()", "", 18},
      {"FMACROCLEAR(1)", "", 18},
      {"FMACROCLEAR()", "", 6},  // clears, but leaves no value
      {"FMACROGET('p', 1)", "p", 0},
  });
}

TEST_F(VariablesTest, MacroNamingItselfStopsAtTheNestingBound) {
  Check({
      {"FMACROADD('loop', 'FMACRO(^^loop^^)')", "loop", 0},
      {"FMACRO('loop')&'|'", "|", 0},
      {"1+2", "3", 0},  // the parser is back at its own depth
  });
  EXPECT_EQ(parser.GetDepth(), 0);
}

TEST_F(VariablesTest, MacroExpansionIsBounded) {
  clsFormulaValue big;
  big.SetString(clsString('x', kMaxTextLength / 2));
  parser.SetVariable(clsString("big"), big);
  Check({
      {"FMACROADD('m', '#1##1##1#')", "m", 0},
      {"FMACROGET('m', big)", "", 14},
      {"FMACROGET('m', 'ab')", "ababab", 0},
  });
}

TEST_F(VariablesTest, ExecuteRunsLineByLine) {
  Check({
      {"FEXECUTE('1+1' & LF & '2*3')", "2\n6", 0},
      {"FEXECUTE('1+' & LF & '2*3')", "6", 0},  // a failing line is dropped
      {"FEXECUTE('1+1' & LF & '1+')", "", 18},  // ... unless it is the last
      {"FEXECUTE('FSET(\"v\", 9)' & LF & 'v*2')", "9\n18", 0},
      {"FEXECUTE('')&'|'", "|", 0},
      {"FEXECUTE('7', 'x')", "7", 0},
      {"FEXECUTE()", "", 18},
      // Patching from a table needs the table functions: a clear error.
      {"FEXECUTE('7', 'PATCH', 'select * from t')", "7", 0},  // no table t: no patch
  });
  Check({"FEXECUTE('FEXECUTE(\"1+\")')", "", 18});
  EXPECT_EQ(parser.GetDepth(), 0);
}

TEST_F(VariablesTest, ScriptGivesItsLastCode) {
  Check({
      {"FSCRIPT('print 1', 2)", "0", 0},
      {"FSCRIPT('print 1')", "0", 0},
  });
}

TEST_F(VariablesTest, ValidateGivesTheFirstTrueMessage) {
  Check({
      {"FVALIDATE('0', 'first', '1', 'second')", "second", 0},
      {"FVALIDATE('0', 'a')&'|'", "|", 0},
      {"FVALIDATE('1+', 'broken', '2', 'two')", "two", 0},  // a failing formula is false
      {"FVALIDATE('$=\"m\"', 'm')", "m", 0},                // "$" holds the message
      {"FVALIDATE('\"x\"', 'text')&'|'", "|", 0},           // a text is not a number
      {"FVALIDATE('1')", "", 8},
      {"FVALIDATE('1', 'a', '2')", "", 8},
  });
}

TEST_F(VariablesTest, ParseListsTheNamesOfAFormula) {
  Check({
      {"FPARSE('P', 'a+b')", "a,b", 0},
      {"FPARSE('parameters', 'FVAR(\"q\")*2+FE(\"k\")')", "q,2,FE_k", 0},
      {"FPARSE('p', '')", "", 0},
      {"FPARSE('X', 'a+b')", "", 8},
      {"FPARSE('P')", "", 8},
      {"FPARSE('P', ')')", "", 12},
      {"FPARSE('P', 'a,b')", "", 12},
  });
}

// The formula console defines its 64-bit masks with one FSET and then
// computes eight bit-board expressions over them; here are the masks read
// back and those expressions (the text the console formats with F64),
// worked out from the operator definitions: "-" binds tighter than "*" and
// "/", which bind tighter than "#&" and "#^"; unsigned operands wrap.
TEST_F(VariablesTest, ConsolePreludeDefinesItsMasks) {
  Check({"FSET('W',0x8080808080808080,'E',0x0101010101010101,'E1',0x0101010101010100,"
         "'N',0xff00000000000000,'S',0x00000000000000FF,'A1H8',0x0102040810204080,"
         "'A1G7',0x0002040810204080,'H1G7',0x0002040810204081,'H1A8',0x8040201008040201,"
         "'H1H8',0x0102040810204081,'A2A8G8',0xFEFCF8F0E0C08000,'A1A8h8',0xFFFEFCF8F0E0C080,"
         "'BIT',0x0000000000080000)",
         "524288", 0});
  Check({
      {"W", "9259542123273814144", 0},
      {"e", "72340172838076673", 0},
      {"N", "18374686479671623680", 0},
      {"S", "255", 0},
      {"a1a8H8", "18446459269879480448", 0},
      {"BIT", "524288", 0},
      {"((((BIT*H1G7)#&W)-0x1)#&(BIT*H1G7)#^BIT)", "1108168671232", 0},
      {"(((BIT*H1A8#&E)-0x1)#&(BIT*H1A8)#^BIT)", "36099303470530560", 0},
      {"((BIT*H1A8)#^((BIT*H1A8)/0x40000000000000)*H1A8)", "1026", 0},
      {"((BIT*H1H8)#^((BIT*H1H8)/0x100000000000000*H1H8))", "4128", 0},
      {"(BIT*E1)", "578721382704087040", 0},
      {"((((BIT*E)/0x100000000000000)*E)#^(BIT*E))", "2056", 0},
      {"((E-BIT)#&(0x0-E-0x1)#^BIT)", "15728640", 0},
      {"(BIT-((W-BIT)#&W#^W)/0x80)", "144115188075794432", 0},
  });
  for (const char* name : {"W", "E", "E1", "N", "S", "A1H8", "A1G7", "H1G7", "H1A8", "H1H8",
                           "A2A8G8", "A1A8h8", "BIT"}) {
    EXPECT_EQ(VariableKind(name), clsFormulaValue::kUInt64) << name;
  }
}

}  // namespace
}  // namespace velmora
