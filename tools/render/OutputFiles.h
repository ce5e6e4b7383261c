// Output files that appear complete or not at all: each is written under a
// hidden temporary name beside its final one and renamed only when the
// whole run has succeeded. Whatever is not committed is removed, folders
// made for the run included.
#pragma once

#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace rupomo::render {

// A file that cannot be read or written; the message says why, without the
// file's name (the caller knows which option it came from).
class FileError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class StagedFile {
 public:
  explicit StagedFile(const std::string& path);  // throws FileError
  ~StagedFile();
  StagedFile(const StagedFile&) = delete;
  StagedFile& operator=(const StagedFile&) = delete;

  std::FILE* Stream() { return stream_; }
  // Flushes and closes the temporary; throws FileError if anything written
  // did not reach the disk.
  void Finish();
  void Commit();  // Finish, then rename to the final name
  const std::string& Path() const { return path_; }
  const std::string& TemporaryPath() const { return temporary_; }

 private:
  std::string path_;
  std::string temporary_;
  std::FILE* stream_ = nullptr;
  bool committed_ = false;
};

class StagedOutputs {
 public:
  StagedOutputs() = default;
  ~StagedOutputs();
  StagedOutputs(const StagedOutputs&) = delete;
  StagedOutputs& operator=(const StagedOutputs&) = delete;

  // Makes the folder unless it exists (its parent must), and checks that a
  // file can be made in it.
  void PrepareFolder(const std::string& folder);
  StagedFile& Add(const std::string& path);
  // Gives every file its final name; the FileError of a failure names the
  // file.
  void CommitAll();

 private:
  std::vector<std::unique_ptr<StagedFile>> files_;
  std::vector<std::string> madeFolders_;
  bool committed_ = false;
};

}  // namespace rupomo::render
