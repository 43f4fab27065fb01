// The call frame of one formula function application, and the handlers
// that compute the functions, grouped by family. The table in registry.cpp
// binds each function's name and code to its argument counts and handler.
//
// clsParser::Evaluate owns the frame. Before a handler runs it has checked
// the archive (error 7), found the function's row and, where the row
// bounds the count, failed a call with too few or too many arguments with
// error 8; a handler whose count failure is something else (an error
// value, another code) checks the count itself. After the handler returns
// 0 Evaluate makes the result conventions hold:
//
//   - The arguments are the argc values from slot base upward: Arg(0) is
//     the first. A handler writes its result into Result() (slot base, the
//     first argument, which it replaces); Evaluate then removes the top
//     value argc - 1 times, so one value stands where the arguments stood.
//   - Where a function's result "stays the first argument", the handler
//     simply writes nothing.
//   - With argc 0, Result() is the free slot above the top, which is not
//     part of the stack: the call leaves no value (a formula that is only
//     such a call ends in error 6), although its effects happen.
//   - A failure: return Fail(code). Evaluate stores the code and the
//     function's text position in the state; the stack keeps what it held.
//   - An error value (Compute reports it as error 14 at that position):
//     Result().SetError(position).
//   - The meter: a loop whose trip count depends on the arguments charges
//     each trip (ChargeTrip, trips.h) and at the first refused returns
//     call.Refused(), the meter's error. A text the meter refuses is left
//     empty or as it was, so a handler that stores what it computed
//     (variables, options, macros, rows) first checks that nothing was
//     refused (dovrbase::MeterSpent()) and then stores each value whole.
//   - Text results are kind 0 (SetString/SetText), numbers kind 1
//     (SetDouble, SetInt for an int number), integers kind 2 (SetUInt64).
//     A text that would pass kMaxTextLength (limits.h) is an error value.
//
// Calling back into the parser:
//   - Nested formulas: parser.ComputeCode(text, result, flag, true) runs in
//     a pushed expression state and leaves the caller's state, stack and
//     frame untouched (slots and references stay valid). Families that run
//     several lines in one pushed state (FEXECUTE, FVALIDATE) hold a
//     clsNestedState and call ComputeCode(..., false) per line; when its
//     push is refused (pushed() false, beyond kMaxNesting or the work
//     budget) the family fails (its own error code, or 1). Pass the frame's
//     flag on where the function's description says so.
//   - Variables: parser.FindVariable / GetVariable (innermost scope first,
//     with the "$" rule), parser.SetVariable (current scope),
//     parser.GetScope(i) for 0..GetScopeIndex(), parser.ResetVariables.
//   - Options: parser.SetOption / GetOption / GetFtField.
//   - Macros: parser.SetMacro and parser.GetMacros() (a clsNamedTexts,
//     state.h).
//   - The number-format flag of FDPIC/FCURR: parser.Get/SetCurrencyFormat.
//   - Scripts: parser.RunScript (script.h/.cpp); trees: clsOperTree
//     (tree.h); tables: parser.GetArchive() and its handle operations.
//
// A handler that serves several functions tells them apart by call.code or
// by call.variant, the small number its table row gives it. The word
// operators 351 to 353 are applied by the evaluator itself.
//
// Truthiness: the comparison operators and the word NOT compare numbers by
// the sign of their difference (0.5 is not equal to 0). IF reads its
// condition as its own description says: a number condition is compared
// with 0 by the truncated difference, so a value strictly between -1 and 1
// is false (IF(0.5, ...) takes the else-value); a text condition is false
// only for "0"; an error condition is false.
//
// Thread safety: a frame lives for one application on the parser's thread.

#ifndef VELMORA_FORMULA_FUNCTIONS_FUNCTIONS_H_
#define VELMORA_FORMULA_FUNCTIONS_FUNCTIONS_H_

#include <cassert>
#include <cstdint>
#include <cstring>

#include "dovrbase/ascii.h"
#include "dovrbase/string.h"
#include "velmora/formula/limits.h"
#include "velmora/formula/parser.h"
#include "velmora/formula/state.h"
#include "velmora/formula/trips.h"
#include "velmora/formula/value.h"

namespace velmora {

struct clsCall {
  clsParser& parser;
  clsExpressionState& state;
  clsStack& stack;
  int32_t code;      // the clsParser::Function being applied
  int32_t variant;   // the small number the function's table row gives its handler
  int32_t base;      // slot of the first argument
  int32_t top;       // slot of the last argument (base - 1 when none)
  int32_t argc;      // number of arguments, 0 or more
  int32_t position;  // text position of the function's name
  bool flag;         // the flag given to Compute, passed on to nested work

