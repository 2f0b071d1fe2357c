/*
 * Builds a few well-formed images and derives the broken ones from them. Most damage is patched
 * into the finished bytes at offsets worked out from the header and record layout, or made by
 * cutting the file short. Only the disagreeing sector counts are set on the builder's records
 * before the build. Each case works on its own copy, so the order of the list does not matter.
 */
#include "hostile_images.h"

#include <cstdint>

#include "disk_set.h"

namespace {

constexpr std::size_t kDiskSizeOffset = 0x1C;
constexpr std::size_t kTrackTableOffset = 0x20;
constexpr std::size_t kFirstRecord = D88Builder::kHeaderBytes;  // track 0's first header
constexpr std::size_t kSectorCountOffset = 0x04;
constexpr std::size_t kDataSizeOffset = 0x0E;

// Slot 163, the last, is at 0x20 + 652 = 0x2AC, so the table ends just where the header does, at
// 0x2B0.
std::size_t trackSlot(int track) {
    return kTrackTableOffset + 4 * static_cast<std::size_t>(track);
}

// The smallest disk the tool recognises and cuts: track 0 holds sectors 1
// and 2 of a system disk and nothing else, so that a fuzzer's mutations of
// it stay fast.
Bytes smallSystemDisk() {
    // Three records of 16 + 256 bytes after the 688-byte header make 1504 bytes.
    D88Builder disk;
    disk.track(0).sector({0, 0, 1, 1}, filled(256, 0xE5)).sector({0, 0, 2, 1},
                                                                  text(kSystemDiskSignature));
    disk.track(1).sector({0, 1, 1, 1}, filled(256, 0x11));
    return disk.build();
}

// Takes the file by value, so the caller's image stays whole for the next case. Any width but 2
// writes four bytes.
Bytes with(Bytes file, std::size_t offset, std::uint32_t value, int width) {
    if (width == 2) {
        putLe16(file, offset, static_cast<std::uint16_t>(value));
    } else {
        putLe32(file, offset, value);
    }
    return file;
}

}  // namespace

