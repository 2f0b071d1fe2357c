// What a file is read as, D88 or a raw 2D dump: the bytes decide, the name
// is a hint, and a caller can say. A damaged D88 file stays D88, read as it
// always was; a dump of a disk of the set is a dump under any name.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <string>
#include <thread>
#include <vector>

#include "fixtures/d88_builder.h"
#include "fixtures/disk_set.h"
#include "image/d88_image.h"
#include "tests/support/temp_dir.h"

namespace {

using Container = D88Image::Container;
using Format = D88Image::Format;
using Reason = D88Image::FormatReason;

constexpr std::size_t kDumpBytes = 327680;
constexpr std::size_t kImageBytes = 348848;

Bytes composed(const Bytes& dump) { return setDiskBuilder(dump, "").build(); }

// The whole of what the reader reads.
Bytes readAll(D88Image& image) {
    Bytes bytes(static_cast<std::size_t>(image.fileSize()));
    bytes.resize(static_cast<std::size_t>(
        image.readAt(0, bytes.data(), static_cast<std::int32_t>(bytes.size()))));
    return bytes;
}

// The signature sector of image `index`, as d88cut reads it; "" when the
// read does not deliver it whole.
std::string signatureOf(D88Image& image, int index) {
    Bytes sector(256);
    if (image.readRun(image.imageHeader(index), Geometry{}, {0, 0, 0, 2, 1}, sector.data(), 256) !=
        256) {
        return "";
    }
    return std::string(sector.begin(), sector.begin() + 15);
}

// Everything a reader of a D88 file gives of its images: the index, each
// header's disk size and track table, each slot's listing and the
// signature read. Two readers that agree on it read the file alike.
std::string d88View(D88Image& image) {
    std::string view = std::to_string(image.imageCount()) + " images;";
    for (int i = 0; i < image.imageCount(); ++i) {
        const ImageHeader header = image.imageHeader(i);
        view += " @" + std::to_string(header.baseOffset) + " size " +
                std::to_string(header.diskSize) + " [" + signatureOf(image, i) + "]";
        for (int t = 0; t < D88Image::kTrackSlots; ++t) {
            std::uint8_t ids[4 * 40];
            RunStop end;
            const std::int32_t listed = image.listSectorIds(header, t, ids, sizeof ids, &end);
            view += " " + std::to_string(header.trackOffsets[t]) + ":" + std::to_string(listed) +
                    "/" + std::to_string(static_cast<int>(end.reason)) +
                    std::string(ids, ids + listed);
        }
    }
    return view;
}

struct Taken {
    Container container;
    Reason reason;
};

Taken takenOf(const D88Image& image) { return {image.container(), image.formatReason()}; }

bool operator==(const Taken& a, const Taken& b) {
    return a.container == b.container && a.reason == b.reason;
}

std::ostream& operator<<(std::ostream& out, const Taken& taken) {
    return out << (taken.container == Container::raw2d ? "raw2d" : "d88") << " for reason "
               << static_cast<int>(taken.reason);
}

const Taken kDumpByName = {Container::raw2d, Reason::name};
const Taken kDumpByBytes = {Container::raw2d, Reason::dumpBytes};
const Taken kD88ByName = {Container::d88, Reason::name};
const Taken kD88ByBytes = {Container::d88, Reason::d88Bytes};
const Taken kD88Longer = {Container::d88, Reason::longerThanDump};

bool endsInTwoD(const std::string& name) {
    return name.size() >= 3 &&
           (name.substr(name.size() - 3) == ".2d" || name.substr(name.size() - 3) == ".2D");
}

}  // namespace

