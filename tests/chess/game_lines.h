// Checks of the text lines that engine games print, shared by the game and
// tournament tests.

#ifndef TESTS_CHESS_GAME_LINES_H_
#define TESTS_CHESS_GAME_LINES_H_

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

namespace clChess {

inline std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// A move in coordinates: e2e4, or e7e8q with a promotion.
inline bool IsMove(const std::string& text) {
  auto square = [&](size_t i) {
    return text[i] >= 'a' && text[i] <= 'h' && text[i + 1] >= '1' && text[i + 1] <= '8';
  };
  return (text.size() == 4 || (text.size() == 5 && std::strchr("qrbn", text[4]) != nullptr)) &&
         square(0) && square(2);
}

// One or more moves, at most maxMoves, each followed by a blank.
inline bool IsMovesLine(const std::string& line, int maxMoves) {
  if (line.empty() || line.back() != ' ') return false;
  int moves = 0;
  for (size_t at = 0, blank; at < line.size(); at = blank + 1) {
    blank = line.find(' ', at);
    if (!IsMove(line.substr(at, blank - at))) return false;
    ++moves;
  }
  return moves <= maxMoves;
}

}  // namespace clChess

#endif  // TESTS_CHESS_GAME_LINES_H_
