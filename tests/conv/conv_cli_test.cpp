// d88conv run as the built executable in a fresh folder: its conversions
// both ways, the images it refuses and what --lossy makes of them, the
// names a batch gives, and the files it must never replace.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#if defined(__linux__)
#include <sys/sysmacros.h>  // makedev; elsewhere sys/types.h has it
#endif
#include <unistd.h>
#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "fixtures/d88_builder.h"
#include "fixtures/disk_set.h"
#include "fixtures/long_walks.h"
#include "fixtures/walk_attacks.h"
#include "image/d88_image.h"
#include "tests/support/run_tool.h"
#include "tests/support/temp_dir.h"

namespace {

// A disk of the set as a raw dump, and the D88 file of the same sectors
// that the fixture builder makes (name empty, media 2D): what d88conv must
// turn the one into the other.
const Bytes& dump() {
    static const Bytes flat = flatDisk(5, kSystemDiskSignature);
    return flat;
}

Bytes cleanD88() { return setDiskBuilder(dump(), "").build(); }

// The dump with one sector zeroed from byte `from` on, as --lossy writes a
// sector that gave only `from` bytes.
Bytes zeroedFrom(int track, int sector, std::size_t from, std::size_t bytes = 256) {
    Bytes out = dump();
    const std::size_t start = flatOffset(track, sector);
    for (std::size_t i = from; i < bytes; ++i) {
        out[start + i] = 0;
    }
    return out;
}

Bytes zeroedTrack(int track) {
    Bytes out = dump();
    for (std::size_t i = 0; i < 16 * 256; ++i) {
        out[flatOffset(track, 1) + i] = 0;
    }
    return out;
}

class ConvCommandLine : public ::testing::Test {
protected:
    ToolRun conv(const std::vector<std::string>& arguments) {
        return runTool(programPath(Program::d88conv), work.path(), arguments);
    }
    std::string usage() {
        const std::string name = usageName(Program::d88conv);
        return "Usage: " + name + " [-f] [--lossy] [--format d88|2d] IN OUT\n       " + name +
               " [-f] [--lossy] [--format d88|2d] [--to d88|2d] -o DIR FILE...\n";
    }
    Bytes read(const std::string& name) { return readFile(work.file(name)); }

    TempDir work;
};

}  // namespace

