// The value stack, the variable scopes and the named texts (clsStack,
// clsVariabili, clsNamedTexts).

#include "velmora/formula/state.h"

#include "velmora/archive/rowset.h"
#include "velmora/formula/trips.h"

namespace velmora {

// ---- clsStack ----

clsStack::clsStack() : mPool(new clsFormulaValue[kStackSlots]) {}

clsStack::~clsStack() { delete[] mPool; }

bool clsStack::Push(const clsFormulaValue& value) {
  if (mCount >= kMaxValues || !mPool[mCount].Assign(value)) return false;
  Raise();
  return true;
}

void clsStack::ReleaseTexts() {
  for (int32_t i = 0; i < mReach; ++i) mPool[i].ReleaseText();
  mCount = 0;
  mReach = 1;
}

clsFormulaValue* clsStack::Pop() {
  if (mCount < 1) return nullptr;
  --mCount;
  return &mPool[mCount];
}

// ---- clsVariabili ----

void clsVariabili::BindRowSet(clsRowSet* rowset, int32_t row) {
  mRowSet = rowset;
  mRow = row;
  if (rowset != nullptr) mAliasPrefix = rowset->GetName() + ".";
}

bool clsVariabili::Set(const clsString& name, const clsFormulaValue& value) {
  const auto [at, added] = mSymbols.try_emplace(name, Symbol{clsFormulaValue(), GetCount()});
  if (!added) {
    // The new value is made aside, in a buffer of its own size: the
    // buffer of an earlier, longer value, kept and refilled, would hold
    // memory that no meter counts and no value needs.
    clsFormulaValue fresh;
    if (!fresh.Assign(value)) return false;
    at->second.value.Swap(fresh);
    return true;
  }
  // A new name whose own copy or value the meter refused is taken out
  // again (by its node: its key may be the empty text).
  if (at->first.GetLength() != name.GetLength() || !at->second.value.Assign(value)) {
    mSymbols.erase(at);
    return false;
  }
  try {
    mSlots.push_back(&*at);
  } catch (...) {
    mSymbols.erase(at);
    throw;
  }
  return true;
}

void clsVariabili::SwapSymbols(clsVariabili& other) {
  mSymbols.swap(other.mSymbols);
  mSlots.swap(other.mSlots);
}

int32_t clsVariabili::Find(const clsString& name) const {
  if (mRowSet != nullptr && mAliasPrefix.GetLength() > 0 &&
      name.CompareEx(mAliasPrefix.GetBuffer(), clsString::kCompareStartsWith,
                     mAliasPrefix.GetLength()) != 0) {
    const int32_t column =
        mRowSet->GetDefinition().GetColumnIndex(name.Mid(mAliasPrefix.GetLength()));
    if (column >= 0) return GetCount() + column;
  }
  const auto at = mSymbols.find(name);
  return at == mSymbols.end() ? -1 : at->second.number;
}

const clsFormulaValue* clsVariabili::ValueAt(int32_t i) const {
  if (i < 0 || i >= GetCount()) return nullptr;
  return &mSlots[static_cast<size_t>(i)]->second.value;
}

clsFormulaValue clsVariabili::GetValue(int32_t i) const {
  const clsFormulaValue* value = ValueAt(i);
  if (value != nullptr) return *value;
  if (i >= GetCount() && mRowSet != nullptr) {
    // A column of the bound rowset: its text in the current row.
    return clsFormulaValue(mRowSet->GetFieldText(i - GetCount(), clsRowSet::kCurrentRow));
  }
  return clsFormulaValue();
}

clsString clsVariabili::GetName(int32_t i) const {
  if (i < 0) return clsString();
  if (i < GetCount()) return mSlots[static_cast<size_t>(i)]->first;
  return mRowSet != nullptr ? mRowSet->GetColumnName(i - GetCount()) : clsString();
}

clsString clsVariabili::ListSymbols(const clsString& separator, const clsString& filter,
                                    bool withValues, bool all) const {
  clsString result;
  for (const auto& [name, symbol] : mSymbols) {
    if (!ChargeTrip(kCostNameVisited)) break;
    if (name.GetLength() == 0) continue;
    if (!all && filter.GetLength() > 0 &&
        name.CompareEx(filter.GetBuffer(), clsString::kCompareContains, filter.GetLength()) == 0) {
      continue;
    }
    if (result.GetLength() > 0 && separator.GetLength() > 0) {
      result.Append(separator.GetBuffer(), separator.GetLength());
    }
    result.Append(name.GetBuffer(), name.GetLength());
    if (withValues) {
      result.Append("=", 1);
      symbol.value.AppendTo(result);
    }
  }
  return result;
}

// ---- clsNamedTexts ----

bool clsNamedTexts::Set(const clsString& name, const clsString& text) {
  if (name.GetLength() == 0) return true;
  const auto [at, added] = mTexts.try_emplace(name);
  // The text is copied aside, in a buffer of its own size (as a
  // variable's value is); a copy refused leaves the old text.
  clsString fresh(text);
  const bool whole = fresh.GetLength() == text.GetLength();
  if (whole) at->second.Swap(fresh);
  if (added && (!whole || at->first.GetLength() != name.GetLength())) {
    mTexts.erase(at);
    return false;
  }
  return whole;
}

const clsString* clsNamedTexts::Find(const clsString& name) const {
  const auto at = mTexts.find(name);
  return at == mTexts.end() ? nullptr : &at->second;
}

clsString clsNamedTexts::Lookup(const clsString& name) const {
  const clsString* text = Find(name);
  return text != nullptr ? *text : clsString();
}

bool clsNamedTexts::Remove(const clsString& name) { return mTexts.erase(name) > 0; }

}  // namespace velmora