  // Argument i, from 0 (i < argc).
  clsFormulaValue& Arg(int32_t i) {
    assert(i >= 0 && i < argc);
    return *stack.Slot(base + i);
  }
  // Where the result goes: the first argument, or the free slot above the
  // top when there are no arguments.
  clsFormulaValue& Result() { return *stack.Slot(base); }
  // The query text of the table functions, with kQueryReserve characters
  // reserved on first use.
  clsString& Query() {
    if (query.GetSize() < kQueryReserve) query.Reserve(kQueryReserve, false);
    return query;
  }
  // Returns error for the family to return; Evaluate records it.
  int Fail(int error) { return error; }
  // The failure of work or a text the meter refused: its error.
  int Refused() { return RefusedError(); }

  clsString query;
};

// A text built piece by piece that never grows past kMaxTextLength: the
// first piece that would pass it is refused and the text is then over
// (the caller makes its result an error value).
class clsBoundedText {
 public:
  bool Append(const char* p, int32_t length) {
    if (mOver || length <= 0) return !mOver;
    if (int64_t{mText.GetLength()} + length > kMaxTextLength || mText.Append(p, length) < 0) {
      mOver = true;
    }
    return !mOver;
  }
  bool Append(const clsString& text) { return Append(text.GetBuffer(), text.GetLength()); }
  bool IsOver() const { return mOver; }
  const clsString& GetText() const { return mText; }

