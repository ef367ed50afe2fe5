// The output name as the host file system gets it, and the Windows rules
// for names that do not reach the file they spell. Portable, so that the
// rules are tested on every host; the Windows file layer applies them.
#pragma once

#include <string>
#include <string_view>

namespace korvelin::cli {

// The name without its trailing blanks (korvelin::output_file_name).
std::string host_file_name(std::string_view output_name);

// Whether `path` begins "\\?\", after which Windows takes the path as it
// is spelled: no blanks or dots are dropped, and no name is a device's.
bool is_windows_literal_path(std::string_view path);

// Windows opens "notes.txt." and "notes.txt " as notes.txt: the blanks and
// dots that end a path are not part of the name. This is the path without
// them, so that the names come from the file that is opened. Unchanged
// when nothing would be left of the last component ("..", ". ."), when the
// path ends in a separator, and after a "\\?\" prefix, which turns the
// stripping off.
std::string_view without_windows_trailing_blanks_and_dots(std::string_view path);

// Whether Windows takes the last component of `path` for a device rather
// than a file: CON, PRN, AUX, NUL, COM0 to COM9, LPT0 to LPT9 (the digits
// 1 to 3 also as superscripts), CONIN$ and CONOUT$, in any case, alone or
// followed by blanks, dots, colons or an extension. CON.TYT is the console
// and com1.asm the serial port. The one rule for the input path and the
// output name alike; it looks at the name alone, whatever the prefix.
bool is_windows_device_name(std::string_view path);

// Whether opening the input path `path` would reach a device by its name:
// its last component is a device's name, and it is no literal path through
// a folder. "\\?\C:\CPM\com1.asm" is a file; "\\?\COM1", like
// "\\.\COM1" and "com1.asm", is the serial port.
bool is_windows_device_path(std::string_view path);

}  // namespace korvelin::cli
