/*
 * Gives tests a scratch directory, byte-exact file access and a chart surface that logs its calls
 * as text. TempDir moves the whole process's current directory, so relative names land there.
 * Nested objects must be destroyed in reverse order, since each returns to the directory it found.
 */
#include "support.hpp"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

namespace testing_support {

TempDir::TempDir() : previous_(std::filesystem::current_path()) {
  // A fresh name that nobody else has taken: created, not merely looked for.
  std::random_device random;
  constexpr int kAttempts = 100;
  for (int attempt = 0; path_.empty(); ++attempt) {
    if (attempt == kAttempts) throw std::runtime_error("no fresh temporary directory");
    const auto candidate =
        std::filesystem::temp_directory_path() / ("tarvelo-test-" + std::to_string(random()));
    // False means the name already exists; path_ then stays empty and the loop draws another
    // number, giving up after 100 names.
    if (std::filesystem::create_directory(candidate)) path_ = candidate;
  }
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::replace);
  std::filesystem::current_path(path_);
}

TempDir::~TempDir() {
  // Leaves the directory first, because Windows cannot remove a current directory.
  std::filesystem::current_path(previous_);
  std::error_code ignored;
  // A test may have taken rights away, and without them remove_all could not list or delete the
  // contents.
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add,
                               ignored);
  std::filesystem::remove_all(path_, ignored);
}

std::vector<std::string> TempDir::Names() const { return NamesIn(path_); }

std::vector<std::string> NamesIn(const std::filesystem::path& directory) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(directory)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

void WriteFile(const std::filesystem::path& path, const std::string& content) {
  // The temporary stream closes at the end of this statement, so the content is flushed before the
  // return.
  std::ofstream(path, std::ios::binary) << content;
}

void RecordingSurface::DrawBox(int left, int top, int right, int bottom) {
  calls.push_back("box " + std::to_string(left) + " " + std::to_string(top) + " " + std::to_string(right) +
                  " " + std::to_string(bottom));
}

void RecordingSurface::DrawTextAt(int x, int y, std::string_view text) {
  calls.push_back("text " + std::to_string(x) + " " + std::to_string(y) + " " + std::string(text));
}

}  // namespace testing_support
