// clsParser's frame: construction, error texts, Compute and its work
// budget, expression states, variable scopes, options, macros and the
// function names.

#include "velmora/formula/parser.h"

#include <cstring>
#include <iterator>
#include <new>

#include "dovrbase/meter.h"
#include "velmora/archive/archive.h"
#include "velmora/formula/functions/registry.h"

namespace velmora {

namespace {

// The message of each error code, indexed by code.
const char* const kErrorTexts[] = {
    "Ok",
    "Generic error",
    "clsParser error",
    "Unknown function",
    "Unknown variable",
    "Bad (((...)))",
    "Missing operator or too many parameters",
    "Archive is closed",
    "Too many or missing parameters",
    "Error in FE",
    "Bad parameters for FE",
    "Bad parameter 1 for Function",
    "Bad parameter 2 for Function",
    "Bad parameter 3 for Function",
    "Error in Function",
    "Error in FINTER",
    "Missing some parameter or bad )(",
    "Missing last \"",
    "Error in macro",
    "Value<0 in sqrt",
    "Division by zero",
    "Bad key option",
    "File not found",
    "DefaultIndex>Index in FTOKEN",
    "Empty list/item",
    "Bad use of = and #",
    "Too much work for one formula",
    "Too much memory for one formula",
};
static_assert(std::size(kErrorTexts) == kErrorCount);

}  // namespace

clsParser::clsParser(clsArchivio* archive) : mArchive(archive) {
  // Built where no meter runs, so a failed allocation is seen only here:
  // each part is checked, and a parser that lacks one says so (IsWhole).
  ResetVariables();
  bool whole = mScopes.GetCount() == 2;
  for (const clsFunctionDef& function : FunctionDefs()) {
    if (!whole) break;
    // A name whose copy failed is empty, and would be added without key.
    const clsString name(function.name);
    Function* code = dovrbase::NewObject<Function>(static_cast<Function>(function.code));
    whole = name.GetLength() == static_cast<int32_t>(std::strlen(function.name)) &&
            code != nullptr && mFunctions.Add(name, code) >= 0;
    // An entry not added leaves its code with the caller.
    if (!whole) delete code;
  }
  if (whole) mFunctions.Sort();
  const clsString option("FT_FIELD");
  const clsString field("@0");
  try {
    whole = whole && option.GetLength() == 8 && field.GetLength() == 2 && PushState() == 0 &&
            SetOption(option, field);
  } catch (const std::bad_alloc&) {  // the option's node: the options stay as they were
    whole = false;
  }
  mWhole = whole ? 1 : 0;
}

clsParser::~clsParser() = default;

// ---- Errors ----

const char* clsParser::ErrorText(int code) {
  return (code < 0 || code >= kErrorCount) ? "" : kErrorTexts[code];
}

int clsParser::GetError(clsString& text) const {
  const int code = mState == nullptr ? 0 : mState->errorCode;
  text = ErrorText(code);
  if (code != 0) {
    text.Append(": ", 2);
    const clsString& formula = mState->formula;
    const int32_t position = mState->errorPosition;
    if (position >= 0 && position < formula.GetLength()) {
      text.Append(formula.GetBuffer() + position, formula.GetLength() - position);
    }
  }
  return code;
}

// ---- Computing ----

int clsParser::Compute(const clsString& formula, clsString& result, bool flag) {
  // A parser that was not built whole is not used.
  if (mWhole == 0) {
    result.SetLength(' ', 0);
    return kErrMemoryBudget;
  }
  dovrbase::clsTopMeter top(kMeterLimits);
  dovrbase::clsMeter& meter = top.meter();
  if (!top.IsTop()) {
    if (meter.Charge(kCostEvaluation)) return Scan(formula, result, flag);
    result = "";
    return mState->Fail(MeterError(meter), 0);
  }
  const int32_t depth = mDepth;
  mDeepest = depth;
  int code = 0;
  try {
    code = Scan(formula, result, flag);
  } catch (const std::bad_alloc&) {
    meter.RefuseMemory();
  }
  ReleaseStates(depth);
  if (code != 0 || meter.Spent() != dovrbase::clsMeter::kNone) {
    // The error text quotes the formula: a copy the line's meter neither
    // counts nor refuses, as the line is over, kept until the next line
    // in this state ends.
    const dovrbase::clsMeterScope outside(nullptr);
    mState->formula = formula;
  }
  if (meter.Spent() != dovrbase::clsMeter::kNone) {
    // Whatever the refused work made of it (a failing macro gives an empty
    // text, FEXECUTE and FVALIDATE go on past a failing line), the
    // computation was cut short. The result's buffer is kept: it goes
    // back when the result does, not under this meter.
    result.SetLength(' ', 0);
    code = mState->Fail(MeterError(meter), 0);
  }
  return code;
}

int clsParser::ComputeCode(const clsString& formula, clsString& result, bool flag, bool nested) {
  if (!nested) return Compute(formula, result, flag);
  const clsNestedState state(*this);
  if (!state.pushed()) {
    result = "";
    return mWhole != 0 ? mState->Fail(kErrGeneric, 0) : kErrMemoryBudget;
  }
  return Compute(formula, result, flag);
}

clsString clsParser::ComputeText(const clsString& formula, bool nested) {
  clsString result;
  if (ComputeCode(formula, result, false, nested) != 0) return clsString();
  return result;
}

// ---- Expression states ----

int32_t clsParser::PushState() {
  const int32_t depth = mDepth + 1;
  if (depth >= kMaxNesting || !dovrbase::ChargeWork(kCostPush)) return -1;
  clsExpressionState* state = mStates.ItemAt(depth);
  if (state == nullptr) {
    state = dovrbase::NewObject<clsExpressionState>();
    if (state == nullptr || mStates.Add(state) != depth) {
      delete state;
      return -1;
    }
  }
  mDepth = depth;
  mState = state;
  if (depth > mDeepest) mDeepest = depth;
  return mDepth;
}

void clsParser::ReleaseStates(int32_t depth) {
  for (int32_t d = depth; d <= mDeepest; ++d) {
    clsExpressionState* state = mStates.ItemAt(d);
    if (state != nullptr) state->ReleaseTexts();
  }
  mDeepest = depth;
}

void clsParser::PopState() {
  if (mDepth > 0) --mDepth;
  mState = mStates.ItemAt(mDepth);
}

// ---- Variables ----

bool clsParser::PushScope() {
  clsVariabili* scope = dovrbase::NewObject<clsVariabili>();
  if (scope == nullptr || mScopes.Add(scope) < 0) {
    delete scope;
    return false;
  }
  mScopeIndex = mScopes.GetCount() - 1;
  return true;
}

void clsParser::PopScope() {
  if (mScopeIndex <= 0) return;
  mScopes.RemoveAt(mScopeIndex);
  --mScopeIndex;
}

clsVariabili* clsParser::FindVariable(const clsString& name, int32_t& index) const {
  index = -1;
  const clsString* lookup = &name;
  clsString stripped;
  const int32_t length = name.GetLength();
  if (length >= 3 && name.GetBuffer()[0] == '$') {
    // The name is read for its "." and again for its runs without "$",
    // which are appended whole; a name the meter refuses to read or copy
    // is found nowhere.
    const char* p = name.GetBuffer();
    if (!dovrbase::ChargeRead(length)) return nullptr;
    if (std::memchr(p + 2, '.', static_cast<size_t>(length - 2)) != nullptr) {
      if (!dovrbase::ChargeRead(length)) return nullptr;
      stripped = "$";
      int32_t kept = 1;
      for (int32_t i = 0; i < length;) {
        while (i < length && p[i] == '$') ++i;
        const int32_t start = i;
        while (i < length && p[i] != '$') ++i;
        if (i > start) stripped.Append(p + start, i - start);
        kept += i - start;
      }
      if (stripped.GetLength() != kept) return nullptr;
      lookup = &stripped;
    }
  }
  for (int32_t i = mScopeIndex; i >= 0; --i) {
    clsVariabili* scope = mScopes.ItemAt(i);
    if (scope == nullptr) continue;
    const int32_t found = scope->Find(*lookup);
    if (found >= 0) {
      index = found;
      return scope;
    }
  }
  return nullptr;
}

bool clsParser::GetVariable(const clsString& name, clsFormulaValue& value) const {
  int32_t index = -1;
  const clsVariabili* scope = FindVariable(name, index);
  if (scope == nullptr) return false;
  value = scope->GetValue(index);
  return true;
}

bool clsParser::SetVariable(const clsString& name, const clsFormulaValue& value) {
  clsVariabili* scope = GetCurrentScope();
  return scope == nullptr || scope->Set(name, value);
}

void clsParser::ResetVariables() {
  mScopes.DeleteAll();
  mScopeIndex = -1;
  PushScope();
  if (mArchive != nullptr) mArchive->LoadVariables();
  PushScope();
}

// ---- Options and macros ----

bool clsParser::SetOption(const clsString& name, const clsString& value) {
  if (name.CompareEx("FT_FIELD", clsString::kCompareEqual) == 0) return mOptions.Set(name, value);
  // Room for the new FT_FIELD text first, so that once the option is
  // stored the copy into it needs no buffer and cannot be refused.
  if (value.GetLength() > 0 && !mFtField.Reserve(value.GetLength() + 1, true)) return false;
  if (!mOptions.Set(name, value)) return false;
  mFtField = value;
  return true;
}

clsString clsParser::GetOption(const clsString& name) const { return mOptions.Lookup(name); }

bool clsParser::SetMacro(const clsString& name, const clsString& text) {
  return mMacros.Set(name, text);
}

// ---- Functions ----

int32_t clsParser::FindFunction(const clsString& name) const {
  const Function* code = mFunctions.ItemAt(mFunctions.FindIndex(name));
  return code == nullptr ? -1 : *code;
}

}  // namespace velmora
