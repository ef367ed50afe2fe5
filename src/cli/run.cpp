#include "cli/run.hpp"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "cli/names.hpp"
#include "container/file_stream.hpp"
#include "container/input_channel.hpp"
#include "container/output_channel.hpp"
#include "container/packer.hpp"
#include "container/stream_error.hpp"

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

namespace {

// 0x76 then one of these: a file this command or its relatives already made.
bool is_packed_second_byte(int second) { return second == 0xFD || second == 0xFE || second == 0xFF; }

}  // namespace

int run(int argc, const char* const* argv) {
  if (argc < 2) fatal_error(USAGE_TEXT);
  const std::string input_path = argv[1];

  const auto source = FileSource::open(input_path);
  if (!source) fatal_error(MSG_CANNOT_OPEN_INPUT);
  // The signature check looks at the bytes in the channel's buffer without
  // consuming them, so the encoder later reads them once, from the start.
  InputChannel in(*source);
  const int first = in.peek(0);
  if (first == InputChannel::END_OF_INPUT) fatal_error(MSG_NULL_INPUT);
  if (first == 0x76 && is_packed_second_byte(in.peek(1))) fatal_error(MSG_ALREADY_PACKED);

  const auto names = derive_names(input_path);
  if (!names) fatal_error(MSG_EXTENSION_YYY);

  const auto sink = FileSink::create(host_file_name(names->output), source->identity());
  if (!sink) fatal_error(MSG_CANNOT_OPEN_OUTPUT);

  std::printf("\n%s --> %s\n", names->stored.c_str(), names->output.c_str());

  std::vector<std::string_view> stamp_arguments(argv + 2, argv + argc);
  OutputChannel out(*sink);
  try {
    pack_stream(in, out, names->stored, stamp_arguments);
  } catch (const StreamError& error) {
    // Leave the file holding what had been accepted, as a plain exit would.
    out.flush_quietly();
    fatal_error(failure_message(error.failure()));
  }
  return out.close() ? EXIT_OK : EXIT_FAILURE_STATUS;
}

}  // namespace korvelin::cli
