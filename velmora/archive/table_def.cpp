// clsTableDef: made from its lists, its columns found by name, its lists as text; link items.

#include "velmora/archive/table_def.h"

#include <cstring>
#include <new>

#include "dovrbase/ascii.h"
#include "dovrbase/meter.h"
#include "velmora/archive/limits.h"

namespace velmora {

namespace {

// The hash of a key that holds no text (its copy was refused); a node
// without key is never entered at all.
constexpr uint32_t kEmptyKeyHash = 0;

// Eight characters with A to Z folded to a to z, as LowerAscii folds each.
uint64_t FoldWord(uint64_t w) {
  constexpr uint64_t kOnes = 0x0101010101010101u;
  constexpr uint64_t kHigh = 0x8080808080808080u;
  const uint64_t low = w & ~kHigh;  // each byte's low seven bits: no carry below
  const uint64_t fromA = (low + (0x80 - 'A') * kOnes) & kHigh;
  const uint64_t pastZ = (low + (0x80 - 'Z' - 1) * kOnes) & kHigh;
  const uint64_t upper = fromA & ~pastZ & ~w;  // and the byte itself below 0x80
  return w | (upper >> 2);                      // 0x80 >> 2 is the case bit
}

// The n < 8 characters at p as one word, the first in its lowest byte,
// the rest of it zero (read a byte at a time: a short copy into a word
// would stall the load that follows it).
uint64_t TailWord(const char* p, size_t n) {
  uint64_t w = 0;
  for (size_t k = n; k > 0; --k) w = (w << 8) | static_cast<uint8_t>(p[k - 1]);
  return w;
}

// The hash of a name under the equality of clsString::CompareNoCase: its
// characters up to the first NUL with A to Z folded, so that names equal
// ignoring case hash alike. Eight characters at a time; the bytes read are
// charged (ChargeRead).
uint32_t NameHash(const clsString& name) {
  const int32_t length = name.GetLength();
  if (length == 0) return kEmptyKeyHash;
  const char* p = name.GetBuffer();
  const size_t n = strnlen(p, static_cast<size_t>(length));
  dovrbase::ChargeRead(static_cast<int64_t>(n));
  constexpr uint64_t kMix = 0x9E3779B97F4A7C15u;
  uint64_t h = n * kMix;
  size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    uint64_t w = 0;
    std::memcpy(&w, p + i, 8);
    h = (h ^ FoldWord(w)) * kMix;
    h ^= h >> 29;
  }
  if (i < n) {
    h = (h ^ FoldWord(TailWord(p + i, n - i))) * kMix;
    h ^= h >> 29;
  }
  return static_cast<uint32_t>(h ^ (h >> 32)) | 1u;  // never kEmptyKeyHash
}

// The first slot to probe for hash in a table of slots slots (a power of
// two): the hash's bits spread over the whole index.
size_t FirstSlot(uint32_t hash, size_t slots) {
  return static_cast<size_t>((uint64_t{hash} * 0x9E3779B97F4A7C15u) >> 32) & (slots - 1);
}

// name + prefix inserted behind every ",", for key and order field lists.
clsString QualifyList(const clsString& list, const clsString& prefix) {
  if (list.GetLength() == 0) return list;
  return prefix + list.Replace(clsString(","), clsString(",") + prefix);
}

}  // namespace

// ---- clsColumnList ----

namespace {

// Whether two names are equal as clsString::CompareNoCase finds them:
// both empty, or both with text whose characters up to the first NUL
// agree with A to Z folded. Eight characters at a time; the bytes
// compared are charged (ChargeRead).
bool SameName(const clsString& a, const clsString& b) {
  const int32_t aLength = a.GetLength();
  const int32_t bLength = b.GetLength();
  if (aLength == 0 || bLength == 0) return aLength == bLength;
  const char* x = a.GetBuffer();
  const char* y = b.GetBuffer();
  const size_t n = strnlen(x, static_cast<size_t>(aLength));
  if (strnlen(y, static_cast<size_t>(bLength)) != n) return false;
  dovrbase::ChargeRead(static_cast<int64_t>(n));
  size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    uint64_t u = 0;
    uint64_t v = 0;
    std::memcpy(&u, x + i, 8);
    std::memcpy(&v, y + i, 8);
    if (FoldWord(u) != FoldWord(v)) return false;
  }
  return FoldWord(TailWord(x + i, n - i)) == FoldWord(TailWord(y + i, n - i));
}

}  // namespace

size_t clsColumnList::SlotOf(uint32_t hash, const clsString& key) const {
  const size_t mask = mSlots.size() - 1;
  for (size_t s = FirstSlot(hash, mSlots.size());; s = (s + 1) & mask) {
    const Slot& slot = mSlots[s];
    if (slot.column < 0) return s;
    if (slot.hash != hash) continue;
    const dovrbase::clsNodo<clsString>* node = mNames.NodeAt(slot.column);
    if (node != nullptr && node->GetKey() != nullptr && SameName(*node->GetKey(), key)) return s;
  }
}

