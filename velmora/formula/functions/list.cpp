// List functions: a text read as a list of items cut at a one-character
// separator (clsString::GetToken, empty items kept, no empty item after a
// separator at the very end, one empty item for the empty text).
//
//   FSUM / FMUL  total, or item-wise sums and products of several lists
//   FNOREP       the list with repeated items blanked in place
//   FSORT        the items sorted ignoring case
//   FMIX         two lists zipped into pairs
//   FANY         a formula computed once per item
//
// A list of more than kMaxListItems (limits.h) items, and a result that would pass
// kMaxTextLength, give an error value instead of filling memory. Every
// walk of the items is charged a trip an item (trips.h) and ends with the
// meter's error at the first trip refused.

#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "dovrbase/ascii.h"
#include "velmora/formula/functions/functions.h"

namespace velmora {

namespace {

// The number of items of text cut at separator, at least 1; -1 when the
// meter refuses reading the text.
int64_t CountItems(const clsString& text, char separator) {
  const char* p = text.GetBuffer();
  const int32_t length = text.GetLength();
  if (!dovrbase::ChargeRead(length)) return -1;
  int64_t count = 1;
  for (int32_t i = 0; i < length; ++i) count += p[i] == separator;
  return count;
}

// Whether a list of count items is one the list functions work on:
// false for a count the meter refused (-1) or one past kMaxListItems.
bool Workable(int64_t count) { return count >= 0 && count <= kMaxListItems; }

// The one character of text; false when it is empty or longer.
bool OneChar(const clsString& text, char& c) {
  if (text.GetLength() != 1) return false;
  c = text.GetBuffer()[0];
  return true;
}

char FirstChar(const clsString& text) { return text.GetLength() > 0 ? text.GetBuffer()[0] : '\0'; }

clsString Shortest(double value) {
  clsString text;
  text.FromDouble(value, -1);
  return text;
}

// The item with trailing blanks cut.
clsString TrimmedRight(clsString item) {
  item.TrimRight();
  return item;
}

// The count before the first c of an item, read as atoi reads it, but
// saturating instead of overflowing.
int64_t CountOf(const clsString& item, char c) {
  const clsString part = item.GetToken(c);
  const char* p = part.GetLength() > 0 ? part.GetBuffer() : "";
  while (dovrbase::IsAsciiSpace(*p)) ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  int64_t n = 0;
  for (; dovrbase::IsAsciiDigit(*p); ++p) {
    if (n < INT32_MAX) n = n * 10 + (*p - '0');
  }
  if (n > INT32_MAX) n = INT32_MAX;
  return negative ? -n : n;
}

std::string Folded(const clsString& text) {
  std::string folded(text.GetLength() > 0 ? text.GetBuffer() : "",
                     static_cast<size_t>(text.GetLength()));
  for (char& c : folded) c = dovrbase::LowerAscii(c);
  return folded;
}

}  // namespace

// FSUM, and FMUL (variant 1).
int SumOrProduct(clsCall& call) {
  const bool product = call.variant != 0;
  if (call.argc == 1) {
    call.Result().SetText("");
    return 0;
  }
  const char separator = FirstChar(call.Arg(0).ToString());
  auto combine = [product](double& total, double value) {
    if (product) {
      total *= value;
    } else {
      total += value;
    }
  };

  if (call.argc == 2) {
    const clsString list = TrimmedRight(call.Arg(1).ToString());
    if (list.GetLength() == 0) return call.Fail(kErrEmptyList);
    double total = product ? 1.0 : 0.0;
    int32_t position = 0;
    while (position >= 0) {
      if (!ChargeTrip()) return call.Refused();
      const clsString item = TrimmedRight(list.GetToken(separator, position));
      if (item.GetLength() == 0) {
        total = 0.0;
        break;
      }
      combine(total, item.ToDouble(0.0));
    }
    // An item whose text was refused reads as empty.
    if (dovrbase::MeterSpent()) return call.Refused();
    call.Result().SetString(Shortest(total));
    return 0;
  }

  // Reserved first: a vector that grows copies its texts, and a copy may
  // be refused.
  std::vector<clsString> lists;
  lists.reserve(static_cast<size_t>(call.argc - 2));
  for (int32_t a = 2; a < call.argc; ++a) {
    if (!ChargeTrip()) return call.Refused();
    lists.push_back(TrimmedRight(call.Arg(a).ToString()));
    if (dovrbase::MeterSpent()) return call.Refused();
    if (lists.back().GetLength() == 0) return call.Fail(kErrEmptyList);
  }
  const int64_t count = CountItems(lists[0], separator);
  if (count < 0) return call.Refused();
  if (!Workable(count)) {
    call.Result().SetError(call.position);
    return 0;
  }
  // Item k of the lists; null (false) for an empty or missing one.
  struct Item {
    bool present;
    double value;
  };
  std::vector<Item> items;
  items.reserve(static_cast<size_t>(count));
  int32_t position = 0;
  while (position >= 0) {
    if (!ChargeTrip()) return call.Refused();
    const clsString token = TrimmedRight(lists[0].GetToken(separator, position));
    if (token.GetLength() == 0) {
      items.push_back({false, 0.0});
    } else {
      items.push_back({true, token.ToDouble(0.0)});
    }
  }
  for (size_t l = 1; l < lists.size(); ++l) {
    position = 0;
    for (Item& item : items) {
      if (!ChargeTrip()) return call.Refused();
      const clsString token = TrimmedRight(lists[l].GetToken(separator, position));
      if (token.GetLength() == 0) {
        item.present = false;
      } else if (item.present) {
        combine(item.value, token.ToDouble(0.0));
      }
    }
  }
  // An item whose text was refused reads as empty.
  if (dovrbase::MeterSpent()) return call.Refused();
  const clsString joiner = call.Arg(1).ToString();
  clsBoundedText built;
  for (size_t k = 0; k < items.size() && !built.IsOver(); ++k) {
    if (!ChargeTrip()) return call.Refused();
    if (k > 0) built.Append(joiner);
    if (items[k].present) built.Append(Shortest(items[k].value));
  }
  SetBuilt(call, built);
  return 0;
}

// FNOREP: a repeated item is not kept again; each repetition leaves an
// empty item at its place, so the items keep their positions. With a
// count separator c the items are "count c name", keyed by name, and a
// repetition adds its count to the kept item.
int NoRepeat(clsCall& call) {
  const clsString list = call.Arg(0).ToString();
  char separator = '\0';
  if (!OneChar(call.Arg(1).ToString(), separator)) return call.Fail(kErrParameter2);
  char countSeparator = '\0';
  const bool counted = call.argc == 3;
  if (counted && !OneChar(call.Arg(2).ToString(), countSeparator)) {
    return call.Fail(kErrParameter3);
  }
  if (list.GetLength() == 0) {
    call.Result().SetText("");
    return 0;
  }
  const int64_t count = CountItems(list, separator);
  if (count < 0) return call.Refused();
  if (!Workable(count)) {
    call.Result().SetError(call.position);
    return 0;
  }
  clsStrings kept;
  std::unordered_map<std::string, int32_t> keys;  // folded key -> index in kept
  int32_t position = 0;
  while (position >= 0) {
    if (!ChargeTrip()) return call.Refused();
    const clsString item = list.GetToken(separator, position);
    const clsString key = counted ? item.AfterChar(countSeparator) : item;
    const std::string folded = Folded(key);
    const auto found = keys.find(folded);
    if (found == keys.end()) {
      if (!ChargeTrip(kCostKeyEntered)) return call.Refused();
      const int32_t index = kept.Set(key, item, false);
      if (index >= 0) keys.emplace(folded, index);
      continue;
    }
    if (counted) {
      clsString* keptItem = kept.ItemAt(found->second);
      if (keptItem != nullptr) {
        clsString merged;
        merged.FromInt64(CountOf(item, countSeparator) + CountOf(*keptItem, countSeparator));
        merged.Append(&countSeparator, 1);
        merged.Append(key.GetBuffer(), key.GetLength());
        *keptItem = merged;
      }
    }
    kept.Add(clsString());
  }
  // An item or key whose text was refused would have been kept wrongly.
  if (dovrbase::MeterSpent()) return call.Refused();
  const clsString joiner(separator);
  clsBoundedText built;
  for (int32_t k = 0; k < kept.GetCount() && !built.IsOver(); ++k) {
    if (!ChargeTrip()) return call.Refused();
    if (k > 0) built.Append(joiner);
    const clsString* item = kept.ItemAt(k);
    if (item != nullptr) built.Append(*item);
  }
  SetBuilt(call, built);
  return 0;
}

// FSORT.
int SortList(clsCall& call) {
  const clsString list = call.Arg(0).ToString();
  const char separator = FirstChar(call.Arg(1).ToString());
  const int64_t count = CountItems(list, separator);
  if (count < 0) return call.Refused();
  if (!Workable(count)) {
    call.Result().SetError(call.position);
    return 0;
  }
  clsStrings items;
  items.Parse(list, separator, 1, false, false);
  items.Sort();
  const clsString sorted = items.Join(clsString(separator), false);
  if (dovrbase::MeterSpent()) return call.Refused();
  call.Result().SetString(sorted);
  return 0;
}

// FMIX: a separator that is not one character fails as a wrong count does.
int MixLists(clsCall& call) {
  const clsString first = call.Arg(0).ToString();
  const clsString second = call.Arg(2).ToString();
  char separator1 = '\0';
  char separator2 = '\0';
  if (!OneChar(call.Arg(1).ToString(), separator1) || separator1 == '\0' ||
      !OneChar(call.Arg(3).ToString(), separator2) || separator2 == '\0') {
    return call.Fail(kErrParameterCount);
  }
  const clsString middle = call.Arg(4).ToString();
  const clsString joiner = call.Arg(5).ToString();
  clsBoundedText built;
  if (first.GetLength() > 0 || second.GetLength() > 0) {
    int32_t position1 = 0;
    int32_t position2 = 0;
    bool firstPair = true;
    while ((position1 >= 0 || position2 >= 0) && !built.IsOver()) {
      if (!ChargeTrip()) return call.Refused();
      const clsString item1 = first.GetToken(separator1, position1);
      const clsString item2 = second.GetToken(separator2, position2);
      if (!firstPair) built.Append(joiner);
      firstPair = false;
      built.Append(item1);
      built.Append(middle);
      built.Append(item2);
    }
  }
  SetBuilt(call, built);
  return 0;
}

// FANY: the formula (with "|" standing for a double quote) computed once
// per item, "#ANY#" replaced by the item, each in a pushed state. A
// separator that is not one character fails as a wrong count does.
int ComputeEach(clsCall& call) {
  const clsString list = call.Arg(0).ToString();
  char separator = '\0';
  if (!OneChar(call.Arg(1).ToString(), separator) || separator == '\0') {
    return call.Fail(kErrParameterCount);
  }
  const clsString formula = call.Arg(2).ToString().Replace(clsString("|"), clsString("\""));
  const clsString joiner = call.Arg(3).ToString();
  clsBoundedText built;
  if (list.GetLength() > 0) {
    const int64_t count = CountItems(list, separator);
    if (count < 0) return call.Refused();
    if (!Workable(count)) {
      call.Result().SetError(call.position);
      return 0;
    }
    const clsString placeholder("#ANY#");
    int32_t position = 0;
    bool firstItem = true;
    while (position >= 0 && !built.IsOver()) {
      if (!ChargeTrip()) return call.Refused();
      const clsString item = list.GetToken(separator, position);
      clsString line;
      if (!ReplaceBounded(formula, placeholder, item, line)) {
        if (dovrbase::MeterSpent()) return call.Refused();
        call.Result().SetError(call.position);
        return 0;
      }
      clsString result;
      const int code = call.parser.ComputeCode(line, result, call.flag, true);
      if (code != 0) return call.Fail(code);
      if (!firstItem) built.Append(joiner);
      firstItem = false;
      built.Append(result);
    }
  }
  SetBuilt(call, built);
  return 0;
}

}  // namespace velmora
