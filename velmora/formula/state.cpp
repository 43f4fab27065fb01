// The value stack and the variable scopes (clsStack, clsVariabili).

#include "velmora/formula/state.h"

#include <algorithm>

#include "velmora/archive/rowset.h"

namespace velmora {

// ---- clsStack ----

clsStack::clsStack() : mPool(new clsFormulaValue[kStackSlots]) {}

clsStack::~clsStack() { delete[] mPool; }

bool clsStack::Push(const clsFormulaValue& value) {
  if (mCount >= kMaxValues) return false;
  mPool[mCount] = value;
  ++mCount;
  return true;
}

clsFormulaValue* clsStack::Pop() {
  if (mCount < 1) return nullptr;
  --mCount;
  return &mPool[mCount];
}

// ---- clsVariabili ----

size_t clsVariabili::LowerBound(const clsString& name) const {
  size_t low = 0;
  size_t high = mSymbols.size();
  while (low < high) {
    const size_t mid = low + (high - low) / 2;
    if (mSymbols[mid].first.CompareNoCase(name) < 0) {
      low = mid + 1;
    } else {
      high = mid;
    }
  }
  return low;
}

void clsVariabili::BindRowSet(clsRowSet* rowset, int32_t row) {
  mRowSet = rowset;
  mRow = row;
  if (rowset != nullptr) mAliasPrefix = rowset->GetName() + ".";
}

void clsVariabili::Set(const clsString& name, const clsFormulaValue& value) {
  const size_t i = LowerBound(name);
  if (i < mSymbols.size() && mSymbols[i].first.CompareNoCase(name) == 0) {
    mSymbols[i].second = value;
    return;
  }
  mSymbols.emplace(mSymbols.begin() + static_cast<std::ptrdiff_t>(i), name, value);
}

int32_t clsVariabili::Find(const clsString& name) const {
  if (mRowSet != nullptr && mAliasPrefix.GetLength() > 0 &&
      name.CompareEx(mAliasPrefix.GetBuffer(), clsString::kCompareStartsWith,
                     mAliasPrefix.GetLength()) != 0) {
    const int32_t column =
        mRowSet->GetDefinition().GetColumnIndex(name.Mid(mAliasPrefix.GetLength()));
    if (column >= 0) return GetCount() + column;
  }
  const size_t i = LowerBound(name);
  if (i < mSymbols.size() && mSymbols[i].first.CompareNoCase(name) == 0) {
    return static_cast<int32_t>(i);
  }
  return -1;
}

const clsFormulaValue* clsVariabili::ValueAt(int32_t i) const {
  if (i < 0 || i >= GetCount()) return nullptr;
  return &mSymbols[static_cast<size_t>(i)].second;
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
  if (i < GetCount()) return mSymbols[static_cast<size_t>(i)].first;
  return mRowSet != nullptr ? mRowSet->GetColumnName(i - GetCount()) : clsString();
}

clsString clsVariabili::ListSymbols(const clsString& separator, const clsString& filter,
                                    bool withValues, bool all) const {
  clsString result;
  for (const auto& [name, value] : mSymbols) {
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
      value.AppendTo(result);
    }
  }
  return result;
}

}  // namespace velmora
