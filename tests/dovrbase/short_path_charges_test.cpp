// Pins of the base library's charges: the weights of dovrbase/limits.h
// against the floors they were measured at. The charge tests count in
// units of these weights themselves, so they cannot see one lowered (or
// set to a byte); these floors can.

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

#include "dovrbase/compress.h"
#include "dovrbase/limits.h"
#include "dovrbase/meter.h"
#include "dovrbase/pcollection.h"
#include "dovrbase/string.h"

namespace dovrbase {
namespace {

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
  };
  for (const auto& w : kWeights) EXPECT_GE(w.weight, w.floor) << w.what;
}

// Four bytes examined or copied a unit, a file byte a unit, comparisons
// and buffers free besides their bytes.
constexpr clsMeter::Limits kRates = {INT64_MAX, INT64_MAX, 4, 0, 0, 1};
// Only file bytes cost: every other charge rounds to nothing.
constexpr clsMeter::Limits kFileBytesOnly = {INT64_MAX, INT64_MAX, INT64_MAX, 0, 0, 1};

int64_t Work(const std::function<void()>& f, const clsMeter::Limits& limits = kRates) {
  clsMeter meter(limits);
  const clsMeterScope scope(&meter);
  f();
  return meter.GetWork();
}

// A file of its own holding bytes, removed when it goes.
class TempFile {
 public:
  explicit TempFile(const std::string& bytes) {
    const int fd = mkstemp(mName);
    if (fd >= 0) {
      mOk = write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
      close(fd);
    }
  }
  ~TempFile() { std::remove(mName); }
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  const char* Name() const { return mName; }
  bool Ok() const { return mOk; }

 private:
  char mName[32] = "/tmp/korvan_pins_XXXXXX";
  bool mOk = false;
};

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
