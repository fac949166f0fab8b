// The checks of output names, for each kind of file the programs write.
#include <gtest/gtest.h>

#include <string>

#include "app/photo_files.hpp"
#include "support/files_and_commands.hpp"

namespace pollendrift {
namespace {

TEST(checkOutputName, TheFormatMustTakeThePictureTheFileIsFor) {
  const testing_support::TempDir dir;
  const struct {
    const char* name;
    bool mask;  // a grey mask can be written
    bool plot;  // a colour plot can be written
  } cases[] = {
      {"out.png", true, true},
      {"out.ppm", false, true},  // the colour format takes no grey picture
      {"out.pgm", true, false},  // and the grey one no colour picture
      {"out.xyz", false, false},
  };
  for (const auto& c : cases) {
    const std::string file = dir.file(c.name);
    for (const auto& [purpose, expected] :
         {std::pair{kMaskOutput, c.mask}, std::pair{kPlotOutput, c.plot}}) {
      testing::internal::CaptureStdout();
      EXPECT_EQ(checkOutputName(file, purpose), expected) << c.name << " " << purpose.what;
      const std::string out = testing::internal::GetCapturedStdout();
      EXPECT_EQ(out, expected ? ""
                              : std::string("checkOutputName: no image format to write ") +
                                    purpose.what + " for the extension of " + file + "\n");
    }
  }
  testing::internal::CaptureStdout();
  EXPECT_FALSE(checkOutputName(dir.file("mask.xyz")));
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "checkOutputName: no image format to write a grey mask for the extension of " +
                dir.file("mask.xyz") + "\n");
}

}  // namespace
}  // namespace pollendrift
