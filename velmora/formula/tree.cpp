// Expression trees: the node type, the operator-precedence Parse, Reduce and the name listing.

#include "velmora/formula/tree.h"

#include <new>
#include <string>
#include <unordered_map>
#include <vector>

#include "dovrbase/ascii.h"
#include "dovrbase/meter.h"
#include "velmora/formula/trips.h"

namespace dovrbase {

clsOper::clsOper(int32_t type, int32_t arity, const clsString& text)
    : clsPCollection<clsOper>(true), type(type), arity(arity), priority(0), text(text) {
  Reserve(1);
}

clsOper* clsOper::TakeLast() {
  if (GetCount() == 0) return nullptr;
  clsOper* last = mItems[mCount - 1];
  mItems[--mCount] = nullptr;
  TrimNulls();
  return last;
}

}  // namespace dovrbase

namespace velmora {

namespace {

bool IsNameChar(char c) {
  return dovrbase::IsAsciiLetterOrDigit(c) || c == '$' || c == '.' || c == ':' || c == '[' ||
         c == ']' || c == '_';
}

bool IsBlank(char c) { return static_cast<unsigned char>(c) <= 32; }

// The priority of an operator character; 0 for any other character.
int32_t OperatorPriority(char c) {
  switch (c) {
    case '#': case '<': case '=': case '>': return 3;
    case '&': return 4;
    case '+': case '-': return 5;
    case '*': case '/': case '\\': return 6;
    case '^': return 7;
    default: return 0;
  }
}

// Whether text starts with word (upper case), ignoring case.
bool StartsWithWord(const clsString& text, const char* word) {
  return text.CompareEx(word, clsString::kCompareStartsWith) != 0;
}

// The text of a quoted operand without its quotes; a quote written twice
// in a row stands for one.
clsString Unquoted(const clsString& text) {
  clsString out;
  const char* p = text.GetBuffer();
  const int32_t length = text.GetLength();
  for (int32_t i = 0; i < length; ++i) {
    const char c = p[i];
    if (c != '"' && c != '\'') {
      out.Append(&p[i], 1);
    } else if (i + 1 < length && p[i + 1] == c) {
      out.Append(&p[i], 1);
      ++i;
    }
  }
  return out;
}

bool IsQuoted(const clsString& text) {
  const int32_t length = text.GetLength();
  if (length < 2) return false;
  const char first = text.GetBuffer()[0];
  return (first == '"' || first == '\'') && text.GetBuffer()[length - 1] == first;
}

// Every comma of text becomes a blank; blanks at both ends go.
clsString Flattened(const clsString& text) {
  clsString out(text);
  char* p = out.GetBuffer();
  for (int32_t i = 0; i < out.GetLength(); ++i) {
    if (p[i] == ',') p[i] = ' ';
  }
  out.Trim(' ', true);
  return out;
}

// The operator stack of one Parse: non-owning until its nodes move to the
// output list; whatever is left on failure is deleted here.
class OperatorStack {
 public:
  ~OperatorStack() {
    for (clsOper* node : mNodes) delete node;
  }
  bool Empty() const { return mNodes.empty(); }
  clsOper* Top() const { return mNodes.back(); }
  // Takes node; false, node deleted and the meter spent, when the stack
  // cannot grow.
  bool Push(clsOper* node) {
    try {
      mNodes.push_back(node);
    } catch (const std::bad_alloc&) {
      dovrbase::AllocationFailed();
      delete node;
      return false;
    }
    return true;
  }
  clsOper* Pop() {
    clsOper* node = mNodes.back();
    mNodes.pop_back();
    return node;
  }

