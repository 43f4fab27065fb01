// Test helpers for archive and blob files: a scratch folder per test, whole
// files as bytes, and file calls that fail where a test says.

#ifndef TESTS_VELMORA_ARCHIVE_FILE_TEST_UTIL_H_
#define TESTS_VELMORA_ARCHIVE_FILE_TEST_UTIL_H_

#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>

#include "velmora/archive/file_io.h"

namespace velmora::testing {

// A folder of its own, removed with everything in it afterwards.
class ScratchFolder {
 public:
  ScratchFolder() {
    char pattern[] = "/tmp/velmora_file_XXXXXX";
    const char* made = mkdtemp(pattern);
    EXPECT_NE(made, nullptr);
    path_ = made == nullptr ? "/tmp" : made;
  }
  ~ScratchFolder() {
    chmod(path_.c_str(), 0700);
    const std::string command = "rm -rf '" + path_ + "'";
    if (std::system(command.c_str()) != 0) ADD_FAILURE() << "cannot remove " << path_;
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

inline bool Exists(const std::string& name) {
  struct stat info;
  return stat(name.c_str(), &info) == 0;
}

inline std::string ReadBytes(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

inline void WriteBytes(const std::string& name, const std::string& bytes) {
  std::ofstream out(name, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// Every entry of a folder by name, with its bytes.
inline std::map<std::string, std::string> Contents(const std::string& folder) {
  std::map<std::string, std::string> files;
  if (DIR* dir = opendir(folder.c_str())) {
    while (const dirent* entry = readdir(dir)) {
      const std::string name = entry->d_name;
      if (name != "." && name != "..") files[name] = ReadBytes(folder + "/" + name);
    }
    closedir(dir);
  }
  return files;
}

// Removes every file of a folder.
inline void Empty(const std::string& folder) {
  for (const auto& file : Contents(folder)) unlink((folder + "/" + file.first).c_str());
}

// The names in a folder, sorted, joined with blanks.
inline std::string Listing(const std::string& folder) {
  const std::string command = "ls -A '" + folder + "' | sort | tr '\\n' ' '";
  FILE* pipe = popen(command.c_str(), "r");
  std::string text;
  char buffer[256];
  while (pipe != nullptr && std::fgets(buffer, sizeof buffer, pipe) != nullptr) text += buffer;
  if (pipe != nullptr) pclose(pipe);
  return text;
}

// File calls that fail on demand: files opened for writing accept only
// `write_budget` bytes (a write beyond them fails), and any one call can be
// refused. With `read_only_folder` they answer as a folder that permissions
// close to the user: no name can be created, renamed or removed, while a
// file already there still opens for writing. Installed for the lifetime of
// the object.
class FailingCalls : public clsFileCalls {
 public:
  FailingCalls() { previous_ = clsFileCalls::Install(this); }
  ~FailingCalls() override { clsFileCalls::Install(previous_); }

  FILE* Open(const char* name, const char* mode) override {
    const bool writing = std::strchr(mode, 'w') != nullptr;
    if (writing && (fail_open_for_writing || (read_only_folder && !Exists(name)))) {
      errno = EACCES;
      return nullptr;
    }
    if (!writing && unreadable.count(name) != 0) {
      errno = EACCES;
      return nullptr;
    }
    FILE* file = std::fopen(name, mode);
    if (file == nullptr || !writing || write_budget < 0) return file;
    auto* sink = new Sink{file, write_budget};
    cookie_io_functions_t functions{};
    functions.write = &SinkWrite;
    functions.close = &SinkClose;
    FILE* stream = fopencookie(sink, mode, functions);
    if (stream == nullptr) {
      std::fclose(file);
      delete sink;
    }
    return stream;
  }
  int Close(FILE* stream) override {
    const int result = std::fclose(stream);
    return fail_close ? EOF : result;
  }
  int Rename(const char* from, const char* to) override {
    if (Refused(to)) return -1;
    return std::rename(from, to);
  }
  int RenameNoReplace(const char* from, const char* to) override {
    if (without_no_replace_rename) {
      errno = EINVAL;
      return -1;
    }
    if (Refused(to)) return -1;
    return clsFileCalls::RenameNoReplace(from, to);
  }
  int Link(const char* from, const char* to) override {
    if (Refused(to)) return -1;
    return clsFileCalls::Link(from, to);
  }
  int Remove(const char* name) override { return read_only_folder ? -1 : std::remove(name); }

  // Bytes a file opened for writing accepts; negative: no limit.
  long write_budget = -1;
  bool fail_open_for_writing = false;
  bool fail_close = false;
  bool read_only_folder = false;
  // The move (a rename of either kind or a link, counting from 1) that
  // fails with EIO; 0 none.
  int fail_move_number = 0;
  int moves = 0;
  // Names that cannot be opened for reading (EACCES), as for a user
  // without read permission; they are there all the same.
  std::set<std::string> unreadable;
  // Names that no move may give a file, with the errno it fails with.
  std::map<std::string, int> move_errors;
  // As a file system without RENAME_NOREPLACE: that rename fails with
  // EINVAL (not counted as a move).
  bool without_no_replace_rename = false;

 private:
  struct Sink {
    FILE* file;
    long budget;
  };
  static ssize_t SinkWrite(void* cookie, const char* data, size_t size) {
    auto* sink = static_cast<Sink*>(cookie);
    const size_t room = static_cast<size_t>(sink->budget);
    const size_t n = size < room ? size : room;
    if (n > 0) std::fwrite(data, 1, n, sink->file);
    sink->budget -= static_cast<long>(n);
    return n < size ? -1 : static_cast<ssize_t>(n);
  }
  // Counts a move to `to` and tells whether it fails (errno set).
  bool Refused(const char* to) {
    ++moves;
    const auto fault = move_errors.find(to);
    errno = fault != move_errors.end() ? fault->second : read_only_folder ? EACCES : EIO;
    return moves == fail_move_number || read_only_folder || fault != move_errors.end();
  }
  static int SinkClose(void* cookie) {
    auto* sink = static_cast<Sink*>(cookie);
    const int result = std::fclose(sink->file);
    delete sink;
    return result;
  }

  clsFileCalls* previous_ = nullptr;
};

}  // namespace velmora::testing

#endif  // TESTS_VELMORA_ARCHIVE_FILE_TEST_UTIL_H_
