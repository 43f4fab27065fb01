// The base library under the meter: what each primitive charges for the
// bytes it examines (one table: a few more bytes of input add exactly the
// named units), the weights of dovrbase/limits.h against the floors their
// work was measured at (the charge tables count in units of the weights,
// so they cannot see one lowered), and that a text whose buffer or work
// the meter refuses is left as it was or as it should become, never
// emptied or half made.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <string>

#include "dovrbase/compress.h"
#include "dovrbase/limits.h"
#include "dovrbase/meter.h"
#include "dovrbase/pcollection.h"
#include "dovrbase/platform.h"
#include "dovrbase/string.h"
#include "dovrbase/string_list.h"

namespace dovrbase {
namespace {

clsString Make(const std::string& bytes) {
  clsString s;
  s.Set(bytes.data(), static_cast<int32_t>(bytes.size()));
  return s;
}

std::string Text(const clsString& s) {
  return std::string(s.CharAt(0), static_cast<size_t>(s.GetLength()));
}

std::string Xs(int32_t n) { return std::string(static_cast<size_t>(n), 'x'); }

// Texts joined by append (GCC 12 warns wrongly about operator+ here).
std::string Cat(const std::string& a, const std::string& b, const std::string& c = std::string()) {
  std::string joined(a);
  joined.append(b);
  joined.append(c);
  return joined;
}

// A file of its own for a test, removed when it goes.
class TempFile {
 public:
  explicit TempFile(const std::string& bytes) {
    const int fd = mkstemp(mName);
    if (fd >= 0) {
      const ssize_t written = write(fd, bytes.data(), bytes.size());
      close(fd);
      mOk = written == static_cast<ssize_t>(bytes.size());
    }
  }
  ~TempFile() { std::remove(mName); }
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  const char* Name() const { return mName; }
  bool Ok() const { return mOk; }

