// The runtime state behind every formula evaluation of a clsParser:
//
//   clsStack            the value stack: a fixed pool of kStackSlots values
//                       of which at most kMaxValues are on the stack;
//   clsPendingEntry     one pending operator or function of the scan;
//   clsExpressionState  one nesting level: the working and intact copies of
//                       the formula, the pending table, the value stack and
//                       the level's error code and position;
//   clsVariabili        one variable scope: named values (names ignore
//                       case), optionally bound to a rowset whose current
//                       row's columns then read as variables;
//   clsNamedTexts       texts kept under names that ignore case: the
//                       parser's options and its macros.
//
// Names are ordered by clsNameLess, the order of clsString::CompareNoCase
// (ASCII letters without case, characters above 127 as signed, so before
// every ASCII one). Finding and adding a name costs O(log n) comparisons.
//
// The parser owns a stack of expression states (one per nesting depth,
// kept for reuse) and a list of scopes searched innermost first. The
// states and their slots outlive the computations that use them, but the
// text buffers a computation leaves in them do not: ReleaseTexts gives
// them back, so that memory no value holds is neither carried from one
// computation to the next nor reused by one without being counted.
//
// Bounds are checked here: Push refuses a value when kMaxValues are held,
// Pop of an empty stack returns null. Callers turn both into errors.
//
// Under the meter every store is whole: a value, variable or named text
// whose copy the meter refuses keeps what it held (or stays absent), and
// the setter answers false.
//
// Thread safety: not synchronised; these belong to their parser's thread.

#ifndef VELMORA_FORMULA_STATE_H_
#define VELMORA_FORMULA_STATE_H_

#include <cstdint>
#include <map>
#include <vector>

#include "dovrbase/string.h"
#include "velmora/formula/limits.h"
#include "velmora/formula/value.h"

namespace velmora {

class clsRowSet;

// The value stack of one expression state.
class clsStack {
 public:
  clsStack();
  virtual ~clsStack();

  clsStack(const clsStack&) = delete;
  clsStack& operator=(const clsStack&) = delete;

  // Copies value into the slot at the count and raises the count. False,
  // and nothing stored, when kMaxValues values are already held or the
  // meter refused the copy of its text.
  bool Push(const clsFormulaValue& value);
  // Lowers the count and returns the slot that was on top (valid until it
  // is overwritten), or null when the stack is empty.
  clsFormulaValue* Pop();
  // The slot at index i of the pool (0 <= i < kStackSlots), on the stack
  // or not; null outside the pool.
  clsFormulaValue* Slot(int32_t i) {
    return (i < 0 || i >= kStackSlots) ? nullptr : &mPool[i];
  }
  // The free slot just above the top: where a push would go, and where a
  // function applied without arguments writes its result.
  clsFormulaValue& FreeSlot() { return mPool[mCount]; }
  // Raises the count over a value already written into FreeSlot. False
  // when kMaxValues values are held.
  bool Commit() {
    if (mCount >= kMaxValues) return false;
    Raise();
    return true;
  }
  // Drops the top n values (never below 0).
  void Drop(int32_t n) { mCount = n >= mCount ? 0 : mCount - n; }
  int32_t GetCount() const { return mCount; }
  void SetCount(int32_t count) {
    mCount = count;
    if (mCount >= mReach) mReach = mCount + 1;
  }
  bool IsFull() const { return mCount >= kMaxValues; }
  // Empties every slot written since the last call and gives its text
  // buffer back; the stack is empty afterwards.
  void ReleaseTexts();

 private:
  // One more value on the stack. Slots are written only at or below the
  // count's free slot, so those below mReach are the only ones that can
  // hold a buffer.
  void Raise() {
    ++mCount;
    if (mCount >= mReach) mReach = mCount + 1;
  }

  int32_t mCount = 0;
  int32_t mReach = 1;  // slots [0, mReach) may hold a text buffer
  clsFormulaValue* mPool;
};

// One entry of the pending-operator table.
struct clsPendingEntry {
  int32_t code;        // an operator character, or a clsParser::Function
  int32_t priority;    // the stored priority
  int32_t stackIndex;  // values on the stack when the entry was made
  int32_t position;    // where the operand text before the entry starts
};

// One nesting level of the evaluator.
class clsExpressionState {
 public:
  clsExpressionState() = default;

  clsExpressionState(const clsExpressionState&) = delete;
  clsExpressionState& operator=(const clsExpressionState&) = delete;

