// clsParser: the formula interpreter as an object. It owns the stack of
// expression states (one per nesting depth), the variable scopes, the
// macros, the options and the function names, and knows the archive whose
// tables its table functions read. Every archive user (clsUser) is one.
//
// Compute turns a formula text into a result text and returns an error
// code (0 on success); GetError gives the message of the current state's
// last error followed by ": " and the formula from the error position.
// Every Compute starts with a clean error code and position. A parser
// without archive scans literals and variables, but every operator or
// function application fails with error 7.
//
// Nested evaluations (macros, FE, FEXECUTE, scripts, SQL) go through
// ComputeCode with nested set, or a clsNestedState around ComputeCode, so
// the outer scan's state is untouched. PushState refuses beyond
// kMaxNesting levels. A clsScopeFrame gives a block its own innermost
// variable scope.
//
// Formula functions never throw; the only throw is the C text
// "clsParser::Compute: Return value overwrites formula!" when Compute is
// given one string as formula and result.
//
// Thread safety: not synchronised; a parser runs on the thread that calls
// it.

#ifndef VELMORA_FORMULA_PARSER_H_
#define VELMORA_FORMULA_PARSER_H_

#include <cstdint>

#include "dovrbase/collection.h"
#include "dovrbase/pcollection.h"
#include "dovrbase/string.h"
#include "dovrbase/string_list.h"
#include "velmora/formula/limits.h"
#include "velmora/formula/state.h"
#include "velmora/formula/value.h"

