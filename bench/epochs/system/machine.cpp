/*
 * Names the machine and the program's build by short hashes. this_machine gathers the processor
 * and host name, with fixed words for what it cannot find, and machine_key hashes the two;
 * build_of hashes a file's bytes with the same function.
 */
#include "bench/epochs/system/machine.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>

#if !defined(_WIN32)
#include <unistd.h>
#endif

namespace {

constexpr std::uint64_t fnv_offset = 14695981039346656037ULL;

// Passing an earlier result as hash carries on from it, so a file hashed in chunks gives the same
// value as in one piece.
std::uint64_t fnv1a(const char* bytes, std::size_t size, std::uint64_t hash = fnv_offset) {
  for (std::size_t k = 0; k < size; ++k) {
    hash = (hash ^ static_cast<unsigned char>(bytes[k])) * 1099511628211ULL;
  }
  return hash;
}

std::string hex64(std::uint64_t value) {
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(value));
  return text;
}

}  // namespace

machine_identity this_machine() {
  machine_identity machine{"unknown processor", "unknown host"};
#if defined(__linux__)
  std::ifstream cpuinfo("/proc/cpuinfo");
  for (std::string line; std::getline(cpuinfo, line);) {
    if (line.rfind("model name", 0) == 0 && line.find(':') != std::string::npos) {
      machine.processor = line.substr(line.find(':') + 1);
      machine.processor.erase(0, machine.processor.find_first_not_of(" \t"));
      break;
    }
  }
#endif
#if defined(_WIN32)
  if (const char* name = std::getenv("COMPUTERNAME"); name != nullptr) {
    machine.host = name;
  }
#else
  // The zeroed array and the size less one keep the name terminated even if gethostname cuts it
  // short.
  char name[256] = "";
  if (gethostname(name, sizeof name - 1) == 0 && name[0] != '\0') {
    machine.host = name;
  }
#endif
  return machine;
}

std::string machine_key(const machine_identity& machine) {
  // The newline keeps the two fields apart: "ab" with "c" differs from "a" with "bc".
  const std::string identity = machine.processor + "\n" + machine.host;
  return hex64(fnv1a(identity.data(), identity.size()));
}

std::string build_of(const std::string& program) {
  std::ifstream file(program, std::ios::binary);
  if (!file) {
    return "";
  }
  std::uint64_t hash = fnv_offset;
  char chunk[1 << 16];
  // The last, short read fails but still has bytes to hash: 70,000 bytes come as 65,536 and then
  // 4,464.
  while (file.read(chunk, sizeof chunk) || file.gcount() > 0) {
    hash = fnv1a(chunk, static_cast<std::size_t>(file.gcount()), hash);
  }
  return file.bad() ? "" : hex64(hash);
}
