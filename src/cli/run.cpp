#include "cli/run.hpp"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <memory>
#include <new>
#include <optional>
#include <span>

#include "cli/file_stream.hpp"
#include "cli/host_file_name.hpp"
#include "korvelin/korvelin.hpp"

namespace korvelin::cli {

void fatal_error(std::string_view message, std::string_view margin) {
  write_quietly(StandardStream::Error, {margin, message, margin});
  std::exit(EXIT_FAILURE_STATUS);
}

namespace {

// After the output is created and truncated, before its first byte: standard
// output that is the output file itself (`> NAME.TYT`) then holds the line
// at the place where the packed bytes go over it. When it is the output file
// the line is left out, since wherever that descriptor stands it could only
// end up inside the packed file, or after its end.
void announce(const Names& names, const FileSink& sink) {
  if (standard_stream_is_file(StandardStream::Output, sink.identity())) return;
  write_quietly(StandardStream::Output, {"\n", names.stored, " --> ", names.output, "\n"});
}

// The same rule for a message once the output exists: standard error that is
// the output file (`2> NAME.TYT`, `> NAME.TYT 2>&1`) would take it over the
// packed bytes or after their end, so the status alone reports the failure.
bool may_report_failures(const FileSink& sink) {
  return !standard_stream_is_file(StandardStream::Error, sink.identity());
}

}  // namespace

int run(int argc, const char* const* argv) {
  prepare_process();
  if (argc < 2) fatal_error(USAGE_TEXT);
  const char* const input_path = argv[1];

  // All the memory of the run, in one block, before any file is opened: a run
  // without it ends here with nothing created. Asked for without an
  // exception, and nothing before it allocates, because a process this short
  // of memory may have no room left to throw one.
  // Held in a static, so that the exit of a run ended by fatal_error frees it.
  static Packer packer;
  if (!packer.has_memory()) fatal_error(message(ErrorKind::OutOfMemory));

  auto source = FileSource::open(input_path);
  if (!source) fatal_error(MSG_CANNOT_OPEN_INPUT);
  if (const auto refused = packer.open(*source)) fatal_error(message(*refused));

  const auto names = derive_names(path_for_names(input_path));
  if (!names) fatal_error(message(ErrorKind::ExtensionYYY), WIDE_MARGIN);

  std::array<std::string_view, MAX_STAMP_ARGUMENTS> stamp_storage;
  const auto stamp_count = std::min(static_cast<std::size_t>(argc - 2), stamp_storage.size());
  std::copy_n(argv + 2, stamp_count, stamp_storage.begin());
  const std::span<const std::string_view> stamp_arguments(stamp_storage.data(), stamp_count);

  auto sink = FileSink::create(host_file_name(names->output), source->identity());
  if (!sink) fatal_error(MSG_CANNOT_OPEN_OUTPUT);
  announce(*names, *sink);

  // The kind is taken out of the handler: fatal_error never returns, and
  // exiting from inside it would leave the exception object allocated.
  ErrorKind failure{};
  try {
    packer.pack_into(*sink, names->stored, stamp_arguments);
    return EXIT_OK;
  } catch (const Error& error) {
    failure = error.kind();
  } catch (const std::bad_alloc&) {
    // Only the exceptions of a failing stream allocate once the output exists.
    failure = ErrorKind::OutOfMemory;
  }
  // A failed final close is reported through the status alone.
  if (failure == ErrorKind::OutputClose || !may_report_failures(*sink)) return EXIT_FAILURE_STATUS;
  fatal_error(message(failure));
}

}  // namespace korvelin::cli
