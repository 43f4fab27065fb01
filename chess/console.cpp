// clsKorvan::FormulaConsole lives here, apart from the protocol driver,
// because it is the engine's one link to the data library: only this file
// (and the program, through it) needs velmora.

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "chess/korvan.h"
#include "dovrbase/stdin_thread.h"
#include "dovrbase/string.h"
#include "velmora/archive/archive.h"

namespace clChess {

using dovrbase::clsString;

namespace {

const char kArchiveFile[] = "test.dvx";
// Said, once, when the archive could not be made whole.
const char kCouldNotStart[] = "# the console could not start: out of memory";

// The named 64-bit masks of the bitboard formulas below.
const char kMasks[] =
    "FSET('W',0x8080808080808080,'E',0x0101010101010101,"
    "'E1',0x0101010101010100,'N',0xff00000000000000,'S',0x00000000000000FF,"
    "'A1H8',0x0102040810204080,'A1G7',0x0002040810204080,"
    "'H1G7',0x0002040810204081,'H1A8',0x8040201008040201,"
    "'H1H8',0x0102040810204081,'A2A8G8',0xFEFCF8F0E0C08000,"
    "'A1A8h8',0xFFFEFCF8F0E0C080,'BIT',0x0000000000080000)";

// Bitboard arithmetic over the masks, each shown as F64 draws it.
const char* const kBitboardFormulas[] = {
    "F64((((BIT*H1G7)#&W)-0x1)#&(BIT*H1G7)#^BIT)",
    "F64(((BIT*H1A8#&E)-0x1)#&(BIT*H1A8)#^BIT)",
    "F64((BIT*H1A8)#^((BIT*H1A8)/0x40000000000000)*H1A8)",
    "F64((BIT*H1H8)#^((BIT*H1H8)/0x100000000000000*H1H8))",
    "F64(BIT*E1)",
    "F64((((BIT*E)/0x100000000000000)*E)#^(BIT*E))",
    "F64((E-BIT)#&(0x0-E-0x1)#^BIT)",
    "F64(BIT-((W-BIT)#&W#^W)/0x80)",
};

// The console writes to standard output itself, each line flushed at
// once, and never makes a text to print: there may be no memory for one.
void Print(const char* bytes, size_t length) {
  if (length > 0) std::fwrite(bytes, 1, length, stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

// "exit" in any case, alone on its line.
// Compared in place: a text made of "exit" could fail for want of memory.
bool IsExit(const clsString& line) {
  return line.GetLength() == 4 && clsString::CompareN(line.GetBuffer(), "exit", -1) == 0;
}

// What a formula's answer shows.
enum class Shown {
  kNothingUnlessFailed,  // the masks: only their failure
  kResult,               // a fixed formula: its result, or its failure
  kResultAndError,       // a typed line: its result and its error line
};

// The answer of a failed formula: a single blank for its result, then its
// error's message, ": " and the formula from the error position.
void PrintFailure(int code, int32_t position, const char* formula, size_t length) {
  Print(" ", 1);
  std::fputs(velmora::clsParser::ErrorText(code), stdout);
  std::fputs(": ", stdout);
  const size_t from = position < 0 ? length : static_cast<size_t>(position);
  Print(formula + (from < length ? from : length), from < length ? length - from : 0);
}

// Computes formula on user and prints its answer as shown says; returns
// its error code (0: none).
int Answer(velmora::clsUser& user, const clsString& formula, Shown shown) {
  clsString result;
  user.ComputeCode(formula, result, false, false);
  const velmora::clsExpressionState& state = *user.GetState();
  if (state.errorCode != 0) {
    PrintFailure(state.errorCode, state.errorPosition, formula.GetBuffer(),
                 static_cast<size_t>(formula.GetLength()));
  } else if (shown != Shown::kNothingUnlessFailed) {
    if (result.GetLength() > 0) {
      Print(result.GetBuffer(), static_cast<size_t>(result.GetLength()));
    } else {
      Print(" ", 1);  // an empty result that is no failure
    }
    if (shown == Shown::kResultAndError) Print("Ok", 2);
  }
  return state.errorCode;
}

// Answer for one of the console's own formulas. Its text is made here,
// where no meter runs: one that could not be made fails as a line refused
// for memory.
int AnswerFixed(velmora::clsUser& user, const char* formula, Shown shown) {
  const clsString text(formula);
  const size_t length = std::strlen(formula);
  if (static_cast<size_t>(text.GetLength()) != length) {
    PrintFailure(velmora::kErrMemoryBudget, 0, formula, length);
    return velmora::kErrMemoryBudget;
  }
  return Answer(user, text, shown);
}

// The error line of a line the reader refused, shown by its start: too
// long, or more than the process had memory to hold.
void PrintRefused(bool tooLong, const clsString& start) {
  Print(" ", 1);
  if (tooLong) {
    std::fprintf(stdout, "Line longer than %d bytes: ",
                 static_cast<int>(dovrbase::clsStdInThread::kMaxLineLength));
  } else {
    std::fputs("Too much memory for one formula: ", stdout);
  }
  std::fwrite(start.CharAt(0), 1, static_cast<size_t>(start.GetLength()), stdout);
  std::fputs("...\n", stdout);
  std::fflush(stdout);
}

}  // namespace

int32_t clsKorvan::FormulaConsole() {
  velmora::clsArchivio archive;
  // An archive that could not be made whole is not used, nor saved over
  // the file there: the console does not start, and the engine goes on.
  // The second round of system tables finds every table there and adds
  // nothing, but its look-ups sort the table dictionary, and so the file.
  if (!archive.IsWhole() || !archive.CreateSystemTables()) {
    Print(kCouldNotStart, sizeof kCouldNotStart - 1);
    return 0;
  }
  const clsString fileName(kArchiveFile);
  if (fileName.GetLength() != sizeof kArchiveFile - 1 || !archive.SaveAs(fileName)) {
    std::fputs("# the archive could not be saved as ", stdout);
    Print(kArchiveFile, sizeof kArchiveFile - 1);
  }
  velmora::clsUser& user = *archive.GetCurrentUser();
  // Without their masks the formulas would print other bitboards: each
  // fails as the masks did.
  const int masks = AnswerFixed(user, kMasks, Shown::kNothingUnlessFailed);
  for (const char* formula : kBitboardFormulas) {
    if (masks != 0) {
      PrintFailure(masks, 0, formula, std::strlen(formula));
    } else {
      AnswerFixed(user, formula, Shown::kResult);
    }
  }

  clsString line;
  bool tooLong = false;
  bool noMemory = false;
  // The end of the input ends the console as "exit" does.
  while (dovrbase::gStdIn.GetLine(line, true, &tooLong, &noMemory).GetLength() > 0 &&
         (tooLong || noMemory || !IsExit(line))) {
    if (tooLong || noMemory) {
      // Refused by the reader, its start only: answered as a failed line.
      PrintRefused(tooLong, line);
      continue;
    }
    Answer(user, line, Shown::kResultAndError);
  }
  return 0;
}

}  // namespace clChess
