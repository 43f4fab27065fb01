// Expression trees: a formula taken apart into clsOper nodes by an
// operator-precedence parser of its own, and the listing of the names it
// uses (FPARSE). Nothing is evaluated.
//
// Not built yet; clsOperTree comes with the expression-tree work.
//
// Thread safety: a tree is built and used on one thread.

#ifndef VELMORA_FORMULA_TREE_H_
#define VELMORA_FORMULA_TREE_H_

#endif  // VELMORA_FORMULA_TREE_H_