// A dump of any disk of the set is a dump whatever it is called, and is
// read as the D88 image that stands for it, signature and all.
TEST(ReaderFormat, ADumpOfEachDiskOfTheSetIsADumpUnderAnyName) {
    TempDir dir;
    const char* const signatures[] = {kSystemDiskSignature, kDiskBSignature, kDiskCSignature,
                                      kUserDiskSignature};
    std::uint32_t seed = 40;
    for (const char* signature : signatures) {
        const Bytes dump = flatDisk(++seed, signature);
        const Bytes image = composed(dump);
        for (const std::string name :
             {"DISKA.img", "disk.dsk", "DISK", "disk.D88", "disk.d88.bak", "disk.2d", "DISK.2D"}) {
            D88Image reader;
            ASSERT_TRUE(reader.open(dir.write(name, dump).c_str())) << name;
            const bool named = endsInTwoD(name);
            EXPECT_EQ(takenOf(reader), named ? kDumpByName : kDumpByBytes) << signature << name;
            EXPECT_EQ(reader.namedContainer(), named ? Container::raw2d : Container::d88);
            EXPECT_FALSE(reader.raw2dNameOtherSize());
            const D88Image::DumpExtent extent = reader.dumpExtent();
            EXPECT_EQ(extent.bytes, 327680);
            EXPECT_EQ(extent.missingBytes, 0);
            EXPECT_EQ(extent.firstMissingTrack, -1);
            EXPECT_EQ(extent.unreadBytes, 0);
            EXPECT_EQ(reader.fileBytes(), 327680);
            ASSERT_EQ(reader.imageCount(), 1) << name;
            EXPECT_EQ(signatureOf(reader, 0), signature);
            EXPECT_TRUE(readAll(reader) == image) << signature << name;
        }
    }
}

// A D88 file of the set stays D88 under a name that says dump: whole (it
// is longer than a dump), of the few tracks a disk uses, cut short by the
// end of the file (its header no longer holds together, but the disk is
// found in it), or cut to exactly a dump's size. So does a sound D88 file
// of no disk of the set. Each is read byte for byte as it is.
TEST(ReaderFormat, AD88FileStaysD88UnderANameThatSaysDump) {
    TempDir dir;
    const Bytes diskA = composed(flatDisk(51, kSystemDiskSignature));
    D88Builder fewTracks = setDiskBuilder(flatDisk(52, kDiskBSignature), "DISK B");
    for (int t = 19; t < kSetTracks; ++t) {
        fewTracks.dropTrack(t);
    }
    Bytes cutShort = composed(flatDisk(53, kDiskBSignature));
    truncate(cutShort, 200000);
    Bytes dumpSized = composed(flatDisk(54, kDiskCSignature));
    truncate(dumpSized, kDumpBytes);
    D88Builder other;
    other.name("OTHER");
    other.track(0).sector({0, 0, 1, 1}, filled(256, 0xE5)).sector({0, 0, 2, 1}, filled(256, 0xE5));
    other.track(1).sector({0, 1, 1, 1}, filled(256, 0xE5));
    struct Case {
        const char* what;
        Bytes bytes;
        Taken asTwoD;
        std::string signature;
    };
    const Case cases[] = {
        {"a whole disk A", diskA, kD88Longer, kSystemDiskSignature},
        {"disk B's 19 tracks", fewTracks.build(), kD88ByBytes, kDiskBSignature},
        {"disk B cut short", cutShort, kD88ByBytes, kDiskBSignature},
        {"disk C cut to a dump's size", dumpSized, kD88ByBytes, kDiskCSignature},
        {"no disk of the set", other.build(), kD88ByBytes, std::string(15, '\xE5')},
    };
    for (const Case& c : cases) {
        for (const std::string name : {"disk.2d", "DISK.2D", "disk.img", "disk.d88", "disk"}) {
            D88Image reader;
            ASSERT_TRUE(reader.open(dir.write(name, c.bytes).c_str())) << c.what << name;
            EXPECT_EQ(takenOf(reader), endsInTwoD(name) ? c.asTwoD : kD88ByName)
                << c.what << " as " << name;
            EXPECT_EQ(reader.raw2dNameOtherSize(), endsInTwoD(name) && c.bytes.size() != kDumpBytes)
                << c.what << name;
            EXPECT_EQ(reader.dumpExtent().bytes, 0);
            EXPECT_EQ(reader.fileBytes(), static_cast<std::int64_t>(c.bytes.size()));
            EXPECT_TRUE(readAll(reader) == c.bytes) << c.what << name;
            ASSERT_GE(reader.imageCount(), 1) << c.what;
            EXPECT_EQ(signatureOf(reader, 0), c.signature) << c.what << name;
        }
    }
}

