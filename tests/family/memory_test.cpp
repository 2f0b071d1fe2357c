// Memory that the system refuses, at whichever allocation of a run it
// comes: d88cut needs none at all, and d88info, d88put, d88conv and
// d88merge end with "NAME: out of memory" and status 2, never with an
// abort or a crash, and leave no temporary and no partial output behind. A preload library
// refuses every allocation from the Nth on, for N rising from 1 until a run
// gets all it asks for. (The very first allocation of a C++ program, the
// runtime's reserve for exceptions, is made before main.)
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "fixtures/d88_builder.h"
#include "fixtures/disk_set.h"
#include "tests/support/run_tool.h"
#include "tests/support/temp_dir.h"

namespace {

#if defined(__SANITIZE_ADDRESS__)
[[maybe_unused]] constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(memory_sanitizer)
[[maybe_unused]] constexpr bool kSanitized = true;
#else
[[maybe_unused]] constexpr bool kSanitized = false;
#endif
#else
[[maybe_unused]] constexpr bool kSanitized = false;
#endif

using FileSet = std::map<std::string, Bytes>;

FileSet filesIn(const TempDir& folder) {
    FileSet files;
    for (const std::string& name : folder.entries()) {
        files[name] = readFile(folder.file(name));
    }
    return files;
}

class MemoryRefused : public ::testing::Test {
protected:
    void SetUp() override {
#if !defined(REFUSE_MEMORY_LIBRARY)
        GTEST_SKIP() << "needs the preload library that refuses memory (Linux)";
#else
        if (kSanitized) {
            GTEST_SKIP() << "the sanitizers' own allocator stands in for malloc";
        }
        if (toolIsWindowsExe()) {
            GTEST_SKIP() << "the preload library reaches native programs only";
        }
#endif
    }

    // The inputs of every run: disk A as a D88 file (also under another
    // ending, for d88conv to copy), the same sectors as a raw dump, and an
    // edited file of the disk.
    static void writeInputs(const TempDir& folder) {
        const Bytes flat = flatDisk(91, kSystemDiskSignature);
        folder.write("a.d88", setDiskBuilder(flat, "A").build());
        folder.write("a.img", setDiskBuilder(flat, "A").build());
        folder.write("dump.2d", flat);
        folder.write("PSGDRV", Bytes(1536, 0x5a));
    }

    static ToolRun runRefusingAfter(const std::string& program, const TempDir& folder,
                                    const std::vector<std::string>& arguments, long granted) {
#if defined(REFUSE_MEMORY_LIBRARY)
        Environment environment = {std::string("LD_PRELOAD=") + REFUSE_MEMORY_LIBRARY};
        if (granted >= 0) {
            environment.push_back("REFUSE_MEMORY_AFTER=" + std::to_string(granted));
        }
        return runTool(program, folder.path(), arguments, false, environment);
#else
        static_cast<void>(granted);
        return runTool(program, folder.path(), arguments);
#endif
    }

    // Every allocation refused from the Nth on, N rising (in steps that
    // grow slowly with N) until eight runs in a row got all they asked.
    static void expectEveryRefusalReported(const std::string& program, const std::string& name,
                                           const std::vector<std::string>& arguments) {
        const TempDir reference;
        writeInputs(reference);
        const FileSet before = filesIn(reference);
        const ToolRun whole = runRefusingAfter(program, reference, arguments, -1);
        ASSERT_EQ(whole.status, 0) << whole.err;
        const FileSet expected = filesIn(reference);

        int refused = 0;
        int wholeInARow = 0;
        for (long granted = 1; wholeInARow < 8 && granted < 200000; granted += 1 + granted / 32) {
            const TempDir folder;
            writeInputs(folder);
            const ToolRun run = runRefusingAfter(program, folder, arguments, granted);
            ASSERT_EQ(run.signal, 0) << name << " died of a signal at allocation " << granted;
            if (run.status == 0) {
                EXPECT_EQ(run.out, whole.out) << granted;
                EXPECT_EQ(run.err, whole.err) << granted;
                EXPECT_EQ(filesIn(folder), expected) << granted;
                ++wholeInARow;
                continue;
            }
            wholeInARow = 0;
            ++refused;
            ASSERT_EQ(run.status, 2) << name << " at allocation " << granted << ": " << run.err;
            const std::string said = name + ": out of memory\n";
            ASSERT_GE(run.err.size(), said.size()) << granted;
            EXPECT_EQ(run.err.substr(run.err.size() - said.size()), said) << granted;
            // Every file as it was before or as a whole run leaves it.
            for (const auto& [file, bytes] : filesIn(folder)) {
                const auto made = expected.find(file);
                ASSERT_NE(made, expected.end()) << file << " left at allocation " << granted;
                const auto was = before.find(file);
                EXPECT_TRUE(bytes == made->second || (was != before.end() && bytes == was->second))
                    << file << " at allocation " << granted;
            }
        }
        EXPECT_EQ(wholeInARow, 8) << name << " never got all the memory it asked for";
        EXPECT_GT(refused, 0) << name << " was never refused memory";
    }
};

TEST_F(MemoryRefused, D88cutCutsEveryFileWithoutAnyHeap) {
    const TempDir free;
    writeInputs(free);
    const ToolRun whole = runRefusingAfter(toolPath(), free, {"a.d88"}, -1);
    ASSERT_EQ(whole.status, 0);
    for (const char* input : {"a.d88", "dump.2d"}) {
        const TempDir folder;
        writeInputs(folder);
        const ToolRun run = runRefusingAfter(toolPath(), folder, {input}, 0);
        EXPECT_EQ(run.status, 0) << input;
        EXPECT_EQ(run.out, whole.out) << input;
        EXPECT_EQ(run.err, "") << input;
        EXPECT_EQ(filesIn(folder), filesIn(free)) << input;
    }
}

TEST_F(MemoryRefused, D88putSaysSoAndLeavesNoPartialImage) {
    expectEveryRefusalReported(D88PUT_EXECUTABLE, "d88put", {"a.d88", "new.d88", "PSGDRV"});
    expectEveryRefusalReported(D88PUT_EXECUTABLE, "d88put", {"a.d88", "a.d88", "PSGDRV"});
}

TEST_F(MemoryRefused, D88convSaysSoAndLeavesNoPartialConversion) {
    expectEveryRefusalReported(D88CONV_EXECUTABLE, "d88conv", {"dump.2d", "b.d88"});
    expectEveryRefusalReported(D88CONV_EXECUTABLE, "d88conv", {"-o", ".", "--", "a.d88"});
    expectEveryRefusalReported(D88CONV_EXECUTABLE, "d88conv",
                               {"--to", "d88", "-o", ".", "--", "a.img", "dump.2d"});
}

TEST_F(MemoryRefused, D88mergeSaysSoAndLeavesNoPartialImage) {
    // Two copies of disk A, a D88 file and a dump, into a new OUT.
    expectEveryRefusalReported(D88MERGE_EXECUTABLE, "d88merge", {"merged.d88", "a.d88", "dump.2d"});
}

#if defined(D88INFO_EXECUTABLE)
TEST_F(MemoryRefused, D88infoSaysSoWhateverItWasWriting) {
    expectEveryRefusalReported(D88INFO_EXECUTABLE, "d88info", {"--json", "--sums", "a.d88"});
    expectEveryRefusalReported(D88INFO_EXECUTABLE, "d88info", {"--svg", "--sectors", "dump.2d"});
}
#endif

}  // namespace
