// What d88info finds in a D88 file, as codes and numbers: the kinds of
// oddity and the flags of a sector record, the state of a track, the
// verdict on a file d88cut writes, and the few rules of the format they
// come from, each stated once. No text: the words for all of these are in
// words.h, which any program may use without d88info's model.
#pragma once

#include <cstdint>

#include "image/d88_image.h"

// The bytes a size code N calls for: 128 << N for N 0..23, the sizes a
// byte count can hold (the reader takes the same chunks); -1 past them.
// A 16-bit data size field holds at most 65,535, so from N 9 on no record's
// data is as long as its N says.
constexpr std::int64_t sizeCodeBytes(int n) {
    return n >= 0 && n <= 23 ? static_cast<std::int64_t>(128) << n : -1;
}

// The sector numbers of every disk of the set: 1..16 on each track.
constexpr int kFirstUsualSector = 1;
constexpr int kLastUsualSector = 16;
constexpr bool isUsualSectorNumber(int r) {
    return r >= kFirstUsualSector && r <= kLastUsualSector;
}

// The write-protect byte says no (0x00) or yes (0x10); anything else is odd.
constexpr bool isUsualWriteProtect(int byte) { return byte == 0x00 || byte == 0x10; }

// The media byte's usual meanings.
enum class Media { d2, dd2, hd2, d1, dd1, unknown };
constexpr Media mediaOf(int byte) {
    return byte == 0x00   ? Media::d2
           : byte == 0x10 ? Media::dd2
           : byte == 0x20 ? Media::hd2
           : byte == 0x30 ? Media::d1
           : byte == 0x40 ? Media::dd1
                          : Media::unknown;
}

// A record's density byte for single density (0x00 is double).
constexpr std::uint8_t kSingleDensity = 0x40;

// What a record's status byte (0x08) says: the controller's result for the
// sector as the dumping tool recorded it. The dumping tools of the format
// record a deleted-data mark as status 0x10 too, beside or instead of the
// deleted byte (0x07); any other value has no meaning known here and is
// shown as it is.
enum class SectorStatus {
    normal,         // 0x00
    deletedData,    // 0x10: the deleted-data mark
    idCrcError,     // 0xA0
    dataCrcError,   // 0xB0
    noAddressMark,  // 0xE0
    noDataMark,     // 0xF0
    other,
};
constexpr SectorStatus sectorStatusOf(int status) {
    return status == 0x00   ? SectorStatus::normal
           : status == 0x10 ? SectorStatus::deletedData
           : status == 0xA0 ? SectorStatus::idCrcError
           : status == 0xB0 ? SectorStatus::dataCrcError
           : status == 0xE0 ? SectorStatus::noAddressMark
           : status == 0xF0 ? SectorStatus::noDataMark
                            : SectorStatus::other;
}
// The record carries a deleted-data mark: in its deleted byte, or as its
// status.
constexpr bool isDeletedMark(int deleted, int status) {
    return deleted != 0 || sectorStatusOf(status) == SectorStatus::deletedData;
}
// The drive did not read the sector cleanly, or the status says something
// else not known here: neither 0x00 nor the deleted mark.
constexpr bool isErrorStatus(int status) {
    return sectorStatusOf(status) != SectorStatus::normal &&
           sectorStatusOf(status) != SectorStatus::deletedData;
}
// A sector read whole and sound: status 0x00 and no deleted mark.
constexpr bool isSoundSector(int deleted, int status) { return deleted == 0 && status == 0; }

// Sector flags: what is odd about one record (and its recording density).
enum SectorFlag : std::uint8_t {
    kFlagSize = 1u << 0,           // data size other than 128 << N
    kFlagRange = 1u << 1,          // R outside 1..16 on a disk d88cut cuts
    kFlagDeleted = 1u << 2,        // deleted-data mark (isDeletedMark)
    kFlagStatus = 1u << 3,         // an error status (isErrorStatus)
    kFlagDuplicate = 1u << 4,      // the same C H R N earlier in the track
    kFlagCut = 1u << 5,            // the file ends inside its data
    kFlagSingleDensity = 1u << 6,  // recorded in single density (not odd in itself)
};
constexpr unsigned kSectorFlagCount = 7;
constexpr unsigned kOddFlags =
    kFlagSize | kFlagRange | kFlagDeleted | kFlagStatus | kFlagDuplicate | kFlagCut;

