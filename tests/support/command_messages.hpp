// What the command writes on standard error when it refuses a file or
// fails, byte for byte, for the end-to-end tests that provoke each. Spelled
// out here rather than taken from the sources, so that a changed text shows.
#pragma once

#include <string_view>

namespace korvelin::test {

inline constexpr std::string_view ERR_NOT_ENOUGH_MEMORY = "\nNot enough memory\n";
inline constexpr std::string_view ERR_OUTPUT_STREAM = "\nError in output stream\n";
inline constexpr std::string_view ERR_CANNOT_OPEN_OUTPUT = "\nCannot open output file\n";
inline constexpr std::string_view ERR_CANNOT_OPEN_INPUT = "\nCannot open input file\n";
inline constexpr std::string_view ERR_NULL_INPUT = "\nNull input file\n";
inline constexpr std::string_view ERR_ALREADY_PACKED = "\nFile already LZH encoded, CRUNCHED, or SQueezed\n";

}  // namespace korvelin::test
