/*
 * Creates output under names picked by mkstemp and moves it into place with rename, which replaces
 * an older file of that name in one step. StagedOutputs owns the StagedFiles and remembers the
 * folders it made; CommitAll closes the files, then renames them. An exception before that lets
 * the destructors undo the work, temporaries first and new folders after them.
 */
#include "OutputFiles.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace rupomo::render {
namespace {

std::string Reason(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

// The temporary has to share the target's folder, because rename cannot cross file systems.
// "a/b.gif" gives "a", "/b.gif" gives "/" and "b.gif" gives ".".
std::string FolderOf(const std::string& path) {
  auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string NameOf(const std::string& path) {
  auto slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

StagedFile::StagedFile(const std::string& path) : path_(path) {
  struct stat info {};
  if (stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) throw FileError("is a folder");
  std::string pattern = FolderOf(path) + "/." + NameOf(path) + ".XXXXXX";
  int descriptor = mkstemp(pattern.data());
  if (descriptor < 0) throw FileError(Reason("cannot write"));
  temporary_ = pattern;
  // mkstemp makes the file private; the result should get the usual rights.
  mode_t mask = umask(0);
  umask(mask);
  fchmod(descriptor, 0666 & ~mask);
  stream_ = fdopen(descriptor, "wb");
  if (!stream_) {
    // The reason is taken first because close and unlink may change errno. A constructor that
    // throws gets no destructor call, so both are undone here.
    std::string reason = Reason("cannot write");
    close(descriptor);
    unlink(temporary_.c_str());
    throw FileError(reason);
  }
}

StagedFile::~StagedFile() {
  if (stream_) std::fclose(stream_);
  if (!committed_) unlink(temporary_.c_str());
}

void StagedFile::Finish() {
  if (!stream_) return;
  bool failed = std::fflush(stream_) != 0 || std::ferror(stream_) != 0;
  int savedErrno = errno;
  failed = (std::fclose(stream_) != 0) || failed;
  stream_ = nullptr;
  if (failed) {
    errno = savedErrno ? savedErrno : errno;
    throw FileError(Reason("cannot write"));
  }
}

void StagedFile::Commit() {
  Finish();
  if (std::rename(temporary_.c_str(), path_.c_str()) != 0) throw FileError(Reason("cannot write"));
  committed_ = true;
}

StagedOutputs::~StagedOutputs() {
  files_.clear();  // removes the temporaries first, so the folders are empty
  if (!committed_) {
    // Backwards, so that a folder made inside an earlier one goes first; rmdir refuses a folder
    // that is not empty.
    for (auto folder = madeFolders_.rbegin(); folder != madeFolders_.rend(); ++folder) rmdir(folder->c_str());
  }
}

void StagedOutputs::PrepareFolder(const std::string& folder) {
  struct stat info {};
  if (stat(folder.c_str(), &info) == 0) {
    if (!S_ISDIR(info.st_mode)) throw FileError("not a folder");
  } else {
    if (mkdir(folder.c_str(), 0777) != 0) throw FileError(Reason("cannot make the folder"));
    madeFolders_.push_back(folder);
  }
  // The new folder is already in madeFolders_, so it is removed even when this probe fails.
  StagedFile probe(folder + "/probe");  // removed again at once
}

StagedFile& StagedOutputs::Add(const std::string& path) {
  files_.push_back(std::make_unique<StagedFile>(path));
  return *files_.back();
}

void StagedOutputs::CommitAll() {
  for (auto& file : files_) {
    try {
      file->Finish();
    } catch (const FileError& error) {
      throw FileError("'" + file->Path() + "': " + error.what());
    }
  }
  // Renaming waits until the loop above has closed the files, so a full disk shows up while older
  // results are still in place.
  for (auto& file : files_) {
    try {
      file->Commit();
    } catch (const FileError& error) {
      throw FileError("'" + file->Path() + "': " + error.what());
    }
  }
  committed_ = true;
}

}  // namespace rupomo::render