// Damaged and hostile D88 files of exactly a dump's size, whose headers do
// not hold together, under any name but .2d: read as D88 exactly as the
// plain D88 reader reads them (the caller saying D88): the index (a disk
// size of 0 finds the first header 64 times), every header, every slot's
// listing and the signature read. A signature where a dump has one leaves
// a file D88 when a disk of the set is found in it as D88.
TEST(ReaderFormat, DamagedD88FilesOfADumpsSizeAreReadAsD88AsBefore) {
    TempDir dir;
    const auto sized = [](Bytes bytes) {
        bytes.resize(kDumpBytes, 0);
        return bytes;
    };
    Bytes sizeZero = composed(flatDisk(61, kSystemDiskSignature));
    putLe32(sizeZero, 0x1C, 0);
    Bytes sizeNegative = composed(flatDisk(62, kDiskBSignature));
    putLe32(sizeNegative, 0x1C, 0xFFFFFFFFu);
    Bytes sizeSmall = composed(flatDisk(63, kDiskCSignature));
    putLe32(sizeSmall, 0x1C, 100);
    Bytes tracksPast = composed(flatDisk(64, kSystemDiskSignature));
    for (int t = 0; t < 164; ++t) {
        putLe32(tracksPast, 0x20 + 4 * static_cast<std::size_t>(t), 0x7FFFFFF0u - t);
    }
    // Disk B at track 0 as D88, and disk A's signature where a dump has it
    // (track table entries 56 to 59), which the walks then never meet.
    Bytes bothMarks = composed(flatDisk(65, kDiskBSignature));
    for (std::size_t k = 0; k < 15; ++k) {
        bothMarks[256 + k] = static_cast<std::uint8_t>(kSystemDiskSignature[k]);
    }
    Bytes oneLetterOff = flatDisk(66, "IPL:VORNX1 :1.1");
    Bytes lowerCase = flatDisk(67, "ipl:vornx1 :1.0");
    struct Case {
        const char* what;
        Bytes bytes;
        int images;             // as D88; -1: as random bytes make it
        std::string signature;  // of image 0 as D88
        Taken asTwoD;           // under a name ending in .2d
    };
    const Case cases[] = {
        {"zeros: disk size 0", Bytes(kDumpBytes, 0), 64, "", kDumpByName},
        {"0xE5: a negative disk size", Bytes(kDumpBytes, 0xE5), 1, "", kDumpByName},
        {"disk A with disk size 0", sized(sizeZero), 64, "", kDumpByName},
        {"disk A, its disk size past the file", sized(composed(flatDisk(60, kSystemDiskSignature))),
         1, kSystemDiskSignature, kD88ByBytes},
        {"disk B with a negative disk size", sized(sizeNegative), 1, "", kDumpByName},
        {"disk C with disk size 100", sized(sizeSmall), -1, "", kDumpByName},
        {"every track past the file", sized(tracksPast), 1, "", kDumpByName},
        {"disk B, disk A's signature at 256", sized(bothMarks), 1, kDiskBSignature, kDumpByName},
        {"a signature one letter off", oneLetterOff, -1, "", kDumpByName},
        {"a signature in lower case", lowerCase, -1, "", kDumpByName},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(c.bytes.size(), kDumpBytes) << c.what;
        D88Image plain;
        ASSERT_TRUE(plain.open(dir.write("plain", c.bytes).c_str(), nullptr, Format::d88));
        const std::string expected = d88View(plain);
        if (c.images >= 0) {
            EXPECT_EQ(plain.imageCount(), c.images) << c.what;
        }
        EXPECT_EQ(signatureOf(plain, 0), c.signature) << c.what;
        for (const std::string name : {"damaged.d88", "DAMAGED.IMG", "damaged.dsk", "damaged"}) {
            D88Image reader;
            ASSERT_TRUE(reader.open(dir.write(name, c.bytes).c_str()));
            EXPECT_EQ(takenOf(reader), kD88ByName) << c.what << " as " << name;
            EXPECT_FALSE(reader.raw2dNameOtherSize());
            EXPECT_EQ(d88View(reader), expected) << c.what << " as " << name;
            EXPECT_TRUE(readAll(reader) == c.bytes) << c.what;
        }
        // Under a name that says dump, a dump unless a disk of the set is
        // found in it as D88 and no dump's signature (today's reader took
        // every one of them for a dump).
        D88Image reader;
        ASSERT_TRUE(reader.open(dir.write("damaged.2d", c.bytes).c_str()));
        EXPECT_EQ(takenOf(reader), c.asTwoD) << c.what;
    }
}

