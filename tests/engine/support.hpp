#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "chart/chart_surface.hpp"
#include "chart/report_sink.hpp"

namespace testing_support {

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
class StringSink : public chart::ReportSink {
 public:
  void Put(std::string_view bytes) override { content.append(bytes); }
  std::string content;
};

}  // namespace testing_support
