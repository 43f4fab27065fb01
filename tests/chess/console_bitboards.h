// The formula console's own lines, computed before the first typed one:
// the masks it sets and its eight fixed formulas with their results, for
// the tests that drive the program through "console".

#ifndef KORVAN_TESTS_CHESS_CONSOLE_BITBOARDS_H_
#define KORVAN_TESTS_CHESS_CONSOLE_BITBOARDS_H_

#include <string>
#include <vector>

// The formula that sets the named masks; it prints nothing unless it fails.
inline constexpr const char* kMasksFormula =
    "FSET('W',0x8080808080808080,'E',0x0101010101010101,"
    "'E1',0x0101010101010100,'N',0xff00000000000000,'S',0x00000000000000FF,"
    "'A1H8',0x0102040810204080,'A1G7',0x0002040810204080,"
    "'H1G7',0x0002040810204081,'H1A8',0x8040201008040201,"
    "'H1H8',0x0102040810204081,'A2A8G8',0xFEFCF8F0E0C08000,"
    "'A1A8h8',0xFFFEFCF8F0E0C080,'BIT',0x0000000000080000)";

// The eight formulas over the masks, in the order they are computed.
inline constexpr const char* kBitboardFormulas[8] = {
    "F64((((BIT*H1G7)#&W)-0x1)#&(BIT*H1G7)#^BIT)",
    "F64(((BIT*H1A8#&E)-0x1)#&(BIT*H1A8)#^BIT)",
    "F64((BIT*H1A8)#^((BIT*H1A8)/0x40000000000000)*H1A8)",
    "F64((BIT*H1H8)#^((BIT*H1H8)/0x100000000000000*H1H8))",
    "F64(BIT*E1)",
    "F64((((BIT*E)/0x100000000000000)*E)#^(BIT*E))",
    "F64((E-BIT)#&(0x0-E-0x1)#^BIT)",
    "F64(BIT-((W-BIT)#&W#^W)/0x80)",
};

// The bitboards of the console's eight formulas, eight groups of eight bits
// from the most significant end, worked out by hand from the masks (BIT is
// bit 19) and the operators' priorities: a minus binds tighter than "*" and
// "/", which bind tighter than "#&" and "#^"; 64-bit integers wrap. F64
// prints each group on a line of its own, the eighth rank first.
inline constexpr const char* kBitboards[8][8] = {
    {"00000000", "00000000", "00000001", "00000010", "00000100", "00000000", "00000000", "00000000"},
    {"00000000", "10000000", "01000000", "00100000", "00010000", "00000000", "00000000", "00000000"},
    {"00000000", "00000000", "00000000", "00000000", "00000000", "00000000", "00000100", "00000010"},
    {"00000000", "00000000", "00000000", "00000000", "00000000", "00000000", "00010000", "00100000"},
    {"00001000", "00001000", "00001000", "00001000", "00001000", "00000000", "00000000", "00000000"},
    {"00000000", "00000000", "00000000", "00000000", "00000000", "00000000", "00001000", "00001000"},
    {"00000000", "00000000", "00000000", "00000000", "00000000", "11110000", "00000000", "00000000"},
    {"00000001", "11111111", "11111111", "11111111", "11111111", "11111111", "00010000", "00000000"},
};

// The message of the memory error, the one error that can stop the masks.
inline constexpr char kMemoryMessage[] = "Too much memory for one formula";

// Whether lines, from `at`, begin with the masks' failure: a blank result,
// then the memory error with the masks' formula from where it failed. The
// formula's end alone (")" or nothing) is also the first formula's, and
// is taken for its failure.
inline bool MasksFailedAt(const std::vector<std::string>& lines, size_t at) {
  const std::string error = std::string(kMemoryMessage) + ": ";
  if (at + 2 > lines.size() || lines[at] != " " || lines[at + 1].rfind(error, 0) != 0) {
    return false;
  }
  const std::string shown = lines[at + 1].substr(error.size());
  const auto endsWith = [&shown](const std::string& text) {
    return text.size() >= shown.size() &&
           text.compare(text.size() - shown.size(), shown.size(), shown) == 0;
  };
  return endsWith(kMasksFormula) && !endsWith(kBitboardFormulas[0]);
}

// The lines of the eight formulas once the masks failed: each fails as the
// masks did, shown from its start, rather than be computed without them
// (which printed other bitboards, or errors of their own).
inline std::vector<std::string> FailedAsTheMasks() {
  std::vector<std::string> lines;
  for (const char* formula : kBitboardFormulas) {
    lines.push_back(" ");
    lines.push_back(std::string(kMemoryMessage) + ": " + formula);
  }
  return lines;
}

#endif  // KORVAN_TESTS_CHESS_CONSOLE_BITBOARDS_H_