TEST_F(ConvCommandLine, DumpToD88AndBackGivesTheSameBytes) {
    work.write("disk.2d", dump());
    ToolRun run = conv({"disk.2d", "disk.d88"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "disk.2d -> disk.d88\n");
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(read("disk.d88"), cleanD88());

    run = conv({"disk.d88", "again.2D"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "disk.d88 -> again.2D\n");
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(read("again.2D"), dump());
    EXPECT_EQ(work.entries(), (std::vector<std::string>{"again.2D", "disk.2d", "disk.d88"}));
}

// The D88 file written for a dump, read back by the reader: one image of
// 80 tracks whose every sector gives the dump's bytes; and d88info finds
// nothing odd in it.
TEST_F(ConvCommandLine, TheD88FileOfADumpReadsBackSectorBySector) {
    work.write("disk.2d", dump());
    ASSERT_EQ(conv({"disk.2d", "disk.d88"}).status, 0);
    D88Image image;
    ASSERT_TRUE(image.open(work.file("disk.d88").c_str()));
    ASSERT_EQ(image.imageCount(), 1);
    ASSERT_TRUE(image.selectImage(0));
    EXPECT_EQ(image.mediaType(), 0x00);
    EXPECT_EQ(image.writeProtect(), 0);
    EXPECT_STREQ(image.diskName(), "");
    for (int track = 0; track < 164; ++track) {
        SectorHeader records[17];
        const std::int32_t listed = image.listSectors(track, records, 17);
        ASSERT_EQ(listed, track < 80 ? 16 : 0) << track;
        for (int r = 1; r <= listed; ++r) {
            const SectorHeader& record = records[r - 1];
            EXPECT_EQ(record.r, r);
            EXPECT_EQ(record.sectorCount, 16);
            EXPECT_EQ(record.density | record.deleted | record.status, 0);
            std::uint8_t data[257] = {};
            ASSERT_EQ(image.readSector({track, track / 2, track % 2, r, 1}, data, 257), 256);
            ASSERT_EQ(Bytes(data, data + 256), flatSlice(dump(), track, r, 256))
                << track << " " << r;
        }
    }
#if defined(D88INFO_EXECUTABLE)
    const char* info = std::getenv("D88INFO_EXE");
    const ToolRun report =
        runTool(info != nullptr ? info : D88INFO_EXECUTABLE, work.path(), {"disk.d88"});
    EXPECT_EQ(report.status, 0);
    EXPECT_NE(report.out.find("\n  odd       none\n"), std::string::npos) << report.out;
#endif
}

// The reader reads a dump as the very D88 file that d88conv writes for it,
// byte for byte, and the dump that d88conv writes for a D88 image as that
// image's sectors: whichever file a program is given, it reads the same.
TEST_F(ConvCommandLine, TheReaderReadsEachDumpAsTheD88FileOfIt) {
    work.write("disk.2d", dump());
    ASSERT_EQ(conv({"disk.2d", "disk.d88"}).status, 0);
    D88Image image;
    ASSERT_TRUE(image.open(work.file("disk.2d").c_str()));
    EXPECT_EQ(image.container(), D88Image::Container::raw2d);
    const Bytes d88 = read("disk.d88");
    ASSERT_EQ(image.fileSize(), static_cast<std::int64_t>(d88.size()));
    Bytes composed(d88.size());
    ASSERT_EQ(image.readAt(0, composed.data(), static_cast<std::int32_t>(composed.size())),
              static_cast<std::int32_t>(composed.size()));
    EXPECT_EQ(composed, d88);

    // A D88 image with its sectors in another order and a name: its dump,
    // read by the reader, gives each sector as the image does.
    D88Builder disk = setDiskBuilder(flatDisk(11, kDiskBSignature), "NAMED");
    std::swap(disk.track(9).records()[2], disk.track(9).records()[11]);
    work.write("b.d88", disk.build());
    ASSERT_EQ(conv({"b.d88", "b.2d"}).status, 0);
    D88Image original;
    ASSERT_TRUE(original.open(work.file("b.d88").c_str()) && original.selectImage(0));
    ASSERT_TRUE(image.open(work.file("b.2d").c_str()) && image.selectImage(0));
    EXPECT_EQ(image.container(), D88Image::Container::raw2d);
    for (int track = 0; track < 80; ++track) {
        for (int r = 1; r <= 16; ++r) {
            std::uint8_t want[256] = {}, got[256] = {};
            const SectorAddress at{track, track / 2, track % 2, r, 1};
            ASSERT_EQ(original.readSector(at, want, 256), 256);
            ASSERT_EQ(image.readSector(at, got, 256), 256);
            ASSERT_EQ(Bytes(got, got + 256), Bytes(want, want + 256)) << track << " " << r;
        }
    }
}

TEST_F(ConvCommandLine, WhatADumpDoesNotKeepIsListedAsDropped) {
    D88Builder disk = setDiskBuilder(dump(), "GAME DISK");
    disk.writeProtect(0x10).media(0x10);
    // Track 4's sectors in an interleaved order: the same sectors, another
    // order, which a dump cannot keep.
    std::vector<SectorRecord>& records = disk.track(4).records();
    std::swap(records[0], records[8]);
    work.write("named.d88", disk.build());
    const ToolRun run = conv({"named.d88", "named.2d"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "named.d88 -> named.2d\n");
    EXPECT_EQ(run.err,
              "d88conv: named.d88: image 1: dropped: disk name \"GAME DISK\"\n"
              "d88conv: named.d88: image 1: dropped: write protect 0x10\n"
              "d88conv: named.d88: image 1: dropped: media byte 0x10 (2DD), not 0x00 (2D)\n"
              "d88conv: named.d88: image 1: dropped: the order of the sectors on 1 track (the "
              "first: track 4); a dump keeps them in order R1..R16\n");
    EXPECT_EQ(read("named.2d"), dump());
}

// One kind of misfit a case: the refusal names it and writes nothing;
// --lossy writes the dump with zeros for what is missing and names it as
// lost.
TEST_F(ConvCommandLine, ImagesThatDoNotFitA2DDiskAreRefusedAndLossyConvertsThem) {
    using Edit = std::function<void(D88Builder&)>;
    const auto sector = [](D88Builder& disk, int track, int r) -> SectorRecord& {
        return disk.track(track).records()[static_cast<std::size_t>(r - 1)];
    };
    const struct {
        const char* name;
        Edit edit;
        std::function<void(Bytes&)> damage;  // of the built file
        std::vector<std::string> places;
        Bytes lossy;
    } cases[] = {
        {"missing sector",
         [](D88Builder& d) {
             auto& r = d.track(3).records();
             r.erase(r.begin() + 4);
         },
         nullptr,
         {"track 3: C1 H1 R5 N1: sector missing"},
         zeroedFrom(3, 5, 0)},
        {"extra sector",
         [](D88Builder& d) {
             d.track(3).sector({1, 1, 17, 1}, filled(256, 0x17));
         },
         nullptr,
         {"track 3: C1 H1 R17 N1: R outside 1..16"},
         dump()},
        {"sector of another track",
         [](D88Builder& d) {
             d.track(3).sector({2, 0, 1, 1}, filled(256, 0x21));
         },
         nullptr,
         {"track 3: C2 H0 R1 N1: not this track's C and H (track 3 of a 2D disk is C1 H1)"},
         dump()},
        {"another size",
         [&sector](D88Builder& d) {
             sector(d, 3, 5).id.n = 2;
             sector(d, 3, 5).data.resize(512, 0x55);
         },
         nullptr,
         {"track 3: C1 H1 R5 N2: size code 2, not 1", "track 3: C1 H1 R5 N1: sector missing"},
         zeroedFrom(3, 5, 0)},
        {"repeated ID",
         [](D88Builder& d) {
             d.track(3).sector({1, 1, 5, 1}, filled(256, 0x99));
         },
         nullptr,
         {"track 3: C1 H1 R5 N1: duplicate ID (the reader finds the first)"},
         dump()},
        {"data shorter than its size code",
         [&sector](D88Builder& d) { sector(d, 3, 5).data.resize(128); },
         nullptr,
         {"track 3: C1 H1 R5 N1: data size 128, not 256"},
         zeroedFrom(3, 5, 128)},
        {"data longer than its size code",
         [&sector](D88Builder& d) { sector(d, 3, 5).data.resize(512, 0x77); },
         nullptr,
         {"track 3: C1 H1 R5 N1: data size 512, not 256"},
         dump()},
        {"deleted mark",
         [&sector](D88Builder& d) { sector(d, 3, 5).deleted = 0x10; },
         nullptr,
         {"track 3: C1 H1 R5 N1: deleted-data mark 0x10"},
         dump()},
        {"non-zero status",
         [&sector](D88Builder& d) { sector(d, 3, 5).status = 0xB0; },
         nullptr,
         {"track 3: C1 H1 R5 N1: status 0xB0, data CRC error"},
         dump()},
        {"single density",
         [&sector](D88Builder& d) { sector(d, 3, 5).density = 0x40; },
         nullptr,
         {"track 3: C1 H1 R5 N1: single density (density byte 0x40)"},
         dump()},
        {"track past 79 that holds records",
         [](D88Builder& d) {
             d.track(80).sector({40, 0, 1, 1}, filled(256, 0x80));
         },
         nullptr,
         {"track 80 (C40 H0): holds sector records; a 2D disk has tracks 0..79"},
         dump()},
        {"track absent",
         [](D88Builder& d) { d.dropTrack(7); },
         nullptr,
         {"track 7 (C3 H1): track absent"},
         zeroedTrack(7)},
        {"track of no sectors",
         [](D88Builder& d) { d.track(7).records()[0].sectorCount = 0; },
         nullptr,
         {"track 7 (C3 H1): holds no sector records"},
         zeroedTrack(7)},
        {"track past the image's end",
         [](D88Builder& d) { d.trackOffset(7, 0x7FFFFFFF); },
         nullptr,
         {"track 7 (C3 H1): offset 2147483647 lies past the image's end (348848); d88cut sees "
          "no track"},
         zeroedTrack(7)},
        {"track past the end of the file",
         [](D88Builder& d) { d.diskSize(0x100000).trackOffset(7, 0x80000); },
         nullptr,
         {"track 7 (C3 H1): offset 524288 lies past the end of the file"},
         zeroedTrack(7)},
        {"data cut by the end of the file",
         nullptr,
         [](Bytes& file) { truncate(file, file.size() - 100); },
         {"track 79: C39 H1 R16 N1: data cut by the end of the file"},
         zeroedFrom(79, 16, 156)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        D88Builder disk = setDiskBuilder(dump(), "");
        if (c.edit) {
            c.edit(disk);
        }
        Bytes file = disk.build();
        if (c.damage) {
            c.damage(file);
        }
        TempDir folder;
        folder.write("odd.d88", file);
        std::string lines;
        std::string lost;
        for (const std::string& place : c.places) {
            lines += "d88conv: odd.d88: image 1: " + place + "\n";
            lost += "d88conv: odd.d88: image 1: lost: " + place + "\n";
        }
        const std::string count = std::to_string(c.places.size());
        const std::string placesWord = c.places.size() == 1 ? " place" : " places";
        ToolRun run = runTool(programPath(Program::d88conv), folder.path(), {"odd.d88", "odd.2d"});
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, "d88conv: odd.d88: image 1: not converted: " + count + placesWord +
                               (c.places.size() == 1 ? " does" : " do") +
                               " not fit a 2D disk (--lossy converts it all the same):\n" + lines);
        EXPECT_EQ(folder.entries(), std::vector<std::string>{"odd.d88"});

        run =
            runTool(programPath(Program::d88conv), folder.path(), {"--lossy", "odd.d88", "odd.2d"});
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.out, "odd.d88 -> odd.2d (lossy: " + count + placesWord + " lost)\n");
        EXPECT_EQ(run.err, lost);
        EXPECT_EQ(readFile(folder.file("odd.2d")), c.lossy);
    }
}

// A walk that goes on and on is examined for 64 records: one line says so,
// in place of one for each of its records that is no sector of the track,
// and the odd sectors among them are named. Refused, its sectors past those
// records are not named; with --lossy each sector of the track is what the
// reader's lookup of its ID finds, however far the walk goes: here R16 lies
// at the walk's 99th record, its 128 bytes kept, and R15 is on none.
TEST_F(ConvCommandLine, ALongWalkIsNamedOnceAndGivesWhatTheReaderFinds) {
    D88Builder disk = setDiskBuilder(dump(), "");
    std::vector<SectorRecord>& records = disk.track(3).records();
    records[0].status = 0xB0;
    SectorRecord r16 = records[15];
    r16.data.resize(128);
    records.resize(14);
    for (int r = 17; r <= 100; ++r) {
        disk.track(3).sector({1, 1, static_cast<std::uint8_t>(r), 1}, filled(256, 0x33));
    }
    disk.track(3).sector(r16);
    work.write("long.d88", disk.build());
    const std::string head = "d88conv: long.d88: image 1: ";
    ToolRun run = conv({"long.d88", "long.2d"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, head +
                           "not converted: 2 places do not fit a 2D disk (--lossy converts it "
                           "all the same):\n" +
                           head + "track 3 (C1 H1): its walk goes on past 64 records; 64 kept\n" +
                           head + "track 3: C1 H1 R1 N1: status 0xB0, data CRC error\n");
    EXPECT_EQ(work.entries(), std::vector<std::string>{"long.d88"});
    run = conv({"--lossy", "long.d88", "long.2d"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "long.d88 -> long.2d (lossy: 4 places lost)\n");
    EXPECT_EQ(run.err, head + "lost: track 3 (C1 H1): its walk goes on past 64 records; 64 kept\n" +
                           head + "lost: track 3: C1 H1 R1 N1: status 0xB0, data CRC error\n" +
                           head + "lost: track 3: C1 H1 R15 N1: sector missing\n" + head +
                           "lost: track 3: C1 H1 R16 N1: data size 128, not 256\n");
    Bytes lossy = zeroedFrom(3, 15, 0);
    std::fill(lossy.begin() + static_cast<long>(flatOffset(3, 16) + 128),
              lossy.begin() + static_cast<long>(flatOffset(3, 16) + 256), 0);
    EXPECT_EQ(read("long.2d"), lossy);
}

TEST_F(ConvCommandLine, ABatchNamesEachOutputAfterItsInputWithTheOtherEnding) {
    const Bytes one = cleanD88();
    work.write("ONE.D88", one);
    work.write("two.d88", concat({one, setDiskBuilder(flatDisk(6, kDiskBSignature), "").build(),
                                  setDiskBuilder(flatDisk(7, kDiskCSignature), "").build()}));
    work.write("three.2D", flatDisk(8, kUserDiskSignature));
    work.write("four.img", one);
    ASSERT_EQ(mkdir(work.file("out").c_str(), 0777), 0);
    const ToolRun run = conv({"-o", "out", "ONE.D88", "two.d88", "three.2D", "four.img"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out,
              "ONE.D88 -> out/ONE.2D\n"
              "two.d88 image 1 -> out/two-1.2d\n"
              "two.d88 image 2 -> out/two-2.2d\n"
              "two.d88 image 3 -> out/two-3.2d\n"
              "three.2D -> out/three.D88\n"
              "four.img -> out/four.img.2d\n");
    EXPECT_EQ(run.err, "");
    TempDir out;
    EXPECT_EQ(readFile(work.file("out/ONE.2D")), dump());
    EXPECT_EQ(readFile(work.file("out/two-1.2d")), dump());
    EXPECT_EQ(readFile(work.file("out/two-2.2d")), flatDisk(6, kDiskBSignature));
    EXPECT_EQ(readFile(work.file("out/two-3.2d")), flatDisk(7, kDiskCSignature));
    EXPECT_EQ(readFile(work.file("out/three.D88")),
              setDiskBuilder(flatDisk(8, kUserDiskSignature), "").build());
    EXPECT_EQ(readFile(work.file("out/four.img.2d")), dump());
}

// A drawer of dumps and D88 files into one format: each file converted, or
// copied byte for byte where it is in that format already (a D88 file of
// several images, and the bytes after them, as one file), an image that
// does not fit refused as ever, and no file kept by the output policy
// replaced: an existing output without -f, nor ever an input.
TEST_F(ConvCommandLine, ADrawerGoesIntoOneFormat) {
    const Bytes a = dump();
    const Bytes b = flatDisk(6, kDiskBSignature);
    const Bytes c = flatDisk(7, kDiskCSignature);
    const auto d88 = [](const Bytes& flat) { return setDiskBuilder(flat, "").build(); };
    D88Builder odd = setDiskBuilder(b, "");
    odd.dropTrack(0);
    const Bytes set = concat({d88(a), d88(b), d88(c), filled(100, 0x5A)});
    work.write("DISKA.2D", a);
    work.write("diskb.2d", b);
    work.write("DISKC.D88", d88(c));
    work.write("set.d88", set);
    work.write("odd.d88", odd.build());
    work.write("other.img", d88(c));
    ASSERT_EQ(mkdir(work.file("out").c_str(), 0777), 0);
    ASSERT_EQ(mkdir(work.file("flat").c_str(), 0777), 0);
    work.write("out/keep.d88", d88(a));
    work.write("out/diskb.d88", Bytes(5, 1));
    const std::vector<std::string> drawer = {"DISKA.2D", "diskb.2d",  "DISKC.D88",   "set.d88",
                                             "odd.d88",  "other.img", "out/keep.d88"};
    const auto with = [&drawer](std::vector<std::string> options) {
        options.insert(options.end(), drawer.begin(), drawer.end());
        return options;
    };

    ToolRun run = conv(with({"--to", "d88", "-o", "out"}));
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out,
              "DISKA.2D -> out/DISKA.D88\n"
              "DISKC.D88 -> out/DISKC.D88 (copied: it is a D88 file already)\n"
              "set.d88 -> out/set.d88 (copied: it is a D88 file already)\n"
              "odd.d88 -> out/odd.d88 (copied: it is a D88 file already)\n"
              "other.img -> out/other.img.d88 (copied: it is a D88 file already)\n");
    EXPECT_EQ(run.err,
              "d88conv: out/diskb.d88: not written: it exists (-f replaces it)\n"
              "d88conv: out/keep.d88: not written: it is the input file\n");
    EXPECT_EQ(read("out/DISKA.D88"), d88(a));
    EXPECT_EQ(read("out/DISKC.D88"), d88(c));
    EXPECT_EQ(read("out/set.d88"), set);
    EXPECT_EQ(read("out/odd.d88"), odd.build());
    EXPECT_EQ(read("out/other.img.d88"), d88(c));
    EXPECT_EQ(read("out/diskb.d88"), Bytes(5, 1));
    EXPECT_EQ(read("out/keep.d88"), d88(a));

    run = conv(with({"--to", "2d", "-o", "flat"}));
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out,
              "DISKA.2D -> flat/DISKA.2D (copied: it is a raw 2D dump already)\n"
              "diskb.2d -> flat/diskb.2d (copied: it is a raw 2D dump already)\n"
              "DISKC.D88 -> flat/DISKC.2D\n"
              "set.d88 image 1 -> flat/set-1.2d\n"
              "set.d88 image 2 -> flat/set-2.2d\n"
              "set.d88 image 3 -> flat/set-3.2d\n"
              "other.img -> flat/other.img.2d\n"
              "out/keep.d88 -> flat/keep.2d\n");
    EXPECT_EQ(run.err,
              "d88conv: odd.d88: image 1: not converted: 1 place does not fit a 2D disk (--lossy "
              "converts it all the same):\n"
              "d88conv: odd.d88: image 1: track 0 (C0 H0): track absent\n");
    const std::vector<std::pair<std::string, Bytes>> flat = {
        {"DISKA.2D", a},     {"DISKC.2D", c}, {"diskb.2d", b}, {"keep.2d", a},
        {"other.img.2d", c}, {"set-1.2d", a}, {"set-2.2d", b}, {"set-3.2d", c}};
    std::vector<std::string> names;
    for (const auto& [name, bytes] : flat) {
        names.push_back(name);
        EXPECT_EQ(read("flat/" + name), bytes) << name;
    }
    EXPECT_EQ(std::filesystem::exists(work.file("flat/odd.2d")), false);
    std::vector<std::string> entries;
    for (const auto& entry : std::filesystem::directory_iterator(work.file("flat"))) {
        entries.push_back(entry.path().filename().string());
    }
    std::sort(entries.begin(), entries.end());
    EXPECT_EQ(entries, names);

    // With -f the existing output is replaced; an input still never is.
    run = conv(with({"-f", "--to", "d88", "-o", "out"}));
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err, "d88conv: out/keep.d88: not written: it is the input file\n");
    EXPECT_EQ(read("out/diskb.d88"), d88(b));
    EXPECT_EQ(read("out/keep.d88"), d88(a));
}

// A copy goes through the reader, so input that cannot seek is copied as
// the file of its bytes would be, however many pieces it takes.
TEST_F(ConvCommandLine, ACopyOfAPipeIsTheBytesItGave) {
    if (isWindowsProgram(Program::d88conv)) {
        GTEST_SKIP() << "a pipe as a named file is a POSIX shell's";
    }
    const Bytes set = concat(
        {cleanD88(), setDiskBuilder(flatDisk(6, kDiskBSignature), "").build(), filled(3, 0x77)});
    work.write("set.d88", set);
    ASSERT_EQ(mkdir(work.file("out").c_str(), 0777), 0);
    const ToolRun run =
        runTool("/bin/sh", work.path(),
                {"-c", "cat set.d88 | $D88CUT_LAUNCHER \"$0\" --to d88 -o out /dev/stdin",
                 programPath(Program::d88conv)});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "/dev/stdin -> out/stdin.d88 (copied: it is a D88 file already)\n");
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(read("out/stdin.d88"), set);
}

// An output's name is its input's with the ending of its format, in the
// case of the input's own ending; another ending, or none, stays and gets
// the lower-case one: a dump known by its bytes under another ending too,
// so that DISKA.img and DISKA.2D in one drawer give two names.
TEST_F(ConvCommandLine, AnOutputKeepsTheCaseOfItsInputsEnding) {
    const Bytes flat = dump();
    const Bytes one = cleanD88();
    const Bytes two = concat({one, one});
    const struct {
        const char* input;
        const Bytes& bytes;
        std::vector<std::string> options;
        std::vector<std::string> outputs;
    } cases[] = {
        {"DISKB.2D", flat, {}, {"DISKB.D88"}},
        {"disk.2d", flat, {}, {"disk.d88"}},
        {"disk.d88", one, {}, {"disk.2d"}},
        {"Disk.D88", one, {}, {"Disk.2D"}},
        {"SET.D88", two, {}, {"SET-1.2D", "SET-2.2D"}},
        {"noending", one, {}, {"noending.2d"}},
        {"DISK.IMG", one, {}, {"DISK.IMG.2d"}},
        {"DISK.2D", flat, {"--to", "2d"}, {"DISK.2D"}},
        {"DISK.2D", flat, {"--to", "D88"}, {"DISK.D88"}},
        {"DISK.D88", one, {"--to", "d88"}, {"DISK.D88"}},
        {"DISK.IMG", one, {"--to", "d88"}, {"DISK.IMG.d88"}},
        {"SET.D88", two, {"--to", "2D"}, {"SET-1.2D", "SET-2.2D"}},
        {"DISKA.img", flat, {}, {"DISKA.img.d88"}},
        {"DISKA.img", flat, {"--to", "d88"}, {"DISKA.img.d88"}},
        {"DISKA.img", flat, {"--to", "2d"}, {"DISKA.img.2d"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.input) + (c.options.empty() ? "" : " --to " + c.options[1]));
        TempDir folder;
        folder.write(c.input, c.bytes);
        ASSERT_EQ(mkdir(folder.file("out").c_str(), 0777), 0);
        std::vector<std::string> arguments = c.options;
        arguments.insert(arguments.end(), {"-o", "out", c.input});
        const ToolRun run = runTool(programPath(Program::d88conv), folder.path(), arguments);
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(
            run.err,
            std::string(c.input) == "DISKA.img"
                ? "d88conv: DISKA.img: read as a raw 2D dump (by its bytes, not by its name)\n"
                : "");
        std::vector<std::string> entries;
        for (const auto& entry : std::filesystem::directory_iterator(folder.file("out"))) {
            entries.push_back(entry.path().filename().string());
        }
        std::sort(entries.begin(), entries.end());
        EXPECT_EQ(entries, c.outputs);
    }
}

// The D88 file d88conv --lossy writes for a dump of `bytes` bytes, read back:
// sound D88 by its own bytes (one image, its disk size the file's), each
// track holding a record for exactly the sectors the dump holds a byte of,
// R1 on, each with the bytes it holds (the one the end cuts into with those
// there are), and every other track absent.
void expectWhatTheDumpHolds(const std::string& path, const Bytes& flat, std::size_t bytes) {
    D88Image image;
    ASSERT_TRUE(image.open(path.c_str()));
    EXPECT_EQ(image.container(), D88Image::Container::d88);
    EXPECT_EQ(image.formatReason(), D88Image::FormatReason::name);
    ASSERT_EQ(image.imageCount(), 1);
    const ImageHeader header = image.imageHeader(0);
    EXPECT_EQ(header.diskSize, image.fileSize());
    for (int track = 0; track < 164; ++track) {
        const std::size_t start = static_cast<std::size_t>(track) * 16 * 256;
        const std::size_t held = track >= 80 || bytes <= start
                                     ? 0
                                     : std::min<std::size_t>(16, (bytes - start + 255) / 256);
        if (held == 0) {
            EXPECT_EQ(header.trackOffset(track), 0) << track;
        }
        SectorHeader records[17];
        ASSERT_EQ(image.listSectors(header, track, records, 17), static_cast<std::int32_t>(held))
            << track;
        for (std::size_t k = 0; k < held; ++k) {
            const SectorHeader& record = records[k];
            const std::size_t from = start + k * 256;
            const std::size_t size = std::min<std::size_t>(256, bytes - from);
            EXPECT_EQ(record.c, track / 2);
            EXPECT_EQ(record.h, track % 2);
            EXPECT_EQ(record.r, k + 1);
            EXPECT_EQ(record.n, 1);
            EXPECT_EQ(record.sectorCount, held);
            EXPECT_EQ(record.density | record.deleted | record.status, 0);
            ASSERT_EQ(record.dataSize, size) << track << " R" << k + 1;
            Bytes data(size);
            ASSERT_EQ(image.readAt(record.dataOffset, data.data(), static_cast<std::int32_t>(size)),
                      static_cast<std::int32_t>(size));
            ASSERT_EQ(data, Bytes(flat.begin() + static_cast<long>(from),
                                  flat.begin() + static_cast<long>(from + size)))
                << track << " R" << k + 1;
        }
    }
}

// A dump cut short at several places, named as a dump or known by its
// bytes: refused without --lossy, what it lacks named in three lines at
// most; with it, the D88 file of what it holds, which holds exactly the
// sectors the dump holds, d88merge writes byte for byte from the same dump,
// and d88cut cuts into the same files as the dump itself.
TEST_F(ConvCommandLine, ADumpCutShortIsRefusedAndLossyWritesWhatItHolds) {
    const std::string past = "past the end of the file";
    const std::string cut = "data cut by the end of the file";
    const struct {
        const char* where;
        std::size_t bytes;
        std::vector<std::string> lines;
        int places;
    } cases[] = {
        {"nothing", 0, {"tracks 0-79 (C0 H0 - C39 H1): " + past}, 80},
        {"inside the signature sector",
         300,
         {"track 0: C0 H0 R2 N1: " + cut, "track 0 (C0 H0): R3-R16 " + past,
          "tracks 1-79 (C0 H1 - C39 H1): " + past},
         94},
        {"at a track's start", 299008, {"tracks 73-79 (C36 H1 - C39 H1): " + past}, 7},
        {"between two sectors",
         300032,
         {"track 73 (C36 H1): R5-R16 " + past, "tracks 74-79 (C37 H0 - C39 H1): " + past},
         18},
        {"inside a sector",
         300000,
         {"track 73: C36 H1 R4 N1: " + cut, "track 73 (C36 H1): R5-R16 " + past,
          "tracks 74-79 (C37 H0 - C39 H1): " + past},
         19},
        {"before the last sector", 327424, {"track 79 (C39 H1): R16 " + past}, 1},
        {"one byte short", 327679, {"track 79: C39 H1 R16 N1: " + cut}, 1},
    };
    const auto filesIn = [](const std::string& folder) {
        std::vector<std::pair<std::string, Bytes>> files;
        for (const auto& entry : std::filesystem::directory_iterator(folder)) {
            files.emplace_back(entry.path().filename().string(), readFile(entry.path().string()));
        }
        std::sort(files.begin(), files.end());
        return files;
    };
    for (const auto& c : cases) {
        Bytes bytes = dump();
        truncate(bytes, c.bytes);
        // A dump is known by its bytes from its signature sector on.
        std::vector<std::string> names = {"cut.2d"};
        if (c.bytes >= 512) {
            names.push_back("CUT.IMG");
        }
        for (const std::string& name : names) {
            SCOPED_TRACE(std::string(c.where) + ", " + name);
            TempDir folder;
            folder.write(name, bytes);
            const std::string note =
                name == "cut.2d" ? ""
                                 : "d88conv: " + name +
                                       ": read as a raw 2D dump (by its bytes, not by its name)\n";
            std::string lines;
            std::string lost;
            for (const std::string& line : c.lines) {
                lines += "d88conv: " + name + ": " + line + "\n";
                lost += "d88conv: " + name + ": lost: " + line + "\n";
            }
            const std::string places =
                std::to_string(c.places) + (c.places == 1 ? " place" : " places");
            ToolRun run = runTool(programPath(Program::d88conv), folder.path(), {name, "cut.d88"});
            EXPECT_EQ(run.status, 1);
            EXPECT_EQ(run.out, "");
            EXPECT_EQ(run.err, note + "d88conv: " + name + ": not converted: a raw 2D dump " +
                                   std::to_string(327680 - c.bytes) +
                                   (c.bytes == 327679 ? " byte" : " bytes") + " short, " + places +
                                   " missing (--lossy converts what it holds):\n" + lines);
            EXPECT_EQ(folder.entries(), std::vector<std::string>{name});

            run =
                runTool(programPath(Program::d88conv), folder.path(), {"--lossy", name, "cut.d88"});
            EXPECT_EQ(run.status, 0);
            EXPECT_EQ(run.out, name + " -> cut.d88 (lossy: " + places + " lost)\n");
            EXPECT_EQ(run.err, note + lost);
            expectWhatTheDumpHolds(folder.file("cut.d88"), dump(), c.bytes);
            if (c.bytes < 512 || name != "cut.2d") {
                continue;  // no disk of the set without its signature sector
            }
            const ToolRun merge =
                runTool(programPath(Program::d88merge), folder.path(), {"merged.d88", name});
            EXPECT_EQ(merge.status, c.bytes >= 299008 && c.bytes < 327424 ? 1 : 0) << merge.err;
            EXPECT_EQ(readFile(folder.file("merged.d88")), readFile(folder.file("cut.d88")));
            const TempDir fromDump;
            const TempDir fromD88;
            runTool(fromDump.path(), {folder.file(name)});
            runTool(fromD88.path(), {folder.file("cut.d88")});
            EXPECT_EQ(filesIn(fromDump.path()), filesIn(fromD88.path()));
        }
    }
}

// A run of tracks that do not fit alike is one line, the tracks as a
// range, refused or lost: a disk B cut short after track 17 is one line,
// not 62.
TEST_F(ConvCommandLine, ARunOfMissingTracksIsOneLine) {
    const Bytes b = flatDisk(6, kDiskBSignature);
    Bytes cut = setDiskBuilder(b, "").build();
    truncate(cut, 688 + 18 * 16 * 272);  // where track 18 starts
    work.write("diskb.d88", cut);
    const std::string head = "d88conv: diskb.d88: image 1: ";
    ToolRun run = conv({"diskb.d88", "diskb.2d"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, head +
                           "not converted: 62 places do not fit a 2D disk (--lossy converts it "
                           "all the same):\n" +
                           head + "tracks 18-79 (C9 H0 - C39 H1): past the end of the file\n");
    run = conv({"--lossy", "diskb.d88", "diskb.2d"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "diskb.d88 -> diskb.2d (lossy: 62 places lost)\n");
    EXPECT_EQ(run.err, head + "lost: tracks 18-79 (C9 H0 - C39 H1): past the end of the file\n");
    Bytes lossy = b;
    std::fill(lossy.begin() + static_cast<long>(flatOffset(18, 1)), lossy.end(), 0);
    EXPECT_EQ(read("diskb.2d"), lossy);
}

// Runs of each kind of missing track, a run stopped by a track of another
// kind, a track alone in its own words, and the places of a sector
// between them, in track order.
TEST_F(ConvCommandLine, RunsOfTracksOfEachKindAreOneLineEach) {
    D88Builder disk = setDiskBuilder(dump(), "");
    for (const int track : {3, 4, 5, 60}) {
        disk.dropTrack(track);
    }
    for (const int track : {6, 10, 11}) {
        disk.track(track).records()[0].sectorCount = 0;
    }
    disk.trackOffset(40, 0x7FFFFFFF).trackOffset(41, 0x7FFFFFFF);
    disk.track(62).records()[4].status = 0xB0;
    disk.track(80).sector({40, 0, 1, 1}, filled(256, 0x80));
    disk.track(81).sector({40, 1, 1, 1}, filled(256, 0x81));
    const Bytes file = disk.build();
    work.write("runs.d88", file);
    const std::vector<std::string> lines = {
        "tracks 3-5 (C1 H1 - C2 H1): absent",
        "track 6 (C3 H0): holds no sector records",
        "tracks 10-11 (C5 H0 - C5 H1): hold no sector records",
        "tracks 40-41 (C20 H0 - C20 H1): past the image's end (" + std::to_string(file.size()) +
            "); d88cut sees none of them",
        "track 60 (C30 H0): track absent",
        "track 62: C31 H0 R5 N1: status 0xB0, data CRC error",
        "tracks 80-81 (C40 H0 - C40 H1): hold sector records; a 2D disk has tracks 0..79",
    };
    const std::string head = "d88conv: runs.d88: image 1: ";
    std::string refused = head +
                          "not converted: 12 places do not fit a 2D disk (--lossy converts it "
                          "all the same):\n";
    std::string lost;
    for (const std::string& line : lines) {
        refused += head + line + "\n";
        lost += head + "lost: " + line + "\n";
    }
    ToolRun run = conv({"runs.d88", "runs.2d"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, refused);
    run = conv({"--lossy", "runs.d88", "runs.2d"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "runs.d88 -> runs.2d (lossy: 12 places lost)\n");
    EXPECT_EQ(run.err, lost);
    Bytes lossy = dump();
    for (const int track : {3, 4, 5, 6, 10, 11, 40, 41, 60}) {
        std::fill(lossy.begin() + static_cast<long>(flatOffset(track, 1)),
                  lossy.begin() + static_cast<long>(flatOffset(track + 1, 1)), 0);
    }
    EXPECT_EQ(read("runs.2d"), lossy);
}

// A failed file does not stop the batch; the status is the worst met.
TEST_F(ConvCommandLine, ABatchGoesOnAfterAFailedFile) {
    work.write("good.2d", dump());
    work.write("short.2d", Bytes(1000, 0));
    work.write("long.2d", Bytes(327681, 0));
    work.write("empty.d88", Bytes());
    D88Builder odd = setDiskBuilder(dump(), "");
    odd.dropTrack(0);
    work.write("mixed.d88", concat({odd.build(), cleanD88()}));
    work.write("taken.2d", dump());
    ASSERT_EQ(mkdir(work.file("out").c_str(), 0777), 0);
    work.write("out/taken.d88", Bytes(5, 1));
    // A dump of 1000 bytes, and a file named as a dump, too long for one,
    // whose first header does not hold together.
    const std::string shortDump =
        "d88conv: short.2d: not converted: a raw 2D dump 326680 bytes short, 92 places missing "
        "(--lossy converts what it holds):\n"
        "d88conv: short.2d: track 0: C0 H0 R4 N1: data cut by the end of the file\n"
        "d88conv: short.2d: track 0 (C0 H0): R5-R16 past the end of the file\n"
        "d88conv: short.2d: tracks 1-79 (C0 H1 - C39 H1): past the end of the file\n";
    ToolRun run = conv(
        {"-o", "out", "short.2d", "missing.d88", "long.2d", "empty.d88", "mixed.d88", "good.2d"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out,
              "mixed.d88 image 2 -> out/mixed-2.2d\n"
              "good.2d -> out/good.d88\n");
    EXPECT_EQ(run.err.substr(0, run.err.find("missing.d88")), shortDump + "d88conv: cannot open ");
    EXPECT_NE(run.err.find("d88conv: cannot open missing.d88: "), std::string::npos);
    EXPECT_NE(run.err.find("\nd88conv: long.2d: read as a D88 file (by its size, longer than a raw "
                           "2D dump, though its name ends in .2d)\n"
                           "d88conv: long.2d: not converted: it holds no D88 image either (its "
                           "first header does not hold together; --format d88 reads it as one "
                           "all the same)\n"
                           "d88conv: empty.d88: not converted: it holds no D88 image\n"
                           "d88conv: mixed.d88: image 1: not converted: 1 place does not fit a "
                           "2D disk (--lossy converts it all the same):\n"
                           "d88conv: mixed.d88: image 1: track 0 (C0 H0): track absent\n"),
              std::string::npos)
        << run.err;
    EXPECT_EQ(run.err.substr(run.err.size() - 1), "\n");

    // An output that cannot be written is the worse failure.
    run = conv({"-o", "out", "taken.2d", "short.2d"});
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err,
              "d88conv: out/taken.d88: not written: it exists (-f replaces it)\n" + shortDump);
    run = conv({"-o", "out/taken.d88", "good.2d"});
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err, "d88conv: cannot write into out/taken.d88: Not a directory\n");

    // A file that holds no image is not said to be a D88 file already.
    work.write("stray", Bytes(100, 0x41));
    for (const char* in : {"empty.d88", "stray"}) {
        run = conv({in, "out/x.d88"});
        EXPECT_EQ(run.status, 1) << in;
        EXPECT_EQ(run.out, "") << in;
        EXPECT_EQ(run.err,
                  std::string("d88conv: ") + in + ": not converted: it holds no D88 image\n");
        EXPECT_FALSE(fileExists(work.file("out/x.d88"))) << in;
    }
    run = conv({"good.2d", "out/x.2d"});
    EXPECT_EQ(run.err, "d88conv: good.2d: not converted: it is a raw 2D dump already\n");

    // What is not a whole file of the format is not put into it either: a
    // dump cut short, one of no D88 image, and a device, which has no size
    // to copy.
    std::vector<std::string> arguments = {"--to", "d88", "-o", "out", "short.2d", "empty.d88"};
    std::string err = shortDump + "d88conv: empty.d88: not copied: it holds no D88 image\n";
    if (!isWindowsProgram(Program::d88conv)) {
        arguments.push_back("/dev/zero");
        err += "d88conv: /dev/zero: not copied: it has no known size (a device)\n";
    }
    run = conv(arguments);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, err);
    for (const char* name : {"out/short.d88", "out/empty.d88", "out/zero.d88"}) {
        EXPECT_FALSE(fileExists(work.file(name))) << name;
    }
}

TEST_F(ConvCommandLine, AnExistingOutputIsKeptUnlessForced) {
    work.write("disk.2d", dump());
    work.write("disk.d88", Bytes(10, 0xEE));
    ToolRun run = conv({"disk.2d", "disk.d88"});
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "d88conv: disk.d88: not written: it exists (-f replaces it)\n");
    EXPECT_EQ(read("disk.d88"), Bytes(10, 0xEE));
    for (const char* force : {"-f", "--force"}) {
        work.write("disk.d88", Bytes(10, 0xEE));
        run = conv({force, "disk.2d", "disk.d88"});
        EXPECT_EQ(run.status, 0) << force;
        EXPECT_EQ(run.out, "disk.2d -> disk.d88\n");
        EXPECT_EQ(read("disk.d88"), cleanD88());
    }
    // No temporary is left beside it.
    EXPECT_EQ(work.entries(), (std::vector<std::string>{"disk.2d", "disk.d88"}));
}

// What is no file under an output's name is never replaced, -f or not: a
// device such as /dev/null replaced would be gone for everyone.
TEST_F(ConvCommandLine, AnOutputNameThatIsNoFileIsNeverReplaced) {
    work.write("disk.2d", dump());
    work.write("disk.d88", cleanD88());
    ASSERT_EQ(mkdir(work.file("folder.d88").c_str(), 0777), 0);
    ASSERT_EQ(mkdir(work.file("out").c_str(), 0777), 0);
    ASSERT_EQ(mkdir(work.file("out/disk.2d").c_str(), 0777), 0);
    std::vector<std::vector<std::string>> runs = {{"disk.2d", "folder.d88"},
                                                  {"-f", "disk.2d", "folder.d88"},
                                                  {"-f", "-o", "out", "disk.d88"}};
    std::vector<std::string> names = {"folder.d88", "folder.d88", "out/disk.2d"};
    if (!isWindowsProgram(Program::d88conv)) {
        ASSERT_EQ(mkfifo(work.file("fifo.2d").c_str(), 0600), 0);
        ASSERT_EQ(symlink("fifo.2d", work.file("to-fifo.2d").c_str()), 0);
        runs.push_back({"-f", "disk.d88", "fifo.2d"});
        names.push_back("fifo.2d");
        runs.push_back({"-f", "disk.d88", "to-fifo.2d"});
        names.push_back("to-fifo.2d");
        // A device of its own, where the test may make one (as root): the
        // same as /dev/null.
        if (mknod(work.file("null.d88").c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0) {
            runs.push_back({"-f", "disk.2d", "null.d88"});
            names.push_back("null.d88");
        }
    }
    const std::vector<std::string> before = work.entries();
    for (std::size_t k = 0; k < runs.size(); ++k) {
        SCOPED_TRACE(names[k]);
        const ToolRun run = conv(runs[k]);
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, "d88conv: " + names[k] +
                               ": not written: it is neither a plain file nor a link to one "
                               "(d88conv replaces only those)\n");
        EXPECT_EQ(work.entries(), before);
    }
    EXPECT_TRUE(std::filesystem::is_directory(work.file("folder.d88")));
    EXPECT_TRUE(std::filesystem::is_empty(work.file("out/disk.2d")));
    if (!isWindowsProgram(Program::d88conv)) {
        EXPECT_TRUE(std::filesystem::is_fifo(work.file("fifo.2d")));
        EXPECT_TRUE(std::filesystem::is_symlink(work.file("to-fifo.2d")));
        // A link to the file standard output writes to, as /dev/stdout is
        // under `> file`: replaced, it would be gone for everyone.
        ASSERT_EQ(symlink("taken", work.file("to-out.d88").c_str()), 0);
        const ToolRun run =
            runTool("/bin/sh", work.path(),
                    {"-c", "exec $D88CUT_LAUNCHER \"$0\" -f disk.2d to-out.d88 >taken",
                     programPath(Program::d88conv)});
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.err,
                  "d88conv: to-out.d88: not written: it is a link to a standard stream's file "
                  "(d88conv writes an output only as a file of its own)\n");
        EXPECT_TRUE(std::filesystem::is_symlink(work.file("to-out.d88")));
        EXPECT_EQ(read("taken"), Bytes{});
    }
}

// A file-size limit below an output's size lets the system take only part
// of its write (EFBIG, SIGXFSZ ignored): that output is reported and leaves
// nothing behind, either way, and the batch goes on.
TEST_F(ConvCommandLine, AnOutputTheSystemTakesOnlyPartOfIsReportedAndLeftOut) {
    work.write("disk.2d", dump());
    work.write("disk.d88", cleanD88());
    ASSERT_EQ(mkdir(work.file("out").c_str(), 0777), 0);
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    if (saved.rlim_max != RLIM_INFINITY && saved.rlim_max < 1048576) {
        GTEST_SKIP() << "file size limit already below what the test needs";
    }
    // A copy is written in pieces: the one the system refuses ends it.
    work.write("set.D88", concat({cleanD88(), cleanD88()}));
    rlimit limited = saved;
    limited.rlim_cur = 100000;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    const ToolRun run = conv({"-o", "out", "disk.2d", "disk.d88"});
    const ToolRun copy = conv({"--to", "d88", "-o", "out", "set.D88"});
    setrlimit(RLIMIT_FSIZE, &saved);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, "");
    // Under Wine the host's limit reaches a Windows program as a failed
    // write that its C library reports as "Invalid argument".
    const std::string reason =
        isWindowsProgram(Program::d88conv) ? "Invalid argument" : "File too large";
    EXPECT_EQ(run.err, "d88conv: cannot write out/disk.d88: " + reason +
                           "\nd88conv: cannot write out/disk.2d: " + reason + "\n");
    EXPECT_EQ(copy.status, 2);
    EXPECT_EQ(copy.out, "");
    EXPECT_EQ(copy.err, "d88conv: cannot write out/set.D88: " + reason + "\n");
    EXPECT_EQ(work.entries(), (std::vector<std::string>{"disk.2d", "disk.d88", "out", "set.D88"}));
    EXPECT_TRUE(std::filesystem::is_empty(work.file("out")));
}

