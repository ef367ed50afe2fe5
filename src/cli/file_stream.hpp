// FileSource and FileSink: the byte source and sink over host files; and
// what a run needs from its process around them.
//
// One interface, two implementations chosen by the build: descriptors in
// file_stream_posix.cpp, handles in file_stream_windows.cpp. Not iostreams,
// because the checks a safe run needs are not available through them:
// refusing a directory as input, refusing an output that is the input
// itself (through a hard or symbolic link) before anything is truncated, and
// keeping two runs from writing one output file at once. Both files are
// binary, and every transfer is finished however the system splits it, so a
// signal or a slow pipe never changes the bytes. Opening allocates nothing
// on POSIX (Windows converts the path to UTF-16 first): both are values,
// and a run can have all its memory before it opens a file.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "korvelin/korvelin.hpp"

namespace korvelin::cli {

// An open host file: a descriptor on POSIX, a HANDLE on Windows.
using NativeFile = std::intptr_t;
inline constexpr NativeFile NO_FILE = -1;

// Which file a handle refers to, for telling two names of one file apart.
// The device and inode numbers on POSIX; the volume serial number and the
// file index on Windows.
struct FileIdentity {
  std::uint64_t volume = 0;
  std::uint64_t index = 0;
  bool operator==(const FileIdentity&) const = default;
};

enum class StandardStream { Output, Error };

// Whether the standard stream writes into the file `file` names, as after
// `> NAME.TYT` or `2> NAME.TYT`. False when the stream is no file.
bool standard_stream_is_file(StandardStream stream, const FileIdentity& file);

class FileSource final : public ByteSource {
 public:
  // `path` in UTF-8 on Windows. nullopt when it cannot be opened for reading
  // or names a directory; on Windows also, without anything opened, when
  // its file-name part is a device's (com1.asm, aux .h; see
  // is_windows_device_path), and, without anything read, when it reaches a
  // character device by another name.
  static std::optional<FileSource> open(const char* path);
  static std::optional<FileSource> open(const std::string& path) { return open(path.c_str()); }
  FileSource(FileSource&& other) noexcept : file_(std::exchange(other.file_, NO_FILE)), identity_(other.identity_) {}
  FileSource& operator=(FileSource&&) = delete;
  ~FileSource() override;

  ReadResult read(std::span<std::uint8_t> into) override;
  FileIdentity identity() const { return identity_; }

 private:
  FileSource(NativeFile file, FileIdentity identity) : file_(file), identity_(identity) {}
  NativeFile file_;
  FileIdentity identity_;
};

class FileSink final : public ByteSink {
 public:
  // Creates the file, or truncates an existing one, for writing, and holds
  // an exclusive lock on it until it is closed. nullopt, with the file left
  // untouched, when it cannot be opened for writing (read-only, a
  // directory), when the path names the file `keep`, or when another
  // process holds the lock (another run is writing it). On Windows also
  // when the name is a device's (CON.TYT) or the file is not on a disk.
  static std::optional<FileSink> create(const std::string& path, const FileIdentity& keep);
  FileSink(FileSink&& other) noexcept : file_(std::exchange(other.file_, NO_FILE)), identity_(other.identity_) {}
  FileSink& operator=(FileSink&&) = delete;
  ~FileSink() override;

  bool write(std::span<const std::uint8_t> bytes) override;
  bool close() override;
  FileIdentity identity() const { return identity_; }

 private:
  FileSink(NativeFile file, FileIdentity identity) : file_(file), identity_(identity) {}
  NativeFile file_;
  FileIdentity identity_;
};

// The input path as the names are to be derived from it: the file-name
// part of the file that opening the path reaches. On POSIX the path
// itself; Windows drops the blanks and dots that end it.
std::string_view path_for_names(std::string_view path);

// Called first. POSIX: descriptors 0 to 2 are made open before any file
// is, so that neither the input nor the output can take the number of a
// closed one and receive a message or the progress line meant for the
// terminal, and SIGPIPE is ignored, so that a reader that went away shows
// as a failed write. Windows: no error dialog box (a drive without a disk,
// a crash) can stop a run to wait for a click. Allocates nothing.
void prepare_process() noexcept;

// Writes the parts, in order, straight to the stream (no stdio buffer is
// left for the exit to flush later) as far as it takes them, each newline
// in the host's text form (CR LF on Windows); a failure is ignored.
// Allocates nothing.
void write_quietly(StandardStream stream, std::initializer_list<std::string_view> parts) noexcept;

}  // namespace korvelin::cli