  // Clears the error and the pending table and empties the value stack;
  // Compute starts with this.
  void Reset() {
    errorCode = 0;
    errorPosition = 0;
    topIndex = 0;
    baseIndex = 0;
    pendingCount = 0;
    stack.SetCount(0);
  }
  // Gives back the text buffers the level's scan, error text and values
  // hold.
  void ReleaseTexts() {
    if (working.GetBuffer() != nullptr) working.Release();
    if (formula.GetBuffer() != nullptr) formula.Release();
    stack.ReleaseTexts();
  }
  // Records a failure: the code, and the position unless it is negative.
  int Fail(int code, int32_t position) {
    errorCode = code;
    if (position >= 0) errorPosition = position;
    return code;
  }

  int32_t errorCode = 0;
  int32_t errorPosition = 0;
  int32_t topIndex = 0;
  int32_t baseIndex = 0;
  clsString working;  // the formula cut up by the scan
  clsString formula;  // a failed top-level formula as given, quoted by its error text
  int32_t pendingCount = 0;
  clsPendingEntry pending[kMaxPending] = {};
  clsStack stack;
};

// The order of names: clsString::CompareNoCase. The empty name comes
// first; names that differ only in the case of ASCII letters, or only
// after a NUL, are the same name.
struct clsNameLess {
  bool operator()(const clsString& a, const clsString& b) const {
    return a.CompareNoCase(b) < 0;
  }
};

// One variable scope.
class clsVariabili {
 public:
  clsVariabili() = default;

  clsVariabili(const clsVariabili&) = delete;
  clsVariabili& operator=(const clsVariabili&) = delete;

  // Binds a rowset (not owned) and a row; a rowset's name followed by "."
  // becomes the alias prefix of its columns (a null rowset keeps the old
  // prefix).
  void BindRowSet(clsRowSet* rowset, int32_t row);
  // Inserts a copy of value under name, or replaces the value stored under
  // that name (ignoring case), keeping the stored spelling. False when the
  // meter refused a copy: the name then keeps its old value, or stays
  // absent.
  bool Set(const clsString& name, const clsFormulaValue& value);
  // Exchanges the named values (not the bound rowset) with other's; no
  // text is copied, so nothing can be refused.
  void SwapSymbols(clsVariabili& other);
  // The symbol number of name: below GetCount() for a named value (the
  // order in which the names came, so that adding a name renumbers
  // nothing), or count + column index for an alias-prefixed column of the
  // bound rowset; -1 when absent.
  int32_t Find(const clsString& name) const;
  // A copy of symbol i; an empty text for -1 or an unknown number.
  clsFormulaValue GetValue(int32_t i) const;
  // The value of named symbol i in place, or null when i is not one.
  const clsFormulaValue* ValueAt(int32_t i) const;
  clsString GetName(int32_t i) const;
  // Every named value in name order, joined by separator, each as name or
  // name=value; names not containing filter are left out unless all. Each
  // name visited costs kCostNameVisited; the walk stops at the first visit
  // the meter refuses (the meter is then spent and the list cut short).
  clsString ListSymbols(const clsString& separator, const clsString& filter, bool withValues,
                        bool all) const;
  // Number of named values (the columns of a bound rowset not counted).
  int32_t GetCount() const { return static_cast<int32_t>(mSlots.size()); }

  clsRowSet* GetRowSet() const { return mRowSet; }
  int32_t GetRow() const { return mRow; }
  const clsString& GetAliasPrefix() const { return mAliasPrefix; }

 private:
  struct Symbol {
    clsFormulaValue value;
    int32_t number;  // the index of its slot
  };
  using Symbols = std::map<clsString, Symbol, clsNameLess>;

  Symbols mSymbols;                          // by name; nodes never move
  std::vector<Symbols::value_type*> mSlots;  // by symbol number
  clsRowSet* mRowSet = nullptr;
  int32_t mRow = -1;
  clsString mAliasPrefix;
};

// Texts under names that ignore case (clsNameLess). The empty name is
// never stored nor found.
class clsNamedTexts {
 public:
  clsNamedTexts() = default;

  clsNamedTexts(const clsNamedTexts&) = delete;
  clsNamedTexts& operator=(const clsNamedTexts&) = delete;

  // Stores a copy of text under name, replacing the text of that name.
  // False when the meter refused a copy: the name then keeps its old text,
  // or stays absent.
  bool Set(const clsString& name, const clsString& text);
  // The text stored under name, or null.
  const clsString* Find(const clsString& name) const;
  // A copy of the text stored under name; empty when there is none.
  clsString Lookup(const clsString& name) const;
  // Removes the text of name; false when there was none.
  bool Remove(const clsString& name);
  void Clear() { mTexts.clear(); }
  int32_t GetCount() const { return static_cast<int32_t>(mTexts.size()); }

 private:
  std::map<clsString, clsString, clsNameLess> mTexts;
};

}  // namespace velmora

#endif  // VELMORA_FORMULA_STATE_H_
