// The stamp cut from the arguments after the input path: for each list of
// arguments, the stamp the header carries. One table for the container's
// cut and for the reference model's, which must agree on every row.
#pragma once

#include <string>
#include <vector>

namespace korvelin::test {

struct StampCase {
  std::vector<std::string> arguments;
  std::string stamp;
};

inline std::vector<StampCase> stamp_cases() {
  const std::string a78(78, 'a');
  const std::string x79(79, 'x');
  const std::string b79(79, 'b');
  const std::string q79(79, 'q');
  return {
      {{}, ""},
      {{"x", "[a", "b]", "c"}, "[a b]"},
      {{"[unclosed"}, "[unclosed]"},
      {{"[]"}, "[]"},
      {{"hello"}, ""},
      {{"a[b]c[d]"}, "[b]"},
      {{"]x[y"}, "[y]"},
      // The separating blank is the 80th character; nothing of "bc" is taken.
      {{"[" + a78, "bc"}, "[" + a78 + " ]"},
      // A '[' beyond the 80th character gives no stamp.
      {{x79 + "a", "[late]"}, ""},
      {{x79 + "x[late]"}, ""},
      // ...but one that is the 80th character still opens a stamp.
      {{x79 + "[late]"}, "[]"},
      {{x79, "[late]"}, ""},
      // The cut removes the ']', which is added back.
      {{std::string(70, 'x') + "[0123456789abc]"}, "[012345678]"},
      {{"[" + b79 + "bbbbbbbbbbb"}, "[" + b79 + "]"},
      // A long argument is cut and the later ones dropped.
      {{"[" + q79 + std::string(21, 'q'), "[z]"}, "[" + q79 + "]"},
  };
}

}  // namespace korvelin::test
