// The file layer on Windows: handles from CreateFileW, paths converted from
// UTF-8 to UTF-16, so that any name the command line gave can be opened.
#include "cli/file_stream.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>
#include <new>
#include <windows.h>

#include "cli/host_file_name.hpp"
#include "cli/utf16.hpp"

namespace korvelin::cli {

namespace {

// NOLINTNEXTLINE(performance-no-int-to-ptr): the shared header keeps handles as integers
HANDLE handle_of(NativeFile file) { return reinterpret_cast<HANDLE>(file); }
NativeFile native(HANDLE handle) { return reinterpret_cast<NativeFile>(handle); }

// nullopt for a path that cannot be converted for want of memory; such a
// path then cannot be opened, which ends the run before any file is touched.
std::optional<std::wstring> wide_path(std::string_view path) {
  try {
    const std::u16string units = utf16_from_utf8(path);
    return std::wstring(units.begin(), units.end());
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  }
}

std::optional<BY_HANDLE_FILE_INFORMATION> information_of(HANDLE handle) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (GetFileInformationByHandle(handle, &info) == 0) return std::nullopt;
  return info;
}

FileIdentity identity_of(const BY_HANDLE_FILE_INFORMATION& info) {
  return {info.dwVolumeSerialNumber, std::uint64_t{info.nFileIndexHigh} << 32 | info.nFileIndexLow};
}

// The whole of any file this size could reach, from its first byte.
constexpr DWORD WHOLE_RANGE = MAXDWORD;

// As on POSIX, only a lock held elsewhere stops the run; a file system that
// cannot lock at all does not.
bool lock_held_elsewhere(HANDLE handle) {
  OVERLAPPED at{};
  if (LockFileEx(handle, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, WHOLE_RANGE, WHOLE_RANGE, &at) != 0) {
    return false;
  }
  return GetLastError() == ERROR_LOCK_VIOLATION;
}

bool truncate(HANDLE handle) {
  LARGE_INTEGER start{};
  return SetFilePointerEx(handle, start, nullptr, FILE_BEGIN) != 0 && SetEndOfFile(handle) != 0;
}

// One call moves at most this much, so that a count always fits a DWORD.
constexpr std::size_t MAX_TRANSFER = std::size_t{1} << 30;

HANDLE standard_handle(StandardStream stream) {
  return GetStdHandle(stream == StandardStream::Output ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
}

}  // namespace

bool standard_stream_is_file(StandardStream stream, const FileIdentity& file) {
  HANDLE handle = standard_handle(stream);
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE || GetFileType(handle) != FILE_TYPE_DISK) return false;
  if (const auto info = information_of(handle)) return identity_of(*info) == file;
  // Wine gives a standard handle that it made from a POSIX parent's
  // descriptor (`wine korvelin.exe a.bin 2> A.BYN`) the file's index but no
  // volume. The index alone then decides: at worst a message is lost, where
  // the other way it could land inside the packed file.
  FILE_ID_INFO id{};
  if (GetFileInformationByHandleEx(handle, FileIdInfo, &id, sizeof id) == 0) return false;
  std::uint64_t index = 0;
  std::memcpy(&index, id.FileId.Identifier, sizeof index);
  // The short serial that the whole file information gives is the low half of this one.
  const std::uint64_t volume = id.VolumeSerialNumber & MAXDWORD;
  return index == file.index && (volume == 0 || volume == file.volume);
}

