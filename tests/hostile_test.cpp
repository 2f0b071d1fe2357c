// Damaged and hand-edited files end to end: whatever an image's damage, the
// tool finishes with status 0, says nothing on standard error and leaves
// only whole files behind. Under the sanitizer build any read or write
// outside a buffer, and any undefined behaviour, fails these tests too.
#include <gtest/gtest.h>

#include <string>

#include "hostile_images.h"
#include "run_tool.h"
#include "temp_dir.h"

TEST(HostileInput, EveryDamagedImageIsCutWithoutAnErrorOrALeftover) {
    TempDir input;
    for (const NamedImage& image : hostileImages()) {
        TempDir work;
        const ToolRun run = runTool(work.path(), {input.write(image.name + ".d88", image.file)});
        EXPECT_EQ(run.status, 0) << image.name;
        EXPECT_EQ(run.err, "") << image.name;
        for (const std::string& name : work.entries()) {
            EXPECT_EQ(name.find(".tmp"), std::string::npos) << image.name << ": " << name;
        }
    }
}
