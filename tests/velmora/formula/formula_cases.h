// A parser bound to a fresh archive, and tables of formula -> result text
// (or error code) checked through Compute, as the formula console and the
// archive run them. One thread: each test owns its fixture.

#ifndef TESTS_VELMORA_FORMULA_FORMULA_CASES_H_
#define TESTS_VELMORA_FORMULA_FORMULA_CASES_H_

#include <gtest/gtest.h>

#include <string>

#include "velmora/archive/archive.h"
#include "velmora/formula/parser.h"
#include "velmora/formula/value.h"
#include "tests/velmora/test_util.h"

namespace velmora {

// One formula and what Compute gives for it: the result text when error is
// 0, else the error code and an empty result. When message is given,
// GetError must return the same code with that text.
struct FormulaCase {
  const char* formula;
  const char* result;
  int error;
  const char* message = nullptr;
};

class FormulaTest : public ::testing::Test {
 protected:
  static std::string Text(const clsString& s) { return Str(s); }

  // Computes formula; the code is returned, the result text stored. The
  // result starts as other text, so a failure must clear it.
  int Run(const std::string& formula, std::string& result) {
    clsString source;
    source.Set(formula.data(), static_cast<int32_t>(formula.size()));
    clsString text("junk");
    const int code = parser.Compute(source, text, false);
    result = Text(text);
    return code;
  }

  // The result text of a formula that must succeed.
  std::string Result(const std::string& formula) {
    std::string result;
    EXPECT_EQ(Run(formula, result), 0) << formula;
    return result;
  }

  // The kind of the value a successful formula leaves: Compute keeps it in
  // the first slot of the stack after handing out its text.
  clsFormulaValue::Kind KindOf(const std::string& formula) {
    Result(formula);
    return parser.GetState()->stack.Slot(0)->GetKind();
  }

  // GetError's text after the last Compute.
  std::string ErrorText() {
    clsString text;
    parser.GetError(text);
    return Text(text);
  }

  void Check(const FormulaCase& c) {
    std::string result;
    const int code = Run(c.formula, result);
    EXPECT_EQ(code, c.error) << c.formula << " gave [" << result << "]";
    EXPECT_EQ(result, c.result) << c.formula;
    if (c.message != nullptr) {
      clsString message;
      EXPECT_EQ(parser.GetError(message), c.error) << c.formula;
      EXPECT_EQ(Text(message), c.message) << c.formula;
    }
  }

  template <size_t N>
  void Check(const FormulaCase (&cases)[N]) {
    for (const FormulaCase& c : cases) Check(c);
  }

  // Sets a variable in the archive's scope, where every formula finds it.
  void Set(const char* name, const clsFormulaValue& value) {
    parser.GetScope(0)->Set(clsString(name), value);
  }
  void Set(const char* name, const clsString& text) {
    clsFormulaValue value;
    value.SetString(text);
    Set(name, value);
  }

  clsArchivio archive;
  clsParser& parser = *archive.GetCurrentUser();
};

}  // namespace velmora

#endif  // TESTS_VELMORA_FORMULA_FORMULA_CASES_H_
