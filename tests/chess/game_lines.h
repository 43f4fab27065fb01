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

// "# mate" or "# mate in " and a number, written by a search that found a
// mate; it may follow moves of the game's line.
inline bool IsMateReport(const std::string& line) {
  const size_t at = line.find("# mate");
  if (at == std::string::npos || (at > 0 && !IsMovesLine(line.substr(0, at), 1000))) {
    return false;
  }
  const std::string rest = line.substr(at + 6);
  if (rest.empty()) return true;
  return rest.size() > 4 && rest.compare(0, 4, " in ") == 0 &&
         rest.find_first_not_of("0123456789", 4) == std::string::npos;
}

// "# " and a short FEN (placement, side, castling), the position of a mate
// report.
inline bool IsMatePosition(const std::string& line) {
  if (line.compare(0, 2, "# ") != 0) return false;
  const size_t side = line.find(' ', 2);
  if (side == std::string::npos || side == 2 ||
      line.substr(2, side - 2).find_first_not_of("12345678pnbrqkPNBRQK/") != std::string::npos) {
    return false;
  }
  return line.size() >= side + 3 && (line[side + 1] == 'w' || line[side + 1] == 'b') &&
         line[side + 2] == ' ' &&
         line.find_first_not_of("KQkq", side + 3) == std::string::npos;
}

// The lines a game writes after its moves: none, or the mate report and
// its position that the final search writes when it finds a mate.
inline bool AreMateLines(const std::vector<std::string>& lines, size_t from) {
  for (size_t i = from; i < lines.size(); ++i) {
    if (!IsMateReport(lines[i]) && !IsMatePosition(lines[i])) return false;
  }
  return true;
}

}  // namespace clChess

#endif  // TESTS_CHESS_GAME_LINES_H_
