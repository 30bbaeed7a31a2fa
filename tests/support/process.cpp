/*
 * Runs a child to its end through ChildProcess, and reads the files that programs leave, waiting
 * for one that may appear late.
 */
#include "support/process.h"

#include <chrono>
#include <fstream>
#include <iterator>
#include <thread>

#include "support/process_capture.h"

namespace kelvane::testing {

std::string Slurp(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

ProcessResult RunProcess(const std::filesystem::path& program, const std::vector<std::string>& args,
                         const ProcessOptions& options) {
  return ChildProcess(program, args, options).Wait();
}

std::string WaitForFile(const std::filesystem::path& path) {
  // 500 rounds of 10 ms make the five seconds. After that the read of a missing file gives "".
  for (int i = 0; i < 500 && !std::filesystem::exists(path); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return Slurp(path);
}

}  // namespace kelvane::testing
