#include "cli/run.hpp"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "cli/names.hpp"
#include "container/file_stream.hpp"
#include "korvelin/korvelin.hpp"

namespace korvelin::cli {

void fatal_error(std::string_view message) {
  std::string text;
  text.reserve(message.size() + 2);
  text += '\n';
  text += message;
  text += '\n';
  std::fwrite(text.data(), 1, text.size(), stderr);
  // exit() flushes standard output, so a progress line already printed still shows.
  std::exit(EXIT_FAILURE_STATUS);
}

int run(int argc, const char* const* argv) {
  if (argc < 2) fatal_error(USAGE_TEXT);
  const std::string input_path = argv[1];

  const auto source = FileSource::open(input_path);
  if (!source) fatal_error(MSG_CANNOT_OPEN_INPUT);
  // The message is taken out of the handler: fatal_error never returns, and
  // exiting from inside it would leave the exception object allocated.
  std::string failure;
  try {
    Packer packer(*source);

    const auto names = derive_names(input_path);
    if (!names) fatal_error(MSG_EXTENSION_YYY);

    const auto sink = FileSink::create(host_file_name(names->output), source->identity());
    if (!sink) fatal_error(MSG_CANNOT_OPEN_OUTPUT);

    std::printf("\n%s --> %s\n", names->stored.c_str(), names->output.c_str());

    const std::vector<std::string_view> stamp_arguments(argv + 2, argv + argc);
    packer.pack_into(*sink, names->stored, stamp_arguments);
    return EXIT_OK;
  } catch (const Error& error) {
    // A failed final close is reported through the status alone.
    if (error.kind() == ErrorKind::OutputClose) return EXIT_FAILURE_STATUS;
    failure = error.what();
  }
  fatal_error(failure);
}

}  // namespace korvelin::cli
