// The archive file: bytes checked by the independent decoder, rows read
// back through the library's own record reader, backup names, and saves
// that fail part way and must leave the old file as it was.

#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "archive_decoder.h"
#include "dovrbase/meter.h"
#include "file_test_util.h"
#include "velmora/archive/archive.h"
#include "velmora/archive/format.h"
#include "velmora/archive/rowset.h"
#include "velmora/archive/table_def.h"
#include "../../watchdog.h"
#include "tests/velmora/test_util.h"

namespace velmora::testing {
namespace {

namespace ad = archive_decoder;

// The varint bytes of v, written independently of the library.
std::string Varint(uint32_t v) {
  std::string out;
  while (v >= 0x80) {
    out += static_cast<char>(v | 0x80);
    v >>= 7;
  }
  out += static_cast<char>(v);
  return out;
}

// An archive whose master dictionary holds only the tables a test enters.
class ArchiveFileTest : public ::testing::Test {
 protected:
  ArchiveFileTest() { archive.GetMasterUser()->GetTables().Clear(true); }

  clsRowSet* Table(const char* name, const char* columns, const char* types, int32_t folder,
                   const char* key = "", const char* order = "", int32_t autoColumn = -1,
                   int32_t counter = 0, const char* links = "") {
    auto* table = new clsRowSet(&archive);
    archive.GetRowSets().Add(table);
    EXPECT_TRUE(table->SetDefinition(clsTableDef(name, columns, types, key, order, clsString(),
                                                 folder, autoColumn, counter, clsString(),
                                                 links)));
    archive.GetMasterUser()->GetTables().Add(clsString(name), table);
    return table;
  }
  clsRow* NewRow(clsRowSet* table) { return table->GetRow(table->AddNew()); }

  ad::Decoded<ad::Archive> SaveAndDecode(const std::string& name) {
    EXPECT_TRUE(archive.SaveAs(clsString(name.c_str())));
    return ad::DecodeArchive(ReadBytes(name));
  }

