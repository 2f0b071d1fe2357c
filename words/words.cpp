/*
 * Gives the programs their shared vocabulary: stable codes, labels for people, and sentences about
 * oddities, sectors, paths and failed opens. The lookup functions return string literals, while
 * the format functions write into the caller's buffer and return the full length, even when the
 * text was cut. Sentences are built in layers: a place is written first, then what is odd there,
 * either through `put` or piece by piece through TextSink. Bytes from paths and headers pass
 * through one escaping rule, so that what is shown can be read back without doubt. No state is
 * kept between calls.
 */
#include "words/words.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "platform/wtf8.h"

namespace {

// snprintf into the caller's buffer, with its length as the result; a
// failed format (never with these patterns) as an empty text.
#if defined(__GNUC__)
__attribute__((format(printf, 3, 4)))
#endif
std::size_t
put(char* text, std::size_t size, const char* pattern, ...) {
    va_list arguments;
    va_start(arguments, pattern);
    // With a size of 0 this writes nothing and still counts, which is what lets callers chain
    // texts past the end of the buffer.
    const int written = std::vsnprintf(text, size, pattern, arguments);
    va_end(arguments);
    if (written < 0) {
        if (size > 0) {
            text[0] = '\0';
        }
        return 0;
    }
    return static_cast<std::size_t>(written);
}

// What is odd at a track or a sector, after its place.
std::size_t formatWhat(const Oddity& odd, char* text, std::size_t size) {
    // `value` and `second` change meaning with the code: for trackShared they are the offset and
    // the earlier track, for trackLongWalk the records visited and the records kept. The casts
    // make them fit %lld whatever the fields' own width.
    const long long value = static_cast<long long>(odd.value);
    const long long second = static_cast<long long>(odd.second);
    switch (odd.code) {
        case OddityCode::headerUnreadable:
            return put(text, size, "its header can no longer be read");
        case OddityCode::diskSizeSmall:
            return put(text, size, "disk size %lld is smaller than the %lld-byte header%s", value,
                       second,
                       value == 0 ? "; the next image is looked for at the same place" : "");
        case OddityCode::imageCutShort:
            return put(text, size, "the file ends %lld bytes before the image does", value);
        case OddityCode::writeProtectUnusual:
            return put(text, size, "write-protect byte 0x%02llX is neither 0x00 nor 0x10", value);
        case OddityCode::mediaUnknown:
            return put(text, size, "media byte 0x%02llX has no usual meaning", value);
        case OddityCode::trackOutsideImage:
            return put(text, size,
                       "offset %lld lies past the image's end (%lld); d88cut sees no track", value,
                       second);
        case OddityCode::trackPastFile:
            return put(text, size, "offset %lld lies past the end of the file", value);
        case OddityCode::trackEmpty:
            return put(text, size, "holds no sector records");
        case OddityCode::trackEndsEarly:
            return put(text, size, "%lld sector records, fewer than its headers count%s", value,
                       odd.flag ? " (the file ends)" : "");
        case OddityCode::trackCountsDisagree:
            return put(text, size, "its headers disagree on the sector count");
        case OddityCode::trackLongWalk:
            return odd.flag ? put(text, size, "its walk goes on past %lld records; %lld kept",
                                  value, second)
                            : put(text, size, "its walk visits %lld records; the first %lld kept",
                                  value, second);
        case OddityCode::trackShared:
            // The earlier track is split into cylinder and side: a `second` of 21 reads as track
            // 21 (C10 H1).
            return put(text, size, "starts where track %lld (C%lld H%lld) does, at offset %lld",
                       second, second >> 1, second & 1, value);
        case OddityCode::sectorSize: {
            // A negative result means that N stands for no size, so only the size found is given,
            // with nothing to compare it to.
            const long long expected = static_cast<long long>(sizeCodeBytes(odd.n));
            return expected < 0 ? put(text, size, "data size %lld", value)
                                : put(text, size, "data size %lld, not %lld", value, expected);
        }
        case OddityCode::sectorOutsideRange:
            return put(text, size, "R outside %d..%d", kFirstUsualSector, kLastUsualSector);
        case OddityCode::sectorDeleted:
            // The mark in the deleted byte, or as the status alone.
            return value != 0 ? put(text, size, "deleted-data mark 0x%02llX", value)
                              : formatSectorStatus(static_cast<int>(second), text, size);
        case OddityCode::sectorStatus:
            return formatSectorStatus(static_cast<int>(value), text, size);
        case OddityCode::sectorDuplicate:
            return put(text, size, "duplicate ID (the reader finds the first)");
        case OddityCode::sectorCut:
            return put(text, size, "data cut by the end of the file");
    }
    // Reached only by a value that matches no case. The empty text goes through %s because
    // compilers warn about an empty pattern; the buffer is still zero-terminated and the length is
    // 0.
    return put(text, size, "%s", "");
}

}  // namespace