namespace velmora {

using dovrbase::clsCollection;
using dovrbase::clsPCollection;
using dovrbase::clsStrings;

class clsArchivio;

// Error codes of the formula language; the texts are clsParser's table.
enum FormulaError : int {
  kErrOk = 0,
  kErrGeneric = 1,              // "Generic error"
  kErrParser = 2,               // "clsParser error"
  kErrUnknownFunction = 3,      // "Unknown function"
  kErrUnknownVariable = 4,      // "Unknown variable"
  kErrParentheses = 5,          // "Bad (((...)))"
  kErrValueCount = 6,           // "Missing operator or too many parameters"
  kErrArchiveClosed = 7,        // "Archive is closed"
  kErrParameterCount = 8,       // "Too many or missing parameters"
  kErrFE = 9,                   // "Error in FE"
  kErrFEParameters = 10,        // "Bad parameters for FE"
  kErrParameter1 = 11,          // "Bad parameter 1 for Function"
  kErrParameter2 = 12,          // "Bad parameter 2 for Function"
  kErrParameter3 = 13,          // "Bad parameter 3 for Function"
  kErrFunction = 14,            // "Error in Function"
  kErrFINTER = 15,              // "Error in FINTER"
  kErrMissingParameter = 16,    // "Missing some parameter or bad )("
  kErrMissingQuote = 17,        // "Missing last \""
  kErrMacro = 18,               // "Error in macro"
  kErrSqrt = 19,                // "Value<0 in sqrt"
  kErrDivisionByZero = 20,      // "Division by zero"
  kErrKeyOption = 21,           // "Bad key option"
  kErrFileNotFound = 22,        // "File not found"
  kErrTokenIndex = 23,          // "DefaultIndex>Index in FTOKEN"
  kErrEmptyList = 24,           // "Empty list/item"
  kErrEqualHash = 25,           // "Bad use of = and #"
  kErrWorkBudget = 26,          // "Too much work for one formula"
  kErrMemoryBudget = 27,        // "Too much memory for one formula"
};
constexpr int kErrorCount = 28;

// Whether code is the error of a computation that met a limit of its
// meter: it was cut short, whatever it had done by then.
inline bool IsMeterError(int code) { return code == kErrWorkBudget || code == kErrMemoryBudget; }
// The error of a spent meter: kErrMemoryBudget when it met the memory
// limit, else kErrWorkBudget.
inline int MeterError(const dovrbase::clsMeter& meter) {
  return meter.Spent() == dovrbase::clsMeter::kMemory ? kErrMemoryBudget : kErrWorkBudget;
}
// The error of work or a text the installed meter refused: MeterError of
// it; kErrMemoryBudget without one (a buffer then fails only for memory).
inline int RefusedError() {
  const dovrbase::clsMeter* meter = dovrbase::CurrentMeter();
  return meter != nullptr ? MeterError(*meter) : kErrMemoryBudget;
}

class clsParser {
 public:
  // Codes of the formula functions; they share the code field of a pending
  // entry with the operator characters (below 256). 276 has no name;
  // 351 to 353 are the word operators AND, OR and NOT of the scanner. The
  // table of functions/registry.cpp gives each function code its name,
  // argument counts and handler.
  enum Function : int32_t {
    fnFT = 257, fnFTY = 258, fnFMIN = 259, fnFMAX = 260, fnFINTER = 261,
    fnFP = 262, fnFN = 263, fnFE = 264, fnFQ = 265, fnFS = 266, fnFSS = 267,
    fnFGET = 268, fnFGETX = 269, fnFGETF = 270, fnFGETV = 271, fnFLIST = 272,
    fnFSORT = 273, fnFSEARCH = 274, fnFTSEARCH = 275, fnUnnamed276 = 276,
    fnFSUBST = 277, fnFMID = 278, fnFMUL = 279, fnFSUM = 280, fnFNOREP = 281,
    fnFANY = 282, fnFONLYONE = 283, fnFMIX = 284, fnFTRIM = 285,
    fnFTRIML = 286, fnFTRIMR = 287, fnIF = 288, fnAND = 289, fnOR = 290,
    fnNOT = 291, fnMIN = 292, fnMAX = 293, fnAVG = 294, fnFLEN = 295,
    fnFCASE = 296, fnFTEXT = 297, fnFCHAR = 298, fnFMD5 = 299, fnFHEX = 300,
    fnFBIN = 301, fnF64 = 302, fnFREVERSE = 303, fnFNOTA = 304, fnFV = 305,
    fnFVAR = 306, fnFVARN = 307, fnFVARNAMES = 308, fnFVAROK = 309,
    fnFVARKO = 310, fnFSET = 311, fnFSETVARS = 312, fnFSWAP = 313,
    fnFSETOPT = 314, fnFGETOPT = 315, fnFPARSE = 316, fnFINSTR = 317,
    fnFNE = 318, fnFSELECT = 319, fnFVALIDATE = 320, fnFEQ = 321,
    fnFTOKEN = 322, fnFTOKENL = 323, fnFTOKENR = 324, fnFTOKENLW = 325,
    fnFTOKENRW = 326, fnFABS = 327, fnFSIN = 328, fnFCOS = 329, fnFTAN = 330,
    fnFASIN = 331, fnFACOS = 332, fnFATAN = 333, fnFRAD = 334, fnFDEG = 335,
    fnFSQR = 336, fnFINT = 337, fnFMOD = 338, fnFROUND = 339, fnFDIST = 340,
    fnFFILL = 341, fnFMACRO = 342, fnFMACROGET = 343, fnFMACROADD = 344,
    fnFMACRODEL = 345, fnFMACROCLEAR = 346, fnFEXECUTE = 347, fnFSCRIPT = 348,
    fnFDPIC = 349, fnFCURR = 350, fnWordAnd = 351, fnWordOr = 352,
    fnWordNot = 353, fnFRADD = 354, fnFRADDM = 355, fnFRADDM2 = 356,
    fnFRMAX = 357, fnFRMIN = 358, fnFRMED = 359, fnFRCOUNT = 360,
    fnFRNOZERO = 361, fnFRZERO = 362, fnSUM = 363, fnROUND = 364,
    fnROUNDUP = 365, fnROUNDDOWN = 366,
  };
  static constexpr int32_t kFirstFunction = 257;
  static constexpr int32_t kLastFunction = 366;
  static constexpr int32_t kFunctionNameCount = 106;

  // Scopes (a global one with the archive's variables, and a local one),
  // the 106 function names, depth 0 and the option "FT_FIELD" = "@0". Made
  // where no meter runs: an allocation that fails leaves the parser short
  // of a part, which IsWhole then tells.
  explicit clsParser(clsArchivio* archive);
  virtual ~clsParser();

