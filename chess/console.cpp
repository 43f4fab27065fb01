// clsKorvan::FormulaConsole lives here, apart from the protocol driver,
// because it is the engine's one link to the data library: only this file
// (and the program, through it) needs velmora.

#include <cstdint>
#include <cstdio>

#include "chess/korvan.h"
#include "dovrbase/stdin_thread.h"
#include "dovrbase/string.h"
#include "velmora/archive/archive.h"

namespace clChess {

using dovrbase::clsString;

namespace {

const char kArchiveFile[] = "test.dvx";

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

// The console writes to standard output itself, each line flushed at once.
void Print(const clsString& text) {
  if (text.GetLength() > 0) {
    std::fwrite(text.GetBuffer(), 1, static_cast<size_t>(text.GetLength()), stdout);
  }
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

// "exit" in any case, alone on its line.
bool IsExit(const clsString& line) {
  return line.GetLength() == 4 && line.CompareNoCase("exit") == 0;
}

// The error line of a line the reader refused, shown by its start: too
// long, or more than the process had memory to hold. Written piece by
// piece, as there may be no memory for a text made of the pieces.
void PrintRefused(bool tooLong, const clsString& start) {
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
  archive.CreateSystemTables();
  if (!archive.SaveAs(kArchiveFile)) {
    Print(clsString("# the archive could not be saved as ") + kArchiveFile);
  }
  velmora::clsUser* const current = archive.GetCurrentUser();
  if (current == nullptr) return 0;  // its users could not be allocated
  velmora::clsUser& user = *current;
  user.ComputeText(kMasks, false);
  for (const char* formula : kBitboardFormulas) Print(user.ComputeText(formula, false));

  clsString line;
  bool tooLong = false;
  bool noMemory = false;
  // The end of the input ends the console as "exit" does.
  while (dovrbase::gStdIn.GetLine(line, true, &tooLong, &noMemory).GetLength() > 0 &&
         (tooLong || noMemory || !IsExit(line))) {
    if (tooLong || noMemory) {
      // Refused by the reader, its start only: answered as a failed line.
      Print(clsString(" "));
      PrintRefused(tooLong, line);
      continue;
    }
    clsString result = user.ComputeText(line, false);
    if (result.GetLength() == 0) result = " ";
    clsString error;
    user.GetError(error);
    Print(result);
    Print(error);
  }
  return 0;
}

}  // namespace clChess