// Takes one flag at a time. A combination is compared as it stands and not split up, so a caller
// with several flags set has to ask for each bit separately.
const char* sectorFlagCode(unsigned flag) {
    switch (flag) {
        case kFlagSize:
            return "size";
        case kFlagRange:
            return "r_range";
        case kFlagDeleted:
            return "deleted";
        case kFlagStatus:
            return "status";
        case kFlagDuplicate:
            return "duplicate";
        case kFlagCut:
            return "cut";
        case kFlagSingleDensity:
            return "single_density";
        default:
            return "";
    }
}

const char* trackStateCode(TrackState state) {
    switch (state) {
        case TrackState::usable:
            return "usable";
        case TrackState::outsideImage:
            return "outside_image";
        case TrackState::pastFile:
            return "past_file";
    }
    return "usable";
}

const char* oddityCode(OddityCode code) {
    switch (code) {
        case OddityCode::headerUnreadable:
            return "header_unreadable";
        case OddityCode::diskSizeSmall:
            return "disk_size_small";
        case OddityCode::imageCutShort:
            return "image_cut_short";
        case OddityCode::writeProtectUnusual:
            return "write_protect_unusual";
        case OddityCode::mediaUnknown:
            return "media_unknown";
        case OddityCode::trackOutsideImage:
            return "track_outside_image";
        case OddityCode::trackPastFile:
            return "track_past_file";
        case OddityCode::trackEmpty:
            return "track_empty";
        case OddityCode::trackEndsEarly:
            return "track_ends_early";
        case OddityCode::trackCountsDisagree:
            return "track_counts_disagree";
        case OddityCode::trackLongWalk:
            return "track_long_walk";
        case OddityCode::trackShared:
            return "track_shared";
        case OddityCode::sectorSize:
            return "sector_size";
        case OddityCode::sectorOutsideRange:
            return "sector_r_range";
        case OddityCode::sectorDeleted:
            return "sector_deleted";
        case OddityCode::sectorStatus:
            return "sector_status";
        case OddityCode::sectorDuplicate:
            return "sector_duplicate";
        case OddityCode::sectorCut:
            return "sector_cut";
    }
    return "";
}

const char* sectorStatusCode(SectorStatus status) {
    switch (status) {
        case SectorStatus::normal:
            return "normal";
        case SectorStatus::deletedData:
            return "deleted_data";
        case SectorStatus::idCrcError:
            return "id_crc_error";
        case SectorStatus::dataCrcError:
            return "data_crc_error";
        case SectorStatus::noAddressMark:
            return "no_address_mark";
        case SectorStatus::noDataMark:
            return "no_data_mark";
        case SectorStatus::other:
            break;
    }
    // `other` ends here as well: it has no code, so callers must test for nullptr before using the
    // result as text.
    return nullptr;
}

namespace {

// The wording for people, beside sectorStatusCode's stable codes. A status added to one switch
// needs its entry in the other; nullptr tells formatSectorStatus to give the number alone.
const char* sectorStatusName(SectorStatus status) {
    switch (status) {
        case SectorStatus::normal:
            return "normal";
        case SectorStatus::deletedData:
            return "deleted data";
        case SectorStatus::idCrcError:
            return "ID CRC error";
        case SectorStatus::dataCrcError:
            return "data CRC error";
        case SectorStatus::noAddressMark:
            return "no address mark";
        case SectorStatus::noDataMark:
            return "no data mark";
        case SectorStatus::other:
            break;
    }
    return nullptr;
}

}  // namespace

// The raw status is always printed, so a value without a name is not lost: 0x10 reads "status
// 0x10, deleted data", an unnamed one only its number.
std::size_t formatSectorStatus(int status, char* text, std::size_t size) {
    const char* name = sectorStatusName(sectorStatusOf(status));
    return name != nullptr ? put(text, size, "status 0x%02X, %s", status, name)
                           : put(text, size, "status 0x%02X", status);
}

// Each kind other than `trailing` is reported as "between", so a new SpanKind would need a test of
// its own here.
const char* spanCode(SpanKind kind) { return kind == SpanKind::trailing ? "trailing" : "between"; }