TEST_F(ConvCommandLine, NoOutputEverReplacesAnInputNorAnOutputOfTheSameRun) {
    work.write("disk.2d", dump());
    ASSERT_EQ(link(work.file("disk.2d").c_str(), work.file("hard.d88").c_str()), 0);
    ASSERT_EQ(symlink("disk.2d", work.file("soft.d88").c_str()), 0);
    for (const char* out : {"hard.d88", "soft.d88"}) {
        const ToolRun run = conv({"-f", "disk.2d", out});
        EXPECT_EQ(run.status, 2) << out;
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err,
                  std::string("d88conv: ") + out + ": not written: it is the input file\n");
        EXPECT_EQ(read("disk.2d"), dump());
    }
    // Each output of a batch is the other's input: neither is replaced.
    work.write("pair.d88", cleanD88());
    work.write("pair.2d", flatDisk(9, kDiskBSignature));
    ToolRun run = conv({"-f", "-o", ".", "pair.d88", "pair.2d"});
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err,
              "d88conv: ./pair.2d: not written: it is one of the input files\n"
              "d88conv: ./pair.d88: not written: it is one of the input files\n");
    EXPECT_EQ(read("pair.d88"), cleanD88());
    // Two inputs of one name from two folders: the second does not replace
    // what the first gave, -f or not.
    ASSERT_EQ(mkdir(work.file("a").c_str(), 0777), 0);
    ASSERT_EQ(mkdir(work.file("b").c_str(), 0777), 0);
    ASSERT_EQ(mkdir(work.file("out").c_str(), 0777), 0);
    work.write("a/same.2d", dump());
    work.write("b/same.2d", flatDisk(10, kDiskCSignature));
    run = conv({"-f", "-o", "out", "a/same.2d", "b/same.2d"});
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, "a/same.2d -> out/same.d88\n");
    EXPECT_EQ(run.err, "d88conv: out/same.d88: not written: this run has written it already\n");
    EXPECT_EQ(read("out/same.d88"), cleanD88());
}

