// The run driver: one command line, one packed file.
//
//   prepare the process -> check the arguments -> take all the memory ->
//   open and check the input -> derive the names -> create the output ->
//   announce -> header -> encoded stream -> trailer -> close
//
// Every refusal and every failure after the output is open ends the process
// through fatal_error with status 255; a failed final close gives 255
// without a message, and so does any failure once the output exists when
// standard error is that file, so that no message lands inside it. The
// input is only ever opened for reading. An output name that resolves to
// the input itself, or that another run is writing, is refused before
// anything is truncated. Nothing is allocated once the output exists, and
// no large block lives on the stack, so a run that cannot have its memory
// ends before any file is touched. The packing itself is the library's
// engine, which reads the file in pieces and hands the packed file back in
// 64 KiB pieces (korvelin::Packer::pack_into).
#pragma once

#include <string_view>

namespace korvelin::cli {

inline constexpr std::string_view USAGE_TEXT =
    "KORVELIN - Encoding of CP/M LZH files\n"
    "Version 2.0   8/13/91\n"
    "\n"
    "Usage:KORVELIN <inputfile> [optional_stamp]\n"
    "      Creates CP/M compatible format  LZH file.\n"
    "      [] required around optional_stamp.\n";

inline constexpr std::string_view MSG_CANNOT_OPEN_INPUT = "Cannot open input file";
inline constexpr std::string_view MSG_CANNOT_OPEN_OUTPUT = "Cannot open output file";

inline constexpr int EXIT_OK = 0;
inline constexpr int EXIT_FAILURE_STATUS = 255;

// Writes "<margin><message><margin>" to standard error and ends the process
// with 255. Every message has a newline on each side; that of an extension
// that reads YYY alone stands a blank line further apart, as the command
// has always printed it.
inline constexpr std::string_view MARGIN = "\n";
inline constexpr std::string_view WIDE_MARGIN = "\n\n";
[[noreturn]] void fatal_error(std::string_view message, std::string_view margin = MARGIN);

// The whole run; returns the exit status of a run that got to its end. The
// arguments are UTF-8 on Windows, where main_windows.cpp converts them.
int run(int argc, const char* const* argv);

}  // namespace korvelin::cli