  // Whether the constructor made every part. A parser that is not whole
  // is not to be used, only destroyed: Compute and ComputeCode fail at
  // once with kErrMemoryBudget and an empty result.
  bool IsWhole() const { return mWhole != 0; }

  clsParser(const clsParser&) = delete;
  clsParser& operator=(const clsParser&) = delete;

  // ---- Computing (parser.cpp; the scan itself in scanner.cpp) ----
  // Computes formula in the current expression state. On success result
  // holds the text form of the single value left; on failure it is empty
  // and the state holds the code and position. flag is handed to every
  // application (SQL statements pass true). A computation that starts
  // while no meter runs on the thread is a top-level one: it runs under a
  // meter of its own (kWorkBudget and kMemoryBudget, limits.h) that every
  // nested evaluation, text buffer, sort and scan charges, and when the
  // meter met a limit it fails with kErrWorkBudget or kErrMemoryBudget at
  // position 0 and an empty result. Every nested computation costs
  // kCostEvaluation and fails at once when the meter is spent. A top-level
  // computation gives back, when it ends, the text buffers it left in the
  // expression states, so that it leaves no memory behind that nothing
  // holds and the next one starts as this one did.
  int Compute(const clsString& formula, clsString& result, bool flag);
  // Compute, in a pushed expression state when nested is set. When the
  // nesting bound refuses the push, the current state fails with error 1.
  int ComputeCode(const clsString& formula, clsString& result, bool flag, bool nested);
  // ComputeCode with flag false; the empty text when it fails.
  clsString ComputeText(const clsString& formula, bool nested);
  // The message of the current state's error code, then, when it is not
  // 0, ": " and the formula from the error position. Returns the code.
  int GetError(clsString& text) const;
  // The fixed message of an error code ("" outside 0 to kErrorCount - 1).
  static const char* ErrorText(int code);

  // ---- Applying operators and functions (evaluator.cpp) ----
  // Applies one pending entry to the current state's value stack: an
  // operator, or a function through its row of the function table
  // (functions/registry.cpp). 0, or the error code also stored in the
  // state.
  int Evaluate(clsStack& stack, const clsPendingEntry& entry, bool flag);

  // ---- Expression states (parser.cpp) ----
  // One level deeper: the state at the new depth is reused or created.
  // Returns the new depth, or -1 (nothing changed) beyond kMaxNesting or
  // when the running computation's meter is spent. A computation in a
  // state pushed outside any computation (an SQL statement's formula, a
  // script run by a caller) is a top-level one with a meter of its own.
  int32_t PushState();
  // One level up; depth 0 stays 0.
  void PopState();
  int32_t GetDepth() const { return mDepth; }
  clsExpressionState* GetState() const { return mState; }

  // ---- Variables (parser.cpp) ----
  // A new empty innermost scope; false, the scopes as they were, when its
  // allocation failed (the installed meter is then spent).
  bool PushScope();
  // Removes the innermost scope unless it is the global one.
  void PopScope();
  // The scope that holds name, innermost first, and the symbol number in
  // it; null when no scope has it. A name that starts with "$", has at
  // least 3 characters and a "." from its third on is looked up as "$"
  // and the name with every "$" removed.
  clsVariabili* FindVariable(const clsString& name, int32_t& index) const;
  // Assigns the variable's value to value; false (value unchanged) when
  // no scope has it.
  bool GetVariable(const clsString& name, clsFormulaValue& value) const;
  // Sets name in the current (innermost) scope. False, the variable as it
  // was, when the meter refused a copy.
  bool SetVariable(const clsString& name, const clsFormulaValue& value);
  // Removes every scope, then a global scope filled by the archive's
  // LoadVariables and a local scope.
  void ResetVariables();
  int32_t GetScopeIndex() const { return mScopeIndex; }
  clsVariabili* GetScope(int32_t index) const { return mScopes.ItemAt(index); }
  clsVariabili* GetCurrentScope() const { return mScopes.ItemAt(mScopeIndex); }