 private:
  char mName[32] = "/tmp/korvan_meter_XXXXXX";
  bool mOk = false;
};

// ---- What each primitive charges ----

// Rates that show the charges plainly: four bytes examined or copied a
// unit, a file byte a unit, comparisons and buffers free besides their
// bytes.
constexpr clsMeter::Limits kRates = {INT64_MAX, INT64_MAX, 4, 0, 0, 1};
// Only file bytes cost: every other charge rounds to nothing.
constexpr clsMeter::Limits kFileBytesOnly = {INT64_MAX, INT64_MAX, INT64_MAX, 0, 0, 1};

// The units charged while f runs.
int64_t Work(const std::function<void()>& f, const clsMeter::Limits& limits = kRates) {
  clsMeter meter(limits);
  const clsMeterScope scope(&meter);
  f();
  return meter.GetWork();
}

struct ChargeRow {
  const char* what;
  int32_t step;   // input bytes added to the n = 1000 of the first run
  int64_t units;  // the units they add
  std::function<int64_t(int32_t n)> work;
};

// Each row names what the added bytes cost: examined bytes at 4 a unit
// (rounded up once a call), copied bytes at 4 a unit (rounded down once a
// buffer or append), a scan's stops, a search's windows and the weights of
// dovrbase/limits.h as they apply.
TEST(StringCharges, EachPrimitiveChargesWhatItExamines) {
  const ChargeRow rows[] = {
      {"CompareNoCase of equal texts: compared", 4, 1,
       [](int32_t n) {
         const clsString a = Make(Xs(n)), b = Make(Xs(n));
         return Work([&] { a.CompareNoCase(b); });
       }},
      {"Append into a buffer with room: copied", 4, 1,
       [](int32_t n) {
         clsString text("x");
         text.Reserve(4096, true);
         const std::string more = Xs(n);
         return Work([&] { text.Append(more.c_str(), n); });
       }},
      {"CompareN of equal C strings: compared", 4, 1,
       [](int32_t n) {
         const std::string a = Xs(n), b = Xs(n);
         return Work([&] { clsString::CompareN(a.c_str(), b.c_str(), -1); });
       }},
      {"Compare with an equal C string: compared", 4, 1,
       [](int32_t n) {
         const clsString a = Make(Xs(n));
         const std::string b = Xs(n);
         return Work([&] { a.Compare(b.c_str()); });
       }},
      {"CompareEx order: both measured, then compared", 4, 3,
       [](int32_t n) {
         const clsString a = Make(Xs(n)), b = Make(Xs(n));
         return Work([&] { a.CompareEx(b.GetBuffer(), clsString::kCompareOrder, b.GetLength()); });
       }},
      {"CompareEx equal, trimmed: measured, compared", 4, 3,
       [](int32_t n) {
         const clsString a = Make(Xs(n)), b = Make(Xs(n) + "    ");
         return Work([&] {
           a.CompareEx(b.GetBuffer(), clsString::kCompareEqual | clsString::kCompareTrimmed,
                       b.GetLength());
         });
       }},
      {"CompareEx exact: compared", 4, 1,
       [](int32_t n) {
         const clsString a = Make(Xs(n)), b = Make(Xs(n));
         return Work([&] { a.CompareEx(b.GetBuffer(), clsString::kCompareExact, b.GetLength()); });
       }},
      {"CompareEx ends with: measured", 4, 1,
       [](int32_t n) {
         const clsString a = Make(Xs(n));
         return Work([&] { a.CompareEx("xx", clsString::kCompareEndsWith, 2); });
       }},
      {"CompareEx contains: measured, windows passed over", 4, 2,
       [](int32_t n) {
         const clsString a = Make(Xs(n));
         return Work([&] { a.CompareEx("ab", clsString::kCompareContains, 2); });
       }},
      {"CompareEx like '%ab%': measured, then the contains call", 4, 1 + 2,
       [](int32_t n) {
         const clsString a = Make(Xs(n));
         return Work([&] { a.CompareEx("%ab%", clsString::kCompareLike); });
       }},
      {"CompareEx contains, a window tried at every other byte", 4,
       1 + 2 * (kSearchWindowBytes + 2) / 4,
       [](int32_t n) {
         // Every window's 'b' matches and its 'a' does not; "ab" then
         // shifts by two.
         const clsString a = Make(std::string(static_cast<size_t>(n), 'b'));
         return Work([&] { a.CompareEx("ab", clsString::kCompareContains, 2); });
       }},
      {"Find: windows passed over", 4, 1,
       [](int32_t n) {
         const clsString a = Make(Xs(n)), what = Make("ab");
         return Work([&] { a.Find(what, 0, true); });
       }},
      {"Replace without a match: searched, copied", 4, 1 + 1,
       [](int32_t n) {
         const clsString a = Make(Xs(n)), what = Make("ab"), with = Make("y");
         return Work([&] { a.Replace(what, with); });
       }},
      {"Replace of every byte: examined, two stops a match, copied", 4,
       1 + 4 * 2 * kScanStopBytes / 4 + 1,
       [](int32_t n) {
         const clsString a = Make(Xs(n)), what = Make("X"), with = Make("y");
         return Work([&] { a.Replace(what, with); });
       }},
      {"Set flattening line ends: copied, a pass, a stop a line end", 4,
       1 + 1 + 2 * kScanStopBytes / 4,
       [](int32_t n) {
         std::string text;
         for (int32_t i = 0; i < n / 2; ++i) text += "x\n";
         return Work([&] { clsString().Set(text.data(), n, 1); });
       }},
      {"Trim: the blanks passed", 4, 1,
       [](int32_t n) {
         return Work([s = Make(std::string(static_cast<size_t>(n), ' ') + "x")]() mutable {
           s.Trim(' ', true, false);
         });
       }},
      {"Upper: copied, lifted", 4, 1 + 1,
       [](int32_t n) {
         const clsString a = Make(Xs(n));
         return Work([&] { a.Upper(); });
       }},
      {"Proper: copied, one pass", 4, 1 + 1,
       [](int32_t n) {
         const clsString a = Make(Xs(n));
         return Work([&] { a.Proper(); });
       }},
      {"Quote: counted, copied", 4, 1 + 1,
       [](int32_t n) {
         const clsString a = Make(Xs(n));
         return Work([&] { a.Quote('\''); });
       }},
      {"Unquote: one pass", 4, 1,
       [](int32_t n) { return Work([s = Make(Cat("'", Xs(n), "'"))]() mutable { s.Unquote(); }); }},
      {"NormalizeInPlace: one pass, a stop a blank", 4, 1 + 2 * kScanStopBytes / 4,
       [](int32_t n) {
         std::string text;
         for (int32_t i = 0; i < n / 2; ++i) text += "x ";
         return Work([s = Make(text)]() mutable { s.NormalizeInPlace(); });
       }},
      {"GetToken: scanned, copied", 4, 1 + 1,
       [](int32_t n) {
         const clsString a = Make(Xs(n) + ",y");
         return Work([&] { a.GetToken(','); });
       }},
      {"CutAtSeparator quote-aware: scanned", 4, 1,
       [](int32_t n) {
         return Work([s = Make(Cat("'", Xs(n)))]() mutable { s.CutAtSeparator(',', true); });
       }},
      {"SplitFields: scanned, the field copied", 4, 1 + 1,
       [](int32_t n) {
         const clsString a = Make(Xs(n));
         return Work([&] {
           clsCStrings out;
           a.SplitFields(",", out);
         });
       }},
      {"ParseUInt of a C string: measured, digits read", 4, 1 + 1,
       [](int32_t n) {
         const std::string digits = std::string(static_cast<size_t>(n), '0') + "7";
         return Work([&] { clsString::ParseUInt(digits.c_str()); });
       }},
      {"ToInt64: digits read", 4, 1,
       [](int32_t n) {
         const clsString a = Make(std::string(static_cast<size_t>(n), '0') + "7");
         return Work([&] { a.ToInt64(); });
       }},
      {"ToDouble: digits read", 4, 1,
       [](int32_t n) {
         const clsString a = Make(std::string(static_cast<size_t>(n), '0') + "5");
         return Work([&] { a.ToDouble(); });
       }},
      {"ToLong: a '-' looked for, sixteen digits at once", 16, 4 + 4,
       [](int32_t n) {
         const clsString a = Make(std::string(static_cast<size_t>(n), '0') + "5");
         return Work([&] {
           int64_t value = 0;
           a.ToLong(value);
         });
       }},
      {"FromDouble: printed, stored", 4, kFormatByteReads + 1,
       [](int32_t n) {
         // 3e100, then 3e104: four more digits before the point.
         const double value = 3 * std::pow(10.0, n - 900);
         return Work([&] { clsString().FromDouble(value, 0); });
       }},
      {"MD5: hashed", 4, kHashByteReads,
       [](int32_t n) {
         const clsString a = Make(Xs(n));
         return Work([&] { a.MD5(); });
       }},
      {"KeyHash: the key hashed", 4, kHashByteReads,
       [](int32_t n) {
         const clsString a = Make("text"), key = Make(Xs(n));
         return Work([&] { a.KeyHash(key); });
       }},
      {"Scramble: scrambled", 4, kScrambleByteReads,
       [](int32_t n) {
         std::string bytes = Xs(n);
         return Work([&] { clsString::Scramble(reinterpret_cast<uint8_t*>(bytes.data()), n, 7); });
       }},
      {"Encrypt: room for hex, scrambled twice, widened", 4, 2 + 2 * kScrambleByteReads + 2,
       [](int32_t n) {
         return Work([s = Make(Xs(n)), key = Make("key")]() mutable { s.Encrypt(key); });
       }},
      {"Decrypt: hex read, unscrambled twice", 4, 1 + kScrambleByteReads,
       [](int32_t n) {
         return Work([s = Make(Xs(n)), key = Make("key")]() mutable { s.Decrypt(key); });
       }},
      {"Read: the file's bytes, the buffer", 4, 4 + 1,
       [](int32_t n) {
         const TempFile file(Xs(n));
         FILE* stream = std::fopen(file.Name(), "rb");
         const int64_t work = Work([&] { clsString().Read(stream, n); });
         std::fclose(stream);
         return work;
       }},
      {"ReadCounted: the file's bytes, the buffer", 4, 4 + 1,
       [](int32_t n) {
         char length[clsString::kMaxVarintBytes];
         const int size = clsString::EncodeVarint(length, static_cast<uint32_t>(n));
         const TempFile file(std::string(length, static_cast<size_t>(size)) + Xs(n));
         FILE* stream = std::fopen(file.Name(), "rb");
         const int64_t work = Work([&] { clsString().ReadCounted(stream); });
         std::fclose(stream);
         return work;
       }},
      {"LoadFromFile: the file's bytes, the buffer", 4, 4 + 1,
       [](int32_t n) {
         const TempFile file(Xs(n));
         const clsString name(file.Name());
         return Work([&] { clsString().LoadFromFile(name); });
       }},
      {"Compress: deflated", 4, kDeflateByteReads,
       [](int32_t n) {
         const std::string bytes = Xs(n);
         clsCompressLZ packer(9);
         return Work([&] { packer.Compress(reinterpret_cast<const uint8_t*>(bytes.data()), n); });
       }},
      {"Decompress: inflated", 4, kInflateByteReads,
       [](int32_t n) {
         const std::string bytes = Xs(n);
         clsCompressLZ packer(9);
         const uint8_t* block = packer.Compress(reinterpret_cast<const uint8_t*>(bytes.data()), n);
         const std::string packed(reinterpret_cast<const char*>(block), packer.GetResultSize());
         clsCompressLZ unpacker(9);
         return Work([&] {
           unpacker.Decompress(reinterpret_cast<const uint8_t*>(packed.data()),
                               packer.GetResultSize());
         });
       }},
      {"Lookup by name: the names compared", 4, 1,
       [](int32_t n) {
         clsStrings list;
         list.Set(Make(Xs(n)), clsString("item"), false);
         const clsString key = Make(Xs(n));
         return Work([&] { list.Lookup(key); });
       }},
      {"Split: measured, cut, the piece copied", 4, 2 + 1,
       [](int32_t n) {
         const std::string text = Xs(n);
         return Work([&] { clsStrings().Split(text.c_str(), ','); });
       }},
      {"Parse: scanned, the piece copied twice", 4, 1 + 2,
       [](int32_t n) {
         const clsString text = Make(Xs(n));
         return Work([&] { clsStrings().Parse(text, ',', 0, false, true); });
       }},
      {"Join: each item and separator an append", 4, 4 * 2 * kAppendBytes / 4 + 2,
       [](int32_t n) {
         clsStrings list;
         for (int32_t i = 0; i < n; ++i) list.Add(clsString("x"));
         const clsString separator(",");
         return Work([&] { list.Join(separator, false); });
       }},
      {"Prepend: moved", 4, 1,
       [](int32_t n) {
         clsString s = Make(Xs(n));
         s.Reserve(2 * n, true);
         return Work([&] { s.Prepend('y'); });
       }},
      {"SetLength within the buffer: filled", 4, 1,
       [](int32_t n) {
         clsString s;
         s.Reserve(2000, false);
         return Work([&] { s.SetLength(' ', n); });
       }},
      {"ReverseBlocks of 4: a swap of 8 bytes", 8, 2 + kScanStopBytes / 4,
       [](int32_t n) { return Work([s = Make(Xs(n))]() mutable { s.ReverseBlocks(4); }); }},
      {"ParseCellRef: a letter stepped", 4, 1 + kByteStepReads,
       [](int32_t n) {
         // Letters B and ' keep the column at 1 and 0.
         std::string text;
         for (int32_t i = 0; i < n / 2; ++i) text += "B'";
         const clsString a = Make(text + "1");
         return Work([&] {
           int32_t row = 0, column = 0;
           a.ParseCellRef(row, column);
         });
       }},
  };
  for (const ChargeRow& row : rows) {
    EXPECT_EQ(row.work(1000 + row.step) - row.work(1000), row.units) << row.what;
  }
}

// A file that states no size is read in chunks, each charged before it is
// read; a refused chunk reads nothing more and leaves the text as it was.
TEST(StringCharges, ABufferMadeOrATextSetCostsItsFixedCostBesideItsBytes) {
  // A million empty items cost as much as their loop takes: each buffer
  // made and each text set costs the meter's buffer cost, its bytes
  // besides (4 a unit, rounded down).
  constexpr clsMeter::Limits kBuffers = {INT64_MAX, INT64_MAX, 4, 0, 50, 0};
  clsMeter meter(kBuffers);
  const clsMeterScope scope(&meter);
  clsString text('x', 98);  // a buffer of 100 bytes
  EXPECT_EQ(meter.GetWork(), 50 + 100 / 4);
  text.Set("abc", 3);  // into the buffer it has
  EXPECT_EQ(meter.GetWork(), 50 + 100 / 4 + 50);
}

TEST(StringCharges, AFileOfNoStatedSizeIsChargedAChunkAtATime) {
  clsString text("old");
  const clsString status("/proc/self/status");
  const int64_t work = Work([&] { text.LoadFromFile(status); });
  ASSERT_GT(text.GetLength(), 0);
  EXPECT_NE(Text(text).find("Name:"), std::string::npos);
  EXPECT_GE(work, text.GetLength());  // every byte read was charged first

  clsString kept("old");
  clsMeter meter({100, INT64_MAX, 4, 0, 0, 1});
  {
    const clsMeterScope scope(&meter);
    EXPECT_EQ(kept.LoadFromFile(status), 0);
  }
  EXPECT_EQ(Text(kept), "old");
  EXPECT_EQ(meter.Spent(), clsMeter::kWork);
}

// The resident pages of this process, as its statm states them; -1 when
// it cannot be read.
int64_t ResidentPages() {
  FILE* statm = std::fopen("/proc/self/statm", "r");
  if (statm == nullptr) return -1;
  long long size = 0, pages = -1;
  if (std::fscanf(statm, "%lld %lld", &size, &pages) != 2) pages = -1;
  std::fclose(statm);
  return pages;
}

// The kernel makes smaps and its kin by a walk over every resident page of
// the process, which a file's bytes never show: each file of a process's
// or a thread's folder costs the process's pages before it is read, any
// other file of the process file system a fixed cost for its kernel code,
// and a file of another file system nothing more than its bytes.
TEST(StringCharges, AFileOfAProcessFolderIsChargedItsResidentPages) {
  // Only bytes examined cost, four a unit. The pages the charge counts lie
  // between the counts taken around it.
  constexpr clsMeter::Limits kExamined = {INT64_MAX, INT64_MAX, 4, 0, 0, 0};
  enum class Cost { kPages, kKernel, kNone };
  const struct {
    std::string path;
    Cost cost;
  } kFiles[] = {
      {"/proc/self/smaps_rollup", Cost::kPages},
      {"/proc/thread-self/smaps", Cost::kPages},
      {"/proc/self/task/" + std::to_string(gettid()) + "/status", Cost::kPages},
      {"/proc/self/statm", Cost::kPages},  // cheap, but charged as its folder's
      {"/proc/meminfo", Cost::kKernel},
      {"/dev/null", Cost::kNone},
  };
  for (const auto& file : kFiles) {
    SCOPED_TRACE(file.path);
    const int fd = open(file.path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    const int64_t before = ResidentPages();
    const int64_t work = Work([&] { EXPECT_TRUE(ChargeKernelFile(fd)); }, kExamined);
    const int64_t after = ResidentPages();
    close(fd);
    ASSERT_GT(before, 0);
    if (file.cost == Cost::kPages) {
      EXPECT_GE(work, std::min(before, after) * kPageWalkBytes / 4);
      EXPECT_LE(work, std::max(before, after) * kPageWalkBytes / 4);
    } else {
      EXPECT_EQ(work, file.cost == Cost::kKernel ? kKernelFileBytes / 4 : 0);
    }
  }

  // LoadFromFile pays the walk before it reads; refused, it reads nothing.
  const clsString rollup("/proc/self/smaps_rollup");
  clsString text("old");
  const int64_t pages = ResidentPages();
  EXPECT_GE(Work([&] { text.LoadFromFile(rollup); }, kExamined), pages * kPageWalkBytes / 4);
  EXPECT_NE(Text(text).find("Rss:"), std::string::npos);
  clsString kept("old");
  clsMeter meter({pages * kPageWalkBytes / 4 / 2, INT64_MAX, 4, 0, 0, 0});
  {
    const clsMeterScope scope(&meter);
    EXPECT_EQ(kept.LoadFromFile(rollup), 0);
  }
  EXPECT_EQ(Text(kept), "old");
  EXPECT_EQ(meter.Spent(), clsMeter::kWork);
}

// ---- Refused buffers keep the old texts ----

struct Change {
  const char* what;
  std::string old;
  std::function<void(clsString&)> change;
  std::string expected;
};

// Runs each change under meters whose memory, then whose work, allows
// from nothing up to well past what it needs: the text is always either
// as it was or as it should become, and becomes it once enough is
// allowed.
TEST(StringRefusals, AChangedTextIsOldOrNewAtEveryLimit) {
  const std::string bytes = "Some text to read, 30 bytes!\n";
  const TempFile file(bytes);
  ASSERT_TRUE(file.Ok());
  char length[clsString::kMaxVarintBytes];
  const int size = clsString::EncodeVarint(length, static_cast<uint32_t>(bytes.size()));
  const TempFile counted(std::string(length, static_cast<size_t>(size)) + bytes);
  const clsString fileName(file.Name());
  const std::string longer = "a longer text than the old one, to need a new buffer";
  // Every operand is made before the meters; only the change runs under one.
  const clsString longerText = Make(longer);
  const clsString dash = Make("-"), joint = Make(" and "), key = Make("key");
  clsString encrypted = Make("secret");
  encrypted.Encrypt(key);

  const Change changes[] = {
      {"Set with options", "old", [&](clsString& s) { s.Set(longer.c_str(), -1, 3); }, longer},
      {"operator=", "old", [&](clsString& s) { s = longer.c_str(); }, longer},
      {"operator= of a string", "old", [&](clsString& s) { s = longerText; }, longer},
      {"Append", "old",
       [&](clsString& s) { s.Append(longer.data(), static_cast<int32_t>(longer.size())); },
       "old" + longer},
      {"Prepend", "old", [](clsString& s) { s.Prepend('>'); }, ">old"},
      {"SetLength", "old", [](clsString& s) { s.SetLength('.', 40); },
       "old" + std::string(37, '.')},
      {"PadLeft", "old", [](clsString& s) { s.PadLeft('0', 40); }, std::string(37, '0') + "old"},
      {"Reserve keep", "old", [](clsString& s) { s.Reserve(500, true); }, "old"},
      {"ReplaceAll", "a-b-c", [&](clsString& s) { s.ReplaceAll(dash, joint); }, "a and b and c"},
      {"Encrypt", "secret", [&](clsString& s) { s.Encrypt(key); }, Text(encrypted)},
      {"Decrypt", Text(encrypted), [&](clsString& s) { s.Decrypt(key); }, "secret"},
      {"FromDouble", "old", [](clsString& s) { s.FromDouble(3.25, 4); }, "3.2500"},
      {"FromUInt64 padded", "old", [](clsString& s) { s.FromUInt64(42, 10, 40); },
       std::string(38, '0') + "42"},
      {"FromInt64", "old", [](clsString& s) { s.FromInt64(-1234567); }, "-1234567"},
      {"LoadFromFile", "old", [&](clsString& s) { s.LoadFromFile(fileName); }, bytes},
      {"Read", "old",
       [&](clsString& s) {
         FILE* stream = std::fopen(file.Name(), "rb");
         s.Read(stream, static_cast<int32_t>(bytes.size()));
         std::fclose(stream);
       },
       bytes},
      {"ReadCounted", "old",
       [&](clsString& s) {
         FILE* stream = std::fopen(counted.Name(), "rb");
         s.ReadCounted(stream);
         std::fclose(stream);
       },
       bytes},
  };
  for (const Change& c : changes) {
    for (const bool memory : {true, false}) {
      bool reached = false;
      for (int64_t limit = 0; limit <= 1200; ++limit) {
        // The console's rates: a buffer costs 50 units besides its bytes.
        const clsMeter::Limits limits = {
            memory ? INT64_MAX : limit, memory ? limit : INT64_MAX, 4, 8, 50, 1};
        clsString s = Make(c.old);
        {
          clsMeter meter(limits);
          const clsMeterScope scope(&meter);
          c.change(s);
        }
        const std::string now = Text(s);
        ASSERT_TRUE(now == c.old || now == c.expected)
            << c.what << (memory ? ", memory " : ", work ") << limit << ": [" << now << "]";
        reached = reached || now == c.expected;
      }
      EXPECT_TRUE(reached) << c.what << (memory ? ", memory" : ", work") << " never allowed enough";
    }
  }
}

// ---- Weights and short paths ----

TEST(BaseCostFloors, EachWeightIsAtLeastWhatItsWorkWasMeasuredAt) {
  // Bytes examined count four to a unit, and a unit is at most about a
  // nanosecond: a weight is four bytes a nanosecond its step was measured
  // at, on the worst input of its primitive.
  const struct {
    const char* what;
    int64_t weight;
    int64_t floor;
  } kWeights[] = {
      {"kSearchWindowBytes: a window a search tries, ~20 ns", kSearchWindowBytes, 96},
      {"kSearchStepBytes: a step cutting a needle, ~10 ns", kSearchStepBytes, 40},
      {"kByteStepReads: a byte of a multiplying loop, ~7 ns", kByteStepReads, 32},
      {"kScanStopBytes: a stop of a block scan, 5 to 8 ns", kScanStopBytes, 32},
      {"kMantissaBytes: a mantissa of an exponent chain, ~55 ns", kMantissaBytes, 256},
      {"kHashByteReads: a byte hashed, ~2 ns", kHashByteReads, 10},
      {"kScrambleByteReads: a byte scrambled, ~4 ns", kScrambleByteReads, 20},
      {"kFormatByteReads: a character printed from a double, ~50 ns", kFormatByteReads, 200},
      {"kAppendBytes: an append of a piece, ~15 ns", kAppendBytes, 64},
      {"kDeflateByteReads: a byte deflated, ~80 ns at worst", kDeflateByteReads, 400},
      {"kInflateByteReads: a byte inflated, ~8 ns", kInflateByteReads, 40},
      {"kPageWalkBytes: a resident page the kernel walks, ~65 ns at worst", kPageWalkBytes, 256},
      {"kKernelFileBytes: a kernel file opened, ~18 ms at worst", kKernelFileBytes, int64_t{72} << 20},
  };
  for (const auto& w : kWeights) EXPECT_GE(w.weight, w.floor) << w.what;
}

TEST(BaseCharges, ShortPathsChargeWhatTheyExamine) {
  // The charge tests add bytes to long inputs; these are the paths a long
  // input never takes: a comparison decided within its first sixteen
  // bytes or ended by its count, the keyword list, the stored packer, a file's probe for bytes past its stated
  // size and the bytes of a counted text's length.
  const std::string x8(8, 'x');
  const std::string a = x8 + "a", b = x8 + "b";
  EXPECT_EQ(Work([&] { clsString::CompareN(a.c_str(), b.c_str(), -1); }), 3)
      << "CompareN parting at byte 8: 9 bytes examined";
  EXPECT_EQ(Work([&] { clsString::CompareN(a.c_str(), a.c_str(), 8); }), 2)
      << "CompareN of 8 equal bytes";
  const std::string x1000(1000, 'x');
  EXPECT_EQ(Work([&] { clsString::CompareN(x1000.c_str(), x1000.c_str(), 1000); }), 250)
      << "CompareN of 1000 equal bytes, ended by its count";
  const clsString bars(x1000.c_str());
  EXPECT_EQ(Work([&] { clsCStrings::SetBarList(bars); }), 250 + 2 * 250)
      << "SetBarList of one word of 1000 bytes: scanned, then the word copied twice";

  // Cuts and moves of a text of 1000 bytes: the copy made first (250
  // units), then the bytes looked at or moved.
  const clsString xs(std::string(1000, 'x').c_str());
  const clsString colon((std::string(999, 'x') + ":").c_str());
  const clsString words((std::string(500, 'x') + " " + std::string(499, 'y')).c_str());
  clsString nuls;
  nuls.Set(std::string(1000, '\0').data(), 1000);
  clsString nulThenX;
  nulThenX.Set((std::string(999, '\0') + "x").data(), 1000);
  const clsString blanks1000(std::string(1000, ' ').c_str());
  clsString nulNeedle;
  nulNeedle.Set("\0a", 2);
  const struct {
    const char* what;
    int64_t units;
    std::function<void()> run;
  } kCuts[] = {
      {"AfterChar of a byte not there: every byte looked at", 250, [&] { xs.AfterChar(':'); }},
      {"AfterChar of the last byte", 250, [&] { colon.AfterChar(':'); }},
      {"KeepLastWord without a blank: copied, looked at", 250 + 250,
       [&] {
         clsString s(xs);
         s.KeepLastWord();
       }},
      {"KeepLastWord after byte 500: copied, 500 looked at, 499 moved", 250 + 250,
       [&] {
         clsString s(words);
         s.KeepLastWord();
       }},
      {"DeleteLeft of 200: copied, 800 moved", 250 + 200,
       [&] {
         clsString s(xs);
         s.DeleteLeft(200);
       }},
      {"PadLeft to 1200 in room: copied, made room for, 1200 written", 750 + 300,
       [&] {
         clsString s(xs);
         s.Reserve(2000, true);
         s.PadLeft(' ', 1200);
       }},
      {"Lower: copied, lowered", 250 + 250, [&] { xs.Lower(); }},
      {"Find of nothing past 999 NULs", 250, [&] { nulThenX.Find(clsString(), 0, false); }},
      {"Find of nothing in NULs only, the last NUL included", 251,
       [&] { nuls.Find(clsString(), 0, false); }},
      {"Find of a needle starting with a NUL: the text passed", 250,
       [&] { xs.Find(nulNeedle, 0, false); }},
      {"CompareEx of 1000 blanks, trimmed, with nothing: measured, trimmed", 500,
       [&] { blanks1000.CompareEx("", clsString::kCompareOrder | clsString::kCompareTrimmed, 0); }},
  };
  for (const auto& c : kCuts) EXPECT_EQ(Work(c.run), c.units) << c.what;

  const clsString minus((std::string(99, ' ') + "-").c_str());
  EXPECT_EQ(Work([&] { minus.ToInt64(); }), 25) << "ToInt64 of 99 blanks and a minus sign";
  const clsString blanks(std::string(100, ' ').c_str());
  EXPECT_EQ(Work([&] { blanks.ToDouble(0.0); }), 26) << "ToDouble of 100 blanks and the NUL";
  const clsString number((std::string(100, ' ') + "1").c_str());
  EXPECT_EQ(Work([&] { number.ToDouble(0.0); }), 25 + 1) << "ToDouble of 100 blanks, then 1";

  // A filtered copy into a buffer the text already has: copied, then
  // scanned with a stop at each line end.
  std::string lines;
  for (int32_t i = 0; i < 500; ++i) lines += "x\n";
  clsString flat;
  ASSERT_TRUE(flat.Reserve(2000, false));
  EXPECT_EQ(Work([&] { flat.Set(lines.data(), 1000, 1); }),
            250 + (1000 + 500 * kScanStopBytes) / 4);

  // Join: 100 items and 99 separators, each an append of its own, beside
  // the result's buffer.
  clsCStrings items;
  for (int32_t i = 0; i < 100; ++i) items.Add(new clsString("a"));
  EXPECT_GE(Work([&] { items.Join(clsString(",")); }), 199 * kAppendBytes / 4);

  const std::string bytes(1000, 'x');
  clsCompress packer;
  EXPECT_EQ(Work([&] { packer.Compress(reinterpret_cast<const uint8_t*>(bytes.data()), 1000); }),
            250)
      << "a stored block packed: its bytes read";
  const uint8_t* block = packer.Compress(reinterpret_cast<const uint8_t*>(bytes.data()), 1000);
  ASSERT_NE(block, nullptr);
  const std::string packed(reinterpret_cast<const char*>(block), packer.GetResultSize());
  clsCompress unpacker;
  EXPECT_EQ(Work([&] {
              unpacker.Decompress(reinterpret_cast<const uint8_t*>(packed.data()),
                                  static_cast<uint32_t>(packed.size()));
            }),
            250)
      << "a stored block unpacked: its bytes read";

  const TempFile file(std::string(200, 'x'));
  ASSERT_TRUE(file.Ok());
  const clsString name(file.Name());
  EXPECT_EQ(Work([&] { clsString().LoadFromFile(name); }, kFileBytesOnly), 200 + 1)
      << "a file of 200 bytes read whole, and the one byte that shows it ends";

  const TempFile counted(std::string("\xC8\x01") + std::string(200, 'y'));  // 200 as a varint
  ASSERT_TRUE(counted.Ok());
  FILE* stream = std::fopen(counted.Name(), "rb");
  ASSERT_NE(stream, nullptr);
  clsString text;
  EXPECT_EQ(Work([&] { EXPECT_TRUE(text.ReadCounted(stream)); }, kFileBytesOnly), 2 + 200)
      << "a counted text: the two bytes of its length, then its own";
  std::fclose(stream);
  EXPECT_EQ(text.GetLength(), 200);
}

}  // namespace
}  // namespace dovrbase