std::optional<FileSource> FileSource::open(const char* path) {
  // A device is not a file, and reading one (COM1) can wait for ever.
  if (is_windows_device_path(path)) return std::nullopt;
  const auto wide = wide_path(path);
  if (!wide) return std::nullopt;
  // Shared every way, so that a file another program has open can be
  // packed. Without FILE_FLAG_BACKUP_SEMANTICS a directory does not open.
  HANDLE handle = CreateFileW(wide->c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return std::nullopt;
  // A character device reached by another name (\\.\GLOBALROOT\..., a
  // drive mapped onto /dev under Wine) is no file either; it has not been read.
  if (GetFileType(handle) == FILE_TYPE_CHAR) {
    CloseHandle(handle);
    return std::nullopt;
  }
  // A pipe has no identity; no output file can be it.
  const auto info = information_of(handle);
  return FileSource(native(handle), info ? identity_of(*info) : FileIdentity{});
}

FileSource::~FileSource() {
  if (file_ != NO_FILE) CloseHandle(handle_of(file_));
}

ReadResult FileSource::read(std::span<std::uint8_t> into) {
  DWORD got = 0;
  const auto want = static_cast<DWORD>(std::min(into.size(), MAX_TRANSFER));
  if (ReadFile(handle_of(file_), into.data(), want, &got, nullptr) != 0) return {got, false};
  // A pipe whose writer has closed its end is at its end, not broken.
  const DWORD error = GetLastError();
  if (error == ERROR_BROKEN_PIPE || error == ERROR_HANDLE_EOF) return {0, false};
  return {0, true};
}

std::optional<FileSink> FileSink::create(const std::string& path, const FileIdentity& keep) {
  // Opening a device name opens the device; it must not even be tried.
  if (is_windows_device_name(path)) return std::nullopt;
  const auto wide = wide_path(path);
  if (!wide) return std::nullopt;
  // OPEN_ALWAYS cuts nothing: the identity check and the lock come before
  // the truncation. Write sharing lets `korvelin h.txt > H.TYT` in cmd.exe
  // open the file that standard output already has open; the lock is what
  // keeps two runs apart.
  HANDLE handle = CreateFileW(wide->c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return std::nullopt;
  const auto info = information_of(handle);
  // GENERIC_WRITE on a read-only file fails on Windows itself, but not for
  // every user under every emulation of it; the attribute settles it. A
  // handle that is not a disk file's came from a device by some other name.
  if (!info || (info->dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0 || GetFileType(handle) != FILE_TYPE_DISK ||
      identity_of(*info) == keep || lock_held_elsewhere(handle) || !truncate(handle)) {
    CloseHandle(handle);
    return std::nullopt;
  }
  return FileSink(native(handle), identity_of(*info));
}

FileSink::~FileSink() {
  if (file_ != NO_FILE) CloseHandle(handle_of(file_));
}

bool FileSink::write(std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    DWORD put = 0;
    const auto want = static_cast<DWORD>(std::min(bytes.size(), MAX_TRANSFER));
    if (WriteFile(handle_of(file_), bytes.data(), want, &put, nullptr) == 0 || put == 0) return false;
    bytes = bytes.subspan(put);
  }
  return true;
}

bool FileSink::close() {
  HANDLE handle = handle_of(std::exchange(file_, NO_FILE));
  if (handle == INVALID_HANDLE_VALUE) return false;
  // Closing the handle frees the lock only when the system gets to it; a
  // run waiting for the file should not have to wait for that. Fails
  // harmlessly where no lock was taken.
  OVERLAPPED at{};
  UnlockFileEx(handle, 0, WHOLE_RANGE, WHOLE_RANGE, &at);
  return CloseHandle(handle) != 0;
}

std::string_view path_for_names(std::string_view path) { return without_windows_trailing_blanks_and_dots(path); }

void prepare_process() noexcept {
  SetErrorMode(GetErrorMode() | SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
}

void write_quietly(StandardStream stream, std::initializer_list<std::string_view> parts) noexcept {
  HANDLE out = standard_handle(stream);
  if (out == nullptr || out == INVALID_HANDLE_VALUE) return;
  // Room for the longest message with its newlines doubled, so that each
  // comes out in one write; a longer text goes in several.
  std::array<char, 512> text{};
  std::size_t used = 0;
  bool failed = false;
  auto flush = [&] {
    DWORD put = 0;
    std::size_t done = 0;
    while (!failed && done < used) {
      if (WriteFile(out, text.data() + done, static_cast<DWORD>(used - done), &put, nullptr) == 0 || put == 0) {
        failed = true;
      }
      done += put;
    }
    used = 0;
  };
  for (const std::string_view part : parts) {
    for (const char c : part) {
      if (used + 2 > text.size()) flush();
      if (c == '\n') text[used++] = '\r';
      text[used++] = c;
    }
  }
  flush();
}

}  // namespace korvelin::cli