  clsArchivio archive;
  ScratchFolder folder;
};

// A new archive as the console saves it: the 17 system tables, the two
// form tables without their rows, the default rows of ZSYSOPTIONS and
// ZSYSFOLDERS.
TEST(DefaultArchiveFile, DecodesWholeWithTheSeventeenSystemTables) {
  ScratchFolder folder;
  clsArchivio archive;
  const std::string name = folder / "test.dvx";
  ASSERT_TRUE(archive.SaveAs(clsString(name.c_str())));
  const std::string bytes = ReadBytes(name);
  EXPECT_EQ(bytes.substr(0, 8), std::string("\xBB\xC5\xA8\x8D\x01\x21\x00\x01", 8));
  const std::string id = Varint(archive.GetArchiveId());
  EXPECT_EQ(bytes.substr(8, id.size() + 3), id + std::string("\x00\x11\x01", 3));

  const auto decoded = ad::DecodeArchive(bytes);
  ASSERT_TRUE(decoded.ok) << decoded.error << " at " << decoded.offset;
  std::string dump = ad::DumpArchive(decoded.value);
  char idText[16];
  std::snprintf(idText, sizeof idText, "0x%08X", archive.GetArchiveId());
  dump.replace(dump.find(idText), std::strlen(idText), "<id>");
  EXPECT_EQ(dump, ReadBytes(std::string(KORVAN_TEST_DATA_DIR) + "/testdata/default_archive.txt"));
}

TEST_F(ArchiveFileTest, AnEmptyDictionaryGivesTheHeaderAndEndMark) {
  const std::string name = folder / "empty.dvx";
  ASSERT_TRUE(archive.SaveAs(clsString(name.c_str())));
  const std::string expected = std::string("\xBB\xC5\xA8\x8D\x01\x21\x00\x01", 8) +
                               Varint(archive.GetArchiveId()) +
                               std::string("\x00\x00\x01\x80\x88\xDD\x9B\x03", 8);
  EXPECT_EQ(ReadBytes(name), expected);
  EXPECT_EQ(archive.GetSaveWord(), 1u);
  EXPECT_EQ(archive.GetTableStringKey(), 4817u);
  EXPECT_EQ(Str(archive.GetFileName()), name);
}

// One table with every optional part, a width out of range at each end,
// and rows that are deleted, marked or removed beside those written.
TEST_F(ArchiveFileTest, ATableStreamCarriesItsRowsAndEveryFlaggedPart) {
  clsRowSet* t = Table("Sample", "Code,Name,Price,Day,Tags", "LTCDl", 1, "Code", "Name", 0, 6,
                       "Name=|'a':'first'|'b':'second'");
  clsTableDef& d = t->GetDefinition();
  d.widths.Clear(true);
  for (int width : {0, 900, 120, 700}) d.widths.AddValues(width, 1);  // the fifth is missing
  d.filterFormula = "Code>0";
  d.filterOn = 1;
  d.dataSource = "Remote";
  d.dataSourceOption = 1;
  d.keyConditions = "Code?";
  d.SetFormulaList("Total=Price*2\rHalf=Price/2");

  clsRow* first = NewRow(t);
  first->SetString(1, "Ann \"A\" \xE9", 0);
  first->SetString(2, "12.5", 0);
  first->SetString(3, "02/03/2024 10:20:30", 0);
  first->SetInt(4, 3, 0);
  first->SetInt(4, -4, 1);
  NewRow(t)->SetDeleted(true);
  NewRow(t)->SetMarked(true);
  d.removeRows = 1;
  t->DeleteRow(t->AddNew());
  d.removeRows = 0;
  clsRow* last = NewRow(t);
  last->SetString(1, "", 0);
  last->SetExtra(3);

  const auto decoded = SaveAndDecode(folder / "sample.dvx");
  ASSERT_TRUE(decoded.ok) << decoded.error << " at " << decoded.offset;
  ASSERT_EQ(decoded.value.tables.size(), 1u);
  const ad::Table& table = decoded.value.tables[0];
  EXPECT_EQ(table.flags, 0xFEBu);
  EXPECT_EQ(table.widths, (std::vector<uint32_t>{80, 80, 120, 700, 80}));
  EXPECT_EQ(ad::DumpTable(table),
            "table \"Sample\" flags 0xFEB folder 1\n"
            "  columns 5: \"Code\" \"Name\" \"Price\" \"Day\" \"Tags\"\n"
            "  types \"LTCDl\"\n"
            "  order \"Name\"\n"
            "  widths 80 80 120 700 80\n"
            "  autoincrement column 0 counter 11\n"
            "  key \"Code\"\n"
            "  filter \"Code>0\"\n"
            "  data-source \"Remote\"\n"
            "  links \"Name=|'a':'first'|'b':'second'\"\n"
            "  key-condition \"Code?\"\n"
            "  formulas \"Total=Price*2\\x0DHalf=Price/2\"\n"
            "  rows 2\n"
            "  row " + std::to_string(first->GetRowId()) +
            ": Code=7 Name=\"Ann \\\"A\\\" \\xE9\" Price=12.50 Day=02/03/2024 10:20:30 Tags=[3, -4]\n"
            "  row " + std::to_string(last->GetRowId()) +
            ": Code=11 Name=\"\" Price=0.00 Day=00/00/0000 Tags=[] extra 3\n");
}

// A computed column stores the text its cell holds, and its formula goes
// into the formula list part.
TEST_F(ArchiveFileTest, AFormulaColumnStoresItsText) {
  clsRowSet* t = Table("Calc", "A,B", "L=", 1);
  t->GetDefinition().SetFormulaList("B=A*2");
  clsRow* row = NewRow(t);
  row->SetInt(0, 5, 0);
  row->SetString(1, "stored", 0);
  const auto decoded = SaveAndDecode(folder / "calc.dvx");
  ASSERT_TRUE(decoded.ok) << decoded.error << " at " << decoded.offset;
  const ad::Table& table = decoded.value.tables.at(0);
  EXPECT_EQ(table.flags, 0x802u);
  EXPECT_EQ(table.formulas, "B=A*2");
  EXPECT_EQ(ad::DumpRow(table.rows.at(0), ad::ColumnNames(table)),
            "row " + std::to_string(row->GetRowId()) + ": A=5 B=\"stored\"\n");
}

// Which entry a table gets by its folder code; a table without a name
// writes nothing and is not counted.
TEST_F(ArchiveFileTest, TheFolderCodeChoosesTheEntry) {
  const int32_t folders[] = {0, 1, 2, 3, 4, 5, 6, -1};
  for (int32_t f : folders) {
    std::string name = "F";
    name += std::to_string(f < 0 ? 99 : f);
    NewRow(Table(name.c_str(), "A", "L", f))->SetInt(0, f, 0);
  }
  Table("", "A", "L", 4);  // cannot be written: left out
  Table("", "A", "L", 2);  // still a placeholder
  const auto decoded = SaveAndDecode(folder / "folders.dvx");
  ASSERT_TRUE(decoded.ok) << decoded.error << " at " << decoded.offset;
  std::string shape;
  for (const ad::Table& table : decoded.value.tables) {
    shape += table.placeholder ? std::string("P")
                               : table.name + ":" + std::to_string(table.rows.size());
    shape += " ";
  }
  EXPECT_EQ(shape, "F0:1 F1:1 P F3:0 F4:1 P F6:0 F99:0 P ");
}

// The rows of a saved table, read back with the library's record reader
// from their place in the file.
TEST_F(ArchiveFileTest, SavedRowsReadBackThroughTheRecordReader) {
  clsRowSet* t = Table("Every", "T,L,I,U,F,S,C,D,t,c,d,f,u", "TLIUFSCDtcdfu", 4);
  const char* texts[][13] = {
      {"x\x01y", "-2147483648", "-32768", "18446744073709551615", "0.1", "1.5", "-0.05",
       "29/02/2000 23:59:59", "", "", "", "", ""},
      {"", "0", "0", "0", "0", "0", "0", "", "", "", "", "", ""},
  };
  for (const auto& values : texts) {
    clsRow* row = NewRow(t);
    for (int c = 0; c < 13; ++c) row->SetString(c, values[c], 0);
  }
  clsRow* lists = t->GetRow(1);
  lists->SetString(8, "a", 0);
  lists->SetString(8, "bc", 1);
  lists->SetString(9, "1.25", 0);
  lists->SetString(10, "01/01/1999", 0);
  lists->SetDouble(11, -3.5, 2);
  lists->SetInt64(12, 5, 0);
  const std::string name = folder / "every.dvx";
  ASSERT_TRUE(archive.SaveAs(clsString(name.c_str())));
  ASSERT_TRUE(ad::DecodeArchive(ReadBytes(name)).ok);

  FILE* in = std::fopen(name.c_str(), "rb");
  ASSERT_NE(in, nullptr);
  uint32_t v = 0;
  auto next = [&]() {
    EXPECT_GT(clsString::ReadVarint(in, v), 0);
    return v;
  };
  auto skipText = [&]() { std::fseek(in, static_cast<long>(next()), SEEK_CUR); };
  for (int i = 0; i < 6; ++i) next();  // magic .. value count (0)
  EXPECT_EQ(next(), 1u);               // tables
  next();                              // save word
  EXPECT_EQ(next(), kTableMagic);
  next();      // flags
  skipText();  // name
  EXPECT_EQ(next(), 13u);
  EXPECT_EQ(next(), 2u);
  skipText();  // columns
  skipText();  // types
  for (int r = 0; r < 2; ++r) {
    clsRowData copy(t);
    ASSERT_TRUE(copy.Read(kTableStringKey, in, false)) << "row " << r;
    const clsRow* original = t->GetRow(r);
    EXPECT_EQ(copy.GetRowId(), original->GetRowId());
    for (int c = 0; c < 13; ++c) {
      for (int e = 0; e < original->GetField(c)->Count(); ++e) {
        EXPECT_EQ(Str(copy.GetString(c, e)), Str(original->GetString(c, e)))
            << "row " << r << " column " << c << " element " << e;
      }
      EXPECT_EQ(copy.GetField(c)->Count(), original->GetField(c)->Count());
    }
  }
  EXPECT_EQ(next(), 4u);  // folder code follows the rows
  std::fclose(in);
}

// The stream writer alone: a table without a name writes nothing; without
// rows the count is 0 and no record follows.
TEST_F(ArchiveFileTest, TheTableStreamWriterOnItsOwn) {
  clsRowSet* t = Table("Plain", "A", "T", 1);
  NewRow(t)->SetString(0, "abc", 0);
  auto written = [](clsRowSet* table, uint32_t key, bool withoutRows, int* result) {
    char* buffer = nullptr;
    size_t size = 0;
    FILE* stream = open_memstream(&buffer, &size);
    *result = table->Write(stream, key, withoutRows);
    std::fclose(stream);
    std::string bytes(buffer, size);
    free(buffer);
    return bytes;
  };
  int result = -1;
  const std::string plain = written(t, 0, false, &result);
  EXPECT_EQ(result, 1);
  const std::string rowId = Varint(t->GetRow(0)->GetRowId());
  EXPECT_EQ(plain, Varint(kTableMagic) + "\x02" + "\x05Plain" + "\x01\x01" + "\x01" "A" +
                       "\x01" "T" + "T" + rowId + "\x03" "abc" + "\xAA" + "\x01" + "\x50" +
                       Varint(kTableEndMark));
  const auto decoded = ad::DecodeTableStream(written(t, 99, false, &result), 99);
  ASSERT_TRUE(decoded.ok) << decoded.error;
  EXPECT_EQ(ad::CellText(decoded.value.rows.at(0).cells.at(0)), "\"abc\"");
  const auto bare = ad::DecodeTableStream(written(t, 99, true, &result), 99);
  ASSERT_TRUE(bare.ok) << bare.error;
  EXPECT_EQ(bare.value.row_count, 0u);
  EXPECT_TRUE(bare.value.rows.empty());

  t->GetDefinition().name = "";
  EXPECT_EQ(written(t, 0, false, &result), "");
  EXPECT_EQ(result, 0);
  EXPECT_EQ(t->Write(nullptr, 0, false), 0);
  EXPECT_EQ(archive.Write(nullptr), 0);
}

TEST_F(ArchiveFileTest, WithoutAnyFileNameNothingIsSaved) {
  EXPECT_FALSE(archive.SaveAs(clsString()));
  EXPECT_EQ(Listing(folder.path()), "");
  const std::string name = folder / "kept.dvx";
  ASSERT_TRUE(archive.SaveAs(clsString(name.c_str())));
  EXPECT_TRUE(archive.SaveAs(clsString()));  // the kept name again
  EXPECT_EQ(Listing(folder.path()), "kept.dvx kept.~0_1 ");
}

// Each save moves the file before it to the next free backup name, which
// holds exactly the bytes of that earlier save.
TEST_F(ArchiveFileTest, SavesKeepANumberedSeriesOfBackups) {
  clsRowSet* t = Table("Log", "N", "L", 4);
  const std::string name = folder / "test.dvx";
  std::vector<std::string> saved;
  for (int i = 0; i < 3; ++i) {
    NewRow(t)->SetInt(0, i, 0);
    ASSERT_TRUE(archive.SaveAs(clsString(name.c_str())));
    saved.push_back(ReadBytes(name));
  }
  EXPECT_EQ(Listing(folder.path()), "test.dvx test.~0_1 test.~0_2 ");
  EXPECT_EQ(ReadBytes(folder / "test.~0_1"), saved[0]);
  EXPECT_EQ(ReadBytes(folder / "test.~0_2"), saved[1]);
  EXPECT_EQ(ad::DecodeArchive(saved[2]).value.tables[0].rows.size(), 3u);
}

// The backup name comes from the last part of the path: a dot in a folder
// name is not the file's extension.
TEST_F(ArchiveFileTest, BackupNamesStayInTheFileFolder) {
  const struct {
    const char* file;
    const char* listing;
  } cases[] = {
      {"my.dir/arch", ".~0_1 arch "},
      {"my.dir/arch.dvx", "arch.dvx arch.~0_1 "},
      {"my.dir/a.b.c", "a.b.c a.b.~0_1 "},
  };
  for (const auto& c : cases) {
    ScratchFolder scratch;
    ASSERT_EQ(mkdir((scratch / "my.dir").c_str(), 0700), 0);
    const std::string name = scratch / c.file;
    ASSERT_TRUE(archive.SaveAs(clsString(name.c_str())));
    ASSERT_TRUE(archive.SaveAs(clsString(name.c_str())));
    EXPECT_EQ(Listing(scratch / "my.dir"), c.listing) << c.file;
    EXPECT_EQ(Listing(scratch.path()), "my.dir ") << c.file;
  }
}

// Every entry of a folder, sorted, as "name=what ": a link shows where it
// leads ("-> target"), a FIFO "fifo", a saved archive "(archive)" and any
// other file its bytes.
std::string Entries(const std::string& path) {
  std::set<std::string> names;
  if (DIR* dir = opendir(path.c_str())) {
    while (const dirent* entry = readdir(dir)) {
      const std::string name = entry->d_name;
      if (name != "." && name != "..") names.insert(name);
    }
    closedir(dir);
  }
  std::string text;
  for (const std::string& name : names) {
    const std::string full = path + "/" + name;
    struct stat info;
    std::string what = "?";
    if (lstat(full.c_str(), &info) == 0 && S_ISLNK(info.st_mode)) {
      char target[256];
      const ssize_t n = readlink(full.c_str(), target, sizeof target);
      what = "-> " + std::string(target, n < 0 ? 0 : static_cast<size_t>(n));
    } else if (S_ISFIFO(info.st_mode)) {
      what = "fifo";
    } else {
      what = ReadBytes(full);
      if (what.rfind("\xBB\xC5\xA8\x8D\x01", 0) == 0) what = "(archive)";
    }
    text += name + "=" + what + " ";
  }
  return text;
}

// A save replaces no entry but the file it saves: a backup name is free
// only when nothing at all has it (a file that cannot be read, a link that
// leads nowhere, a FIFO), and the new file is created under a name nothing
// had, without following a link. The same holds where the file system has
// no no-replace rename and the moves are made by link. Files that cannot be read are shown
// through the file calls, as they are to a user without read permission
// (permissions do not bind root).
TEST_F(ArchiveFileTest, ASaveReplacesNoEntryButItsOwnFile) {
  Watchdog dog(5, "a save beside a FIFO");
  const struct {
    const char* what;
    std::function<void(const ScratchFolder&, FailingCalls&)> setUp;
    bool saved;
    const char* entries;
  } cases[] = {
      {"an unreadable backup name is taken",
       [](const ScratchFolder& f, FailingCalls& calls) {
         WriteBytes(f / "test.~0_1", "backup");
         calls.unreadable.insert(f / "test.~0_1");
       },
       true, "test.dvx=(archive) test.~0_1=backup test.~0_2=old "},
      {"a write-only file is moved aside",
       [](const ScratchFolder& f, FailingCalls& calls) { calls.unreadable.insert(f / "test.dvx"); },
       true, "test.dvx=(archive) test.~0_1=old "},
      {"the temporary names are taken",
       [](const ScratchFolder& f, FailingCalls&) {
         WriteBytes(f / "test.dvx.~tmp", "mine");
         WriteBytes(f / "victim", "theirs");
         ASSERT_EQ(symlink("victim", (f / "test.dvx.~tmp1").c_str()), 0);
       },
       true,
       "test.dvx=(archive) test.dvx.~tmp=mine test.dvx.~tmp1=-> victim test.~0_1=old "
       "victim=theirs "},
      {"a link that leads nowhere is taken",
       [](const ScratchFolder& f, FailingCalls&) {
         ASSERT_EQ(symlink("nowhere", (f / "test.~0_1").c_str()), 0);
       },
       true, "test.dvx=(archive) test.~0_1=-> nowhere test.~0_2=old "},
      {"a FIFO is taken, never opened",
       [](const ScratchFolder& f, FailingCalls&) {
         ASSERT_EQ(mkfifo((f / "test.~0_1").c_str(), 0600), 0);
       },
       true, "test.dvx=(archive) test.~0_1=fifo test.~0_2=old "},
      {"a backup name refused for another reason than being taken stops the save",
       [](const ScratchFolder& f, FailingCalls& calls) {
         calls.move_errors[f / "test.~0_1"] = EACCES;
       },
       false, "test.dvx=old "},
  };
  for (bool withoutFlag : {false, true}) {
    for (const auto& c : cases) {
      ScratchFolder scratch;
      WriteBytes(scratch / "test.dvx", "old");
      FailingCalls calls;
      calls.without_no_replace_rename = withoutFlag;
      c.setUp(scratch, calls);
      const std::string what = std::string(c.what) + (withoutFlag ? ", by link" : "");
      EXPECT_EQ(archive.SaveAs(clsString((scratch / "test.dvx").c_str())), c.saved) << what;
      EXPECT_EQ(Entries(scratch.path()), c.entries) << what;
    }
  }
}

// A save that fails anywhere leaves the file it would replace byte for
// byte, makes no backup and leaves no new file behind.
class FailedSaveTest : public ArchiveFileTest {
 protected:
  void SetUp() override {
    clsRowSet* t = Table("Data", "Id,Text", "LT", 4);
    for (int i = 0; i < 200; ++i) {
      clsRow* row = NewRow(t);
      row->SetInt(0, i, 0);
      row->SetString(1, "some text to make the file longer than one buffer", 0);
    }
    name = folder / "keep.dvx";
    WriteBytes(name, "the original bytes");
  }
  void ExpectOriginalKept(const std::string& what) {
    EXPECT_EQ(ReadBytes(name), "the original bytes") << what;
    EXPECT_EQ(Listing(folder.path()), "keep.dvx ") << what;
  }
  std::string name;
};

TEST_F(FailedSaveTest, AWriteThatFailsPartWay) {
  std::string full;
  {
    ScratchFolder other;
    ASSERT_TRUE(archive.SaveAs(clsString((other / "full.dvx").c_str())));
    full = ReadBytes(other / "full.dvx");
  }
  ASSERT_GT(full.size(), 8192u);
  for (long budget : {0L, 1L, 100L, static_cast<long>(full.size() / 2),
                      static_cast<long>(full.size() - 1)}) {
    FailingCalls calls;
    calls.write_budget = budget;
    EXPECT_FALSE(archive.SaveAs(clsString(name.c_str()))) << budget;
    ExpectOriginalKept("budget " + std::to_string(budget));
  }
  FailingCalls exact;
  exact.write_budget = static_cast<long>(full.size());
  EXPECT_TRUE(archive.SaveAs(clsString(name.c_str())));
  EXPECT_EQ(ReadBytes(name), full);
}

TEST_F(FailedSaveTest, AnOpenACloseOrARenameThatFails) {
  {
    FailingCalls calls;
    calls.fail_open_for_writing = true;
    EXPECT_FALSE(archive.SaveAs(clsString(name.c_str())));
    ExpectOriginalKept("open");
  }
  {
    FailingCalls calls;
    calls.fail_close = true;
    EXPECT_FALSE(archive.SaveAs(clsString(name.c_str())));
    ExpectOriginalKept("close");
  }
  // Moving the old file aside, then the new one in; without the
  // no-replace rename the old file goes aside in two moves, to a name of
  // the save's own and from there to its backup name.
  for (bool withoutFlag : {false, true}) {
    for (int which = 1; which <= (withoutFlag ? 3 : 2); ++which) {
      FailingCalls calls;
      calls.without_no_replace_rename = withoutFlag;
      calls.fail_move_number = which;
      EXPECT_FALSE(archive.SaveAs(clsString(name.c_str())));
      ExpectOriginalKept("move " + std::to_string(which) + (withoutFlag ? " by link" : ""));
    }
  }
}

// The folder's calls answer as permissions make them for an ordinary user;
// they do not bind root, under whom a folder's mode would show nothing.
TEST_F(FailedSaveTest, AReadOnlyFolder) {
  FailingCalls calls;
  calls.read_only_folder = true;
  EXPECT_FALSE(archive.SaveAs(clsString(name.c_str())));
  ExpectOriginalKept("read-only folder");
}

// Each allocation of a save refused in turn, none of them under a meter
// (the names, the archive's bytes, the name kept): the save either
// succeeds whole, the old file under the next free backup name, or fails
// with every file as it was and none added; either way no other file is
// touched. The name is new to the archive, which held a shorter one, so
// that keeping it allocates too.
TEST_F(ArchiveFileTest, EachFailedAllocationOfASaveSavesWholeOrChangesNothing) {
  clsRowSet* t = Table("Sample", "Code,Name,Day,Tags", "LTDt", 1, "Code", "Name", 0, 0,
                       "Name=|'a':'first'|'b':'second'");
  t->GetDefinition().SetFormulaList("Total=Code*2\rHalf=Code/2");
  for (int i = 0; i < 3; ++i) {
    clsRow* row = NewRow(t);
    row->SetString(1, "a name", 0);
    row->SetString(2, "02/03/2024 10:20:30", 0);
    row->SetString(3, "x", 0);
    row->SetString(3, "yz", 1);
  }
  ScratchFolder elsewhere;
  const clsString shorter((elsewhere / "a").c_str());
  ASSERT_TRUE(archive.SaveAs(shorter));
  const std::string whole = ReadBytes(elsewhere / "a");
  ASSERT_TRUE(ad::DecodeArchive(whole).ok);

  const std::map<std::string, std::string> before = {
      {"test.dvx", "old"}, {"test.~0_1", "backup"}, {"test.dvx.~tmp", "stale"}};
  std::map<std::string, std::string> saved = before;
  saved["test.dvx"] = whole;
  saved["test.~0_2"] = "old";
  const clsString name((folder / "test.dvx").c_str());
  int64_t made = 0;
  int64_t failAt = 0;
  bool ok = false;
  Watchdog dog(20, "a save with an allocation refused");  // restarted at each run
  for (; failAt <= made; ++failAt) {
    dog.Restart();
    Empty(folder.path());
    for (const auto& file : before) WriteBytes(folder / file.first, file.second);
    Empty(elsewhere.path());
    ASSERT_TRUE(archive.SaveAs(shorter));
    dovrbase::CountUnmeteredAllocations(failAt);
    ok = archive.SaveAs(name);
    made = dovrbase::StopCountingUnmeteredAllocations();
    EXPECT_EQ(Contents(folder.path()), ok ? saved : before) << "allocation " << failAt;
    EXPECT_EQ(Listing(elsewhere.path()), "a ") << "allocation " << failAt;
    if (::testing::Test::HasFailure()) break;
  }
  EXPECT_TRUE(ok) << "the save with no allocation refused";
  EXPECT_GT(failAt, 10) << "allocations refused in turn";
}

}  // namespace
}  // namespace velmora::testing
