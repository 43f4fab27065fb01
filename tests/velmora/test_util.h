// Helpers shared by the data library's tests.
//
// Str gives a clsString as a std::string of its GetLength() bytes, zero
// bytes and all, and "" for a string without a buffer, so a check sees
// exactly the text the library produced.

#ifndef TESTS_VELMORA_TEST_UTIL_H_
#define TESTS_VELMORA_TEST_UTIL_H_

#include <cstddef>
#include <string>

#include "dovrbase/string.h"

namespace velmora {

inline std::string Str(const dovrbase::clsString& s) {
  if (s.GetBuffer() == nullptr || s.GetLength() <= 0) return std::string();
  return std::string(s.GetBuffer(), static_cast<size_t>(s.GetLength()));
}

}  // namespace velmora

#endif  // TESTS_VELMORA_TEST_UTIL_H_
