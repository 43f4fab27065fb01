// The table of the 106 formula functions and its index by code.

#include "velmora/formula/functions/registry.h"

#include <array>
#include <iterator>

#include "velmora/formula/functions/functions.h"
#include "velmora/formula/parser.h"

namespace velmora {

namespace {

// Rows that omit the last column get variant 0 from the member default. Handlers read the variant
// their own way: Extreme takes MIN's 1 as "smallest", and RoundTo ceils for ROUNDUP's 1 and floors
// for ROUNDDOWN's -1. AND, OR and NOT share AndOrNot, which tells them apart by code, not by
// variant. Because IndexByCode keeps each row position in an int8_t, the table can hold at most
// 127 rows.
constexpr clsFunctionDef kFunctions[] = {
    // name         code                       least most        handler           variant
    // Logic and numbers (logic_number.cpp).
    {"IF",          clsParser::fnIF,           3,    3,          If},
    {"AND",         clsParser::fnAND,          1,    kUnbounded, AndOrNot},
    {"OR",          clsParser::fnOR,           1,    kUnbounded, AndOrNot},
    {"NOT",         clsParser::fnNOT,          1,    kUnbounded, AndOrNot},
    {"SUM",         clsParser::fnSUM,          0,    kUnbounded, Sum},
    {"MIN",         clsParser::fnMIN,          0,    kUnbounded, Extreme,           1},
    {"MAX",         clsParser::fnMAX,          0,    kUnbounded, Extreme,           0},
    {"AVG",         clsParser::fnAVG,          0,    kUnbounded, Average},
    {"ROUND",       clsParser::fnROUND,        2,    2,          RoundTo,           0},
    {"ROUNDUP",     clsParser::fnROUNDUP,      2,    2,          RoundTo,           1},
    {"ROUNDDOWN",   clsParser::fnROUNDDOWN,    2,    2,          RoundTo,           -1},
    {"FABS",        clsParser::fnFABS,         1,    1,          Absolute},
    {"FSIN",        clsParser::fnFSIN,         1,    1,          Sine},
    {"FCOS",        clsParser::fnFCOS,         1,    1,          Cosine},
    {"FTAN",        clsParser::fnFTAN,         1,    1,          Tangent},
    {"FASIN",       clsParser::fnFASIN,        1,    1,          ArcSine},
    {"FACOS",       clsParser::fnFACOS,        1,    1,          ArcCosine},
    {"FATAN",       clsParser::fnFATAN,        1,    1,          ArcTangent},
    {"FRAD",        clsParser::fnFRAD,         1,    1,          Radians},
    {"FDEG",        clsParser::fnFDEG,         1,    1,          Degrees},
    {"FSQR",        clsParser::fnFSQR,         1,    1,          SquareRoot},
    {"FINT",        clsParser::fnFINT,         1,    kUnbounded, Integer},
    {"FMOD",        clsParser::fnFMOD,         2,    2,          Modulo},
    {"FROUND",      clsParser::fnFROUND,       1,    2,          RoundOff},
    {"FDIST",       clsParser::fnFDIST,        6,    6,          Distance},
    {"FN",          clsParser::fnFN,           0,    kUnbounded, Number},
    {"FCURR",       clsParser::fnFCURR,        1,    1,          Currency},
    {"FDPIC",       clsParser::fnFDPIC,        1,    1,          CurrencyFormat},

    // Texts (text.cpp).
    {"FS",          clsParser::fnFS,           1,    kUnbounded, Join,              0},
    {"FSS",         clsParser::fnFSS,          2,    kUnbounded, Join,              1},
    {"FP",          clsParser::fnFP,           0,    kUnbounded, PickArgument},
    {"FQ",          clsParser::fnFQ,           1,    1,          QuoteText},
    {"FCHAR",       clsParser::fnFCHAR,        1,    1,          Character},
    {"FFILL",       clsParser::fnFFILL,        3,    3,          Fill},
    {"FLEN",        clsParser::fnFLEN,         1,    1,          Length},
    {"FMID",        clsParser::fnFMID,         2,    3,          Mid},
    {"FCASE",       clsParser::fnFCASE,        2,    2,          ChangeCase},
    {"FREVERSE",    clsParser::fnFREVERSE,     2,    2,          Reverse},
    {"FTRIM",       clsParser::fnFTRIM,        2,    2,          TrimChar},
    {"FTRIML",      clsParser::fnFTRIML,       2,    2,          TrimChar},
    {"FTRIMR",      clsParser::fnFTRIMR,       2,    2,          TrimChar},
    {"FONLYONE",    clsParser::fnFONLYONE,     2,    2,          OnlyOne},
    {"FSUBST",      clsParser::fnFSUBST,       3,    3,          Substitute},
    {"FTOKEN",      clsParser::fnFTOKEN,       3,    kUnbounded, Token},
    {"FTOKENL",     clsParser::fnFTOKENL,      2,    2,          TokenLeft},
    {"FTOKENR",     clsParser::fnFTOKENR,      2,    2,          TokenRight},
    {"FTOKENLW",    clsParser::fnFTOKENLW,     3,    kUnbounded, Token},
    {"FTOKENRW",    clsParser::fnFTOKENRW,     3,    kUnbounded, Token},
    {"FINSTR",      clsParser::fnFINSTR,       2,    3,          FindText},
    {"FNE",         clsParser::fnFNE,          1,    kUnbounded, FirstNotEmpty},
    {"FEQ",         clsParser::fnFEQ,          2,    kUnbounded, EqualsAny},
    {"FSELECT",     clsParser::fnFSELECT,      4,    kUnbounded, Select},
    {"FMD5",        clsParser::fnFMD5,         1,    1,          Md5},
    {"FHEX",        clsParser::fnFHEX,         1,    1,          Digits},
    {"FBIN",        clsParser::fnFBIN,         1,    1,          Digits},
    {"F64",         clsParser::fnF64,          1,    1,          Binary64},
    {"FTEXT",       clsParser::fnFTEXT,        1,    1,          ReadFile},

    // Lists (list.cpp). FMIX and FANY fail with error 8 for a separator that is
  // not one character, too.
    {"FSUM",        clsParser::fnFSUM,         1,    kUnbounded, SumOrProduct,      0},
    {"FMUL",        clsParser::fnFMUL,         1,    kUnbounded, SumOrProduct,      1},
    {"FNOREP",      clsParser::fnFNOREP,       2,    3,          NoRepeat},
    {"FSORT",       clsParser::fnFSORT,        2,    2,          SortList},
    {"FMIX",        clsParser::fnFMIX,         6,    6,          MixLists},
    {"FANY",        clsParser::fnFANY,         4,    4,          ComputeEach},

    // Variables, options, macros and scripts (variables.cpp). FSET and FVALIDATE
  // take pairs: their handlers fail an odd count with error 8. FE checks its
  // count itself (error 10), as do the macro functions and FEXECUTE (error
  // 18); FSCRIPT with any count but one gives 0.
    {"FV",          clsParser::fnFV,           1,    1,          ReadVariable,      0},
    {"FVAR",        clsParser::fnFVAR,         1,    1,          ReadVariable,      1},
    {"FVARN",       clsParser::fnFVARN,        1,    1,          ReadVariable,      2},
    {"FVAROK",      clsParser::fnFVAROK,       1,    1,          TestVariable,      1},
    {"FVARKO",      clsParser::fnFVARKO,       1,    1,          TestVariable,      0},
    {"FVARNAMES",   clsParser::fnFVARNAMES,    1,    2,          VariableNames},
    {"FSET",        clsParser::fnFSET,         2,    kUnbounded, SetVariables},
    {"FSETVARS",    clsParser::fnFSETVARS,     3,    3,          SetVariablesFromText},
    {"FSWAP",       clsParser::fnFSWAP,        2,    2,          SwapVariable},
    {"FE",          clsParser::fnFE,           0,    kUnbounded, ReadFE},
    {"FNOTA",       clsParser::fnFNOTA,        1,    kUnbounded, AnyNota},
    {"FSETOPT",     clsParser::fnFSETOPT,      2,    2,          SetOptionValue},
    {"FGETOPT",     clsParser::fnFGETOPT,      1,    1,          GetOptionValue},
    {"FMACRO",      clsParser::fnFMACRO,       0,    kUnbounded, ExpandMacro,       1},
    {"FMACROGET",   clsParser::fnFMACROGET,    0,    kUnbounded, ExpandMacro,       0},
    {"FMACROADD",   clsParser::fnFMACROADD,    0,    kUnbounded, AddMacro},
    {"FMACRODEL",   clsParser::fnFMACRODEL,    0,    kUnbounded, DeleteMacro},
    {"FMACROCLEAR", clsParser::fnFMACROCLEAR,  0,    kUnbounded, ClearMacros},
    {"FEXECUTE",    clsParser::fnFEXECUTE,     0,    kUnbounded, Execute},
    {"FSCRIPT",     clsParser::fnFSCRIPT,      0,    kUnbounded, Script},
    {"FVALIDATE",   clsParser::fnFVALIDATE,    2,    kUnbounded, Validate},
    {"FPARSE",      clsParser::fnFPARSE,       2,    2,          ParseNames},

    // Table lookups (table_lookup.cpp). A wrong count is an error value, which
  // the handlers give; FINTER fails with error 8.
    {"FT",          clsParser::fnFT,           0,    kUnbounded, GridLookup},
    {"FTY",         clsParser::fnFTY,          0,    kUnbounded, GridLookup},
    {"FMIN",        clsParser::fnFMIN,         0,    kUnbounded, GridLookup},
    {"FMAX",        clsParser::fnFMAX,         0,    kUnbounded, GridLookup},
    {"FINTER",      clsParser::fnFINTER,       2,    2,          Interpolate},
    {"FGET",        clsParser::fnFGET,         0,    kUnbounded, GetValue},
    {"FGETX",       clsParser::fnFGETX,        0,    kUnbounded, QueryByTokens},
    {"FGETF",       clsParser::fnFGETF,        0,    kUnbounded, QueryByTokens},
    {"FGETV",       clsParser::fnFGETV,        0,    kUnbounded, QueryByTokens},
    {"FLIST",       clsParser::fnFLIST,        0,    kUnbounded, ListRows},

    // Table searches (table_search.cpp).
    {"FSEARCH",     clsParser::fnFSEARCH,      1,    kUnbounded, Search},
    {"FTSEARCH",    clsParser::fnFTSEARCH,     1,    kUnbounded, SearchFtField},
    {"FRCOUNT",     clsParser::fnFRCOUNT,      2,    2,          CountRows},
    {"FRADD",       clsParser::fnFRADD,        0,    kUnbounded, KeepFirst},
    {"FRADDM",      clsParser::fnFRADDM,       0,    kUnbounded, KeepFirst},
    {"FRADDM2",     clsParser::fnFRADDM2,      0,    kUnbounded, KeepFirst},
    {"FRMAX",       clsParser::fnFRMAX,        0,    kUnbounded, KeepFirst},
    {"FRMIN",       clsParser::fnFRMIN,        0,    kUnbounded, KeepFirst},
    {"FRMED",       clsParser::fnFRMED,        0,    kUnbounded, KeepFirst},
    {"FRNOZERO",    clsParser::fnFRNOZERO,     0,    kUnbounded, KeepFirst},
    {"FRZERO",      clsParser::fnFRZERO,       0,    kUnbounded, KeepFirst},
};
// Adding or removing a row without changing the parser's name count, or the reverse, stops the
// build here, so the two cannot drift apart.
static_assert(std::size(kFunctions) == clsParser::kFunctionNameCount);

// Codes are mapped relative to the parser's first function code, so slot 0 of the index belongs to
// kFirstFunction.
constexpr int32_t kFirst = clsParser::kFirstFunction;
// Both ends of the range are included. For example, first 10 and last 115 give 106 slots. Codes
// inside the range that have no row are allowed and map to -1.
constexpr int32_t kCodeCount = clsParser::kLastFunction - kFirst + 1;

// The row of each code from kFirst on; -1 where no function has the code.
constexpr std::array<int8_t, kCodeCount> IndexByCode() {
  // The array starts zero-initialised, which is required in a constexpr function. The fill that
  // follows overwrites it, because 0 would wrongly point at the first row (IF).
  std::array<int8_t, kCodeCount> rows{};
  rows.fill(-1);
  // RowsAreSound checks that every code is in range and appears once, so each slot is written at
  // most once and no index falls outside the array.
  for (size_t i = 0; i < std::size(kFunctions); ++i) {
    // The cast cannot truncate while the table stays under 128 rows.
    rows[kFunctions[i].code - kFirst] = static_cast<int8_t>(i);
  }
  // An unused code stays at -1, and FindFunctionDef turns that into null.
  return rows;
}

// Whether every row has a code of the function range, its own code and a
// count range that holds at least one count.
constexpr bool RowsAreSound() {
  // One flag per code slot, set as rows are visited, so a second row with the same code is caught.
  std::array<bool, kCodeCount> seen{};
  for (const clsFunctionDef& row : kFunctions) {
    // Codes below kFirst give a negative k, and codes after kLastFunction give k of at least
    // kCodeCount. Both are rejected before seen is indexed.
    const int32_t k = row.code - kFirst;
    // Rejecting duplicates here is what keeps IndexByCode from silently keeping the last of two
    // rows with one code.
    if (k < 0 || k >= kCodeCount || seen[k]) return false;
    seen[k] = true;
    // The count range must hold at least one count. FROUND's 1 to 2 passes, and a row with least 3
    // and most 2 fails. A kUnbounded most accepts any least of 0 or more. Names and handlers are
    // not checked.
    if (row.least < 0 || (row.most != kUnbounded && row.most < row.least)) return false;
  }
  // Reaching here means every row passed all three checks.
  return true;
}
// The check runs at compile time, so a bad row stops the build instead of surfacing at evaluation.
static_assert(RowsAreSound(), "a function code out of range, given twice, or an empty count range");

// Built at compile time from the table, so the lookup index needs no startup work and is read-only
// like the rows.
constexpr std::array<int8_t, kCodeCount> kRowOfCode = IndexByCode();

}  // namespace

// The span views the static array itself, so it stays valid for the whole program. Rows come in
// table order, grouped by family.
std::span<const clsFunctionDef> FunctionDefs() { return kFunctions; }

// Callers get a pointer into the constant table and must not free it; a null result means the code
// is not a function.
const clsFunctionDef* FindFunctionDef(int32_t code) {
  // The bounds check comes first because kRowOfCode may only be indexed from 0 to kCodeCount - 1.
  // Operator codes and other values outside the function range end here.
  if (code < kFirst || code >= kFirst + kCodeCount) return nullptr;
  // A code inside the range but with no row reads -1.
  const int8_t row = kRowOfCode[code - kFirst];
  // For example, a code whose slot holds 5 returns the sixth row, which is the row that carries
  // that code.
  return row < 0 ? nullptr : &kFunctions[row];
}

}  // namespace velmora