 private:
  clsString mText;
  bool mOver = false;
};

// Writes built as the call's result, or an error value when it passed its
// bound.
inline void SetBuilt(clsCall& call, const clsBoundedText& built) {
  if (built.IsOver()) {
    call.Result().SetError(call.position);
  } else {
    call.Result().SetString(built.GetText());
  }
}

// The occurrences of what in text, ignoring case, left to right without
// overlaps; 0 for an empty what, -1 when the meter refuses the reading
// (the meter is then spent). The text is charged once for the positions
// the search passes and each candidate for the bytes it compares; a what
// whose first character has no case (the placeholders "#1#", "#ANY#")
// finds its candidates with memchr.
inline int64_t CountMatches(const clsString& text, const clsString& what) {
  const int32_t length = text.GetLength();
  const int32_t whatLength = what.GetLength();
  if (whatLength == 0 || whatLength > length) return 0;
  if (!dovrbase::ChargeRead(length)) return -1;
  const char* p = text.GetBuffer();
  const char* w = what.GetBuffer();
  const bool caseless = !dovrbase::IsAsciiLetter(w[0]);
  const int32_t last = length - whatLength;  // where the last match may start
  int64_t count = 0;
  for (int32_t i = 0; i <= last;) {
    if (caseless) {
      const void* at = std::memchr(p + i, w[0], static_cast<size_t>(last - i + 1));
      if (at == nullptr) break;
      i = static_cast<int32_t>(static_cast<const char*>(at) - p);
    }
    if (!dovrbase::ChargeRead(whatLength)) return -1;
    if (dovrbase::EqualNoCaseAscii(p + i, w, whatLength)) {
      ++count;
      i += whatLength;
    } else {
      ++i;
    }
  }
  return count;
}

// Whether text with count occurrences of what replaced by with fits
// kMaxTextLength.
inline bool ReplacedFits(const clsString& text, const clsString& what, const clsString& with,
                         int64_t count) {
  return text.GetLength() + count * (int64_t{with.GetLength()} - what.GetLength()) <=
         kMaxTextLength;
}

// clsString::Replace (every occurrence of what, ignoring case, left to
// right) into result, refused (false, result untouched) when the
// replaced text would pass kMaxTextLength or the meter refuses reading
// the text (the meter is then spent; the caller checks which).
inline bool ReplaceBounded(const clsString& text, const clsString& what, const clsString& with,
                           clsString& result) {
  const int64_t count = CountMatches(text, what);
  if (count < 0 || !ReplacedFits(text, what, with, count)) return false;
  result = count == 0 ? text : text.Replace(what, with);
  return true;
}

// ---- Logic and numbers (logic_number.cpp) ----
int If(clsCall& call);                    // IF
int AndOrNot(clsCall& call);              // AND OR NOT
int Sum(clsCall& call);                   // SUM
int Extreme(clsCall& call);               // MIN MAX
int Average(clsCall& call);               // AVG
int RoundTo(clsCall& call);               // ROUND ROUNDUP ROUNDDOWN
int Absolute(clsCall& call);              // FABS
int Sine(clsCall& call);                  // FSIN
int Cosine(clsCall& call);                // FCOS
int Tangent(clsCall& call);               // FTAN
int ArcSine(clsCall& call);               // FASIN
int ArcCosine(clsCall& call);             // FACOS
int ArcTangent(clsCall& call);            // FATAN
int Radians(clsCall& call);               // FRAD
int Degrees(clsCall& call);               // FDEG
int SquareRoot(clsCall& call);            // FSQR
int Integer(clsCall& call);               // FINT
int Modulo(clsCall& call);                // FMOD
int RoundOff(clsCall& call);              // FROUND
int Distance(clsCall& call);              // FDIST
int Number(clsCall& call);                // FN
int Currency(clsCall& call);              // FCURR
int CurrencyFormat(clsCall& call);        // FDPIC

// ---- Texts (text.cpp) ----
int Join(clsCall& call);                  // FS FSS
int PickArgument(clsCall& call);          // FP
int QuoteText(clsCall& call);             // FQ
int Character(clsCall& call);             // FCHAR
int Fill(clsCall& call);                  // FFILL
int Length(clsCall& call);                // FLEN
int Mid(clsCall& call);                   // FMID
int ChangeCase(clsCall& call);            // FCASE
int Reverse(clsCall& call);               // FREVERSE
int TrimChar(clsCall& call);              // FTRIM FTRIML FTRIMR
int OnlyOne(clsCall& call);               // FONLYONE
int Substitute(clsCall& call);            // FSUBST
int Token(clsCall& call);                 // FTOKEN FTOKENLW FTOKENRW
int TokenLeft(clsCall& call);             // FTOKENL
int TokenRight(clsCall& call);            // FTOKENR
int FindText(clsCall& call);              // FINSTR
int FirstNotEmpty(clsCall& call);         // FNE
int EqualsAny(clsCall& call);             // FEQ
int Select(clsCall& call);                // FSELECT
int Md5(clsCall& call);                   // FMD5
int Digits(clsCall& call);                // FHEX FBIN
int Binary64(clsCall& call);              // F64
int ReadFile(clsCall& call);              // FTEXT

// ---- Lists (list.cpp) ----
int SumOrProduct(clsCall& call);          // FSUM FMUL
int NoRepeat(clsCall& call);              // FNOREP
int SortList(clsCall& call);              // FSORT
int MixLists(clsCall& call);              // FMIX
int ComputeEach(clsCall& call);           // FANY

// ---- Variables, options, macros and scripts (variables.cpp) ----
int ReadVariable(clsCall& call);          // FV FVAR FVARN
int TestVariable(clsCall& call);          // FVAROK FVARKO
int VariableNames(clsCall& call);         // FVARNAMES
int SetVariables(clsCall& call);          // FSET
int SetVariablesFromText(clsCall& call);  // FSETVARS
int SwapVariable(clsCall& call);          // FSWAP
int ReadFE(clsCall& call);                // FE
int AnyNota(clsCall& call);               // FNOTA
int SetOptionValue(clsCall& call);        // FSETOPT
int GetOptionValue(clsCall& call);        // FGETOPT
int ExpandMacro(clsCall& call);           // FMACRO FMACROGET
int AddMacro(clsCall& call);              // FMACROADD
int DeleteMacro(clsCall& call);           // FMACRODEL
int ClearMacros(clsCall& call);           // FMACROCLEAR
int Execute(clsCall& call);               // FEXECUTE
int Script(clsCall& call);                // FSCRIPT
int Validate(clsCall& call);              // FVALIDATE
int ParseNames(clsCall& call);            // FPARSE

// ---- Table lookups (table_lookup.cpp) ----
int GridLookup(clsCall& call);            // FT FTY FMIN FMAX
int Interpolate(clsCall& call);           // FINTER
int GetValue(clsCall& call);              // FGET
int QueryByTokens(clsCall& call);         // FGETX FGETF FGETV
int ListRows(clsCall& call);              // FLIST

// ---- Table searches (table_search.cpp) ----
int Search(clsCall& call);                // FSEARCH
int SearchFtField(clsCall& call);         // FTSEARCH
int CountRows(clsCall& call);             // FRCOUNT
int KeepFirst(clsCall& call);             // FRADD FRADDM FRADDM2 FRMAX FRMIN FRMED FRNOZERO FRZERO

}  // namespace velmora

#endif  // VELMORA_FORMULA_FUNCTIONS_FUNCTIONS_H_
