// The format each program takes a file for, driven through the built
// d88conv, d88put and d88merge in a fresh folder: a dump of each disk of the
// set under any name read as a dump, a D88 file under a dump's name read as
// D88, each said once in the same words where it is not the name's format;
// --format taking the place of the bytes, and said by nobody.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fixtures/d88_builder.h"
#include "fixtures/disk_set.h"
#include "tests/support/run_tool.h"
#include "tests/support/temp_dir.h"

namespace {

// A disk of the set and one file of it, from the disks' documented layout.
struct SetDisk {
    const char* signature;
    const char* kind;   // as d88put and d88merge name it
    int files;          // of its table
    const char* entry;  // a file of it, d88put's FILE
    int track;
    int sector;
    std::size_t size;
    std::uint32_t seed;
};

const SetDisk kDisks[] = {
    {kSystemDiskSignature, "disk A (system disk)", 10, "PROG2", 21, 5, 4096, 41},
    {kDiskBSignature, "disk B", 3, "TEMBRA1", 0, 3, 24576, 42},
    {kDiskCSignature, "disk C", 15, "KALOVEN1", 11, 2, 16384, 43},
};

// The disk with the file's bytes flipped: in a dump a file's sectors lie
// in a row.
Bytes edited(const Bytes& flat, const SetDisk& disk) {
    Bytes out = flat;
    const std::size_t start = flatOffset(disk.track, disk.sector);
    for (std::size_t k = start; k < start + disk.size; ++k) {
        out[k] = static_cast<std::uint8_t>(out[k] ^ 0x5A);
    }
    return out;
}

Bytes d88Of(const Bytes& flat) { return setDiskBuilder(flat, "").build(); }

ToolRun run(Program program, const TempDir& work, const std::vector<std::string>& arguments) {
    return runTool(programPath(program), work.path(), arguments);
}

std::string note(const std::string& program, const std::string& name, const std::string& why) {
    return program + ": " + name + ": read as " + why + "\n";
}

const char* const kDumpByBytes = "a raw 2D dump (by its bytes, not by its name)";

}  // namespace

// Under a name of no dump (.img, .dsk, none), each disk's dump is read as
// the dump it is: d88conv converts it, d88put puts a file back into it and
// keeps it a dump (never under a D88 file's name), d88merge takes it as a
// copy; each says once how it read it.
TEST(CommandLineFormat, ADumpOfEachDiskUnderAnyNameIsReadAsADumpAndSaidSo) {
    for (const SetDisk& disk : kDisks) {
        const Bytes flat = flatDisk(disk.seed, disk.signature);
        const Bytes file = flatSlice(edited(flat, disk), disk.track, disk.sector, disk.size);
        for (const std::string name : {"DISK.img", "disk.DSK", "disk"}) {
            SCOPED_TRACE(std::string(disk.entry) + " in " + name);
            TempDir work;
            work.write(name, flat);
            work.write(disk.entry, file);

            ToolRun conv = run(Program::d88conv, work, {name, "out.d88"});
            EXPECT_EQ(conv.status, 0);
            EXPECT_EQ(conv.out, name + " -> out.d88\n");
            EXPECT_EQ(conv.err, note("d88conv", name, kDumpByBytes));
            EXPECT_EQ(readFile(work.file("out.d88")), d88Of(flat));

            const ToolRun put = run(Program::d88put, work, {name, "put-" + name, disk.entry});
            EXPECT_EQ(put.status, 0);
            char start[64];
            std::snprintf(start, sizeof start, "track %d (C%d H%d R%d)", disk.track, disk.track / 2,
                          disk.track % 2, disk.sector);
            EXPECT_EQ(put.out, "put " + std::string(disk.entry) + " into image 1, " + disk.kind +
                                   ", at " + start + ": " + std::to_string(disk.size) + " bytes\n");
            EXPECT_EQ(put.err, note("d88put", name, kDumpByBytes));
            EXPECT_EQ(readFile(work.file("put-" + name)), edited(flat, disk));
            // Its copy is a dump: under a D88 file's name it is refused.
            const ToolRun misnamed = run(Program::d88put, work, {name, "put.d88", disk.entry});
            EXPECT_EQ(misnamed.status, 1);
            EXPECT_EQ(misnamed.err, note("d88put", name, kDumpByBytes) +
                                        "d88put: put.d88: the copy of a raw 2D dump is a dump, "
                                        "not to be named .d88 (d88conv converts it to a D88 "
                                        "file)\nd88put: nothing written\n");
            EXPECT_FALSE(fileExists(work.file("put.d88")));

            const ToolRun merge = run(Program::d88merge, work, {"merged.d88", name});
            EXPECT_EQ(merge.status, 0);
            EXPECT_EQ(merge.out, std::string(disk.kind).substr(0, 6) + " from 1 copy (" + name +
                                     " image 1) -> merged.d88: all " + std::to_string(disk.files) +
                                     " files whole\n");
            EXPECT_EQ(merge.err, note("d88merge", name, kDumpByBytes));
            EXPECT_EQ(readFile(work.file("merged.d88")), d88Of(flat));
        }
    }
}

