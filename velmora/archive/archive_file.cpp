// The archive file: SaveAs with its backup names, the archive writer, and
// the table stream writer clsRowSet::Write, which lives here beside the
// archive writer because the table stream exists only inside this file.

#include <cstdio>
#include <cstring>

#include "dovrbase/string_list.h"
#include "velmora/archive/archive.h"
#include "velmora/archive/file_io.h"
#include "velmora/archive/format.h"
#include "velmora/archive/rowset.h"
#include "velmora/archive/table_def.h"

namespace velmora {

namespace {

bool PutVarint(FILE* stream, uint32_t v) { return clsString::WriteVarint(stream, v); }

// A counted string whose text is scrambled with key (0: plain), the
// scrambler starting afresh from the key.
bool PutText(FILE* stream, uint32_t key, const clsString& text) {
  const int32_t n = text.GetLength();
  if (!PutVarint(stream, static_cast<uint32_t>(n))) return false;
  if (n == 0) return true;
  clsString copy(text);
  if (copy.GetLength() != n) return false;  // the copy could not be allocated
  auto* bytes = reinterpret_cast<uint8_t*>(copy.GetBuffer());
  if (key != 0) clsString::Scramble(bytes, n, static_cast<int32_t>(key));
  return std::fwrite(bytes, 1, static_cast<size_t>(n), stream) == static_cast<size_t>(n);
}

// The width stored for a column: its definition's width when it lies in
// 1..kMaxStoredWidth, else the default.
uint32_t StoredWidth(const clsTableDef& definition, int32_t column) {
  const int* width = definition.widths.ItemAt(column);
  if (width == nullptr || *width < 1 || *width > kMaxStoredWidth) return kDefaultColumnWidth;
  return static_cast<uint32_t>(*width);
}

uint32_t FlagWord(const clsTableDef& d, const clsString& links, const clsString& formulas) {
  uint32_t flags = kStreamWidths;
  if (d.orderFields.GetLength() > 0) flags |= kStreamOrderFields;
  if (d.autoIncrementColumn >= 0) flags |= kStreamAutoIncrement;
  if (d.keyField.GetLength() > 0) flags |= kStreamKeyField;
  if (d.filterOn != 0) flags |= kStreamFilter;
  if (d.dataSource.GetLength() > 0) flags |= kStreamDataSource;
  if (d.dataSourceOption != 0) flags |= kStreamDataSourceOption;
  if (links.GetLength() > 0) flags |= kStreamLinks;
  if (d.keyConditions.GetLength() > 0) flags |= kStreamKeyConditions;
  if (formulas.GetLength() > 0) flags |= kStreamFormulas;
  return flags;
}

// Where a table of this folder is stored with its rows.
bool StoresRows(int32_t folder) { return folder == 0 || folder == 1 || folder == 4; }
bool StoresPlaceholder(int32_t folder) { return folder == kFolderUser || folder == kFolderCopy; }

// The entry of table in the archive file is written (a placeholder, or a
// stream of a table with a name).
bool HasEntry(const clsRowSet* table) {
  if (table == nullptr) return false;
  const clsTableDef& d = table->GetDefinition();
  return StoresPlaceholder(d.folderCode) || d.name.GetLength() > 0;
}

// The length clsStrings::Join gives list with one-character separators:
// every item (with keys, "key=" before it), a separator between each two.
// Join cannot tell a text whose buffer was refused part way from a list
// that is shorter; a joined text of another length is not written.
int64_t JoinedLength(const dovrbase::clsStrings& list, bool withKeys) {
  const int32_t count = list.GetCount();
  int64_t length = count > 1 ? count - 1 : 0;
  for (int32_t i = 0; i < count; ++i) {
    const dovrbase::clsNodo<clsString>* node = list.NodeAt(i);
    if (node == nullptr || node->GetObject() == nullptr) continue;
    length += node->GetObject()->GetLength();
    if (withKeys) length += (node->GetKey() == nullptr ? 0 : node->GetKey()->GetLength()) + 1;
  }
  return length;
}

// The same for the column list, joined without keys.
int64_t JoinedLength(const clsColumnList& columns) {
  const int32_t count = columns.GetCount();
  int64_t length = count > 1 ? count - 1 : 0;
  for (int32_t i = 0; i < count; ++i) {
    const clsString* name = columns.ItemAt(i);
    if (name != nullptr) length += name->GetLength();
  }
  return length;
}

// The position after the last '/' of name: where its last component
// starts.
int32_t LastComponent(const clsString& name) {
  const char* text = name.GetBuffer();
  if (text == nullptr) return 0;
  const char* slash = std::strrchr(text, '/');
  return slash == nullptr ? 0 : static_cast<int32_t>(slash - text) + 1;
}

}  // namespace

int clsRowSet::Write(FILE* stream, uint32_t key, bool withoutRows) {
  const clsTableDef& d = mDefinition;
  if (stream == nullptr || d.name.GetLength() == 0) return 0;
  try {
    uint32_t rowCount = 0;
    if (!withoutRows) {
      for (int32_t i = 0; i < mRows.GetCount(); ++i) {
        const clsRow* row = mRows.ItemAt(i);
        if (row != nullptr && !row->IsMarked() && !row->IsDeleted()) ++rowCount;
      }
    }
    const clsString columnList = d.GetColumnList();
    const clsString links = d.GetLinkList();
    const clsString formulas = d.GetFormulaList();
    if (columnList.GetLength() != JoinedLength(d.columns) ||
        links.GetLength() != JoinedLength(d.links, true) ||
        formulas.GetLength() != JoinedLength(d.formulas, true)) {
      return 0;  // a list could not be made whole
    }
    const uint32_t flags = FlagWord(d, links, formulas);
    const int32_t columns = d.columns.GetCount();
    bool ok = PutVarint(stream, kTableMagic) && PutVarint(stream, flags) &&
              PutText(stream, key, d.name) &&
              PutVarint(stream, static_cast<uint32_t>(columns)) &&
              PutVarint(stream, rowCount) && PutText(stream, key, columnList) &&
              PutText(stream, key, d.types);
    if (!withoutRows) {
      for (int32_t i = 0; ok && i < mRows.GetCount(); ++i) {
        clsRow* row = mRows.ItemAt(i);
        if (row != nullptr && !row->IsMarked()) ok = row->Write(key, stream, false);
      }
    }
    ok = ok && PutVarint(stream, static_cast<uint32_t>(d.folderCode));
    if (ok && (flags & kStreamOrderFields) != 0) ok = PutText(stream, key, d.orderFields);
    for (int32_t i = 0; ok && i < columns; ++i) ok = PutVarint(stream, StoredWidth(d, i));
    if (ok && (flags & kStreamAutoIncrement) != 0) {
      ok = PutVarint(stream, static_cast<uint32_t>(d.autoIncrementColumn)) &&
           PutVarint(stream, static_cast<uint32_t>(d.autoIncrementCounter));
    }
    if (ok && (flags & kStreamKeyField) != 0) ok = PutText(stream, key, d.keyField);
    if (ok && (flags & kStreamFilter) != 0) ok = PutText(stream, key, d.filterFormula);
    if (ok && (flags & kStreamDataSource) != 0) ok = PutText(stream, key, d.dataSource);
    if (ok && (flags & kStreamLinks) != 0) ok = PutText(stream, key, links);
    if (ok && (flags & kStreamKeyConditions) != 0) ok = PutText(stream, key, d.keyConditions);
    if (ok && (flags & kStreamFormulas) != 0) ok = PutText(stream, key, formulas);
    return ok && PutVarint(stream, kTableEndMark) ? 1 : 0;
  } catch (...) {
    return 0;
  }
}

int clsArchivio::Write(FILE* stream) {
  if (stream == nullptr) return 0;
  bool ok = PutVarint(stream, kArchiveMagic) &&
            PutVarint(stream, static_cast<uint32_t>(mFormatVersion)) &&
            PutVarint(stream, mSecondHeaderWord) &&
            PutVarint(stream, static_cast<uint32_t>(mBackupSeries + 1)) &&
            PutVarint(stream, mArchiveId);
  const int64_t values = mValueTable.GetCount();
  ok = ok && values <= int64_t{UINT32_MAX} && PutVarint(stream, static_cast<uint32_t>(values));
  for (int64_t i = 0; ok && i < values; ++i) ok = PutVarint(stream, mValueTable.GetAt(i));
  if (ok && mFormatVersion < kVersionByteBefore) ok = std::fputc(0, stream) != EOF;

  // Tables that write no entry (no name) are left out of the count too,
  // so that the count matches the entries that follow.
  dovrbase::clsCollection<clsRowSet>* tables =
      mMasterUser == nullptr ? nullptr : &mMasterUser->GetTables();
  const int32_t n = tables == nullptr ? 0 : tables->GetCount();
  uint32_t entries = 0;
  for (int32_t i = 0; i < n; ++i) {
    if (HasEntry(tables->ItemAt(i))) ++entries;
  }
  ok = ok && PutVarint(stream, entries) && PutVarint(stream, mSaveWord);
  for (int32_t i = 0; ok && i < n; ++i) {
    clsRowSet* table = tables->ItemAt(i);
    if (!HasEntry(table)) continue;
    const int32_t folder = table->GetDefinition().folderCode;
    if (StoresPlaceholder(folder)) {
      ok = PutVarint(stream, kTablePlaceholder);
    } else {
      ok = table->Write(stream, mTableStringKey, !StoresRows(folder)) != 0;
    }
  }
  ok = ok && PutVarint(stream, kArchiveEndMark);
  return ok && std::ferror(stream) == 0 ? 1 : 0;
}

bool clsArchivio::SaveAs(const clsString& fileName) {
  mFormatVersion = kFormatVersion;
  mTableStringKey = kTableStringKey;
  mSaveWord = 1;
  if (fileName.GetLength() > 0) {
    // Kept only when copied whole: a name that kept the one before, or a
    // part of the new one, would save over another file.
    clsString kept;
    if (!JoinWhole(kept, {fileName})) return false;
    mFileName.Swap(kept);
    mSecondHeaderWord = 0;
  }
  if (mFileName.GetLength() == 0) return false;

  // The backup names, numbered from 1 in the series of this archive: in
  // the folder of the file, its last component up to its last dot (none
  // when it has no dot), then ".~", the series and "_". Made whole or the
  // save fails: without it the new file would replace the old one.
  const char* text = mFileName.GetBuffer();
  const int32_t start = LastComponent(mFileName);
  const char* dot = std::strrchr(text + start, '.');
  const int32_t stemEnd = dot == nullptr ? start : static_cast<int32_t>(dot - text);
  clsString backupPrefix;
  if (!JoinWhole(backupPrefix, {clsTextPart(text, stemEnd), ".~", mBackupSeries, "_"})) {
    return false;
  }
  return WriteFileReplacing(mFileName, backupPrefix,
                            [this](FILE* stream) { return Write(stream) != 0; });
}

}  // namespace velmora
