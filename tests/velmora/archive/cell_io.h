// Test helpers: cells written to and read from byte strings through
// temporary files, and bytes given as hexadecimal text.

#ifndef TESTS_VELMORA_ARCHIVE_CELL_IO_H_
#define TESTS_VELMORA_ARCHIVE_CELL_IO_H_

#include <cstdint>
#include <cstdio>
#include <memory>
#include <sstream>
#include <string>

#include "velmora/archive/cell.h"
#include "tests/velmora/test_util.h"

namespace velmora::testing {

// "0A FF 01" -> the three bytes.
inline std::string Hex(const std::string& text) {
  std::string bytes;
  std::istringstream in(text);
  std::string pair;
  while (in >> pair) bytes.push_back(static_cast<char>(std::stoi(pair, nullptr, 16)));
  return bytes;
}

inline std::string ToHex(const std::string& bytes) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : bytes) {
    if (!out.empty()) out.push_back(' ');
    out.push_back(kDigits[c >> 4]);
    out.push_back(kDigits[c & 15]);
  }
  return out;
}

struct FileCloser {
  void operator()(FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<FILE, FileCloser>;

// A temporary file holding bytes, positioned at its start.
inline File FileWith(const std::string& bytes) {
  File f(std::tmpfile());
  if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), f.get());
  std::rewind(f.get());
  return f;
}

// Everything from the start of f.
inline std::string Contents(FILE* f) {
  std::string bytes;
  std::rewind(f);
  int c;
  while ((c = std::fgetc(f)) != EOF) bytes.push_back(static_cast<char>(c));
  return bytes;
}

// The bytes that cell.Write produces.
inline std::string Encode(const clsField& cell, uint32_t key) {
  File f(std::tmpfile());
  if (!cell.Write(key, f.get())) return "<write failed>";
  return Contents(f.get());
}

// Reads cell from bytes; *consumed (when given) receives the bytes read.
inline bool Decode(clsField& cell, uint32_t key, const std::string& bytes,
                   long* consumed = nullptr) {
  File f = FileWith(bytes);
  const bool ok = cell.Read(key, f.get());
  if (consumed != nullptr) *consumed = std::ftell(f.get());
  return ok;
}

inline clsString Str(const std::string& s) {
  clsString out;
  out.Set(s.data(), static_cast<int32_t>(s.size()));
  return out;
}

// Str above goes the other way, so the shared helper is named in full.
inline std::string Std(const clsString& s) { return velmora::Str(s); }

inline std::unique_ptr<clsField> Cell(char letter) {
  return std::unique_ptr<clsField>(clsField::Create(letter));
}

}  // namespace velmora::testing

#endif  // TESTS_VELMORA_ARCHIVE_CELL_IO_H_
