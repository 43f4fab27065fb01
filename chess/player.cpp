#include "chess/player.h"

#include <cstdio>
#include <cstring>

#include "dovrbase/output.h"

namespace clChess {

namespace {

// Plain names: no quote, point or tab, since the results file puts them
// between single quotes and turns every point into a comma.
constexpr const char* kDisplayNames[clsPlayer::kDisplayNameCount] = {
    "Ardan",   "Belisa",   "Corvin",  "Dagny",    "Elmar",    "Fenna",     "Gorim",
    "Halda",   "Isvan",    "Jorun",   "Kestra",   "Lorik",    "Mirela",    "Nandor",
    "Orla",    "Pavel",    "Quill",   "Rasmi",    "Sorrel",   "Tamsin",    "Ulrik",
    "Vesna",   "Wendel",   "Xenia",   "Yaroslav", "Zora",     "Anselm",    "Brisa",
    "Cato",    "Delphine", "Emrys",   "Freja",    "Gideon",   "Hesper",    "Ivo",
    "Jessamy", "Kaspar",   "Liesel",  "Marek",    "Nerissa",  "Oskar",     "Petra",
    "Quentin", "Rhiannon", "Stellan", "Thea",     "Ugo",      "Valka",     "Wilhelmina",
    "Xander",  "Ysolde",   "Zdenek",  "Amadeo",   "Bronwen",  "Cosmin",    "Dunja",
    "Eskil",   "Fiorella", "Gunnar",  "Hilde",    "Ignatius", "Juno",      "Kolya",
    "Ludmila", "Matthias", "Noor",    "Odile",    "Piet",     "Ragna",     "Silvan",
    "Tove",    "Viggo"};

// Clears the low eight bits (two's complement): rounds down to a multiple
// of 256, towards minus infinity for negative values too.
constexpr int32_t RoundDown256(int32_t value) {
  return static_cast<int32_t>(static_cast<uint32_t>(value) & ~uint32_t{0xff});
}

}  // namespace

PlayerName DisplayName(int32_t index) {
  PlayerName name;
  if (index < 0) return name;
  const char* base = kDisplayNames[index % clsPlayer::kDisplayNameCount];
  const int32_t round = index / clsPlayer::kDisplayNameCount;
  char text[kPlayerNameSize];
  const int length = round == 0 ? std::snprintf(text, sizeof text, "%s", base)
                                : std::snprintf(text, sizeof text, "%s %d", base, round + 1);
  name.Set(text, length);
  return name;
}

dovrbase::NumberText Pawns(int64_t value) {
  return dovrbase::NumberText(static_cast<double>(value) / static_cast<double>(kPawnValue), 6);
}

clsPlayer::clsPlayer(dovrbase::TextPiece playerName, const RandomSource& random) : score(0) {
  name.Set(playerName.text, playerName.length);
  for (int32_t& value : engineValues) value = RandomValue(random);
}

clsPlayer::~clsPlayer() = default;

int32_t clsPlayer::RandomValue(const RandomSource& random) {
  // Reduced to the range of the platform's generator, whatever the source
  // yields, so that the values stay within 256..32768.
  const uint32_t r = static_cast<uint32_t>(random()) % (uint32_t{dovrbase::kRandMax} + 1);
  return RoundDown256(static_cast<int32_t>(r) + kMinRandomValue);
}

void clsPlayer::Inherit(const clsPlayer& better, const RandomSource& random) {
  for (int k = 0; k < kEngineValueCount; ++k) {
    int32_t& v = engineValues[k];
    const int32_t b = better.engineValues[k];
    const uint32_t x = static_cast<uint32_t>(random()) % 100;
    if (x < 60) {
      v = RoundDown256(b);
    } else if (x < 80) {
      // The sum of two values within the 32-bit range, taken in 64 bits.
      v = RoundDown256(static_cast<int32_t>((int64_t{v} + b) / 2));
    } else if (x < 97) {
      // The value stays.
    } else {
      v = RandomValue(random);
      dovrbase::gOutput.Write({"+"}, false);
    }
  }
}

dovrbase::FixedText<clsPlayer::kValuesTextSize> clsPlayer::ValuesText() const {
  char text[kValuesTextSize];
  int32_t length = 0;
  for (const int32_t value : engineValues) {
    const dovrbase::NumberText pawns = Pawns(value);
    std::memcpy(text + length, pawns.c_str(), static_cast<size_t>(pawns.GetLength()));
    length += pawns.GetLength();
    text[length++] = '\t';
  }
  dovrbase::FixedText<kValuesTextSize> values;
  values.Set(text, length);
  return values;
}

int clsPlayer::CompareScore(const clsPlayer* a, const clsPlayer* b) {
  if (a == nullptr || b == nullptr) return (a != nullptr) - (b != nullptr);
  if (a->score == b->score) return 0;
  return a->score > b->score ? 1 : -1;
}

}  // namespace clChess
