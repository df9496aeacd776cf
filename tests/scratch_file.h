#pragma once

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <system_error>

// A file of its own for a test to write and read back, under a name no
// other process takes: Windows' tmpfile names its files in one sequence
// that processes running at once can collide in, and then gives none.
struct scratch_file {
  std::filesystem::path path;
  std::FILE* file;
  scratch_file() {
    static int made = 0;
    path = std::filesystem::temp_directory_path() /
           ("scratch_" + std::to_string(std::random_device{}()) + "_" +
            std::to_string(std::chrono::system_clock::now().time_since_epoch().count()) + "_" +
            std::to_string(++made));
    file = std::fopen(path.string().c_str(), "w+b");
  }
  scratch_file(const scratch_file&) = delete;
  scratch_file& operator=(const scratch_file&) = delete;
  ~scratch_file() {
    if (file != nullptr) {
      std::fclose(file);
    }
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
  }
};

// What write puts in a file, read back whole; empty where no scratch file
// could be made.
inline std::string written(const std::function<void(std::FILE*)>& write) {
  const scratch_file scratch;
  std::string text;
  if (scratch.file == nullptr) {
    return text;
  }
  write(scratch.file);
  std::rewind(scratch.file);
  for (int ch = std::fgetc(scratch.file); ch != EOF; ch = std::fgetc(scratch.file)) {
    text.push_back(static_cast<char>(ch));
  }
  return text;
}
