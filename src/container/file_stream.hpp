// FileSource and FileSink: the byte source and sink over host files.
//
// Plain POSIX descriptors, because the checks a safe run needs are not
// available through iostreams: refusing a directory as input, and refusing an
// output that is the input itself (through a hard or symbolic link) before
// anything is truncated. Both retry interrupted calls and finish short
// writes, so a signal or a slow pipe never changes the bytes.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "container/byte_source.hpp"

namespace korvelin {

// Which file a descriptor refers to, for telling two names of one file apart.
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  bool operator==(const FileIdentity&) const = default;
};

class FileSource final : public ByteSource {
 public:
  // nullptr when the path cannot be opened for reading or names a directory.
  static std::unique_ptr<FileSource> open(const std::string& path);
  ~FileSource() override;
  FileSource(const FileSource&) = delete;
  FileSource& operator=(const FileSource&) = delete;

  ReadResult read(std::span<std::uint8_t> into) override;
  FileIdentity identity() const { return identity_; }

 private:
  FileSource(int fd, FileIdentity identity) : fd_(fd), identity_(identity) {}
  int fd_;
  FileIdentity identity_;
};

class FileSink final : public ByteSink {
 public:
  // Creates the file, or truncates an existing one, for writing. nullptr when
  // that fails, or when the path already names the file `keep` (which is then
  // left untouched).
  static std::unique_ptr<FileSink> create(const std::string& path, const FileIdentity& keep);
  ~FileSink() override;
  FileSink(const FileSink&) = delete;
  FileSink& operator=(const FileSink&) = delete;

  bool write(std::span<const std::uint8_t> bytes) override;
  bool close() override;

 private:
  explicit FileSink(int fd) : fd_(fd) {}
  int fd_;
};

}  // namespace korvelin
