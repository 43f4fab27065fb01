// The FSCRIPT script interpreter: clsParser::RunScript runs the lines of
// a script (queries, loops, row copies, set statements and output lines)
// on the parser and its archive.
//
// A line is a statement word and its words, one blank apart (tabs count
// as blanks; two blanks in a row make an empty word and the line does
// nothing); unknown statements do nothing. Formulas are computed by the
// parser in a pushed expression state; the code of the last one computed
// is the script's result.
//
//   query name as formula   the formula gives a statement; a select is
//                           opened twice (a reading and a working result),
//                           any other statement runs once
//   close name              closes the query
//   loop on name            first row of the query, bound as name.column;
//                           an empty query skips to the line after the
//                           matching "next name"
//   next name [row]         the next row (after moving to row when given),
//                           back to the line after the loop; at the end the
//                           script goes on
//   seek name [row]         moves to row and binds the current row again;
//                           the script goes on with the next line
//   update name             the working cursor follows the reading cursor
//   copy name               a copy of the reading row in the working result
//                           (the reading row bound as name$.column)
//   new name                an empty row in the working result, also when
//                           the query found no row
//   set var = formula       a variable of the current scope, and an output
//                           line keyed var
//   set name.col = formula  the column of the working row, and an output line
//   print formula           a new output line
//   printl formula          appended to the last output line
//
// Queries live for one run and are closed at its end. A run executes at
// most kMaxScriptSteps statements, so a loop that never ends stops with
// error 1. Each statement is a trip of the meter: a run the meter cut
// short ends with the meter's error, and a statement that meets the limit
// sets nothing (no variable, no cell) from a text the meter refused.
//
// Thread safety: runs on its parser's thread.

#ifndef VELMORA_FORMULA_SCRIPT_H_
#define VELMORA_FORMULA_SCRIPT_H_

#include <cstdint>

#include "dovrbase/string.h"
#include "dovrbase/string_list.h"
#include "velmora/formula/parser.h"

namespace velmora {

// Cuts a script text into lines at each CR LF, CR or LF; each line is a
// trip, and a trip the meter refuses ends the cutting (the lines are then
// incomplete and the meter spent).
void SplitScriptLines(const dovrbase::clsString& text, dovrbase::clsStrings& lines);

}  // namespace velmora

#endif  // VELMORA_FORMULA_SCRIPT_H_
