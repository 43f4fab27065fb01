// The costs the base library charges to the installed meter (meter.h)
// besides those of the meter's own limits, each with why it is what it is.
// A unit of work is at most about a nanosecond of this machine's time
// whatever work spends it: the charges for bytes examined hold to that for
// the worst input of each primitive, measured on 16 MiB texts.

#ifndef DOVRBASE_LIMITS_H_
#define DOVRBASE_LIMITS_H_

#include <cstdint>

namespace dovrbase {

// Bytes examined that one window a text search tries counts as, besides
// the bytes it compares: on a text over two letters a window is tried
// every few bytes, and each costs branches that no machine foresees,
// about 20 ns.
constexpr int64_t kSearchWindowBytes = 96;

// Bytes examined that one step of cutting a search's needle counts as:
// each step compares two bytes of the needle and branches three ways on
// the outcome, which no machine foresees on random bytes (about 10 ns).
constexpr int64_t kSearchStepBytes = 40;

// Bytes examined that one byte of a loop that carries a multiplication
// from byte to byte counts as (the letters of a cell reference, the
// characters ToLong reads one at a time): up to about 7 ns a byte.
constexpr int64_t kByteStepReads = 32;

// Bytes examined that one stop of a scan counts as, besides the bytes
// scanned: where a scan that passes over plain bytes a block at a time
// meets a byte it acts on (a blank or quote to normalise, a quote to
// double or undouble, a separator, a match to replace), the byte is
// handled alone and the scan resumes, about 5 to 8 ns.
constexpr int64_t kScanStopBytes = 32;

// Bytes examined that each mantissa of a number's exponent chain
// ("1.5e2.0e1") counts as, besides its bytes: reading it and raising ten
// to the power of the rest cost about 55 ns.
constexpr int64_t kMantissaBytes = 256;

// Bytes examined that one byte hashed (MD5, the scrambler's key hash)
// counts as: each byte passes through a chain of dependent steps, about
// 2 ns a byte.
constexpr int64_t kHashByteReads = 10;

// Bytes examined that one byte scrambled or unscrambled counts as: its
// key register advances by a chain of nine dependent steps, about 4 ns a
// byte.
constexpr int64_t kScrambleByteReads = 20;

// Bytes examined that one character printed from a double (FromDouble)
// counts as: the C library prints the exact decimal value through
// arithmetic on long numbers, up to about 50 ns a character.
constexpr int64_t kFormatByteReads = 200;

// Bytes examined that one append of a piece to a text counts as, besides
// the bytes it copies: a call that checks the room, charges and copies,
// about 15 ns however short the piece (Join makes one for each item and
// each separator).
constexpr int64_t kAppendBytes = 64;

// Bytes examined that one byte deflated counts as: with the search for
// matches bounded, the worst text (random bytes over a few letters) costs
// about 80 ns a byte, random bytes 30 and plain text 45.
constexpr int64_t kDeflateByteReads = 400;

// Bytes examined that one byte inflated (of the unpacked length) counts
// as: up to about 8 ns a byte.
constexpr int64_t kInflateByteReads = 40;

// Bytes examined that one resident page of a process counts as when a
// file of its folder in the process file system is read (ChargeKernelFile,
// platform.h): the kernel makes smaps, smaps_rollup and numa_maps by a
// walk over every page the process has resident, whatever the few bytes
// it makes: about 25 ns a page on an idle machine, up to 65 on a busy one
// (a gigabyte of shared memory the slowest).
constexpr int64_t kPageWalkBytes = 256;

// Bytes examined that opening any other file the kernel makes as it is
// read (of the process file system, sysfs, the control-group file systems
// and their kin: ChargeKernelFile) counts as: such a file costs what its
// kernel code does, whatever few bytes it gives, and the dearest seen walk
// every socket bucket (/proc/net/tcp, some 4 ms) or every free page block
// under a lock (/proc/pagetypeinfo, some 18 ms).
constexpr int64_t kKernelFileBytes = int64_t{80} << 20;

}  // namespace dovrbase

#endif  // DOVRBASE_LIMITS_H_
