// The evaluator frame: clsParser::Evaluate applies one pending entry, an
// operator or a function (through its row of registry.cpp), to the current
// state's value stack.

#include <cmath>
#include <new>

#include "velmora/formula/functions/functions.h"
#include "velmora/formula/functions/registry.h"
#include "velmora/formula/parser.h"

namespace velmora {

namespace {

// The match operators: a.ToString() against b.ToString() in a CompareEx
// mode.
bool Match(const clsFormulaValue& a, const clsFormulaValue& b, unsigned mode) {
  const clsString left = a.ToString();
  const clsString right = b.ToString();
  // A null buffer is read as the empty pattern, so CompareEx always gets a valid pointer, and the
  // pattern length is passed with it.
  const char* pattern = right.GetBuffer() != nullptr ? right.GetBuffer() : "";
  return left.CompareEx(pattern, mode, right.GetLength()) != 0;
}

// A text longer than kMaxTextLength becomes an error value.
void BoundText(clsFormulaValue& value, int32_t position) {
  // Only text values are checked; a number or an integer is never turned into an error here.
  if (value.GetKind() == clsFormulaValue::kText && value.GetText().GetLength() > kMaxTextLength) {
    value.SetError(position);
  }
}

// Combines a (the left operand, in place) with b for the comparison,
// match, bitwise and concatenation codes. False for any other code.
bool ApplyComparison(int32_t code, clsFormulaValue& a, const clsFormulaValue& b,
                     int32_t position) {
  // Only the four ordering codes use this: an error on either side makes them 0. The equality
  // codes compare the values as they are.
  const bool errors = a.IsError() || b.IsError();
  switch (code) {
    case '#': a.SetUInt64(Match(a, b, clsString::kCompareContains) ? 1 : 0); return true;
    case 'N': a.SetUInt64(Match(a, b, clsString::kCompareContains) ? 0 : 1); return true;
    case 'S': a.SetUInt64(Match(a, b, clsString::kCompareStartsWith) ? 1 : 0); return true;
    case 'E': a.SetUInt64(Match(a, b, clsString::kCompareEndsWith) ? 1 : 0); return true;
    case 'L': a.SetUInt64(Match(a, b, clsString::kCompareLike) ? 1 : 0); return true;
    case 'A': a.SetUInt64(a.ToUInt64() & b.ToUInt64()); return true;
    case 'O': a.SetUInt64(a.ToUInt64() | b.ToUInt64()); return true;
    case 'X': a.SetUInt64(a.ToUInt64() ^ b.ToUInt64()); return true;
    case '=': a.SetUInt64(a == b ? 1 : 0); return true;
    case '8': a.SetUInt64(a != b ? 1 : 0); return true;
    // With a an error value and b equal to 3, both '<' and '>' give 0.
    case '<': a.SetUInt64(!errors && a.Compare(b) < 0 ? 1 : 0); return true;
    case '>': a.SetUInt64(!errors && a.Compare(b) > 0 ? 1 : 0); return true;
    case '9': a.SetUInt64(!errors && a.Compare(b) <= 0 ? 1 : 0); return true;
    case ';': a.SetUInt64(!errors && a.Compare(b) >= 0 ? 1 : 0); return true;
    case '&':
      a.Concat(b);
      BoundText(a, position);
      return true;
    default:
      return false;
  }
}

// This must list exactly the codes ApplyComparison handles. These codes are all below 256, so a
// code left out would fall into the arithmetic switch and give "?".
bool IsComparison(int32_t code) {
  switch (code) {
    case '#': case 'N': case 'S': case 'E': case 'L': case 'A': case 'O': case 'X':
    case '=': case '8': case '<': case '>': case '9': case ';': case '&':
      return true;
    default:
      return false;
  }
}

}  // namespace

int clsParser::Evaluate(clsStack& stack, const clsPendingEntry& entry, bool flag) {
  clsExpressionState& state = *mState;
  if (mArchive == nullptr) return state.Fail(kErrArchiveClosed, -1);
  const int32_t code = entry.code;
  // argc counts the values pushed since the entry was queued. For example, with a in slot 0 and b
  // in slot 1 and stackIndex 1, top is 1 and argc is 1.
  const int32_t top = stack.GetCount() - 1;
  const int32_t base = entry.stackIndex;
  const int32_t argc = top - base + 1;
  state.topIndex = top;
  state.baseIndex = base;
  const int32_t position = entry.position;

  switch (code) {
    // Grouping and separator entries leave the stack as it is and are not charged to the meter.
    case ' ': case '(': case ')': case ',': case '[': case ']':
      return 0;
    default:
      break;
  }
  dovrbase::clsMeter* meter = dovrbase::CurrentMeter();
  // The charge comes before any work, so a refused meter leaves the stack unchanged.
  if (meter != nullptr && !meter->Charge(kCostApplication)) {
    return state.Fail(MeterError(*meter), position);
  }

  if (IsComparison(code)) {
    // top < 1 means fewer than two values on the stack, so there is no left operand.
    if (argc != 1 || top < 1) return state.Fail(kErrParameterCount, position);
    const clsFormulaValue& b = *stack.Pop();
    // After the pop the left operand sits in slot top - 1 and receives the result, so the stack
    // ends one value shorter.
    ApplyComparison(code, *stack.Slot(top - 1), b, position);
    return 0;
  }

  if (code < 256) {
    // Minus is unary when the stack holds one value or nothing was pushed since the entry. For
    // example, 5 becomes 0 - 5 = -5, pushed in its place.
    if (code == '-' && (top == 0 || argc <= 0)) {
      // Unary minus: 0 minus the top value, in its place.
      clsFormulaValue* value = stack.Pop();
      if (value == nullptr) return state.Fail(kErrMissingParameter, position);
      clsFormulaValue zero;
      zero.SetDouble(0.0);
      zero -= *value;
      stack.Push(zero);
      return 0;
    }
    if (code == '~') {
      if (top < 0) return state.Fail(kErrMissingParameter, position);
      clsFormulaValue& value = *stack.Slot(top);
      // The bitwise NOT of the 64-bit integer is taken in place, so 0 becomes
      // 18446744073709551615.
      value.SetUInt64(~value.ToUInt64());
      return 0;
    }
    if (top < 1) return state.Fail(kErrMissingParameter, position);
    const clsFormulaValue& b = *stack.Pop();
    clsFormulaValue& a = *stack.Slot(top - 1);
    switch (code) {
      case '+': a += b; break;
      case '-': a -= b; break;
      case '*': a *= b; break;
      case '/': a /= b; break;
      case '\\':
        a /= b;
        a.Floor();
        break;
      case '^': a.SetDouble(std::pow(a.ToDouble(), b.ToDouble())); break;
      // A one-byte code with no case here does not fail; it turns the left operand into the text
      // "?".
      default: a.SetText("?"); break;
    }
    return 0;
  }

  if (code == fnWordAnd || code == fnWordOr) {
    if (argc != 1 || top < 1) return state.Fail(kErrParameterCount, position);
    const clsFormulaValue& b = *stack.Pop();
    clsFormulaValue& a = *stack.Slot(top - 1);
    // The result is stored as the integer 1 or 0.
    const bool holds = code == fnWordAnd ? a.And(b) : a.Or(b);
    a.SetUInt64(holds ? 1 : 0);
    return 0;
  }
  if (code == fnWordNot) {
    if (argc != 1 || top < 0) return state.Fail(kErrParameterCount, position);
    clsFormulaValue zero;
    zero.SetDouble(0.0);
    clsFormulaValue& value = *stack.Slot(top);
    // The result is 1 only when the value equals the number 0, so 0.5 gives 0.
    value.SetUInt64(value == zero ? 1 : 0);
    return 0;
  }

  const clsFunctionDef* function = FindFunctionDef(code);
  if (function == nullptr) return state.Fail(kErrUnknownFunction, position);
  // Arguments taken from below the function's own entry mean an operator
  // inside its parentheses consumed a value outside them.
  if (argc < 0) return state.Fail(kErrMissingParameter, position);
  // The row's allowed counts are checked here, so a handler may rely on them.
  if (!function->TakesCount(argc)) return state.Fail(kErrParameterCount, position);
  // The frame starts with an empty query text.
  clsCall call{*this, state, stack, code, function->variant, base, top, argc, position, flag,
               clsString()};
  int error = 0;
  try {
    error = function->handler(call);
  } catch (const std::bad_alloc&) {
    // A standard container the function grew was refused memory: the
    // computation ends as one the meter refused does.
    dovrbase::AllocationFailed();
    error = RefusedError();
  }
  // On failure nothing is dropped, so the stack keeps the arguments.
  if (error != 0) return state.Fail(error, position);
  // The bound is applied after every handler, so one that builds a long text still yields an error
  // value.
  BoundText(call.Result(), position);
  // The handler's result is in slot base. For argc 3 in slots 4 to 6, two values are dropped and
  // slot 4 is left on top.
  if (argc > 1) stack.Drop(argc - 1);
  return 0;
}

}  // namespace velmora
