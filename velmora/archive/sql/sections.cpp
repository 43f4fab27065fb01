// Cutting a statement into sections at its keywords, and reading the sections.

#include "velmora/archive/sql/sections.h"

#include <cstring>
#include <new>

#include "dovrbase/ascii.h"
#include "dovrbase/meter.h"

namespace velmora {

using dovrbase::clsCStrings;
using dovrbase::clsString;
using dovrbase::clsStrings;

namespace {

bool IsWordChar(char c) { return dovrbase::IsAsciiLetterOrDigit(c) || c == '_'; }

// The length of the text matched by keyword at p, or -1.
int32_t MatchAt(const char* text, int32_t length, int32_t p, const clsString& keyword) {
  const char* k = keyword.GetBuffer();
  const int32_t kLength = keyword.GetLength();
  if (IsWordChar(k[0]) && p > 0 && IsWordChar(text[p - 1])) return -1;
  int32_t i = p;
  for (int32_t j = 0; j < kLength; ++j) {
    if (k[j] == ' ') {
      if (i >= length) {
        if (j == kLength - 1) return i - p;  // a final blank matches the end
        return -1;
      }
      if (text[i] != ' ') return -1;
      while (i < length && text[i] == ' ') ++i;
    } else {
      if (i >= length || dovrbase::LowerAscii(text[i]) != dovrbase::LowerAscii(k[j])) return -1;
      ++i;
    }
  }
  // A keyword that ends inside a word must end the word too.
  if (IsWordChar(k[kLength - 1]) && i < length && IsWordChar(text[i])) return -1;
  return i - p;
}

// The position of the first c in s[from, length), or length.
int32_t NextOf(const char* s, int32_t from, int32_t length, char c) {
  if (from >= length) return length;
  const void* at = std::memchr(s + from, c, static_cast<size_t>(length - from));
  return at == nullptr ? length : static_cast<int32_t>(static_cast<const char*>(at) - s);
}

// The first match of keyword at or after start outside quotes: its
// position and, in matched, its length; -1 when none. The bytes the
// search passes are charged (ChargeRead): a quote never closed is passed
// twice, once looking for its end. Only the quotes and the characters
// that fold to the keyword's first one can start anything, so the search
// jumps from one of them to the next.
int32_t FindKeyword(const clsString& text, const clsString& keyword, int32_t start,
                    int32_t& matched) {
  const char* s = text.GetBuffer();
  const int32_t length = text.GetLength();
  if (s == nullptr || keyword.GetLength() == 0) return -1;
  const char first = *keyword.CharAt(0);
  // The next position of each such character, found once it is passed.
  char wanted[4] = {'\'', '"', dovrbase::LowerAscii(first), dovrbase::UpperAscii(first)};
  int32_t next[4] = {-1, -1, -1, -1};
  int64_t passed = 0;
  int32_t found = -1;
  int32_t p = start;
  while (p < length) {
    int32_t at = length;
    for (int32_t w = 0; w < 4; ++w) {
      if (next[w] < p) next[w] = NextOf(s, p, length, wanted[w]);
      if (next[w] < at) at = next[w];
    }
    passed += at - p;
    if (at >= length) break;
    p = at;
    const char c = s[p];
    if (c == '\'' || c == '"') {
      // Quoted text runs to the next quote of the same kind; a quote never
      // closed is an ordinary character.
      const int32_t close = NextOf(s, p + 1, length, c);
      passed += close - p;
      if (close < length) {
        p = close + 1;
        continue;
      }
    }
    ++passed;
    matched = MatchAt(s, length, p, keyword);
    if (matched >= 0) {
      found = p;
      break;
    }
    ++p;
  }
  dovrbase::ChargeRead(passed);
  return found;
}

}  // namespace

int32_t SplitSections(const clsString& text, const clsCStrings& keywords, clsStrings& sections) {
  int32_t start = 0;
  const clsString* previous = nullptr;
  int32_t previousEnd = 0;
  auto add = [&sections](const clsString& keyword, const clsString& body) {
    sections.Set(keyword, body, false);
  };
  for (int32_t k = 0; k < keywords.GetCount(); ++k) {
    const clsString* keyword = keywords.ItemAt(k);
    if (keyword == nullptr) continue;
    int32_t matched = 0;
    const int32_t at = FindKeyword(text, *keyword, start, matched);
    if (at < 0) continue;
    if (previous != nullptr) add(*previous, text.Substr(previousEnd, at - previousEnd));
    previous = keyword;
    previousEnd = at + matched;
    start = previousEnd;
  }
  if (previous != nullptr) add(*previous, text.Mid(previousEnd));
  return sections.GetCount();
}

bool HoldsKeyword(const clsString& text, const clsCStrings& keywords) {
  for (int32_t k = 0; k < keywords.GetCount(); ++k) {
    const clsString* keyword = keywords.ItemAt(k);
    if (keyword == nullptr || keyword->GetLength() == 0 || !IsWordChar(*keyword->CharAt(0))) {
      continue;
    }
    int32_t matched = 0;
    if (FindKeyword(text, *keyword, 0, matched) >= 0) return true;
  }
  return false;
}

bool HasSection(const clsStrings& sections, const char* keyword) {
  return sections.FindIndex(clsString(keyword)) >= 0;
}

clsString SectionText(const clsStrings& sections, const char* keyword) {
  clsString text = sections.Lookup(clsString(keyword));
  text.Trim(' ', true, false);
  return text;
}

clsString SelectText(const clsString& columns, const clsString& table, const clsString& filter,
                     const clsString& order) {
  clsString text = clsString(kSelect) + columns + " from " + table;
  if (filter.GetLength() > 0) text = text + " where " + filter;
  if (order.GetLength() > 0) text = text + " order by " + order;
  return text;
}

clsString InsertText(const clsString& table, const clsString& columns, const clsString& values) {
  return clsString(kInsertInto) + table + "(" + columns + ") " + kValues + values + ")";
}

clsString UpdateText(const clsString& table, const clsString& sets, const clsString& filter) {
  clsString text = clsString(kUpdate) + table + " " + kSet + sets;
  if (filter.GetLength() > 0) text = text + " where " + filter;
  return text;
}

}  // namespace velmora
