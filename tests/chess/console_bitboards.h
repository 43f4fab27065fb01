// The results of the formula console's eight fixed formulas, for the tests
// that drive the program through "console".

#ifndef KORVAN_TESTS_CHESS_CONSOLE_BITBOARDS_H_
#define KORVAN_TESTS_CHESS_CONSOLE_BITBOARDS_H_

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

#endif  // KORVAN_TESTS_CHESS_CONSOLE_BITBOARDS_H_
