// The FSCRIPT script interpreter: clsParser::RunScript runs the lines of
// a script (queries, loops, row copies, set statements and output lines)
// on the parser and its archive.
//
// Thread safety: runs on its parser's thread.

#ifndef VELMORA_FORMULA_SCRIPT_H_
#define VELMORA_FORMULA_SCRIPT_H_

#include "velmora/formula/parser.h"

#endif  // VELMORA_FORMULA_SCRIPT_H_