// Caught while it writes the output's temporary, a run dies of the
// signal, and the file it was to replace stands as it was, with nothing
// beside it.
TEST_F(ConvCommandLine, AnInterruptedConversionLeavesNoPartialOutput) {
#if !defined(HOLD_WRITE_LIBRARY)
    GTEST_SKIP() << "needs the preload library that holds a write (Linux)";
#else
    if (isWindowsProgram(Program::d88conv)) {
        GTEST_SKIP() << "the preload library holds native writes only";
    }
    work.write("disk.2d", dump());
    for (const int signalNumber : {SIGINT, SIGTERM, SIGHUP, SIGUSR1}) {
        work.write("disk.d88", Bytes(10, 0xEE));
        const TempDir scratch;
        const std::string marker = scratch.file("held");
        StartedTool tool(
            programPath(Program::d88conv), work.path(), {"-f", "disk.2d", "disk.d88"},
            {std::string("LD_PRELOAD=") + HOLD_WRITE_LIBRARY, "HOLD_WRITE_OF=disk.d88.d88conv-",
             "HOLD_WRITE_MARKER=" + marker, "ASAN_OPTIONS=verify_asan_link_order=0"});
        // Bounded only to end a broken run: the marker is there within
        // milliseconds.
        for (int waited = 0; !fileExists(marker) && waited < 3000; ++waited) {
            usleep(10000);
        }
        ASSERT_TRUE(fileExists(marker)) << signalNumber;
        EXPECT_EQ(work.entries().size(), 3u);
        ASSERT_EQ(kill(tool.pid(), signalNumber), 0);
        const ToolRun run = tool.finish();
        EXPECT_EQ(run.signal, signalNumber);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(work.entries(), (std::vector<std::string>{"disk.2d", "disk.d88"}));
        EXPECT_EQ(read("disk.d88"), Bytes(10, 0xEE));
    }
#endif
}

