// Variable, option, macro and script functions: the formula functions
// that read and write the parser's own state.
//
//   variables  FV FVAR FVARN FVAROK FVARKO FVARNAMES FSET FSETVARS FSWAP
//              FE FNOTA (written into the current scope, read innermost
//              scope first)
//   options    FSETOPT FGETOPT
//   macros     FMACRO FMACROGET FMACROADD FMACRODEL FMACROCLEAR; a macro
//              text holds the placeholders #1#, #2#, ... for its arguments
//   computing  FEXECUTE FSCRIPT FVALIDATE FPARSE
//
// Nested computations (FMACRO, FEXECUTE, FVALIDATE) run in a pushed
// expression state, so a macro that names itself ends at the parser's
// nesting bound. FSCRIPT runs the script interpreter (script.h);
// FEXECUTE's PATCH form reads a table.
//
// The setters store nothing they computed under a meter that refused a
// text (the text may be empty or stale), and each value they store is
// stored whole: after a line the meter cut short, every variable, option
// and macro holds its old value or its new one.

#include <memory>
#include <new>

#include "velmora/archive/archive.h"
#include "velmora/archive/open_result.h"
#include "velmora/formula/functions/functions.h"
#include "velmora/formula/script.h"
#include "velmora/formula/tree.h"

namespace velmora {

namespace {

clsString Prefixed(const char* prefix, const clsString& name) {
  clsString text(prefix);
  text.Append(name.GetBuffer(), name.GetLength());
  return text;
}

// The variables of every scope, taken out while FSETVARS clears them, and
// put back unless it ends whole: cut short by the meter, or by an
// allocation that throws on its way out. The scope objects stay where they
// are, with their rowset bindings: a running statement still holds the
// scope it pushed and leaves it later. Nothing is copied either way, so
// the way back cannot be refused.
class clsClearedScopes {
 public:
  // Empties every scope of parser, keeping what they held.
  explicit clsClearedScopes(clsParser& parser)
      : mParser(parser),
        mCount(parser.GetScopeIndex() + 1),
        mSaved(new clsVariabili[static_cast<size_t>(mCount)]) {
    for (int32_t i = 0; i < mCount; ++i) Swap(i);
  }
  // Unless kept, the scopes hold what they held before; what they were
  // given since is dropped with this object.
  ~clsClearedScopes() {
    if (mKept) return;
    for (int32_t i = 0; i < mCount; ++i) Swap(i);
  }
  clsClearedScopes(const clsClearedScopes&) = delete;
  clsClearedScopes& operator=(const clsClearedScopes&) = delete;

  // The clear stands: the scopes keep what they were given since.
  void Keep() { mKept = true; }

 private:
  void Swap(int32_t i) {
    clsVariabili* scope = mParser.GetScope(i);
    if (scope != nullptr) scope->SwapSymbols(mSaved[static_cast<size_t>(i)]);
  }

