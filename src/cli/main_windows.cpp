// The command's entry on Windows. The arguments come as UTF-16, so that a
// path outside the ANSI code page reaches the file it names, and go on to
// the run as UTF-8: the names stored for a file are the bytes a POSIX
// build stores for the same name.
#include <cwchar>
#include <new>
#include <string>
#include <vector>

#include "cli/run.hpp"
#include "cli/utf16.hpp"
#include "korvelin/korvelin.hpp"

// The C runtime of MinGW can expand wildcards in the arguments before wmain
// sees them; `korvelin *.asm` would then pack one file and make the other
// names its stamp. The arguments are taken as typed, as on POSIX after the
// shell.
extern "C" {
int _dowildcard = 0;  // NOLINT(bugprone-reserved-identifier,readability-identifier-naming): the runtime's name
}

int wmain(int argc, wchar_t** argv) {
  std::vector<std::string> arguments;
  std::vector<const char*> pointers;
  bool short_of_memory = false;
  try {
    arguments.reserve(static_cast<std::size_t>(argc));
    for (int i = 0; i < argc; ++i) {
      const std::wstring_view wide(argv[i], std::wcslen(argv[i]));
      arguments.push_back(korvelin::cli::utf8_from_utf16(std::u16string(wide.begin(), wide.end())));
    }
    pointers.reserve(arguments.size() + 1);
    for (const std::string& argument : arguments) pointers.push_back(argument.c_str());
    pointers.push_back(nullptr);
  } catch (const std::bad_alloc&) {
    short_of_memory = true;
  }
  if (short_of_memory) korvelin::cli::fatal_error(korvelin::message(korvelin::ErrorKind::OutOfMemory));
  return korvelin::cli::run(argc, pointers.data());
}