// Without -f no output replaces a file, not even one that another program
// makes while d88conv writes the output's temporary: the rename refuses,
// the other file stays, and nothing is left beside it.
TEST_F(ConvCommandLine, AFileMadeWhileTheOutputIsWrittenIsKept) {
#if !defined(HOLD_WRITE_LIBRARY)
    GTEST_SKIP() << "needs the preload library that holds a write (Linux)";
#else
    if (isWindowsProgram(Program::d88conv)) {
        GTEST_SKIP() << "the preload library holds native writes only";
    }
    work.write("disk.2d", dump());
    const TempDir scratch;
    const std::string marker = scratch.file("held");
    const std::string release = scratch.file("release");
    StartedTool tool(programPath(Program::d88conv), work.path(), {"disk.2d", "disk.d88"},
                     {std::string("LD_PRELOAD=") + HOLD_WRITE_LIBRARY,
                      "HOLD_WRITE_OF=disk.d88.d88conv-", "HOLD_WRITE_MARKER=" + marker,
                      "HOLD_WRITE_RELEASE=" + release, "ASAN_OPTIONS=verify_asan_link_order=0"});
    for (int waited = 0; !fileExists(marker) && waited < 3000; ++waited) {
        usleep(10000);
    }
    ASSERT_TRUE(fileExists(marker));
    work.write("disk.d88", Bytes(10, 0xEE));
    scratch.write("release", Bytes());
    const ToolRun run = tool.finish();
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "d88conv: disk.d88: not written: it exists (-f replaces it)\n");
    EXPECT_EQ(read("disk.d88"), Bytes(10, 0xEE));
    EXPECT_EQ(work.entries(), (std::vector<std::string>{"disk.2d", "disk.d88"}));