  clsParser& mParser;
  const int32_t mCount;
  std::unique_ptr<clsVariabili[]> mSaved;
  bool mKept = false;
};

// FEXECUTE's PATCH form: the rows of the select a3 (run as written)
// rebuild the output from their Tipo and Testo columns: 0 starts again
// from Testo, 1 from the computed output, 2 appends the byte 0xA6 and
// Testo. False, output unchanged, when the statement cannot be opened.
bool Patch(clsCall& call, clsBoundedText& output) {
  clsArchivio* archive = call.parser.GetArchive();
  const clsOpenResult result(archive, call.Arg(2).ToString(), false);
  if (!result.valid()) return false;
  const int32_t handle = result.get();
  const clsString computed = output.GetText();
  clsBoundedText acc;
  acc.Append(computed);
  for (archive->MoveFirst(handle); !archive->IsEOF(handle) && !acc.IsOver();
       archive->MoveNext(handle)) {
    if (!ChargeTrip()) return false;
    const int32_t tipo = archive->GetFieldInt(handle, clsString("Tipo"));
    const clsString testo = archive->GetFieldTextByName(handle, clsString("Testo"));
    if (tipo == 0 || tipo == 1) {
      acc = clsBoundedText();
      acc.Append(tipo == 0 ? testo : computed);
    } else if (tipo == 2) {
      acc.Append("\xA6", 1);
      acc.Append(testo);
    }
  }
  output = acc;
  return true;
}

}  // namespace

// FV (variant 0), FVAR (1), FVARN (2): the variable's value; when it does
// not exist, the empty text for FV and "0" for the others. FVARN gives the
// value as a number.
int ReadVariable(clsCall& call) {
  const char* missing = call.variant == 0 ? "" : "0";
  const bool number = call.variant == 2;
  clsFormulaValue value;
  if (!call.parser.GetVariable(call.Arg(0).ToString(), value)) value.SetText(missing);
  if (number) value.SetDouble(value.ToDouble());
  call.Result() = value;
  return 0;
}

// FVAROK (variant 1) and FVARKO (0): whether the variable exists, or not.
int TestVariable(clsCall& call) {
  const bool exists = call.variant != 0;
  int32_t index = -1;
  const bool found = call.parser.FindVariable(call.Arg(0).ToString(), index) != nullptr;
  call.Result().SetInt(found == exists ? 1 : 0);
  return 0;
}

// FVARNAMES: the symbols of every scope from the global one inward; an
// empty scope still gets its separator once text is gathered.
int VariableNames(clsCall& call) {
  const clsString filter = call.Arg(0).ToString();
  clsString separator(",");
  bool withValues = false;
  if (call.argc == 2) {
    const clsString given = call.Arg(1).ToString();
    if (given.GetLength() > 0) {
      separator = given;
      withValues = true;
    }
  }
  const bool all = filter.GetLength() == 0;
  clsBoundedText built;
  for (int32_t i = 0; i <= call.parser.GetScopeIndex() && !built.IsOver(); ++i) {
    if (i >= 1 && built.GetText().GetLength() > 0) built.Append(separator);
    const clsVariabili* scope = call.parser.GetScope(i);
    if (scope != nullptr) built.Append(scope->ListSymbols(separator, filter, withValues, all));
    // A walk the meter stopped listed only some names.
    if (dovrbase::MeterSpent()) return call.Refused();
  }
  SetBuilt(call, built);
  return 0;
}

// FSET: name, value pairs; the result is the last value. An odd count
// fails as a wrong count does.
int SetVariables(clsCall& call) {
  if (call.argc % 2 != 0) return call.Fail(kErrParameterCount);
  for (int32_t k = 0; k < call.argc; k += 2) {
    if (!ChargeTrip()) return call.Refused();
    const clsString name = call.Arg(k).ToString();
    if (dovrbase::MeterSpent()) return call.Refused();
    if (name.GetLength() > 0 && !call.parser.SetVariable(name, call.Arg(k + 1))) {
      return call.Refused();
    }
  }
  call.Result() = call.Arg(call.argc - 1);
  return 0;
}

// FSETVARS: "name=value" items cut at a separator, set as texts; with a3
// 0 every scope is emptied first and the archive's variables reloaded.
// When the meter refuses a text on the way, each item set so far holds its
// new value and the others their old ones; after a clear, every scope gets
// back all it held.
int SetVariablesFromText(clsCall& call) {
  const clsString text = call.Arg(0).ToString();
  const clsString separatorText = call.Arg(1).ToString();
  const char separator = separatorText.GetLength() > 0 ? separatorText.GetBuffer()[0] : '\0';
  if (dovrbase::MeterSpent()) return call.Refused();
  std::unique_ptr<clsClearedScopes> cleared;
  if (call.Arg(2).ToDouble() == 0.0) {
    cleared = std::make_unique<clsClearedScopes>(call.parser);
    if (call.parser.GetArchive() != nullptr) call.parser.GetArchive()->LoadVariables();
  }
  int32_t count = 0;
  int32_t position = 0;
  clsFormulaValue value;
  bool whole = !dovrbase::MeterSpent();
  while (whole && position >= 0) {
    if (!ChargeTrip()) {
      whole = false;
      break;
    }
    const clsString name = text.GetToken('=', position);
    whole = value.SetString(text.GetToken(separator, position)) && !dovrbase::MeterSpent() &&
            (name.GetLength() == 0 || call.parser.SetVariable(name, value));
    if (whole) ++count;
  }
  if (!whole) return call.Refused();
  if (cleared != nullptr) cleared->Keep();
  call.Result().SetInt(count);
  return 0;
}

// FSWAP: the old value (the number 0 when there was none); the variable
// then holds the new value as a text.
int SwapVariable(clsCall& call) {
  const clsString name = call.Arg(0).ToString();
  clsFormulaValue old;
  if (!call.parser.GetVariable(name, old)) old.SetDouble(0.0);
  clsFormulaValue value;
  if (!value.SetString(call.Arg(1).ToString()) || dovrbase::MeterSpent()) return call.Refused();
  if (name.GetLength() > 0 && !call.parser.SetVariable(name, value)) return call.Refused();
  call.Result() = old;
  return 0;
}

// FE: the variable "FE_" + key; any count but one fails with error 10.
int ReadFE(clsCall& call) {
  if (call.argc != 1) return call.Fail(kErrFEParameters);
  clsFormulaValue value;
  if (!call.parser.GetVariable(Prefixed("FE_", call.Arg(0).ToString()), value)) {
    return call.Fail(kErrFE);
  }
  call.Result() = value;
  return 0;
}

// FNOTA: whether "NOTA_" + some item of the ","-lists exists.
int AnyNota(clsCall& call) {
  bool found = false;
  for (int32_t a = 0; a < call.argc && !found; ++a) {
    if (!ChargeTrip()) return call.Refused();
    const clsString list = call.Arg(a).ToString();
    int32_t position = 0;
    while (position >= 0 && !found) {
      if (!ChargeTrip()) return call.Refused();
      int32_t index = -1;
      found = call.parser.FindVariable(Prefixed("NOTA_", list.GetToken(',', position)), index) !=
              nullptr;
    }
  }
  // A name whose text was refused may have been found in error.
  if (dovrbase::MeterSpent()) return call.Refused();
  call.Result().SetInt(found ? 1 : 0);
  return 0;
}

int SetOptionValue(clsCall& call) {
  const clsString name = call.Arg(0).ToString();
  const clsString value = call.Arg(1).ToString();
  if (dovrbase::MeterSpent() || !call.parser.SetOption(name, value)) return call.Refused();
  call.Result().SetString(value);
  return 0;
}

int GetOptionValue(clsCall& call) {
  call.Result().SetString(call.parser.GetOption(call.Arg(0).ToString()));
  return 0;
}

// FMACRO (variant 1: computed) and FMACROGET: the macro with #k# replaced
// by argument k + 1; an unknown or empty macro leaves the name as the
// result. The macro functions fail with error 18 for a wrong count.
int ExpandMacro(clsCall& call) {
  if (call.argc == 0) return call.Fail(kErrMacro);
  const bool compute = call.variant != 0;
  clsString body = call.parser.GetMacros().Lookup(call.Arg(0).ToString());
  if (body.GetLength() == 0) return 0;
  for (int32_t k = 1; k < call.argc; ++k) {
    if (!ChargeTrip()) return call.Refused();
    clsString placeholder("#");
    clsString number;
    number.FromInt64(k);
    placeholder.Append(number.GetBuffer(), number.GetLength());
    placeholder.Append("#", 1);
    // The body is copied only where an argument's placeholder occurs.
    const int64_t count = CountMatches(body, placeholder);
    if (count < 0) return call.Refused();
    if (count == 0) continue;
    const clsString value = call.Arg(k).ToString();
    if (!ReplacedFits(body, placeholder, value, count)) {
      call.Result().SetError(call.position);
      return 0;
    }
    body = body.Replace(placeholder, value);
  }
  // A placeholder or a replacement refused would leave the body stale.
  if (dovrbase::MeterSpent()) return call.Refused();
  if (!compute) {
    call.Result().SetString(body);
    return 0;
  }
  clsString result;
  if (call.parser.ComputeCode(body, result, call.flag, true) != 0) result = "";
  call.Result().SetString(result);
  return 0;
}

// FMACROADD: "^^" stands for a double quote and the degree sign (UTF-8)
// for a single quote, so a macro written inside a quoted literal can hold
// both quotes.
int AddMacro(clsCall& call) {
  if (call.argc != 2) return call.Fail(kErrMacro);
  const clsString name = call.Arg(0).ToString();
  if (name.GetLength() > 0) {
    const clsString text = call.Arg(1)
                               .ToString()
                               .Replace(clsString("^^"), clsString("\""))
                               .Replace(clsString("\xC2\xB0"), clsString("'"));
    if (dovrbase::MeterSpent() || !call.parser.SetMacro(name, text)) return call.Refused();
  }
  return dovrbase::MeterSpent() ? call.Refused() : 0;
}

int DeleteMacro(clsCall& call) {
  if (call.argc != 1) return call.Fail(kErrMacro);
  const clsString name = call.Arg(0).ToString();
  if (dovrbase::MeterSpent()) return call.Refused();
  if (name.GetLength() > 0) call.parser.GetMacros().Remove(name);
  return 0;
}

int ClearMacros(clsCall& call) {
  if (call.argc != 0) return call.Fail(kErrMacro);
  call.parser.GetMacros().Clear();
  return 0;
}

// FEXECUTE: the lines of a1 computed one by one in one pushed state; the
// results of the lines that succeed, joined by line feeds. A failing last
// line fails the function.
int Execute(clsCall& call) {
  if (call.argc == 0) return call.Fail(kErrMacro);
  const clsString lines = call.Arg(0).ToString();
  if (lines.GetLength() == 0) return 0;
  const bool patch = call.argc == 3 && call.Arg(1).ToString().Compare("PATCH") == 0;
  clsParser& parser = call.parser;
  clsBoundedText built;
  int code = 0;
  {
    // The patch runs after the lines' state is popped.
    const clsNestedState state(parser);
    if (!state.pushed()) return call.Fail(kErrMacro);
    bool appended = false;
    int32_t position = 0;
    while (position >= 0 && !built.IsOver()) {
      if (!ChargeTrip()) return call.Refused();
      const clsString line = lines.GetToken('\n', position);
      clsString result;
      code = parser.ComputeCode(line, result, call.flag, false);
      if (code != 0) continue;
      if (appended) built.Append("\n", 1);
      appended = true;
      built.Append(result);
    }
  }
  if (patch && !built.IsOver() && Patch(call, built)) code = 0;
  if (dovrbase::MeterSpent()) return call.Refused();
  if (code != 0) return call.Fail(kErrMacro);
  SetBuilt(call, built);
  return 0;
}

// FSCRIPT: the script cut into lines at CR LF, CR or LF, run by the
// parser; its last code is the value. Any argument count but one runs
// nothing and gives 0.
int Script(clsCall& call) {
  if (call.argc != 1) {
    call.Result().SetInt(0);
    return 0;
  }
  clsStrings lines;
  SplitScriptLines(call.Arg(0).ToString(), lines);
  if (dovrbase::MeterSpent()) return call.Refused();
  clsStrings output;
  call.Result().SetInt(call.parser.RunScript(lines, output));
  return 0;
}

// FVALIDATE: the first message whose formula computes to a non-zero
// number; "$" holds the message while its formula runs.
int Validate(clsCall& call) {
  if (call.argc % 2 != 0) return call.Fail(kErrParameterCount);
  clsParser& parser = call.parser;
  const clsNestedState state(parser);
  if (!state.pushed()) return call.Fail(kErrGeneric);
  clsString chosen;
  for (int32_t k = 0; k < call.argc; k += 2) {
    if (!ChargeTrip()) return call.Refused();
    const clsString formula = call.Arg(k).ToString();
    const clsString message = call.Arg(k + 1).ToString();
    clsFormulaValue dollar;
    if (!dollar.SetString(message) || dovrbase::MeterSpent() ||
        !parser.SetVariable(clsString("$"), dollar)) {
      return call.Refused();
    }
    clsString result;
    if (parser.ComputeCode(formula, result, false, false) == 0 && result.ToDouble(0.0) != 0.0) {
      chosen = message;
      break;
    }
  }
  call.Result().SetString(chosen);
  return 0;
}

// FPARSE: the names a formula uses, joined by ",". A mode other than "P"
// or "PARAMETERS" fails as a wrong count does.
int ParseNames(clsCall& call) {
  const clsString mode = call.Arg(0).ToString();
  if (mode.CompareEx("P", clsString::kCompareEqual) == 0 &&
      mode.CompareEx("PARAMETERS", clsString::kCompareEqual) == 0) {
    return call.Fail(kErrParameterCount);
  }
  clsOperTree tree;
  const bool parsed = tree.Parse(call.Arg(1).ToString(), true);
  // A parse or a listing the meter stopped is cut short, not malformed.
  if (dovrbase::MeterSpent()) return call.Refused();
  if (!parsed) return call.Fail(kErrParameter2);
  clsStrings names;
  tree.Render(names);
  if (dovrbase::MeterSpent()) return call.Refused();
  call.Result().SetString(names.Join(clsString(","), false));
  return 0;
}

}  // namespace velmora