// The one hostile file the rule reads otherwise than the plain D88 reader:
// a dump's signature at bytes 256..270 with no disk of the set found as
// D88 is a dump, whatever the name. Under 512 bytes nothing is a dump but
// by its name; nor is a dump of no disk of the set.
TEST(ReaderFormat, ADumpIsKnownByItsSignatureSectorAlone) {
    TempDir dir;
    Bytes marked(kDumpBytes, 0);
    for (std::size_t k = 0; k < 15; ++k) {
        marked[256 + k] = static_cast<std::uint8_t>(kDiskBSignature[k]);
    }
    Bytes small = flatDisk(71, kDiskCSignature);
    truncate(small, 511);
    Bytes twoSectors = flatDisk(72, kDiskCSignature);
    truncate(twoSectors, 512);
    const Bytes unsigned_ = flatDisk(73, "");
    struct Case {
        const char* what;
        Bytes bytes;
        Taken asTwoD;
        Taken otherwise;
    };
    const Case cases[] = {
        {"zeros and a signature", marked, kDumpByName, kDumpByBytes},
        {"511 bytes of disk C", small, kDumpByName, kD88ByName},
        {"512 bytes of disk C", twoSectors, kDumpByName, kDumpByBytes},
        {"a dump of no disk of the set", unsigned_, kDumpByName, kD88ByName},
        {"nothing", Bytes{}, kDumpByName, kD88ByName},
    };
    for (const Case& c : cases) {
        for (const std::string name : {"x.2d", "x.img", "x"}) {
            D88Image reader;
            ASSERT_TRUE(reader.open(dir.write(name, c.bytes).c_str()));
            EXPECT_EQ(takenOf(reader), endsInTwoD(name) ? c.asTwoD : c.otherwise)
                << c.what << " as " << name;
        }
    }
}