void clsColumnList::Enter(int32_t i, uint32_t hash) const {
  const dovrbase::clsNodo<clsString>* node = mNames.NodeAt(i);
  if (node == nullptr || node->GetKey() == nullptr) return;
  // At most half the slots are taken, so every probe ends at a free one.
  if (2 * (mTaken + 1) > mSlots.size()) {
    std::vector<Slot> grown(2 * mSlots.size());
    const size_t mask = grown.size() - 1;
    for (const Slot& slot : mSlots) {
      if (slot.column < 0) continue;
      size_t s = FirstSlot(slot.hash, grown.size());
      while (grown[s].column >= 0) s = (s + 1) & mask;
      grown[s] = slot;
    }
    mSlots.swap(grown);
  }
  Slot& slot = mSlots[SlotOf(hash, *node->GetKey())];
  if (slot.column < 0) {
    slot = {hash, i};
    ++mTaken;
  }
}

bool clsColumnList::MakeIndex() const {
  if (mIndexed) return true;
  const int32_t count = mNames.GetCount();
  try {
    size_t slots = 8;
    while (slots < 2 * static_cast<size_t>(count) + 2) slots *= 2;
    mSlots.assign(slots, Slot());
    mTaken = 0;
    for (int32_t i = 0; i < count; ++i) {
      const dovrbase::clsNodo<clsString>* node = mNames.NodeAt(i);
      if (node == nullptr || node->GetKey() == nullptr) continue;
      Enter(i, NameHash(*node->GetKey()));
    }
  } catch (const std::bad_alloc&) {
    dovrbase::AllocationFailed();
    Invalidate();
    return false;
  }
  mIndexed = true;
  return true;
}

int32_t clsColumnList::FindIndex(const clsString& name) const {
  if (!MakeIndex()) return mNames.FindIndex(name);
  dovrbase::ChargeWork(kCostNameLookup);
  return mSlots[SlotOf(NameHash(name), name)].column;
}

void clsColumnList::Assign(const clsColumnList& other) {
  if (&other == this) return;
  mNames.Assign(other.mNames);
  // The index goes along when the keys came over unchanged: every node
  // copied (none without item), and no copy refused.
  Invalidate();
  if (!other.mIndexed || mNames.GetCount() != other.mNames.GetCount() ||
      dovrbase::MeterSpent()) {
    return;
  }
  try {
    mSlots = other.mSlots;
    mTaken = other.mTaken;
    mIndexed = true;
  } catch (const std::bad_alloc&) {
    dovrbase::AllocationFailed();
    Invalidate();
  }
}

void clsColumnList::SetList(const clsString& text) {
  mNames.Clear(true);
  mNames.Parse(text, ',', 1, false, false);
  Invalidate();
}

int32_t clsColumnList::Add(const clsString& name) {
  const int32_t index = mNames.Set(name, name, false);
  if (index < 0 || !mIndexed) return index;
  const dovrbase::clsNodo<clsString>* node = mNames.NodeAt(index);
  if (node == nullptr || node->GetKey() == nullptr) return index;
  try {
    Enter(index, NameHash(*node->GetKey()));
  } catch (const std::bad_alloc&) {
    dovrbase::AllocationFailed();
    Invalidate();
  }
  return index;
}

bool clsColumnList::Rename(int32_t i, const clsString& name) {
  dovrbase::clsNodo<clsString>* node = mNames.NodeAt(i);
  if (node == nullptr) return false;
  node->Set(name, dovrbase::NewObject<clsString>(name), true);
  Invalidate();
  return true;
}

void clsColumnList::Clear() {
  mNames.Clear(true);
  Invalidate();
}

// ---- clsTableDef ----

clsTableDef::clsTableDef() = default;

clsTableDef::clsTableDef(const char* name, const char* columnList, const char* typeLetters,
                         const char* keyField, const char* orderFields,
                         const clsString& filterFormula, int32_t folderCode,
                         int32_t autoIncrementColumn, int32_t autoIncrementCounter,
                         const clsString& dataSource, const char* linkList)
    : clsTableDef() {
  Init(name, columnList, typeLetters, keyField, orderFields, filterFormula, folderCode,
       autoIncrementColumn, autoIncrementCounter, dataSource, linkList);
}

clsTableDef::clsTableDef(const clsTableDef& other) : clsTableDef() { *this = other; }