enum class TrackState {
    usable,        // the reader walks it
    outsideImage,  // offset past the disk size (or negative): the reader never looks
    pastFile,      // offset passes the checks, but the file ends before it
};

// Kinds of oddity. Sector kinds come one per odd record and flag; a record
// with two oddities is counted under both. Beside each, the numbers an
// Oddity of that kind carries.
enum class OddityCode {
    headerUnreadable,     // the image's header can no longer be read
    diskSizeSmall,        // disk size (value) below the header's bytes (second)
    imageCutShort,        // the file ends (value) bytes before the image does
    writeProtectUnusual,  // write-protect byte (value) neither 0x00 nor 0x10
    mediaUnknown,         // media byte (value) without a usual meaning
    trackOutsideImage,    // track offset (value) past the image's end (second): d88cut sees
                          // no track
    trackPastFile,        // track offset (value) past the end of the file
    trackEmpty,           // the track holds no sector records
    trackEndsEarly,       // fewer records (value) than its headers count; fileEnds
    trackCountsDisagree,  // its headers disagree on the sector count
    trackLongWalk,        // the walk visits more records (value) than kept (second);
                          // pastWalkLimit when value is the limit of records followed
    trackShared,          // the track starts at offset (value) where an earlier track
                          // (second) of the image does
    sectorSize,           // data size (value) other than 128 << N
    sectorOutsideRange,   // R outside 1..16 on a disk d88cut cuts
    sectorDeleted,        // deleted-data mark: the deleted byte (value, 0 where only
                          // the status says it) and the status (second)
    sectorStatus,         // an error status (value)
    sectorDuplicate,      // the same ID earlier in the walk
    sectorCut,            // data cut by the end of the file
};
constexpr int kOddityCodeCount = 18;

// One place of an oddity. track -1 for the image as a whole; position -1
// for a whole track, else the record's position in the track's walk (0 is
// the first record), with the record's ID.
struct Oddity {
    OddityCode code = OddityCode::headerUnreadable;
    int track = -1;
    std::int32_t position = -1;
    int c = -1;
    int h = -1;
    int r = -1;
    int n = -1;
    std::int64_t value = 0;  // what the kind is about: see OddityCode
    std::int64_t second = 0;
    bool flag = false;  // trackEndsEarly: the file ends; trackLongWalk: past the limit
};

// The oddity of kind `code` of a sector record: its track index, its walk
// position (-1 where not known), its ID and the field the kind is about
// (the data size, the deleted mark, the status; unused by the others).
constexpr Oddity sectorOddity(OddityCode code, int track, std::int32_t position, int c, int h,
                              int r, int n, std::int64_t value) {
    Oddity odd;
    odd.code = code;
    odd.track = track;
    odd.position = position;
    odd.c = c;
    odd.h = h;
    odd.r = r;
    odd.n = n;
    odd.value = value;
    return odd;
}

// What d88cut gets for one file of a layout: the whole file from sound
// sectors; every byte, but from a sector the drive could not read cleanly
// (a non-zero status) or one that carries a deleted-data mark; a file that
// its run broke off in (the rest written as zeros); or no file at all.
enum class Verdict { complete, marked, cutShort, notWritten };

// A sector of a file's run that the lookup finds with a non-zero status (an
// error, or the deleted mark) or a deleted-data mark.
struct MarkedSector {
    SectorAddress at = {0, 0, 0, 0, 0};
    std::uint8_t status = 0;
    std::uint8_t deleted = 0;
};

// The size of a raw 2D dump: 40 cylinders, 2 heads, 16 sectors of 256
// bytes.
constexpr std::int64_t kRaw2dBytes = 327680;

// Bytes of the file outside every image d88cut examines.
enum class SpanKind {
    trailing,  // after the last image (or the file holds no image): too short for a header
    between,   // before the last image's end, inside no image's disk size
};