 private:
  std::vector<clsOper*> mNodes;
};

}  // namespace

clsOperTree::clsOperTree() : mRoot(clsOper::kGroup, 0, clsString()) { Parse(clsString(), false); }

bool clsOperTree::Parse(const clsString& text, bool reduce) {
  mRoot.DeleteAll();
  mRoot.type = clsOper::kFunction;
  const int32_t length = text.GetLength();
  if (length == 0) return true;
  const char* s = text.GetBuffer();
  OperatorStack operators;
  bool ok = true;
  // Moves the top of the operator stack to the output list.
  auto moveTop = [&]() {
    clsOper* node = operators.Pop();
    if (mRoot.Add(node) < 0) {
      delete node;
      ok = false;
    }
  };
  int32_t i = 0;
  int32_t nodes = 0;
  while (ok && i < length) {
    if (++nodes > kMaxTreeNodes / 2) {
      ok = false;  // each pass makes at most two nodes
      break;
    }
    if (!ChargeTrip(kCostTreePass)) {
      ok = false;
      break;
    }
    while (i < length && IsBlank(s[i])) ++i;
    const int32_t start = i;
    if (i < length && (s[i] == '"' || s[i] == '\'')) {
      const char quote = s[i++];
      while (i < length && s[i] != quote) ++i;
      if (i < length) ++i;
    } else {
      while (i < length && IsNameChar(s[i])) ++i;
    }
    bool operand = false;
    if (i > start) {
      clsString token;
      token.Set(s + start, i - start);
      if (StartsWithWord(token, "AND") || StartsWithWord(token, "OR")) {
        clsOper* node = dovrbase::NewObject<clsOper>(clsOper::kOperator, 2, token);
        if (node == nullptr || !operators.Push(node)) {
          ok = false;
          break;
        }
      } else {
        clsOper* node = dovrbase::NewObject<clsOper>(clsOper::kOperand, 0, token);
        if (node == nullptr || mRoot.Add(node) < 0) {
          delete node;
          ok = false;
          break;
        }
        operand = true;
      }
    }
    while (i < length && IsBlank(s[i])) ++i;
    if (i >= length) break;
    const char c = s[i];
    const int32_t priority = OperatorPriority(c);
    if (priority > 0) {
      const char next = i + 1 < length ? s[i + 1] : '\0';
      const bool pair = next == '#' || next == '<' || next == '=' || next == '>';
      clsString op;
      op.Set(s + i, pair ? 2 : 1);
      i += pair ? 2 : 1;
      while (!operators.Empty() && operators.Top()->priority >= priority) moveTop();
      clsOper* node = dovrbase::NewObject<clsOper>(clsOper::kOperator, 2, op);
      if (node == nullptr) {
        ok = false;
        break;
      }
      node->priority = priority;
      if (!operators.Push(node)) {
        ok = false;
        break;
      }
    } else if (c == '(') {
      ++i;
      if (operand) {
        clsOper* node = mRoot.TakeLast();
        node->type = clsOper::kFunction;
        node->arity = (i < length && s[i] == ')') ? 0 : 1;
        if (!operators.Push(node)) {
          ok = false;
          break;
        }
      } else {
        clsOper* node = dovrbase::NewObject<clsOper>(clsOper::kGroup, 1, clsString("0"));
        if (node == nullptr || !operators.Push(node)) {
          ok = false;
          break;
        }
      }
    } else if (c == ')' || c == ',') {
      ++i;
      while (!operators.Empty() && operators.Top()->priority >= 1) moveTop();
      if (operators.Empty()) {
        ok = false;  // closes or separates nothing
      } else if (c == ')') {
        moveTop();
      } else {
        ++operators.Top()->arity;
      }
    } else if (!IsNameChar(c) && c != '"' && c != '\'') {
      ++i;  // a character that neither operates nor starts the next token
    }
  }
  while (ok && !operators.Empty()) moveTop();
  if (ok && reduce) ok = Reduce();
  if (!ok) {
    mRoot.DeleteAll();
    mRoot.type = clsOper::kFunction;
  }
  return ok;
}

bool clsOperTree::Reduce() {
  clsOper* last = mRoot.TakeLast();
  if (last == nullptr) return true;
  const bool ok = PopOperands(last, 0);
  if (mRoot.Add(last) < 0) delete last;
  mRoot.type = clsOper::kRoot;
  return ok;
}

bool clsOperTree::PopOperands(clsOper* node, int32_t depth) {
  if (depth >= kMaxTreeDepth) return false;
  // The operands come off the output list last first, each taking its own
  // operands before the one in front of it comes off. They are gathered
  // and then appended in their order: inserting each at the front would
  // move every operand already there, n^2 / 2 moves for n arguments.
  std::vector<clsOper*> operands;
  bool ok = true;
  for (int32_t k = 0; k < node->arity && mRoot.GetCount() > 0; ++k) {
    if (!ChargeTrip()) {
      ok = false;
      break;
    }
    clsOper* child = mRoot.TakeLast();
    try {
      operands.push_back(child);
    } catch (const std::bad_alloc&) {
      dovrbase::AllocationFailed();
      delete child;
      ok = false;
      break;
    }
    if (!PopOperands(child, depth + 1)) {
      ok = false;
      break;
    }
  }
  for (auto at = operands.rbegin(); at != operands.rend(); ++at) {
    if (node->Add(*at) < 0) {
      delete *at;
      ok = false;
    }
  }
  return ok;
}

clsString clsOperTree::RenderNode(const clsOper* node, bool special) const {
  clsString result;
  if (!ChargeTrip()) return result;
  if (node->type == clsOper::kOperand) {
    result = node->text;
    result.Append(", ", 2);
    return result;
  }
  const clsOper* first = node->ItemAt(0);
  if (special && node->type == clsOper::kFunction && first != nullptr &&
      first->type == clsOper::kOperand && IsQuoted(first->text)) {
    const char* prefix = nullptr;
    if (node->text.CompareEx("FE", clsString::kCompareEqual) != 0) {
      prefix = "FE_";
    } else if (node->text.CompareEx("FNOTA", clsString::kCompareEqual) != 0) {
      prefix = "NOTA_";
    } else if (node->text.CompareEx("FVAR", clsString::kCompareEqual) != 0 ||
               node->text.CompareEx("FVAROK", clsString::kCompareEqual) != 0) {
      prefix = "";
    }
    if (prefix != nullptr) {
      result = prefix;
      const clsString name = Unquoted(first->text);
      result.Append(name.GetBuffer(), name.GetLength());
      result.Append(", ", 2);
    }
  }
  for (int32_t k = 0; k < node->GetCount(); ++k) {
    const clsOper* child = node->ItemAt(k);
    if (child == nullptr) continue;
    const clsString part = Flattened(RenderNode(child, special));
    result.Append(part.GetBuffer(), part.GetLength());
    result.Append(", ", 2);
  }
  return result;
}

int32_t clsOperTree::Render(clsStrings& names) const {
  clsString all;
  for (int32_t k = 0; k < mRoot.GetCount(); ++k) {
    const clsOper* child = mRoot.ItemAt(k);
    if (child == nullptr) continue;
    const clsString part = RenderNode(child, true);
    all.Append(part.GetBuffer(), part.GetLength());
  }
  // Names already stored, folded to lower case, with their index.
  std::unordered_map<std::string, int32_t> seen;
  auto fold = [](const clsString& name) {
    const clsString lower = name.Lower();
    return std::string(lower.GetLength() > 0 ? lower.GetBuffer() : "",
                       static_cast<size_t>(lower.GetLength()));
  };
  for (int32_t k = 0; k < names.GetCount() && ChargeTrip(); ++k) {
    const dovrbase::clsNodo<clsString>* node = names.NodeAt(k);
    if (node != nullptr && node->GetKey() != nullptr) seen.emplace(fold(*node->GetKey()), k);
  }
  const char* p = all.GetBuffer();
  const int32_t length = all.GetLength();
  int32_t i = 0;
  while (i < length && ChargeTrip()) {
    while (i < length && (p[i] == ' ' || p[i] == ',')) ++i;
    const int32_t start = i;
    while (i < length && p[i] != ' ' && p[i] != ',') ++i;
    if (i == start || !IsNameChar(p[start])) continue;
    clsString name;
    name.Set(p + start, i - start);
    const std::string key = fold(name);
    const auto found = seen.find(key);
    dovrbase::clsNodo<clsString>* node =
        found == seen.end() ? nullptr : names.NodeAt(found->second);
    if (node != nullptr) {
      // The later spelling replaces the earlier one in its place.
      node->Set(name, dovrbase::NewObject<clsString>(name), true);
    } else {
      const int32_t index = names.Set(name, name, false);
      if (index >= 0) seen[key] = index;
    }
  }
  return names.GetCount();
}

}  // namespace velmora