clsTableDef& clsTableDef::operator=(const clsTableDef& other) {
  if (&other == this) return *this;
  owner = other.owner;
  folderCode = other.folderCode;
  autoIncrementCounter = other.autoIncrementCounter;
  autoIncrementColumn = other.autoIncrementColumn;
  name = other.name;
  filterFormula = other.filterFormula;
  filterOn = other.filterOn;
  removeRows = other.removeRows;
  dataSource = other.dataSource;
  dataSourceOption = other.dataSourceOption;
  links.Assign(other.links);
  formulas.Assign(other.formulas);
  columns.Assign(other.columns);
  types = other.types;
  orderFields = other.orderFields;
  widths.Assign(other.widths);
  keyField = other.keyField;
  keyConditions = other.keyConditions;
  return *this;
}

void clsTableDef::Reset() { *this = clsTableDef(); }

bool clsTableDef::Init(const char* name, const char* columnList, const char* typeLetters,
                       const char* keyField, const char* orderFields,
                       const clsString& filterFormula, int32_t folderCode,
                       int32_t autoIncrementColumn, int32_t autoIncrementCounter,
                       const clsString& dataSource, const char* linkList) {
  owner = nullptr;
  this->name = name;
  this->folderCode = folderCode;
  keyConditions = clsString();
  columns.SetList(clsString(columnList));
  const clsString linkText(linkList);
  for (int32_t position = 0; position != -1;) {
    const clsString column = linkText.GetToken('=', position, false, false);
    const clsString link = linkText.GetToken(',', position, false, false);
    if (link.GetLength() > 0) links.Set(column, link, false);
  }
  types = typeLetters;
  if (types.GetLength() != columns.GetCount()) {
    Reset();
    return false;
  }
  this->keyField = keyField;
  this->orderFields = orderFields;
  this->autoIncrementCounter = autoIncrementCounter;
  this->autoIncrementColumn = autoIncrementColumn;
  this->filterFormula = filterFormula;
  this->dataSource = dataSource;
  filterOn = 0;
  removeRows = 0;
  dataSourceOption = 0;
  return true;
}

int32_t clsTableDef::AddColumn(const clsString& name, char typeLetter) {
  if (columns.FindIndex(name) >= 0) return -1;
  // Widths missing in front of the new column count as the default: they
  // are filled in, so that the new width lands at the new column's index.
  const int32_t index = columns.GetCount();
  while (widths.GetCount() < index) {
    if (widths.AddValues(kDefaultColumnWidth, 1) < 0) return -1;
  }
  if (columns.Add(name) < 0) return -1;
  types.Append(&typeLetter, 1);
  if (widths.GetCount() == index) widths.AddValues(kDefaultColumnWidth, 1);
  return index;
}

clsString clsTableDef::GetColumnName(int32_t i) const { return columns.GetAt(i); }

int32_t clsTableDef::GetColumnIndex(const clsString& name) const {
  const int32_t index = columns.FindIndex(name);
  if (index >= 0 || *name.CharAt(0) != '@') return index;
  if (*name.CharAt(1) == '1') {
    const int32_t newValue = columns.FindIndex(clsString("NuovoValore"));
    if (newValue >= 0) return newValue;
  }
  return columns.FindIndex(clsString("Valore"));
}

void clsTableDef::QualifyNames(const clsString& prefix) {
  for (int32_t i = 0; i < columns.GetCount(); ++i) {
    columns.Rename(i, prefix + columns.GetAt(i));
  }
  keyField = QualifyList(keyField, prefix);
  orderFields = QualifyList(orderFields, prefix);
}

clsString clsTableDef::GetColumnList() const { return columns.Join(clsString(","), false); }

void clsTableDef::SetColumnList(const clsString& text) { columns.SetList(text); }

clsString clsTableDef::GetLinkList() const { return links.Join(clsString(","), true); }

void clsTableDef::SetLinkList(const clsString& text) {
  links.Clear(true);
  links.Parse(text, ',', 2, false, false);
}

clsString clsTableDef::GetFormulaList() const { return formulas.Join(clsString("\r"), true); }

void clsTableDef::SetFormulaList(const clsString& text) {
  formulas.Clear(true);
  formulas.Parse(text, '\r', 2, false, false);
}

clsLinkedField::clsLinkedField(clsRowSet* owner, const clsString& link)
    : owner(owner) {
  int32_t position = 0;
  name = link.GetToken('=', position, false, false);
  if (position != -1 && *link.CharAt(position) == '|') {
    valueList = link.Mid(position + 1);
    return;
  }
  table = link.GetToken('.', position, false, false);
  const clsString middle = link.GetToken(':', position, false, false);
  int32_t at = 0;
  keyField = middle.GetToken('?', at, false, false);
  if (at != -1) condition = middle.Mid(at);
  shownField = link.GetToken(',', position, false, false);
}

}  // namespace velmora