// The codes follow the disk's letter and not the enumerator: systemDisk is "disk_a", matching
// "disk A" in kindName.
const char* kindCode(DiskKind kind) {
    switch (kind) {
        case DiskKind::systemDisk:
            return "disk_a";
        case DiskKind::diskB:
            return "disk_b";
        case DiskKind::diskC:
            return "disk_c";
        case DiskKind::userDisk:
            return "user_disk";
        case DiskKind::unrecognised:
            return "unrecognised";
    }
    return "unrecognised";
}

const char* verdictCode(Verdict verdict) {
    switch (verdict) {
        case Verdict::complete:
            return "complete";
        case Verdict::marked:
            return "marked";
        case Verdict::cutShort:
            return "cut_short";
        case Verdict::notWritten:
            return "not_written";
    }
    return "complete";
}

const char* containerCode(bool raw2d) { return raw2d ? "raw_2d" : "d88"; }

const char* containerName(bool raw2d) { return raw2d ? "raw 2D dump" : "D88"; }

const char* verdictLabel(Verdict verdict) {
    switch (verdict) {
        case Verdict::complete:
            return "complete";
        case Verdict::marked:
            return "sectors marked";
        case Verdict::cutShort:
            return "cut short";
        case Verdict::notWritten:
            return "not written";
    }
    return "complete";
}

// Headings for a whole group of oddities, mostly in the plural and without numbers; the details of
// a single one come from formatWhat. A new OddityCode needs an entry in both, and in oddityCode.
const char* oddityLabel(OddityCode code) {
    switch (code) {
        case OddityCode::headerUnreadable:
            return "header no longer readable";
        case OddityCode::diskSizeSmall:
            return "disk size below the header's";
        case OddityCode::imageCutShort:
            return "image cut short by the end of the file";
        case OddityCode::writeProtectUnusual:
            return "unusual write-protect byte";
        case OddityCode::mediaUnknown:
            return "unknown media byte";
        case OddityCode::trackOutsideImage:
            return "tracks whose offset lies past the image's end";
        case OddityCode::trackPastFile:
            return "tracks whose offset lies past the end of the file";
        case OddityCode::trackEmpty:
            return "tracks without sector records";
        case OddityCode::trackEndsEarly:
            return "tracks with fewer records than their headers count";
        case OddityCode::trackCountsDisagree:
            return "tracks whose headers disagree on the sector count";
        case OddityCode::trackLongWalk:
            return "tracks whose walk is longer than kept";
        case OddityCode::trackShared:
            return "tracks that start where an earlier track does";
        case OddityCode::sectorSize:
            return "sectors whose data size is not 128 << N";
        // The range is spelled out here, while formatWhat prints kFirstUsualSector and
        // kLastUsualSector; changing those constants means changing this text too.
        case OddityCode::sectorOutsideRange:
            return "sectors with R outside 1..16";
        case OddityCode::sectorDeleted:
            return "sectors with a deleted-data mark";
        case OddityCode::sectorStatus:
            return "sectors with an error status";
        case OddityCode::sectorDuplicate:
            return "sectors with a duplicate ID";
        case OddityCode::sectorCut:
            return "sectors cut by the end of the file";
    }
    return "";
}

const char* mediaName(Media media) {
    switch (media) {
        case Media::d2:
            return "2D";
        case Media::dd2:
            return "2DD";
        case Media::hd2:
            return "2HD";
        case Media::d1:
            return "1D";
        case Media::dd1:
            return "1DD";
        case Media::unknown:
            break;
    }
    return "unknown";
}

const char* kindName(DiskKind kind) {
    switch (kind) {
        case DiskKind::systemDisk:
            return "disk A (system disk)";
        case DiskKind::diskB:
            return "disk B";
        case DiskKind::diskC:
            return "disk C";
        case DiskKind::userDisk:
            return "user disk";
        case DiskKind::unrecognised:
            return "unrecognised";
    }
    return "unrecognised";
}

std::size_t formatSectorId(int c, int h, int r, int n, char* text, std::size_t size) {
    return put(text, size, "C%d H%d R%d N%d", c, h, r, n);
}

