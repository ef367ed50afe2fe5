// The output name as the file system gets it.
#include "cli/host_file_name.hpp"

#include <gtest/gtest.h>

namespace korvelin::cli {
namespace {

TEST(HostFileName, DropsTrailingBlanksOnly) {
  EXPECT_EQ(host_file_name("PROG.CY "), "PROG.CY");
  EXPECT_EQ(host_file_name("A B.YYY"), "A B.YYY");
  EXPECT_EQ(host_file_name("F.Y  "), "F.Y");
}

}  // namespace
}  // namespace korvelin::cli
