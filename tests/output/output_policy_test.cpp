// The one rule of which names an output may take, looked at in this
// process over every kind of thing a name can stand for: nothing, a file,
// a folder, a FIFO, links to each, an input by its name, a hard link or a
// symbolic link, an output already written, the one input to replace.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>
#include <string>

#include "output/output_policy.h"
#include "tests/support/temp_dir.h"

TEST(OutputPolicy, EachNameIsWrittenReplacedOrRefusedForWhatItIs) {
    TempDir dir;
    const std::string input = dir.write("input", filled(10, 1));
    const std::string other = dir.write("other", filled(10, 2));
    const std::string image = dir.write("image", filled(10, 3));
    const std::string done = dir.write("done", filled(10, 4));
    dir.write("plain", filled(10, 5));
    ASSERT_EQ(link(input.c_str(), dir.file("hard-input").c_str()), 0);
    ASSERT_EQ(symlink("other", dir.file("soft-other").c_str()), 0);
    ASSERT_EQ(link(image.c_str(), dir.file("hard-image").c_str()), 0);
    ASSERT_EQ(symlink("image", dir.file("soft-image").c_str()), 0);
    ASSERT_EQ(symlink("plain", dir.file("soft-plain").c_str()), 0);
    ASSERT_EQ(symlink("nowhere", dir.file("dangling").c_str()), 0);
    ASSERT_EQ(mkdir(dir.file("folder").c_str(), 0700), 0);
    ASSERT_EQ(mkfifo(dir.file("fifo").c_str(), 0600), 0);
    ASSERT_EQ(symlink("fifo", dir.file("soft-fifo").c_str()), 0);
    ASSERT_EQ(symlink("/dev/null", dir.file("soft-null").c_str()), 0);

    const FileIdentity inputs[] = {identityOfName(input.c_str(), true),
                                   identityOfName(other.c_str(), true)};
    const FileIdentity written[] = {identityOfName(done.c_str(), true)};
    OutputRun run;
    run.inputs = inputs;
    run.inputCount = 2;
    run.ownInput = 0;
    run.written = written;
    run.writtenCount = 1;
    run.replaceable = identityOfName(image.c_str(), true);

    using R = OutputRefusal;
    const struct {
        const char* name;
        R refusal;        // without -f
        bool replaces;    // without -f, where not refused
        R forcedRefusal;  // with -f (then every name not refused is replaced)
    } cases[] = {
        {"new", R::none, false, R::none},
        {"plain", R::exists, false, R::none},
        {"soft-plain", R::exists, false, R::none},
        {"dangling", R::exists, false, R::none},
        {"input", R::theInput, false, R::theInput},
        {"hard-input", R::theInput, false, R::theInput},
        {"other", R::anInput, false, R::anInput},
        {"soft-other", R::anInput, false, R::anInput},
        {"done", R::writtenAlready, false, R::writtenAlready},
        {"image", R::none, true, R::none},
        {"hard-image", R::none, true, R::none},
        {"soft-image", R::exists, false, R::none},
        {"folder", R::notAFile, false, R::notAFile},
        {"fifo", R::notAFile, false, R::notAFile},
        {"soft-fifo", R::notAFile, false, R::notAFile},
        {"soft-null", R::notAFile, false, R::notAFile},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string name = dir.file(c.name);
        run.force = false;
        const OutputCheck plain = checkOutput(name.c_str(), run);
        EXPECT_EQ(plain.refusal, c.refusal);
        EXPECT_EQ(plain.replaces, c.replaces);
        run.force = true;
        const OutputCheck forced = checkOutput(name.c_str(), run);
        EXPECT_EQ(forced.refusal, c.forcedRefusal);
        EXPECT_EQ(forced.replaces, c.forcedRefusal == R::none);
    }
    // Another output of the same input is another input's, once no input is
    // its own: the same file is then "an input".
    run.force = false;
    run.ownInput = 1;
    EXPECT_EQ(checkOutput(input.c_str(), run).refusal, R::anInput);
}