// Joins up to two marks, the status and the deleted byte, with the sector's address. At least one
// of them should be nonzero, because the last pattern names the deleted byte whatever its value.
std::size_t formatMarkedSector(const SectorAddress& at, int status, int deleted, char* text,
                               std::size_t size) {
    char place[kSectorAddressTextBytes];
    formatSectorAddress(at, place, sizeof place);
    char said[64];
    formatSectorStatus(status, said, sizeof said);
    // A status 0x10 says no more than the deleted byte beside it.
    const bool statusSaysMore =
        status != 0 && !(deleted != 0 && sectorStatusOf(status) == SectorStatus::deletedData);
    // With status 0x10 and deleted byte 0x10 only the mark is named; with status 0x10 and deleted
    // byte 0 the status is named; a different nonzero status beside a nonzero deleted byte gives
    // both.
    if (statusSaysMore && deleted != 0) {
        return put(text, size, "%s and deleted-data mark 0x%02X at %s", said, deleted, place);
    }
    return statusSaysMore ? put(text, size, "%s at %s", said, place)
                          : put(text, size, "deleted-data mark 0x%02X at %s", deleted, place);
}

std::size_t formatOddityPlace(const Oddity& odd, char* text, std::size_t size) {
    // A `c` of 0 or more marks an oddity of one sector, a `track` of 0 or more one of a whole
    // track, and neither one of the image. The sector test goes first because a sector's oddity
    // carries a track as well.
    if (odd.track >= 0 && odd.c >= 0) {
        return put(text, size, "track %d: C%d H%d R%d N%d: ", odd.track, odd.c, odd.h, odd.r,
                   odd.n);
    }
    if (odd.track >= 0) {
        return put(text, size, "track %d (C%d H%d): ", odd.track, odd.track >> 1, odd.track & 1);
    }
    // An oddity of the image has no place to name, so formatOddity's text starts directly with
    // what is odd.
    return put(text, size, "%s", "");
}

std::size_t formatOddity(const Oddity& odd, char* text, std::size_t size) {
    const std::size_t lead = formatOddityPlace(odd, text, size);
    // Where the lead did not fit, the rest is pointed at the buffer's last byte with room for the
    // zero alone. "track 21 (C10 H1): " is 19 long; with a size of 10, `at` is 9 and the room 1,
    // so nothing more is shown but the full length is still counted.
    const std::size_t at = lead < size ? lead : (size > 0 ? size - 1 : 0);
    return lead + formatWhat(odd, text + at, size - at);
}

std::size_t formatTrackRunPlace(int first, int last, char* text, std::size_t size) {
    // A run of one track reads like a single oddity. This depends on a default Oddity having a
    // negative `c`, or the sector form would be chosen.
    if (first == last) {
        Oddity place;
        place.track = first;
        return formatOddityPlace(place, text, size);
    }
    return put(text, size, "tracks %d-%d (C%d H%d - C%d H%d): ", first, last, first >> 1, first & 1,
               last >> 1, last & 1);
}

// Tells whether two tracks can share one line of formatTrackRun, by comparing just the numbers
// that line prints. Whether the tracks are neighbours is not checked here; that is up to the
// caller.
bool sameTrackOddity(const Oddity& a, const Oddity& b) {
    // Whole tracks only: a sector's oddity names its own record.
    if (a.code != b.code || a.track < 0 || b.track < 0 || a.c >= 0 || b.c >= 0) {
        return false;
    }
    switch (a.code) {
        // The offsets of trackPastFile may differ from track to track, because the run's sentence
        // leaves them out.
        case OddityCode::trackPastFile:
        case OddityCode::trackEmpty:
        case OddityCode::trackCountsDisagree:
            return true;
        case OddityCode::trackOutsideImage:
            return a.second == b.second;  // the image's end
        case OddityCode::trackEndsEarly:
            return a.value == b.value && a.flag == b.flag;
        case OddityCode::trackLongWalk:
            return a.value == b.value && a.second == b.second && a.flag == b.flag;
        // The other codes, trackShared among them, name something particular to each track and so
        // are not folded.
        default:
            return false;
    }
}

