// The call frame of one formula function application, and one entry point
// per family of functions.
//
// clsParser::Evaluate owns the frame. Before a family runs it has checked
// the archive (error 7), counted the arguments and reserved nothing else;
// after the family returns 0 it makes the result conventions hold:
//
//   - The arguments are the argc values from slot base upward: Arg(0) is
//     the first. A family writes its result into Result() (slot base, the
//     first argument, which it replaces); Evaluate then removes the top
//     value argc - 1 times, so one value stands where the arguments stood.
//   - Where a function's result "stays the first argument", the family
//     simply writes nothing.
//   - With argc 0, Result() is the free slot above the top, which is not
//     part of the stack: the call leaves no value (a formula that is only
//     such a call ends in error 6), although its effects happen.
//   - A failure: return Fail(code). Evaluate stores the code and the
//     function's text position in the state; the stack keeps what it held.
//   - An error value (Compute reports it as error 14 at that position):
//     Result().SetError(position).
//   - Text results are kind 0 (SetString/SetText), numbers kind 1
//     (SetDouble, SetInt for an int number), integers kind 2 (SetUInt64).
//     A text that would pass kMaxTextLength (limits.h) is an error value.
//
// Calling back into the parser:
//   - Nested formulas: parser.ComputeCode(text, result, flag, true) runs in
//     a pushed expression state and leaves the caller's state, stack and
//     frame untouched (slots and references stay valid). Families that run
//     several lines in one pushed state (FEXECUTE, FVALIDATE) call
//     parser.PushState(), ComputeCode(..., false) per line, PopState();
//     PushState returns -1 beyond kMaxNesting, and the family then fails
//     (its own error code, or 1). Pass the frame's flag on where the
//     function's description says so.
//   - Variables: parser.FindVariable / GetVariable (innermost scope first,
//     with the "$" rule), parser.SetVariable (current scope),
//     parser.GetScope(i) for 0..GetScopeIndex(), parser.ResetVariables.
//   - Options: parser.SetOption / GetOption / GetFtField.
//   - Macros: parser.SetMacro and parser.GetMacros() (the owning,
//     unsorted name -> text list).
//   - The number-format flag of FDPIC/FCURR: parser.Get/SetCurrencyFormat.
//   - Scripts: parser.RunScript (script.h/.cpp); trees: clsOperTree
//     (tree.h); tables: parser.GetArchive() and its handle operations.
//
// Which family owns which codes (by the part of the language that
// specifies each function):
//   CallLogicNumber  IF AND OR NOT SUM MIN MAX AVG ROUND ROUNDUP ROUNDDOWN
//                    FABS FSIN FCOS FTAN FASIN FACOS FATAN FRAD FDEG FSQR
//                    FINT FMOD FROUND FDIST FN FCURR FDPIC
//   CallText         FS FSS FP FQ FCHAR FFILL FLEN FMID FCASE FREVERSE
//                    FTRIM FTRIML FTRIMR FONLYONE FSUBST FTOKEN FTOKENL
//                    FTOKENR FTOKENLW FTOKENRW FINSTR FNE FEQ FSELECT FMD5
//                    FHEX FBIN F64 FTEXT
//   CallList         FSUM FMUL FNOREP FSORT FMIX FANY
//   CallVariables    FV FVAR FVARN FVAROK FVARKO FVARNAMES FSET FSETVARS
//                    FSWAP FE FNOTA FSETOPT FGETOPT FMACRO FMACROGET
//                    FMACROADD FMACRODEL FMACROCLEAR FEXECUTE FSCRIPT
//                    FVALIDATE FPARSE
//   CallTableLookup  FT FTY FMIN FMAX FINTER FGET FGETX FGETF FGETV FLIST
//   CallTableSearch  FSEARCH FTSEARCH FRCOUNT FRADD FRADDM FRADDM2 FRMAX
//                    FRMIN FRMED FRNOZERO FRZERO
// The word operators 351 to 353 are applied by the evaluator itself. A
// family given a code it does not own returns Fail(kErrGeneric).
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

#include <cstdint>

#include "dovrbase/ascii.h"
#include "dovrbase/string.h"
#include "velmora/formula/limits.h"
#include "velmora/formula/parser.h"
#include "velmora/formula/state.h"
#include "velmora/formula/value.h"

namespace velmora {

struct clsCall {
  clsParser& parser;
  clsExpressionState& state;
  clsStack& stack;
  int32_t code;      // the clsParser::Function being applied
  int32_t base;      // slot of the first argument
  int32_t top;       // slot of the last argument (base - 1 when none)
  int32_t argc;      // number of arguments, 0 or more
  int32_t position;  // text position of the function's name
  bool flag;         // the flag given to Compute, passed on to nested work

  // Argument i, from 0 (i < argc).
  clsFormulaValue& Arg(int32_t i) { return *stack.Slot(base + i); }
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

// clsString::Replace (every occurrence of what, ignoring case, left to
// right) into result, refused (false, result untouched) when the
// replaced text would pass kMaxTextLength.
inline bool ReplaceBounded(const clsString& text, const clsString& what, const clsString& with,
                           clsString& result) {
  const int32_t length = text.GetLength();
  const int32_t whatLength = what.GetLength();
  int64_t count = 0;
  if (whatLength > 0) {
    const char* p = text.GetBuffer();
    const char* w = what.GetBuffer();
    for (int32_t i = 0; i + whatLength <= length;) {
      if (dovrbase::EqualNoCaseAscii(p + i, w, whatLength)) {
        ++count;
        i += whatLength;
      } else {
        ++i;
      }
    }
  }
  if (length + count * (int64_t{with.GetLength()} - whatLength) > kMaxTextLength) return false;
  result = count == 0 ? text : text.Replace(what, with);
  return true;
}

int CallLogicNumber(clsCall& call);
int CallText(clsCall& call);
int CallList(clsCall& call);
int CallVariables(clsCall& call);
int CallTableLookup(clsCall& call);
int CallTableSearch(clsCall& call);

}  // namespace velmora

#endif  // VELMORA_FORMULA_FUNCTIONS_FUNCTIONS_H_
