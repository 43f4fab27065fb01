// clsParser::Compute: one left-to-right pass over the formula that is both
// the tokenizer and an operator-precedence (shunting) parser. Operands go
// onto the value stack, operators and functions into the pending table
// with a priority; a new operator first applies every pending entry of
// equal or higher priority. Parentheses add 2048 to the priorities inside.

#include <cstdint>
#include <cstring>

#include "dovrbase/ascii.h"
#include "velmora/formula/parser.h"
#include "velmora/formula/trips.h"

namespace velmora {

namespace {

constexpr int32_t kParenthesisStep = 2048;
constexpr int32_t kEndPriority = 1;
constexpr int32_t kOpenPriority = 130;
constexpr int32_t kQuote = -1;

// Base priority of each operator character; 0 for operand text, kQuote
// for the two quote characters. NUL (the end of the text) is 1.
struct CharClasses {
  int16_t base[256] = {};
  constexpr CharClasses() {
    base[0] = kEndPriority;
    base[static_cast<unsigned char>(')')] = 2;
    base[static_cast<unsigned char>(',')] = 3;
    base[static_cast<unsigned char>('=')] = 8;
    base[static_cast<unsigned char>('#')] = 9;
    base[static_cast<unsigned char>('<')] = 10;
    base[static_cast<unsigned char>('>')] = 10;
    base[static_cast<unsigned char>('"')] = kQuote;
    base[static_cast<unsigned char>('\'')] = kQuote;
    base[static_cast<unsigned char>('&')] = 12;
    base[static_cast<unsigned char>('+')] = 14;
    base[static_cast<unsigned char>('*')] = 16;
    base[static_cast<unsigned char>('/')] = 16;
    base[static_cast<unsigned char>('\\')] = 16;
    base[static_cast<unsigned char>('-')] = 18;
    base[static_cast<unsigned char>('^')] = 18;
    base[static_cast<unsigned char>('~')] = 18;
    base[static_cast<unsigned char>(' ')] = 22;
    base[static_cast<unsigned char>('(')] = kOpenPriority;
  }
};
constexpr CharClasses kClasses;

int32_t ClassOf(char c) { return kClasses.base[static_cast<unsigned char>(c)]; }

// Whether text (NUL-terminated) equals word (upper case) ignoring case.
bool IsWord(const char* text, const char* word) {
  for (; *word != '\0'; ++text, ++word) {
    if (dovrbase::UpperAscii(*text) != *word) return false;
  }
  return *text == '\0';
}

// The operator found after an operand: its code, its base priority and
// the position behind it.
struct Operator {
  int32_t code;
  int32_t base;
  int32_t next;
};

// Reads the operator character at p, folding the two-character forms.
Operator ReadOperator(const char* w, int32_t p) {
  const char c = w[p];
  const char d = w[p + 1];
  switch (c) {
    case '\0':
      return {0, kEndPriority, p};
    case '#': {
      // "#" followed by one of kSecond is the operator of the same place in
      // kCodes.
      static constexpr char kSecond[] = "!%&<>^|";
      static constexpr char kCodes[] = "NLASEXO";
      static_assert(sizeof(kSecond) == sizeof(kCodes));
      for (int i = 0; d != '\0' && kSecond[i] != '\0'; ++i) {
        if (d == kSecond[i]) return {kCodes[i], 9, p + 2};
      }
      return {'#', 9, p + 1};
    }
    case '<':
      if (d == '=') return {'9', 10, p + 2};
      if (d == '>') return {'8', 10, p + 2};
      return {'<', 10, p + 1};
    case '>':
      if (d == '=') return {';', 10, p + 2};
      if (d == '>') return {':', 10, p + 2};
      return {'>', 10, p + 1};
    case '+':
      if (d == '-') return {'-', 14, p + 2};
      return {'+', 14, p + 1};
    default:
      return {static_cast<unsigned char>(c), ClassOf(c), p + 1};
  }
}

}  // namespace

int clsParser::Scan(const clsString& formula, clsString& result, bool flag) {
  if (&formula == &result) throw "clsParser::Compute: Return value overwrites formula!";
  result.SetLength(' ', 0);
  clsExpressionState& state = *mState;
  state.Reset();
  if (formula.GetLength() == 0) return 0;

  // The formula as given is copied for the error text only when a
  // top-level computation fails (Compute); no error quotes an earlier one.
  state.formula.SetLength(' ', 0);
  state.working = formula;
  char* w = state.working.GetBuffer();
  int32_t length = state.working.GetLength();
  // A copy refused by the meter keeps the text of an earlier formula:
  // nothing is scanned.
  if (w == nullptr || length != formula.GetLength()) return state.Fail(RefusedError(), 0);
  while (length > 1 && (w[length - 1] == ' ' || w[length - 1] == '\n' || w[length - 1] == '\r')) {
    --length;
  }
  w[length] = '\0';

  clsStack& stack = state.stack;
  int32_t depth = 0;
  int32_t position = 0;
  clsFormulaValue operand;

  for (;;) {
    // Each pass is a trip; a spent meter refuses every later buffer and
    // charge, so the scan stops.
    if (!ChargeTrip()) return state.Fail(RefusedError(), position);
    // 1. One blank (or tab, line feed, carriage return) is skipped.
    const char first = w[position];
    if (first == '\t' || first == '\n' || first == '\r') {
      w[position] = ' ';
      ++position;
    } else if (first == ' ') {
      ++position;
    }
    const int32_t start = position;

    // 2./3. Find the operator, reading quoted literals on the way.
    int32_t p = start;
    while (ClassOf(w[p]) == 0) ++p;
    bool quoted = false;
    int32_t literal = 0;
    while (ClassOf(w[p]) == kQuote) {
      const char quote = w[p];
      quoted = true;
      literal = p + 1;
      int32_t read = p + 1;
      int32_t write = p + 1;
      for (;;) {
        if (w[read] == '\0') return state.Fail(kErrMissingQuote, -1);
        if (w[read] == quote) {
          if (w[read + 1] != quote) break;
          ++read;
        }
        w[write++] = w[read++];
      }
      const int32_t closing = read;
      w[write] = '\0';
      p = closing + 1;
      while (ClassOf(w[p]) == 0) ++p;
    }
    Operator op = ReadOperator(w, p);
    w[p] = '\0';

    // 4. The operand: a quoted literal, or the text before the operator
    // without its leading blanks and line ends.
    const char* text;
    if (quoted) {
      text = w + literal;
    } else {
      int32_t s = start;
      while (w[s] == ' ' || w[s] == '\n' || w[s] == '\r') ++s;
      text = w + s;
    }
    const bool present = quoted || text[0] != '\0';
    bool discard = false;  // a word operator replaces the operator found

    if (op.code == '(' && present) {
      // 5. A function call: its entry goes in without applying anything.
      const int32_t function = FindFunction(clsString(text));
      if (function < 0) {
        // The name's copy may have been refused.
        return state.Fail(dovrbase::MeterSpent() ? RefusedError() : kErrUnknownFunction, start);
      }
      if (state.pendingCount >= kMaxPending) return state.Fail(kErrParentheses, start);
      state.pending[state.pendingCount++] = {function, depth + kParenthesisStep + 1,
                                             stack.GetCount(), start};
    } else if (present) {
      if (quoted) {
        operand.SetText(text);  // 6.
      } else if (!dovrbase::IsAsciiLetter(text[0]) && text[0] != '$' && text[0] != '_') {
        // 7. A number: unsigned with an x or b as second or third character.
        const bool integer = text[1] == 'x' || text[1] == 'b' ||
                             (text[1] != '\0' && (text[2] == 'x' || text[2] == 'b'));
        if (integer) {
          operand.SetUInt64(clsString::ParseUInt(text));
        } else {
          operand.SetDouble(clsString::ParseDouble(text));
        }
      } else {
        // 8. A word: NOT, AND, OR; 9. a range; 10. a variable.
        clsString word(text);
        word.Trim(' ', true);
        // CharAt(0) is never null, also when the meter refused the copy.
        const char* wordText = word.CharAt(0);
        if (IsWord(wordText, "NOT")) {
          op = {fnWordNot, 6, op.next};
          discard = true;
        } else if (IsWord(wordText, "AND") || IsWord(wordText, "OR")) {
          const bool isAnd = IsWord(wordText, "AND");
          if (state.pendingCount == 0) return state.Fail(kErrParser, start);
          --state.pendingCount;
          op = {isAnd ? fnWordAnd : fnWordOr, isAnd ? 5 : 4, op.next};
          discard = true;
        } else if (std::strchr(wordText, ':') != nullptr) {
          operand.SetRange(word);
        } else {
          int32_t index = -1;
          const clsVariabili* scope = FindVariable(word, index);
          if (scope == nullptr) {
            return state.Fail(dovrbase::MeterSpent() ? RefusedError() : kErrUnknownVariable,
                              start);
          }
          operand = scope->GetValue(index);
        }
      }
      // 11. Push, refusing a value past the bound instead of dropping it. An
      // operand whose text the meter refused (the word, the literal, the
      // variable's copy) holds a stale text: it is never pushed.
      if (!discard && (dovrbase::MeterSpent() || !stack.Push(operand))) {
        return state.Fail(dovrbase::MeterSpent() ? RefusedError() : kErrValueCount, start);
      }
    }

    // 12. Apply the pending entries of equal or higher priority.
    int32_t priority;
    if (op.code == 0) {
      priority = kEndPriority;
    } else if (op.code == ')') {
      priority = depth + op.base;
      depth -= kParenthesisStep;
    } else if (op.code == '(') {
      depth += kParenthesisStep;
      priority = depth + op.base;
    } else {
      priority = depth + op.base;
    }
    while (state.pendingCount > 0 && priority <= state.pending[state.pendingCount - 1].priority) {
      const clsPendingEntry entry = state.pending[--state.pendingCount];
      // A function that met a refusal fails with whatever it then found
      // (a statement refused, a list read empty): the line was cut short
      // by the meter, and says so.
      const int error = Evaluate(stack, entry, flag);
      if (error != 0) return dovrbase::MeterSpent() ? state.Fail(RefusedError(), -1) : error;
    }
    if (op.code == 0) break;

    // 13. The new operator waits for its right operand.
    if (state.pendingCount >= kMaxPending) return state.Fail(kErrParentheses, start);
    state.pending[state.pendingCount++] = {op.code, priority & ~128, stack.GetCount(), start};
    position = op.next;
  }

  // Work cut short on the way (a text refused by the meter, here or in
  // the last applications) makes no result, also for a nested computation
  // whose caller would store it.
  if (dovrbase::MeterSpent()) return state.Fail(RefusedError(), 0);
  if (depth != 0) return state.Fail(kErrParentheses, -1);
  if (stack.GetCount() != 1) return state.Fail(kErrValueCount, -1);
  const clsFormulaValue& value = *stack.Slot(0);
  if (value.IsError()) return state.Fail(kErrFunction, value.GetErrorPosition());
  result = value.ToString();
  stack.SetCount(0);
  if (dovrbase::MeterSpent()) {
    result.SetLength(' ', 0);
    return state.Fail(RefusedError(), 0);
  }
  return 0;
}

}  // namespace velmora