#endif
}

TEST_F(ConvCommandLine, UsageErrorsHelpAndVersion) {
    work.write("disk.2d", dump());
    const std::string text = usage();
    const struct {
        std::vector<std::string> arguments;
        std::string err;
    } cases[] = {
        {{}, text},
        {{"disk.2d"}, text},
        {{"disk.2d", "a.d88", "b.d88"}, text},
        {{"-o"}, "d88conv: -o needs a folder\n" + text},
        {{"-o", "."}, text},
        {{"--bogus", "disk.2d", "x.d88"}, "d88conv: unknown option --bogus\n" + text},
        {{"disk.2d", "x.img"},
         "d88conv: x.img: the output's name must end in .d88 or .2d\n" + text},
        {{"-o", ".", "--to"}, "d88conv: --to needs a format (d88 or 2d)\n" + text},
        {{"--to", "img", "-o", ".", "disk.2d"},
         "d88conv: --to img: the format must be d88 or 2d\n" + text},
        {{"--to", "d88", "disk.2d", "x.d88"},
         "d88conv: --to goes with -o DIR (IN OUT takes the format from OUT's ending)\n" + text},
        {{"--format", "raw", "disk.2d", "x.d88"},
         "d88conv: --format raw: the format must be d88 or 2d\n" + text},
        {{"disk.2d", "x.d88", "--format"}, "d88conv: --format needs a format (d88 or 2d)\n" + text},
        // A name shown as every program of the family shows it: no control
        // raw, and a backslash that could be read as an escape doubled.
        {{"disk.2d", "x\x1b[2J\xE2\x80\xAE\\x41.img"},
         "d88conv: x\\x1B[2J\\xE2\\x80\\xAE\\\\x41.img: the output's name must end in .d88 or "
         ".2d\n" +
             text},
    };
    for (const auto& c : cases) {
        const ToolRun run = conv(c.arguments);
        EXPECT_EQ(run.status, 1) << c.err;
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, c.err);
    }
    for (const char* help : {"-h", "--help"}) {
        const ToolRun run = conv({help});
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.out.rfind(text + "Converts raw 2D dumps", 0), 0u) << run.out;
        EXPECT_EQ(run.err, "");
    }
    const ToolRun version = conv({"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, "d88conv " D88CUT_PROJECT_VERSION "\n");
    // The same format on both sides is no conversion; "--" ends the options.
    ToolRun run = conv({"disk.2d", "copy.2d"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "d88conv: disk.2d: not converted: it is a raw 2D dump already\n");
    work.write("-f.2d", dump());
    run = conv({"--", "-f.2d", "-f.d88"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "-f.2d -> -f.d88\n");
    EXPECT_EQ(work.entries(), (std::vector<std::string>{"-f.2d", "-f.d88", "disk.2d"}));
}

// The reader examines a file's first 64 images, as d88cut does: images
// past them are not converted, and that is said, not left unsaid.
TEST_F(ConvCommandLine, ImagesPastThe64thAreNamedAsNotConverted) {
    // 64 images of a header alone (each refused: no track), then a whole
    // 2D disk past them.
    std::vector<Bytes> parts(64, D88Builder().build());
    ASSERT_EQ(parts[0].size(), 688u);
    work.write("exactly.d88", concat(parts));
    parts.push_back(cleanD88());
    work.write("more.d88", concat(parts));
    const ToolRun more = conv({"more.d88", "more.2d"});
    EXPECT_EQ(more.status, 1);
    EXPECT_EQ(more.out, "");
    const std::string last =
        "d88conv: more.d88: not converted: the images past the 64th, from offset 44032 (d88cut "
        "does not examine them either)\n";
    ASSERT_GE(more.err.size(), last.size());
    EXPECT_EQ(more.err.substr(more.err.size() - last.size()), last);
    EXPECT_NE(more.err.find("image 64: "), std::string::npos);
    EXPECT_EQ(more.err.find("image 65"), std::string::npos);
    const ToolRun exactly = conv({"exactly.d88", "exactly.2d"});
    EXPECT_EQ(exactly.status, 1);
    EXPECT_EQ(exactly.err.find("past the 64th"), std::string::npos);
    // The 64th image's disk size of 0 leads back to it, not past it.
    parts.resize(63);
    parts.push_back(D88Builder().diskSize(0).build());
    parts.push_back(Bytes(700, 0));
    work.write("back.d88", concat(parts));
    const ToolRun back = conv({"back.d88", "back.2d"});
    EXPECT_EQ(back.status, 1);
    EXPECT_EQ(back.err.find("past the 64th"), std::string::npos);
    EXPECT_EQ(work.entries(), (std::vector<std::string>{"back.d88", "exactly.d88", "more.d88"}));
}

// The files built to make walks as long as possible, 64 images of them:
// each image is refused for the places its first 64 records a track show,
// and the run ends, whatever the walks past them.
TEST_F(ConvCommandLine, HostileFilesEndWithTheirImagesRefused) {
    work.write("chain.d88", emptyRecordsFile(64));
    const ToolRun run = conv({"chain.d88", "chain.2d"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find("d88conv: chain.d88: image 64: not converted: "), std::string::npos);
    EXPECT_EQ(work.entries(), std::vector<std::string>{"chain.d88"});
}

// The same files with --lossy, small versions of each attack on the walk:
// every dump holds, sector by sector, exactly what the reader's lookup of
// that ID finds in its image (the attacks lead their walks to a small disk
// at the file's far end; the chain's records match nothing), and the run
// ends.
TEST_F(ConvCommandLine, LossyDumpsOfHostileFilesHoldWhatTheReaderFinds) {
    std::vector<std::pair<std::string, Bytes>> files = {{"chain", emptyRecordsFile(64)}};
    // Small, far-apart smallest: its every record costs the reader a block.
    for (const char* name : {"many-starts", "every-offset", "eight-chains"}) {
        files.emplace_back(name, attackFile(name, std::size_t{256} << 10));
    }
    files.emplace_back("far-apart", attackFile("far-apart", std::size_t{128} << 10));
    for (const auto& [name, bytes] : files) {
        SCOPED_TRACE(name);
        TempDir folder;
        folder.write(name + ".d88", bytes);
        ASSERT_EQ(mkdir(folder.file("out").c_str(), 0777), 0);
        const ToolRun run = runTool(programPath(Program::d88conv), folder.path(),
                                    {"--lossy", "-o", "out", name + ".d88"});
        // Where the chain of disk sizes goes on past the 64th image (d88info
        // finds more headers there), those images are named as not converted.
        const bool more = name == "many-starts" || name == "eight-chains" || name == "far-apart";
        EXPECT_EQ(run.status, more ? 1 : 0);
        EXPECT_EQ(run.err.find("not converted: the images past the 64th, from offset ") !=
                      std::string::npos,
                  more);
        D88Image image;
        ASSERT_TRUE(image.open(folder.file(name + ".d88").c_str()));
        const int count = image.imageCount();
        ASSERT_GT(count, 0);
        int found = 0;
        for (int i = 0; i < count; ++i) {
            const std::string out = count == 1
                                        ? "out/" + name + ".2d"
                                        : "out/" + name + "-" + std::to_string(i + 1) + ".2d";
            const Bytes written = readFile(folder.file(out));
            ASSERT_EQ(written.size(), 327680u) << out;
            ASSERT_TRUE(image.selectImage(i));
            Bytes expected(327680, 0);
            for (int track = 0; track < 80; ++track) {
                for (int r = 1; r <= 16; ++r) {
                    std::uint8_t* at = expected.data() + flatOffset(track, r);
                    found += image.readSector({track, track / 2, track % 2, r, 1}, at, 256) > 0;
                }
            }
            ASSERT_EQ(written, expected) << out;
        }
        EXPECT_EQ(found > 0, name != "chain") << found;  // the chain's records match nothing
    }
}

TEST_F(ConvCommandLine, LostStandardOutputIsAFailedRunButTheFilesAreWritten) {
    work.write("disk.2d", dump());
    for (const StreamTarget target :
         {StreamTarget::full, StreamTarget::closed, StreamTarget::widowedPipe}) {
        std::remove(work.file("disk.d88").c_str());
        const ToolRun run =
            runProgramWithStreams(programPath(Program::d88conv), work.path(),
                                  {"disk.2d", "disk.d88"}, target, StreamTarget::captured);
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.err.rfind("d88conv: cannot write standard output: ", 0), 0u) << run.err;
        EXPECT_EQ(read("disk.d88"), cleanD88());
    }
    // So is the text of --help and --version.
    for (const char* option : {"--help", "--version"}) {
        const ToolRun run =
            runProgramWithStreams(programPath(Program::d88conv), work.path(), {option},
                                  StreamTarget::full, StreamTarget::captured);
        EXPECT_EQ(run.status, 2) << option;
        EXPECT_EQ(run.err, "d88conv: cannot write standard output: No space left on device\n");
    }
}
