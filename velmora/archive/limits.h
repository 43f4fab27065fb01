// Every fixed bound of the archive in one place, each with its reason. A
// statement, file or cell that would need more is refused (a -1 or false
// result, or the cell unchanged); nothing is written past an array.

#ifndef VELMORA_ARCHIVE_LIMITS_H_
#define VELMORA_ARCHIVE_LIMITS_H_

#include <cstdint>

namespace velmora {

// Entries of each of the three arrays of a where program: operands,
// comparison flags and connectors. The arrays are fixed so that compiling
// a clause allocates nothing; a clause that needs more is refused, and a
// statement this long is not a query anyone writes by hand.
constexpr int32_t kProgramEntries = 2048;

// Most elements a list cell holds. Lists carry column and row widths of a
// sheet; a wild element index or a corrupt count must not make a cell
// allocate millions of elements, so setters and readers refuse beyond this.
constexpr int32_t kMaxListCount = 1 << 20;

// Lines the log holds; the oldest goes first, so a long run keeps its
// memory.
constexpr int32_t kMaxLogLines = 101;

// Names tried for the new file of a save (name + ".~tmp", ".~tmp1", ...)
// before the save gives up: names that leftovers of earlier saves hold are
// skipped, but a folder where every name is taken must not loop for ever.
constexpr int32_t kTemporaryNames = 100;

// Times a save moves aside a file that another program's save put under
// the name since its own last move, before it gives up: each such file
// means another save succeeded, so only programs that save without pause
// could use them up, and a save must not wait on them for ever.
constexpr int32_t kPlaceAttempts = 100;

// The longest counted text an archive file may hold is the base library's
// clsString::kMaxCountedLength, 0xA00000 bytes: every counted text of the
// file is read through clsString::ReadCounted, which throws above it, so a
// corrupt length cannot make the reader allocate gigabytes.

}  // namespace velmora

#endif  // VELMORA_ARCHIVE_LIMITS_H_