// A dump cut short is the composed image cut where the dump ends: the same
// header, the records as far as the dump reaches. A run over the whole
// disk gives every whole sector before the end; the sector the end cuts
// into is found and gives the bytes the dump holds of it (cut by the end
// of the file); where the end falls between sectors, the next one is
// missing, the file ending inside its track, or, at a track's start, its
// track is past the end of the file.
TEST(ReaderFormat, AShortDumpIsTheComposedImageCutWhereTheDumpEnds) {
    TempDir dir;
    const Bytes dump = flatDisk(81, kSystemDiskSignature);
    const Bytes whole = composed(dump);
    const std::size_t lengths[] = {
        0, 100, 256, 300, 512, 700, 4096, 77824, 4096 * 5 + 3 * 256, 300000, 327424, 327679};
    for (const std::size_t length : lengths) {
        const Bytes shortDump(dump.begin(), dump.begin() + static_cast<std::ptrdiff_t>(length));
        const std::size_t sectors = length / 256;
        const std::size_t part = length % 256;
        const std::size_t imageBytes = 688 + sectors * 272 + (part > 0 ? 16 + part : 0);
        for (const std::string name : {"short.2d", "SHORT.img"}) {
            if (length < 512 && !endsInTwoD(name)) {
                continue;  // too short to be known by its bytes
            }
            D88Image reader;
            ASSERT_TRUE(reader.open(dir.write(name, shortDump).c_str()));
            EXPECT_EQ(takenOf(reader), endsInTwoD(name) ? kDumpByName : kDumpByBytes)
                << length << name;
            const D88Image::DumpExtent extent = reader.dumpExtent();
            EXPECT_EQ(extent.bytes, static_cast<std::int64_t>(length));
            EXPECT_EQ(extent.missingBytes, static_cast<std::int64_t>(kDumpBytes - length));
            EXPECT_EQ(extent.firstMissingTrack, static_cast<int>(length / 4096)) << length;
            EXPECT_EQ(reader.fileBytes(), static_cast<std::int64_t>(length));
            EXPECT_EQ(reader.fileSize(), static_cast<std::int64_t>(imageBytes)) << length;
            ASSERT_EQ(reader.imageCount(), 1);
            const ImageHeader header = reader.imageHeader(0);
            EXPECT_EQ(header.diskSize, static_cast<std::int32_t>(kImageBytes));
            EXPECT_EQ(header.trackOffsets[79], 688 + 79 * 4352);
            EXPECT_TRUE(
                readAll(reader) ==
                Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(imageBytes)))
                << length;

            Bytes run(kDumpBytes, 0);
            RunStop stop;
            const std::int32_t delivered =
                reader.readRun(header, Geometry{}, {0, 0, 0, 1, 1}, run.data(), kDumpBytes, &stop);
            ASSERT_EQ(delivered, static_cast<std::int32_t>(sectors * 256)) << length;
            EXPECT_TRUE(std::equal(run.begin(), run.begin() + static_cast<std::ptrdiff_t>(length),
                                   dump.begin()))
                << length;
            const int track = static_cast<int>(sectors / 16);
            EXPECT_EQ(stop.reason, RunStopReason::fileEnded) << length;
            EXPECT_EQ(stop.at.track, track);
            EXPECT_EQ(stop.at.c, track / 2);
            EXPECT_EQ(stop.at.h, track % 2);
            EXPECT_EQ(stop.at.r, static_cast<int>(sectors % 16) + 1);
            EXPECT_EQ(stop.sectorFound, part > 0) << length;
            EXPECT_EQ(stop.got, static_cast<std::int32_t>(part)) << length;
            EXPECT_EQ(stop.record, static_cast<std::int64_t>(sectors % 16)) << length;
            // The disk's last sector is past the end, or what of it the
            // dump holds.
            Bytes last(256);
            EXPECT_EQ(reader.readSector(header, {79, 39, 1, 16, 1}, last.data(), 256),
                      length > 327424 ? static_cast<std::int32_t>(length - 327424) : 0);
        }
    }
}