std::size_t formatTrackRun(const Oddity& first, int lastTrack, char* text, std::size_t size) {
    // Comparing `first` with itself asks whether its code can be folded at all. If not,
    // `lastTrack` is ignored and the single oddity is phrased.
    if (lastTrack == first.track || !sameTrackOddity(first, first)) {
        return formatOddity(first, text, size);
    }
    const long long value = static_cast<long long>(first.value);
    const long long second = static_cast<long long>(first.second);
    // Both halves are built in local buffers of kOddityTextBytes before being joined, so a longer
    // phrase here must still fit that size or it is cut before its length is counted.
    char what[kOddityTextBytes];
    switch (first.code) {
        case OddityCode::trackPastFile:
            put(what, sizeof what, "past the end of the file");
            break;
        case OddityCode::trackOutsideImage:
            put(what, sizeof what, "past the image's end (%lld); d88cut sees none of them", second);
            break;
        case OddityCode::trackEmpty:
            put(what, sizeof what, "hold no sector records");
            break;
        case OddityCode::trackCountsDisagree:
            put(what, sizeof what, "the headers of each disagree on the sector count");
            break;
        case OddityCode::trackEndsEarly:
            put(what, sizeof what, "%lld sector records each, fewer than their headers count%s",
                value, first.flag ? " (the file ends)" : "");
            break;
        // The test at the top lets through only six codes, and five have their own case above. A
        // code added to sameTrackOddity needs a case here, or it would be phrased as a long walk.
        default:  // trackLongWalk
            if (first.flag) {
                put(what, sizeof what, "each walk goes on past %lld records; %lld kept", value,
                    second);
            } else {
                put(what, sizeof what, "each walk visits %lld records; the first %lld kept", value,
                    second);
            }
            break;
    }
    char lead[kOddityTextBytes];
    formatTrackRunPlace(first.track, lastTrack, lead, sizeof lead);
    return put(text, size, "%s%s", lead, what);
}

namespace {

// A text being written into the caller's buffer: every byte counted, those
// that fit written, always zero-terminated, as snprintf does.
class TextSink {
public:
    // Borrows the buffer, which must outlive the sink. Plain `add` calls leave the text without
    // its terminating zero, so each use has to end with finish().
    TextSink(char* text, std::size_t size) : text_(text), size_(size) {}
    void add(const char* bytes, std::size_t count) {
        for (std::size_t i = 0; i < count; ++i) {
            // The + 1 reserves the last byte for the zero: a size of 4 stores three bytes, and
            // later ones are counted only.
            if (length_ + 1 < size_) {
                text_[length_] = bytes[i];
            }
            ++length_;
        }
    }
    void add(const char* text) { add(text, std::strlen(text)); }
    // Room for a formatter that writes as snprintf does; `advance` then
    // counts the full length it returned.
    char* end() const {
        // Once the text is full this stays on the last byte, where room() is 1: with a size of 8
        // and a length of 20 a formatter gets byte 7 and can write only its zero. The two must be
        // used together, before advance().
        return size_ == 0 ? text_ : text_ + (length_ < size_ ? length_ : size_ - 1);
    }
    std::size_t room() const { return length_ < size_ ? size_ - length_ : (size_ > 0 ? 1 : 0); }
    void advance(std::size_t length) { length_ += length; }
    // The byte's high half picks the first digit and its low half the second: 0x8A becomes \x8A.
    // The array has no terminating zero, so its size is passed along.
    void addHex(unsigned char byte) {
        static const char kDigits[] = "0123456789ABCDEF";
        const char escaped[4] = {'\\', 'x', kDigits[byte >> 4], kDigits[byte & 0xFu]};
        add(escaped, sizeof escaped);
    }
    std::size_t finish() {
        if (size_ > 0) {
            text_[length_ < size_ ? length_ : size_ - 1] = '\0';
        }
        return length_;
    }

private:
    char* text_;
    std::size_t size_;
    // The full length so far, which may exceed size_; end(), room() and finish() compare the two
    // to find out whether the text was cut.
    std::size_t length_ = 0;
};

// A shown text's next piece: the character at `at` as it stands (true), or
// every byte of it as \xHH (false) when it is no well-formed UTF-8 or a
// hidden control; `length` is how many bytes it takes.
bool shownRaw(const char* bytes, std::size_t size, std::size_t at, std::size_t& length) {
    std::uint32_t point = 0;
    length = utf8Sequence(bytes, size, at, point);
    // An ill-formed sequence gives up just one byte, so that the caller's loop moves on and
    // decoding starts afresh at the next one.
    if (length == 0) {
        length = 1;
        return false;
    }
    // A hidden control keeps its whole length, so the caller escapes all its bytes together; one
    // of three bytes becomes three \xHH.
    return !isHiddenControl(point);
}

}  // namespace

