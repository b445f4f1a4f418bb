#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <exception>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "chart/chart_surface.hpp"
#include "writer/report_sink.hpp"

namespace testing_support {

/// A report's sizes, counted by hand from its layout: the seven header lines
/// with their line ends but for the person's name; a day line with its end;
/// the closing empty line.
inline constexpr std::size_t kHeaderBytesBesideTheName = 308;
inline constexpr std::size_t kDayLineBytes = 72;
inline constexpr std::size_t kClosingLineBytes = 2;

/// Whether `statement` throws an `Error` whose message is exactly `expected`.
template <typename Error, typename Statement>
testing::AssertionResult ThrowsWithMessage(Statement&& statement, const std::string& expected) {
  try {
    statement();
  } catch (const Error& error) {
    if (error.what() == expected) return testing::AssertionSuccess();
    return testing::AssertionFailure()
           << "threw \"" << error.what() << "\"\n  expected \"" << expected << "\"";
  } catch (const std::exception& other) {
    return testing::AssertionFailure() << "threw another error: \"" << other.what() << "\"";
  }
  return testing::AssertionFailure() << "threw nothing; expected \"" << expected << "\"";
}

}  // namespace testing_support

/// Expects `statement` to throw `error` with exactly `message`.
#define EXPECT_THROW_MSG(statement, error, message) \
  EXPECT_TRUE(::testing_support::ThrowsWithMessage<error>([&] { statement; }, message))
#define ASSERT_THROW_MSG(statement, error, message) \
  ASSERT_TRUE(::testing_support::ThrowsWithMessage<error>([&] { statement; }, message))

namespace testing_support {

/// The path that UTF-8 text names, on every platform (a narrow path is in the
/// system's code page on Windows).
inline std::filesystem::path Utf8Path(std::string_view utf8) {
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

/// A fresh directory that is the current directory while the object lives.
class TempDir {
 public:
  TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  ~TempDir();

  const std::filesystem::path& path() const { return path_; }

  /// The names in the directory, sorted.
  std::vector<std::string> Names() const;

 private:
  std::filesystem::path path_;
  std::filesystem::path previous_;
};

/// The names in a directory, sorted.
std::vector<std::string> NamesIn(const std::filesystem::path& directory);

/// The whole content of a file; empty when it cannot be read.
std::string ReadFile(const std::filesystem::path& path);

/// Writes `content` to a file.
void WriteFile(const std::filesystem::path& path, const std::string& content);

/// Every drawing call, as text: "box l t r b" or "text x y <text>".
class RecordingSurface : public chart::ChartSurface {
 public:
  void DrawBox(int left, int top, int right, int bottom) override;
  void DrawTextAt(int x, int y, std::string_view text) override;

  std::vector<std::string> calls;
};

/// Keeps every byte handed to it.
class StringSink : public writer::ReportSink {
 public:
  void Put(std::string_view bytes) override { content.append(bytes); }
  std::string content;
};

}  // namespace testing_support