// The caller names the format where the bytes cannot tell, and it is taken
// as said: D88 reads the bytes as they are, whatever they hold or the name
// says; a dump reads the file's first 327,680 bytes as one, the rest left
// unread and counted.
TEST(ReaderFormat, TheFormatGivenOverridesTheBytesAndTheName) {
    TempDir dir;
    const Bytes dump = flatDisk(91, kSystemDiskSignature);
    const Bytes image = composed(dump);
    const Bytes unsigned_ = flatDisk(92, "");

    D88Image asD88;
    ASSERT_TRUE(asD88.open(dir.write("DISK.2D", dump).c_str(), nullptr, Format::d88));
    EXPECT_EQ(takenOf(asD88), (Taken{Container::d88, Reason::given}));
    EXPECT_EQ(asD88.namedContainer(), Container::raw2d);
    EXPECT_FALSE(asD88.raw2dNameOtherSize());
    EXPECT_TRUE(readAll(asD88) == dump);
    EXPECT_EQ(signatureOf(asD88, 0), "");

    D88Image unsignedDump;
    ASSERT_TRUE(
        unsignedDump.open(dir.write("other.img", unsigned_).c_str(), nullptr, Format::raw2d));
    EXPECT_EQ(takenOf(unsignedDump), (Taken{Container::raw2d, Reason::given}));
    EXPECT_TRUE(readAll(unsignedDump) == composed(unsigned_));

    // A D88 file read as a dump: its first 327,680 bytes are the sectors.
    D88Image d88AsDump;
    ASSERT_TRUE(d88AsDump.open(dir.write("disk.d88", image).c_str(), nullptr, Format::raw2d));
    EXPECT_EQ(takenOf(d88AsDump), (Taken{Container::raw2d, Reason::given}));
    EXPECT_EQ(d88AsDump.fileBytes(), static_cast<std::int64_t>(kImageBytes));
    const D88Image::DumpExtent extent = d88AsDump.dumpExtent();
    EXPECT_EQ(extent.bytes, 327680);
    EXPECT_EQ(extent.missingBytes, 0);
    EXPECT_EQ(extent.unreadBytes, static_cast<std::int64_t>(kImageBytes - kDumpBytes));
    EXPECT_TRUE(
        readAll(d88AsDump) ==
        composed(Bytes(image.begin(), image.begin() + static_cast<std::ptrdiff_t>(kDumpBytes))));

    // And short: given, any length is a dump cut short.
    D88Image shortDump;
    ASSERT_TRUE(shortDump.open(dir.write("tiny", Bytes(dump.begin(), dump.begin() + 40)).c_str(),
                               nullptr, Format::raw2d));
    EXPECT_EQ(shortDump.container(), Container::raw2d);
    EXPECT_EQ(shortDump.dumpExtent().missingBytes, static_cast<std::int64_t>(kDumpBytes - 40));
    EXPECT_EQ(shortDump.fileSize(), 688 + 16 + 40);

    // The choice is made afresh by each open.
    ASSERT_TRUE(shortDump.open(dir.file("disk.d88").c_str()));
    EXPECT_EQ(takenOf(shortDump), kD88ByName);
    EXPECT_EQ(shortDump.dumpExtent().bytes, 0);
    ASSERT_TRUE(shortDump.open(nullptr));
    EXPECT_EQ(takenOf(shortDump), kD88ByName);
}

// Input that cannot seek has no name to go by: its copy is read for its
// bytes, a dump of the set as a dump, a dump of no disk of the set as D88
// even through a FIFO named *.2d; given, a dump is a dump.
TEST(ReaderFormat, APipeIsReadForItsBytesAlone) {
    TempDir dir;
    const auto throughFifo = [&dir](const std::string& name, const Bytes& bytes, Format format) {
        const std::string fifo = dir.file(name);
        unlink(fifo.c_str());
        EXPECT_EQ(mkfifo(fifo.c_str(), 0600), 0);
        std::thread writer([&] {
            const int fd = ::open(fifo.c_str(), O_WRONLY);
            if (fd >= 0) {
                std::size_t done = 0;
                while (done < bytes.size()) {
                    const ssize_t put = write(fd, bytes.data() + done, bytes.size() - done);
                    if (put <= 0) {
                        break;
                    }
                    done += static_cast<std::size_t>(put);
                }
                close(fd);
            }
        });
        D88Image image;
        const bool opened = image.open(fifo.c_str(), nullptr, format);
        writer.join();
        EXPECT_TRUE(opened);
        return std::pair<Taken, Bytes>{takenOf(image), readAll(image)};
    };
    const Bytes diskB = flatDisk(95, kDiskBSignature);
    const Bytes unsigned_ = flatDisk(96, "");
    const auto [b, bBytes] = throughFifo("pipe", diskB, Format::byContent);
    EXPECT_EQ(b, kDumpByBytes);
    EXPECT_TRUE(bBytes == composed(diskB));
    const auto [u, uBytes] = throughFifo("pipe.2d", unsigned_, Format::byContent);
    EXPECT_EQ(u, kD88ByName);
    EXPECT_TRUE(uBytes == unsigned_);
    const auto [g, gBytes] = throughFifo("pipe.2d", unsigned_, Format::raw2d);
    EXPECT_EQ(g, (Taken{Container::raw2d, Reason::given}));
    EXPECT_TRUE(gBytes == composed(unsigned_));
}
