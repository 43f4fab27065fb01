// The table of the formula functions. One row binds a function's name, its
// code (clsParser::Function), the argument counts clsParser::Evaluate
// checks before the call, the handler that computes it (functions.h) and
// the small number the handler gets as clsCall::variant where one handler
// serves several functions. Adding a function takes its code in
// clsParser::Function (parser.h), its row here (registry.cpp), the
// declaration of its handler (functions.h), the handler in its family's
// file, rows in that family's test table, and its name in the fuzz
// dictionary (tests/velmora/velmora.dict).
//
// Evaluate fails a call whose count is outside [least, most] with error 8.
// A function whose wrong count gives something else (the table lookups an
// error value, the macro functions error 18, FE error 10, FSCRIPT the
// number 0) has the row 0, kUnbounded, and its handler checks.
//
// Thread safety: constant data, read from any thread.

#ifndef VELMORA_FORMULA_FUNCTIONS_REGISTRY_H_
#define VELMORA_FORMULA_FUNCTIONS_REGISTRY_H_

#include <cstdint>
#include <span>

namespace velmora {

struct clsCall;

// Computes one application (see functions.h): 0, or the code it fails with.
using FunctionHandler = int (*)(clsCall& call);

// The most of a function that takes any number of arguments from its least.
constexpr int32_t kUnbounded = -1;

struct clsFunctionDef {
  const char* name;  // upper case; a formula may write it in any case
  int32_t code;      // the clsParser::Function
  int32_t least;     // fewest arguments
  int32_t most;      // most arguments, or kUnbounded
  FunctionHandler handler;
  int32_t variant = 0;

  constexpr bool TakesCount(int32_t argc) const {
    return argc >= least && (most == kUnbounded || argc <= most);
  }
};

// Every row, grouped by family.
std::span<const clsFunctionDef> FunctionDefs();

// The row of a function code, in constant time; null for any other code.
const clsFunctionDef* FindFunctionDef(int32_t code);

}  // namespace velmora

#endif  // VELMORA_FORMULA_FUNCTIONS_REGISTRY_H_
