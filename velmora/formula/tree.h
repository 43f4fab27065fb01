// Expression trees: a formula taken apart into clsOper nodes by an
// operator-precedence parser of its own, and the listing of the names it
// uses (FPARSE). Nothing is evaluated.
//
// clsOper is one node: a parenthesis group, the reduced root, an operand,
// an operator or a function call. Its items are its children, owned and in
// operand order. clsOperTree owns one root node; while it parses, the
// root's children are the output list in postfix order, and after Reduce
// they are the finished trees.
//
// Bounds: a ")" or "," with nothing open, and a tree deeper than
// kMaxTreeDepth or larger than kMaxTreeNodes (limits.h), make Parse fail (the tree is
// then left empty), so neither a malformed formula nor a long operator
// chain can exhaust the stack of the recursive walks or memory. Every pass
// of Parse, operand attached, node rendered and name listed is a trip of
// the meter (trips.h): a trip refused makes Parse fail and cuts a listing
// short, with the meter spent.
//
// Thread safety: a tree is built and used on one thread.

#ifndef VELMORA_FORMULA_TREE_H_
#define VELMORA_FORMULA_TREE_H_

#include <cstdint>

#include "dovrbase/pcollection.h"
#include "dovrbase/string.h"
#include "dovrbase/string_list.h"
#include "velmora/formula/limits.h"

namespace dovrbase {

class clsOper : public clsPCollection<clsOper> {
 public:
  enum Type : int32_t {
    kGroup = 0,     // a parenthesis group, text "0"
    kRoot = 1,      // the root after Reduce
    kOperand = 2,   // a name, number or quoted literal as written
    kOperator = 3,  // one or two operator characters, or an AND/OR word
    kFunction = 4,  // a function call, text the function's name
  };

  clsOper(int32_t type, int32_t arity, const clsString& text);
  ~clsOper() override = default;

  clsOper(const clsOper&) = delete;
  clsOper& operator=(const clsOper&) = delete;

  // Removes the last child and hands it to the caller; null when none.
  clsOper* TakeLast();

  int32_t type;
  int32_t arity;     // operands to attach
  int32_t priority;  // operators only; 0 for everything else
  clsString text;
};

}  // namespace dovrbase

namespace velmora {

using dovrbase::clsOper;
using dovrbase::clsString;
using dovrbase::clsStrings;

class clsOperTree {
 public:
  // An empty root, then the empty text parsed.
  clsOperTree();
  ~clsOperTree() = default;

  clsOperTree(const clsOperTree&) = delete;
  clsOperTree& operator=(const clsOperTree&) = delete;

  // Builds the tree of text, deleting the previous nodes first; with
  // reduce the postfix list becomes trees. False, and no nodes left, when
  // a ")" or "," closes nothing or the tree would pass a bound.
  bool Parse(const clsString& text, bool reduce);
  // Turns the postfix list into a tree. False when it is too deep.
  bool Reduce();
  // Attaches the node's operands from the output list, recursively; depth
  // counts the levels above it. False when they pass kMaxTreeDepth.
  bool PopOperands(clsOper* node, int32_t depth);
  // The operand texts under node (and, with special, the variables that
  // FE, FNOTA, FVAR and FVAROK name), each followed by ", ".
  clsString RenderNode(const clsOper* node, bool special) const;
  // Stores every name the formula uses in names (each once, ignoring
  // case) and returns their count.
  int32_t Render(clsStrings& names) const;

  const clsOper& GetRoot() const { return mRoot; }

 private:
  clsOper mRoot;
};

}  // namespace velmora

#endif  // VELMORA_FORMULA_TREE_H_