// A D88 file stays one under a dump's name, said with its reason (longer
// than a dump; or, as long as one or shorter, its bytes), and under another
// name it is what the name says: nothing to say.
TEST(CommandLineFormat, AD88FileUnderADumpsNameIsReadAsD88AndSaidSo) {
    const SetDisk& a = kDisks[0];
    const Bytes flat = flatDisk(a.seed, a.signature);
    const Bytes changed = edited(flat, a);
    // Without tracks 70-79 the file is shorter than a dump.
    const auto small = [](const Bytes& disk) {
        D88Builder builder = setDiskBuilder(disk, "");
        for (int track = 70; track < 80; ++track) {
            builder.dropTrack(track);
        }
        return builder.build();
    };
    ASSERT_LT(small(flat).size(), 327680u);
    Bytes smallDump = flat;
    std::fill(smallDump.begin() + static_cast<long>(flatOffset(70, 1)), smallDump.end(), 0);
    const struct {
        std::string name;
        Bytes file;
        Bytes put;   // the file with PROG2 flipped
        Bytes dump;  // what d88conv --lossy makes of it
        std::string why;
        std::string lost;
    } cases[] = {
        {"disk.2d", d88Of(flat), d88Of(changed), flat,
         "a D88 file (by its size, longer than a raw 2D dump, though its name ends in .2d)", ""},
        {"SMALL.2D", small(flat), small(changed), smallDump,
         "a D88 file (by its bytes, though its name ends in .2d)",
         "tracks 70-79 (C35 H0 - C39 H1): absent"},
        {"disk.img", d88Of(flat), d88Of(changed), flat, "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir work;
        work.write(c.name, c.file);
        work.write("PROG2", flatSlice(changed, 21, 5, 4096));
        const auto said = [&c](const std::string& program) {
            return c.why.empty() ? std::string() : note(program, c.name, c.why);
        };

        const ToolRun conv = run(Program::d88conv, work, {"--lossy", c.name, "x.2d"});
        EXPECT_EQ(conv.status, 0);
        EXPECT_EQ(conv.out,
                  c.name + " -> x.2d" + (c.lost.empty() ? "" : " (lossy: 10 places lost)") + "\n");
        EXPECT_EQ(
            conv.err,
            said("d88conv") +
                (c.lost.empty() ? "" : "d88conv: " + c.name + ": image 1: lost: " + c.lost + "\n"));
        EXPECT_EQ(readFile(work.file("x.2d")), c.dump);

        const ToolRun put = run(Program::d88put, work, {c.name, "new.d88", "PROG2"});
        EXPECT_EQ(put.status, 0);
        EXPECT_EQ(put.err, said("d88put"));
        EXPECT_EQ(readFile(work.file("new.d88")), c.put);

        const ToolRun merge = run(Program::d88merge, work, {"merged.d88", c.name});
        EXPECT_EQ(merge.err.substr(0, said("d88merge").size()), said("d88merge"));
        EXPECT_EQ(merge.err.find("read as", said("d88merge").size()), std::string::npos);
        EXPECT_EQ(merge.status, c.lost.empty() ? 0 : 1);
    }
}

// --format names the format where the bytes cannot tell, in any case, for
// every input of the run, and overrides the bytes where they could: taken
// as said, and said by nobody.
TEST(CommandLineFormat, TheFormatGivenIsTakenAsSaidAndNotSaid) {
    TempDir work;
    // A dump of a disk of no set: no signature tells it, and by its name it
    // is a D88 file.
    const Bytes other = flatDisk(44, "NOT:ANYTHING:00");
    work.write("game.img", other);
    ToolRun conv = run(Program::d88conv, work, {"game.img", "game.d88"});
    EXPECT_EQ(conv.status, 1);
    EXPECT_EQ(conv.err, "d88conv: game.img: not converted: it is a D88 file already\n");
    for (const char* format : {"2d", "2D"}) {
        conv = run(Program::d88conv, work, {"-f", "--format", format, "game.img", "game.d88"});
        EXPECT_EQ(conv.status, 0) << format;
        EXPECT_EQ(conv.out, "game.img -> game.d88\n");
        EXPECT_EQ(conv.err, "");
        EXPECT_EQ(readFile(work.file("game.d88")), d88Of(other));
    }

    // A dump of disk A taken for a D88 file: no image of the set in it.
    const Bytes flat = flatDisk(45, kSystemDiskSignature);
    work.write("DISKA.img", flat);
    work.write("PROG2", flatSlice(flat, 21, 5, 4096));
    conv = run(Program::d88conv, work, {"--format", "D88", "DISKA.img", "x.d88"});
    EXPECT_EQ(conv.status, 1);
    EXPECT_EQ(conv.err, "d88conv: DISKA.img: not converted: it is a D88 file already\n");
    const ToolRun put =
        run(Program::d88put, work, {"--format", "d88", "DISKA.img", "x.img", "PROG2"});
    EXPECT_EQ(put.status, 1);
    EXPECT_EQ(put.err, "d88put: DISKA.img: it holds no D88 image\nd88put: nothing written\n");
    ToolRun merge = run(Program::d88merge, work, {"--format", "d88", "x.d88", "DISKA.img"});
    EXPECT_EQ(merge.status, 1);
    EXPECT_EQ(merge.out, "");
    EXPECT_EQ(merge.err.find("read as"), std::string::npos) << merge.err;

    // A D88 file taken for a dump is longer than one: the bytes past the
    // dump are no sector's, and nobody leaves them out unsaid.
    work.write("disk.d88", d88Of(flat));
    const std::string longer = "it holds more than the 327680 bytes of a raw 2D dump";
    conv = run(Program::d88conv, work, {"--format", "2d", "disk.d88", "x.d88"});
    EXPECT_EQ(conv.status, 1);
    EXPECT_EQ(conv.err, "d88conv: disk.d88: not converted: " + longer + "\n");
    conv = run(Program::d88conv, work, {"--format", "2d", "--to", "2d", "-o", ".", "disk.d88"});
    EXPECT_EQ(conv.status, 1);
    EXPECT_EQ(conv.err, "d88conv: disk.d88: not copied: " + longer + "\n");
    const ToolRun putLonger =
        run(Program::d88put, work, {"--format", "2d", "disk.d88", "x.2d", "PROG2"});
    EXPECT_EQ(putLonger.status, 1);
    EXPECT_NE(putLonger.err.find("d88put: disk.d88: " + longer + "\n"), std::string::npos);
    EXPECT_EQ(putLonger.err.find("read as"), std::string::npos);
    merge = run(Program::d88merge, work, {"--format", "2d", "x.d88", "disk.d88", "DISKA.img"});
    EXPECT_EQ(merge.status, 1);
    EXPECT_EQ(merge.out, "disk A from 1 copy (DISKA.img image 1) -> x.d88: all 10 files whole\n");
    EXPECT_EQ(merge.err, "d88merge: disk.d88: not merged: " + longer + "\n");
    EXPECT_EQ(work.entries(), (std::vector<std::string>{"DISKA.img", "PROG2", "disk.d88",
                                                        "game.d88", "game.img", "x.d88"}));
}
