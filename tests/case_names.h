// Readable names for the cases of parameterised test suites: a text of the
// case turned into the letters, digits and underscores a test name may
// hold, followed by the case's index, which keeps equal texts apart.

#ifndef KORVAN_TESTS_CASE_NAMES_H_
#define KORVAN_TESTS_CASE_NAMES_H_

#include <cctype>
#include <cstddef>
#include <string>

inline std::string CaseName(const std::string& text, size_t index) {
  std::string name;
  for (const char c : text) {
    if (std::isalnum(static_cast<unsigned char>(c))) {
      name += c;
    } else if (!name.empty() && name.back() != '_') {
      name += '_';
    }
  }
  if (name.size() > 40) name.resize(40);
  if (!name.empty() && name.back() != '_') name += '_';
  return name + std::to_string(index);
}

#endif  // KORVAN_TESTS_CASE_NAMES_H_
