// Expression trees: the shape Parse and Reduce build (wide calls
// included), the names Render lists, and the malformed or oversized
// formulas, and the parses the meter stops, that Parse refuses.

#include <string>

#include "dovrbase/meter.h"
#include "gtest/gtest.h"
#include "tests/watchdog.h"
#include "velmora/formula/tree.h"

namespace velmora {
namespace {

// The node in prefix form: text(children...) for nodes with children.
std::string Shape(const clsOper& node) {
  std::string s = node.text.GetLength() > 0 ? node.text.GetBuffer() : "";
  if (node.GetCount() == 0) return s;
  s += "(";
  for (int32_t k = 0; k < node.GetCount(); ++k) {
    if (k > 0) s += " ";
    s += Shape(*node.ItemAt(k));
  }
  return s + ")";
}

std::string Names(const char* formula) {
  clsOperTree tree;
  EXPECT_TRUE(tree.Parse(clsString(formula), true)) << formula;
  clsStrings names;
  const int32_t count = tree.Render(names);
  EXPECT_EQ(count, names.GetCount());
  const clsString joined = names.Join(clsString(","), false);
  return joined.GetLength() > 0 ? joined.GetBuffer() : "";
}

TEST(TreeTest, ParseBuildsTreesInFormulaOrder) {
  const struct {
    const char* formula;
    const char* shape;  // the root's children
  } cases[] = {
      {"F(a,b)", "F(a b)"},
      {"A*B+C", "+(*(A B) C)"},
      {"a+b*c", "+(a *(b c))"},
      {"a-b-c", "-(-(a b) c)"},  // equal priorities apply left to right
      {"(a+b)*c", "*(0(+(a b)) c)"},
      {"a<=b", "<=(a b)"},
      {"F()", "F"},
      {"F(G(x), 'q, r')", "F(G(x) 'q, r')"},
      {"x AND y", "AND(x y)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.formula);
    clsOperTree tree;
    ASSERT_TRUE(tree.Parse(clsString(c.formula), true));
    EXPECT_EQ(tree.GetRoot().type, clsOper::kRoot);
    ASSERT_EQ(tree.GetRoot().GetCount(), 1);
    EXPECT_EQ(Shape(*tree.GetRoot().ItemAt(0)), c.shape);
  }
}

TEST(TreeTest, FunctionNodesCountTheirArguments) {
  clsOperTree tree;
  ASSERT_TRUE(tree.Parse(clsString("F(a,b,c)"), false));
  // Without reduction the root keeps the postfix list.
  ASSERT_EQ(tree.GetRoot().GetCount(), 4);
  const clsOper& f = *tree.GetRoot().ItemAt(3);
  EXPECT_EQ(f.type, clsOper::kFunction);
  EXPECT_EQ(f.arity, 3);
  ASSERT_TRUE(tree.Parse(clsString("G()"), false));
  EXPECT_EQ(tree.GetRoot().ItemAt(0)->arity, 0);
  ASSERT_TRUE(tree.Parse(clsString(""), true));
  EXPECT_EQ(tree.GetRoot().GetCount(), 0);
  EXPECT_EQ(tree.GetRoot().type, clsOper::kFunction);
}

TEST(TreeTest, RenderListsOperandsAndNamedVariables) {
  const struct {
    const char* formula;
    const char* names;
  } cases[] = {
      {"FVAR('a')+FVAR('b')", "a,b"},
      {"FE(\"x\")", "FE_x"},
      {"FNOTA('x')", "NOTA_x"},
      {"fvarok(\"it''s\")", "it's"},
      {"FE(x)", "x"},  // an unquoted argument is an operand like any other
      {"A*B+C", "A,B,C"},
      {"x+X*2", "X,2"},  // one name; the later spelling stays
      {"12+y", "12,y"},
      {"a ORDER b", "a,b"},  // ORDER reads as the word OR
      {"(a+b)*(c-d)", "a,b,c,d"},
      {"IF(a>b, 'yes', c)", "a,b,c"},  // quoted literals are dropped
      {"FS('one two', z)", "two',z"},   // ... unless a blank leaves a name piece
      {"$t.x + [r1]:_q", "$t.x,[r1]:_q"},
      {"a b c", "a,b,c"},  // pieces left over after reduction are listed too
      {"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.formula);
    EXPECT_EQ(Names(c.formula), c.names);
  }
}

TEST(TreeTest, ClosingOrSeparatingNothingIsRefused) {
  for (const char* formula : {")", ",", "a)", "a,b", "F(a))", "1+2)"}) {
    SCOPED_TRACE(formula);
    clsOperTree tree;
    EXPECT_FALSE(tree.Parse(clsString(formula), true));
    EXPECT_EQ(tree.GetRoot().GetCount(), 0);
  }
}

TEST(TreeTest, DeepAndHugeFormulasAreRefused) {
  std::string chain = "a";
  for (int i = 0; i < kMaxTreeDepth + 10; ++i) chain += "+a";
  clsOperTree tree;
  EXPECT_FALSE(tree.Parse(clsString(chain.c_str()), true));
  EXPECT_EQ(tree.GetRoot().GetCount(), 0);

  std::string nested(kMaxTreeDepth + 10, '(');
  EXPECT_FALSE(tree.Parse(clsString(nested.c_str()), true));

  std::string wide;
  for (int i = 0; i < kMaxTreeNodes; ++i) wide += "a ";
  EXPECT_FALSE(tree.Parse(clsString(wide.c_str()), true));

  // A tree just under the depth bound is built and listed.
  std::string fits = "a";
  for (int i = 0; i < kMaxTreeDepth / 2; ++i) fits += "+a";
  EXPECT_TRUE(tree.Parse(clsString(fits.c_str()), true));
  clsStrings names;
  EXPECT_EQ(tree.Render(names), 1);
}

TEST(TreeTest, AWideCallKeepsItsArgumentsInOrder) {
  // Each operand was once inserted at the front of its node, moving all
  // those after it: a call of 32,000 arguments took a fifth of a second.
  Watchdog dog(10, "a call of 32,000 arguments");
  constexpr int32_t kArguments = 32000;
  static_assert(kArguments < kMaxTreeNodes / 2);
  std::string call = "F(G(x,y)";
  for (int32_t i = 1; i < kArguments; ++i) {
    call += ",a";
    call += std::to_string(i);
  }
  call += ")";
  clsOperTree tree;
  ASSERT_TRUE(tree.Parse(clsString(call.c_str()), true));
  ASSERT_EQ(tree.GetRoot().GetCount(), 1);
  const clsOper& f = *tree.GetRoot().ItemAt(0);
  ASSERT_EQ(f.GetCount(), kArguments);
  EXPECT_EQ(Shape(*f.ItemAt(0)), "G(x y)");
  for (int32_t i = 1; i < kArguments; ++i) {
    ASSERT_EQ(Shape(*f.ItemAt(i)), std::string("a").append(std::to_string(i)));
  }
}

TEST(TreeTest, AParseTheMeterStopsIsRefused) {
  // Every pass of a parse is a trip of the meter: one the meter refuses
  // leaves no tree, as a formula past a bound does.
  const clsString formula("F(a, b+c, G(d))");
  dovrbase::clsMeter meter({0, int64_t{1} << 30, kBytesPerWorkUnit, kCostComparison, kCostBuffer,
                            kCostFileByte});
  const dovrbase::clsMeterScope scope(&meter);
  clsOperTree tree;
  EXPECT_FALSE(tree.Parse(formula, true));
  EXPECT_EQ(tree.GetRoot().GetCount(), 0);
}

}  // namespace
}  // namespace velmora
