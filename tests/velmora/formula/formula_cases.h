// A parser bound to a fresh archive, and tables of formula -> result text
// (or error code) checked through Compute, as the formula console and the
// archive run them.

#ifndef TESTS_VELMORA_FORMULA_FORMULA_CASES_H_
#define TESTS_VELMORA_FORMULA_FORMULA_CASES_H_

#include <gtest/gtest.h>

#include <string>

#include "velmora/archive/archive.h"
#include "velmora/formula/parser.h"
#include "velmora/formula/value.h"

namespace velmora {

// One formula and what Compute gives for it: the result text when error is
// 0, else the error code (the result is then empty).
struct FormulaCase {
  const char* formula;
  const char* result;
  int error;
};

class FormulaTest : public ::testing::Test {
 protected:
  // Computes formula; the code is returned, the result text stored.
  int Run(const std::string& formula, std::string& result) {
    clsString text;
    const int code = parser.Compute(clsString(formula.c_str()), text, false);
    result.assign(text.GetBuffer() != nullptr ? text.GetBuffer() : "",
                  static_cast<size_t>(text.GetLength()));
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
    return text.GetBuffer() != nullptr ? text.GetBuffer() : "";
  }

  template <size_t N>
  void Check(const FormulaCase (&cases)[N]) {
    for (const FormulaCase& c : cases) {
      std::string result;
      const int code = Run(c.formula, result);
      EXPECT_EQ(code, c.error) << c.formula << " gave [" << result << "]";
      if (c.error == 0) {
        EXPECT_EQ(result, c.result) << c.formula;
      }
    }
  }

  void Set(const char* name, const clsFormulaValue& value) {
    parser.GetScope(0)->Set(clsString(name), value);
  }

  clsArchivio archive;
  clsParser& parser = *archive.GetCurrentUser();
};

}  // namespace velmora

#endif  // TESTS_VELMORA_FORMULA_FORMULA_CASES_H_
