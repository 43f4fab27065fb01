// The list functions, formula to result text or error code, computed by an
// archive's current user: FSUM, FMUL, FNOREP, FSORT, FMIX and FANY, their
// parameter errors, and the bounds on what they build.

#include <string>

#include "formula_cases.h"
#include "velmora/formula/limits.h"

namespace velmora {
namespace {

using ListTest = FormulaTest;

TEST_F(ListTest, SumAndProductOfOneList) {
  Check({
      {"FSUM(',', '1,2,3')", "6", 0},
      {"FMUL(',', '2,3')", "6", 0},
      {"FSUM(',', '1.5,2.25')", "3.75", 0},
      {"FSUM(';', '1;x;3')", "4", 0},      // not a number: 0
      {"FSUM(',', '1,,3')", "0", 0},       // an empty item zeroes the total
      {"FMUL(',', '2,3, ,4')", "0", 0},    // a blank item is empty too
      {"FSUM(',', '1,2,3,  ')", "6", 0},   // trailing blanks go before the cut
      {"FSUM(',', '1,2,')", "3", 0},       // a final separator adds no item
      {"FSUM(',', '7')", "7", 0},
      {"FSUM('', '1,2')", "1.2", 0},       // no separator: one item, "1,2"
      {"FSUM(',')", "", 0},                // no list at all
      {"FSUM(',', '')", "", kErrEmptyList},
      {"FMUL(',', '   ')", "", kErrEmptyList},
      {"FSUM()", "", kErrParameterCount},
  });
}

TEST_F(ListTest, ItemWiseSumsAndProducts) {
  Check({
      {"FSUM(',', ';', '1,2,3', '10,20,30')", "11;22;33", 0},
      {"FMUL(',', ';', '1,2,3', '2,2')", "2;4;", 0},  // a missing item is empty
      {"FSUM(',', ';', '1,,3', '1,1,1')", "2;;4", 0},
      {"FSUM(',', ';', '1,2', '5,5,5')", "6;7", 0},   // items beyond the first list are not read
      {"FSUM(',', ' + ', '1,2', '3,4', '5,6')", "9 + 12", 0},
      {"FMUL(',', '', '1.5,2')", "1.52", 0},
      {"FSUM(',', ';', '1,2', '')", "", kErrEmptyList},
      {"FSUM(',', ';', '', '1,2')", "", kErrEmptyList},
  });
}

TEST_F(ListTest, NoRepeatBlanksRepetitionsInPlace) {
  Check({
      {"FNOREP('a,b,A', ',')", "a,b,", 0},
      {"FNOREP('a,a,b', ',')", "a,,b", 0},
      {"FNOREP('a;b;c', ';')", "a;b;c", 0},
      {"FNOREP(',a,', ',')", ",a", 0},  // the empty first item is an item
      {"FNOREP('', ',')", "", 0},
      {"FNOREP('2*x,3*x,1*y', ',', '*')", "5*x,,1*y", 0},
      {"FNOREP('*x,2*x', ',', '*')", "2*x,", 0},  // an empty count counts 0
      {"FNOREP('x,y', ',', '*')", "0*,", 0},      // neither has a count separator: one empty key
      {"FNOREP('a,b', ',,')", "", kErrParameter2},
      {"FNOREP('a,b', '')", "", kErrParameter2},
      {"FNOREP('a,b', ',', '')", "", kErrParameter3},
      {"FNOREP('a,b')", "", kErrParameterCount},
      {"FNOREP('a', ',', '*', 1)", "", kErrParameterCount},
  });
}

TEST_F(ListTest, NoRepeatCountsSaturateInsteadOfOverflowing) {
  Check({"FNOREP('99999999999*x,99999999999*x', ',', '*')", "4294967294*x,", 0});
}

TEST_F(ListTest, SortIgnoresCaseAndKeepsEqualItems) {
  Check({
      {"FSORT('c,a,B', ',')", "a,B,c", 0},
      {"FSORT('b;a;b', ';')", "a;b;b", 0},
      {"FSORT('b,,a', ',')", ",a,b", 0},  // the empty piece sorts first
      {"FSORT('10,9,1', ',')", "1,10,9", 0},  // as texts
      {"FSORT('', ',')", "", 0},
      {"FSORT('b,a')", "", kErrParameterCount},
  });
}

TEST_F(ListTest, MixZipsTwoLists) {
  Check({
      {"FMIX('a,b,c', ',', '1,2', ',', '=', ';')", "a=1;b=2;c=", 0},
      {"FMIX('a', ',', '1;2;3', ';', ':', ' ')", "a:1 :2 :3", 0},
      {"FMIX('', ',', '', ',', '=', ';')", "", 0},
      {"FMIX('', ',', '1', ',', '=', ';')", "=1", 0},
      {"FMIX('a', ',,', '1', ',', '=', ';')", "", kErrParameterCount},
      {"FMIX('a', ',', '1', '', '=', ';')", "", kErrParameterCount},
      {"FMIX('a', ',', '1', ',', '=')", "", kErrParameterCount},
  });
}

TEST_F(ListTest, AnyComputesTheFormulaPerItem) {
  Check({
      {"FANY('1,2', ',', '|x|&#ANY#', '+')", "x1+x2", 0},
      {"FANY('1,2,3', ',', '#any#*2', ',')", "2,4,6", 0},
      {"FANY('', ',', '#ANY#', ',')", "", 0},
      {"FANY('1,x', ',', '#ANY#+1', ';')", "", kErrUnknownVariable},  // the computation's own code
      {"FANY('1', ',,', '1', ';')", "", kErrParameterCount},
      {"FANY('1', ',', '1')", "", kErrParameterCount},
  });
  // The item's formula runs in a state of its own: the outer one goes on.
  Check({"1+FANY('3', ',', '#ANY#*2', '')*10", "61", 0});
}

TEST_F(ListTest, AnyInsideItselfStopsAtTheNestingBound) {
  // A macro that runs FANY on itself nests until the parser refuses a
  // deeper state; the failure comes back as an error, not a crash.
  Check({"FMACROADD('r', 'FANY(^^1^^, ^^,^^, ^^FMACRO(|r|)^^, ^^^^)')", "r", 0});
  clsString out;
  EXPECT_EQ(parser.Compute(clsString("FANY('1', ',', 'FMACRO(|r|)', '')"), out, false), 0);
  EXPECT_STREQ(out.GetLength() == 0 ? "" : out.GetBuffer(), "");
}

TEST_F(ListTest, ResultsPastTheTextBoundAreErrorValues) {
  // Two lists of 2 items joined by an output separator of kMaxTextLength
  // characters would pass the bound.
  Set("big", clsString('-', kMaxTextLength));
  Check({
      {"FSUM(',', big, '1,2', '3,4')", "", kErrFunction},
      {"FMIX('a,b', ',', '1,2', ',', big, '')", "", kErrFunction},
      {"FANY('1,2', ',', '#ANY#', big)", "", kErrFunction},
  });
  // A list of more items than a list function works on.
  Set("many", clsString(',', (1 << 20) + 1));
  Check({
      {"FSORT(many, ',')", "", kErrFunction},
      {"FNOREP(many, ',')", "", kErrFunction},
      {"FSUM(',', ';', many)", "", kErrFunction},
  });
}

}  // namespace
}  // namespace velmora