std::size_t formatReadablePath(const char* bytes, std::size_t size, char* text,
                               std::size_t textSize) {
    TextSink sink(text, textSize);
    for (std::size_t at = 0; at < size;) {
        std::size_t length = 0;
        if (!shownRaw(bytes, size, at, length)) {
            for (std::size_t i = 0; i < length; ++i) {
                sink.addHex(static_cast<unsigned char>(bytes[at + i]));
            }
            at += length;
            continue;
        }
        sink.add(bytes + at, length);
        at += length;
        // A backslash that the next piece could be read into (an x, another
        // backslash, or an escape) is doubled, so that \xHH always stands for
        // one byte; any other stays single, as in a Windows path.
        if (bytes[at - 1] == '\\' && at < size) {
            std::size_t next = 0;
            if (bytes[at] == 'x' || bytes[at] == '\\' || !shownRaw(bytes, size, at, next)) {
                sink.add("\\", 1);
            }
        }
    }
    return sink.finish();
}

// True when formatReadablePath would escape no byte, though it may still double a backslash. An
// empty text counts as whole.
bool isShownWhole(const char* bytes, std::size_t size) {
    for (std::size_t at = 0; at < size;) {
        std::size_t length = 0;
        if (!shownRaw(bytes, size, at, length)) {
            return false;
        }
        at += length;
    }
    return true;
}

std::size_t formatHeaderText(const char* bytes, std::size_t size, const char* decoded,
                             std::size_t decodedSize, char* text, std::size_t textSize) {
    // The decoded text is used only if all of it can be shown; a null `decoded` means there is
    // none. One hidden control in it sends the whole name to the raw bytes below, not just that
    // character.
    if (decoded != nullptr && isShownWhole(decoded, decodedSize)) {
        return formatReadablePath(decoded, decodedSize, text, textSize);
    }
    // Not text, or text that would hide what follows it: every byte but the
    // printable ASCII ones as \xHH, the backslash among them.
    TextSink sink(text, textSize);
    for (std::size_t i = 0; i < size; ++i) {
        const auto byte = static_cast<unsigned char>(bytes[i]);
        // Since a backslash always becomes \x5C here, each one in the output starts an escape, and
        // no doubling is needed.
        if (byte >= 0x20 && byte < 0x7F && byte != '\\') {
            sink.add(bytes + i, 1);
        } else {
            sink.addHex(byte);
        }
    }
    return sink.finish();
}

namespace {

const char* openReasonText(const OpenFailure& why) {
    // The system's own message is preferred, and `reason` serves only when there is no error
    // number. The text strerror returns may be overwritten by its next call, so it has to be used
    // before then.
    if (why.systemError != 0) {
        return std::strerror(why.systemError);
    }
    switch (why.reason) {
        case OpenError::notFound:
            return "not found";
        case OpenError::noPermission:
            return "permission denied";
        case OpenError::directory:
            return "is a directory";
        case OpenError::tooLarge:
            return "too large";
        case OpenError::none:
        case OpenError::other:
            break;
    }
    return "cannot be opened";
}

}  // namespace

std::size_t formatOpenFailure(const OpenFailure& why, char* text, std::size_t size) {
    TextSink sink(text, size);
    // The list of folders is given only if the flag is set and at least one folder was recorded;
    // otherwise the plain reason is the whole text.
    if (!why.noScratchFolder || why.scratch.count <= 0) {
        sink.add(openReasonText(why));
        return sink.finish();
    }
    // Input that cannot seek is copied first: no folder took the copy.
    sink.add("no folder takes its copy");
    // The count is checked against the array's capacity too, so a count above kMaxFolders does not
    // read past it. Two entries read "(first: error; second: error)".
    for (int i = 0; i < why.scratch.count && i < ScratchFailures::kMaxFolders; ++i) {
        const ScratchFolderFailure& folder = why.scratch.folders[i];
        sink.add(i == 0 ? " (" : "; ");
        // The path is escaped straight into what is left of the buffer. advance() then takes its
        // full length, cut or not, so that the total stays right.
        sink.advance(
            formatReadablePath(folder.folder, std::strlen(folder.folder), sink.end(), sink.room()));
        sink.add(": ");
        sink.add(std::strerror(folder.error));
    }
    sink.add(")");
    return sink.finish();
}

std::size_t utf8Sequence(const char* bytes, std::size_t size, std::size_t at,
                         std::uint32_t& point) {
    // WTF-8 but for the surrogates, which no UTF-8 holds.
    const std::size_t length = wtf8::sequenceAt(bytes, size, at, point);
    // The three bytes ED A0 80 decode to U+D800 and so give 0, after which shownRaw escapes them
    // one by one. `point` still holds the surrogate then, so callers must look at the length
    // first.
    return length > 0 && point >= 0xD800 && point <= 0xDFFF ? 0 : length;
}