std::vector<NamedImage> hostileImages() {
    const Bytes system = setDiskBuilder(flatDisk(1, kSystemDiskSignature), "SYSTEM").build();
    const Bytes diskB = setDiskBuilder(flatDisk(2, kDiskBSignature), "DISK B").build();
    const Bytes diskC = setDiskBuilder(flatDisk(3, kDiskCSignature), "DISK C").build();
    const Bytes user = setDiskBuilder(flatDisk(4, kUserDiskSignature), "USER").build();
    const Bytes small = smallSystemDisk();
    // Track 0's first record on a disk of the set; its second is 256 + 16
    // bytes further on and holds the signature.
    const std::size_t second = kFirstRecord + 16 + 256;

    // Many values sit right at a limit: 687 bytes is one short of a header, 255 one short of a
    // sector, and 65 images one more than PlainWalk indexes. Cases with two small images show
    // where a bad disk size leads the search for the second header: 0x2B0 sends it to the first
    // image's first record.
    std::vector<NamedImage> images = {
        {"system-disk", system},
        {"disk-b", diskB},
        {"disk-c", diskC},
        {"user-disk", user},
        {"small-system-disk", small},
        {"disk-set", concat({system, diskB, diskC, user})},
        {"empty", Bytes{}},
        {"header-only", with(Bytes(D88Builder::kHeaderBytes, 0), kDiskSizeOffset, 0x2B0, 4)},
        {"zero-disk-size", with(small, kDiskSizeOffset, 0, 4)},
        {"negative-disk-size", with(concat({small, small}), kDiskSizeOffset, 0xFFFFFFF0u, 4)},
        {"disk-size-2-31", with(concat({small, small}), kDiskSizeOffset, 0x80000000u, 4)},
        {"disk-size-past-eof", with(small, kDiskSizeOffset, 0x7FFFFFFFu, 4)},
        {"disk-size-short", with(concat({small, small}), kDiskSizeOffset, 0x2B0, 4)},
        {"track0-past-eof", with(system, trackSlot(0), 0x00100000u, 4)},
        {"track0-negative", with(system, trackSlot(0), 0xFFFFFFFFu, 4)},
        {"track0-in-header", with(system, trackSlot(0), 0x20, 4)},
        {"track0-at-disk-size", with(small, trackSlot(0), static_cast<std::uint32_t>(small.size()), 4)},
        {"track-past-eof-all", [&] {
             Bytes file = system;
             for (int t = 1; t < D88Builder::kTrackSlots; ++t) {
                 putLe32(file, trackSlot(t), 0x7FFFFFF0u);
             }
             // The disk size is raised above the slots' 0x7FFFFFF0, so the offsets pass a check
             // against it and only the end of the file stops the read.
             putLe32(file, kDiskSizeOffset, 0x7FFFFFFFu);
             return file;
         }()},
        {"all-tracks-at-track0", [&] {
             Bytes file = system;
             for (int t = 1; t < D88Builder::kTrackSlots; ++t) {
                 // Track 0's records carry cylinder 0, head 0, so a lookup for another track's
                 // sector walks them without a match.
                 putLe32(file, trackSlot(t), static_cast<std::uint32_t>(kFirstRecord));
             }
             return file;
         }()},
        {"sector-count-0", with(system, kFirstRecord + kSectorCountOffset, 0, 2)},
        {"sector-count-65535", with(small, kFirstRecord + kSectorCountOffset, 0xFFFF, 2)},
        {"sector-counts-65535", [&] {
             Bytes file = small;
             putLe16(file, kFirstRecord + kSectorCountOffset, 0xFFFF);
             // With both counts raised, a walk that finds no match goes past record 2 into track
             // 1's record and on to the end of the file. In sector-count-65535 the second record
             // still says 2 and ends the walk there.
             putLe16(file, second + kSectorCountOffset, 0xFFFF);
             return file;
         }()},
        {"sector-count-1", with(system, kFirstRecord + kSectorCountOffset, 1, 2)},
        {"data-size-0", with(system, kFirstRecord + kDataSizeOffset, 0, 2)},
        {"data-size-65535", with(system, kFirstRecord + kDataSizeOffset, 0xFFFF, 2)},
        {"signature-data-size-65535", with(small, second + kDataSizeOffset, 0xFFFF, 2)},
        {"signature-data-size-255", with(small, second + kDataSizeOffset, 255, 2)},
        {"signature-n-255", [&] {
             Bytes file = small;
             // Byte 3 of a record header is N, so a lookup for sector 2 with N 1 no longer matches
             // this record.
             poke(file, second + 3, 0xFF);
             return file;
         }()},
        {"truncated-header", Bytes(system.begin(), system.begin() + 687)},
        {"truncated-after-header", Bytes(system.begin(), system.begin() + 688)},
        {"truncated-in-sector-header", Bytes(system.begin(), system.begin() + second + 8)},
        {"truncated-in-signature", Bytes(system.begin(), system.begin() + second + 16 + 100)},
        {"truncated-half", Bytes(system.begin(), system.begin() + system.size() / 2)},
        {"truncated-second-image",
         [&] {
             Bytes file = concat({diskB, system});
             // The second header is whole and still gives the full disk size, but the file ends
             // partway through that image's tracks.
             truncate(file, diskB.size() + system.size() / 3);
             return file;
         }()},
        {"sector-count-disagrees", [&] {
             // Sixteen records that all claim a count of 4: the walk ends
             // after the fourth, before the signature's track mates.
             D88Builder disk = setDiskBuilder(flatDisk(5, kSystemDiskSignature), "COUNTS");
             // The counts must change before build writes them. Sectors 1 to 4 can still be found,
             // the signature in sector 2 among them; 5 to 16 cannot.
             for (SectorRecord& record : disk.track(0).records()) {
                 record.sectorCount = 4;
             }
             return disk.build();
         }()},
        {"sixty-five-images", concat(std::vector<Bytes>(65, small))},
    };
    return images;
}