  // ---- Options and macros (parser.cpp) ----
  // Stores a copy of value under name (replacing, ignoring case; an empty
  // name stores nothing); "FT_FIELD" also sets the FT_FIELD text. False,
  // the option (and the FT_FIELD text) as it was, when the meter refused a
  // copy.
  bool SetOption(const clsString& name, const clsString& value);
  // The option's text, or the empty text.
  clsString GetOption(const clsString& name) const;
  const clsString& GetFtField() const { return mFtField; }
  // Stores a copy of text as the macro name (replacing, ignoring case).
  // False, the macro as it was, when the meter refused a copy.
  bool SetMacro(const clsString& name, const clsString& text);
  clsNamedTexts& GetMacros() { return mMacros; }

  // ---- Function names (parser.cpp, from functions/registry.cpp) ----
  // The code of a function name (ignoring case), or -1.
  int32_t FindFunction(const clsString& name) const;

  // ---- Scripts (script.cpp) ----
  // Runs a script (FSCRIPT): the last code of its statements. A script run
  // outside any computation is a top-level computation with a meter of its
  // own.
  int RunScript(const clsStrings& lines, clsStrings& output);

  // ---- Other state (here) ----
  clsArchivio* GetArchive() const { return mArchive; }
  // The currency-format flag written by FDPIC and read by FCURR.
  bool GetCurrencyFormat() const { return mCurrencyFormat != 0; }
  void SetCurrencyFormat(bool swap) { mCurrencyFormat = swap ? 1 : 0; }

 private:
  // Compute's scan and evaluation, without the meter's accounting
  // (scanner.cpp).
  int Scan(const clsString& formula, clsString& result, bool flag);

  // Gives back the text buffers of the states from depth to the deepest
  // one reached since: a top-level computation's end.
  void ReleaseStates(int32_t depth);

  uint8_t mCurrencyFormat = 0;
  uint8_t mWhole = 0;
  int32_t mDepth = -1;
  int32_t mDeepest = -1;  // the deepest state pushed since a top-level computation began
  clsExpressionState* mState = nullptr;
  clsPCollection<clsExpressionState> mStates{true};
  clsArchivio* mArchive;
  clsNamedTexts mMacros;
  int32_t mScopeIndex = 0;
  clsPCollection<clsVariabili> mScopes{true};
  clsString mFtField;
  clsNamedTexts mOptions;
  clsCollection<Function> mFunctions{true};
};

// One expression state deeper for the life of a block: PushState when
// made, PopState when gone, and only when the push succeeded. A refused
// push (pushed() false) leaves the parser as it was.
class clsNestedState {
 public:
  explicit clsNestedState(clsParser& parser)
      : mParser(parser), mPushed(parser.PushState() >= 0) {}
  ~clsNestedState() {
    if (mPushed) mParser.PopState();
  }
  clsNestedState(const clsNestedState&) = delete;
  clsNestedState& operator=(const clsNestedState&) = delete;

  bool pushed() const { return mPushed; }

 private:
  clsParser& mParser;
  const bool mPushed;
};

// A new innermost variable scope for the life of a block. When the frame
// goes, its scope goes, and with it any scope the block left open above
// it; the global scope stays.
class clsScopeFrame {
 public:
  // A frame whose scope could not be made has none to remove: the
  // scopes open before it stay.
  explicit clsScopeFrame(clsParser& parser)
      : mParser(parser),
        mIndex(mParser.PushScope() ? mParser.GetScopeIndex() : mParser.GetScopeIndex() + 1) {}
  ~clsScopeFrame() {
    while (mParser.GetScopeIndex() >= mIndex && mParser.GetScopeIndex() > 0) mParser.PopScope();
  }
  clsScopeFrame(const clsScopeFrame&) = delete;
  clsScopeFrame& operator=(const clsScopeFrame&) = delete;

 private:
  clsParser& mParser;
  int32_t mIndex;
};

}  // namespace velmora

#endif  // VELMORA_FORMULA_PARSER_H_
