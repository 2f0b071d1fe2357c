/*
 * Turns disk image reports into plain text, handed to a sink in pieces. The helpers in the unnamed
 * namespace each build one string from a report structure, and the TextReportWriter methods decide
 * which strings are sent and when. The expected order is beginFile, then image for the file's
 * images, then endFile, and end once after the last file with the set summary. Between calls the
 * writer relies on a count of files begun, which places the blank lines between files and lets end
 * stay silent when there were none. formatText runs reports already held in memory through the
 * same writer, so both routes share one wording.
 */
#include "info/text_report.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "info/describe.h"

namespace {

// Values of a tally shown in text; the rest are summed up.
constexpr std::size_t kTallyShown = 8;

// A table row ends without trailing blanks when its last column is empty.
std::string trimLines(const std::string& out) {
    std::string trimmed;
    std::size_t lineStart = 0;
    while (lineStart < out.size()) {
        // On a last line without a newline, lineEnd is npos; the length passed to substr is then
        // huge and is clamped to the end of the text. Such a line still gets a newline in the
        // result. Text that already ends in a newline gains no extra blank line, because lineStart
        // then equals the size and the loop stops.
        const std::size_t lineEnd = out.find('\n', lineStart);
        std::string line = out.substr(lineStart, lineEnd - lineStart);
        // For an empty or all-blank line find_last_not_of gives npos, and npos + 1 wraps to 0, so
        // the whole line is erased. The leading blank line of an image block therefore survives as
        // a bare newline.
        line.erase(line.find_last_not_of(' ') + 1);
        trimmed += line + "\n";
        if (lineEnd == std::string::npos) {
            break;
        }
        lineStart = lineEnd + 1;
    }
    return trimmed;
}

// "0-15 17-79": indexes as ranges.
std::string ranges(const std::vector<int>& indexes) {
    std::string text;
    std::size_t i = 0;
    while (i < indexes.size()) {
        std::size_t j = i;
        // A run grows only while the next index is exactly one higher, so 0, 1, 2, 5 gives "0-2
        // 5". The input is not sorted here: a repeated or lower index simply starts a new range,
        // and 3, 3 gives "3 3".
        while (j + 1 < indexes.size() && indexes[j + 1] == indexes[j] + 1) {
            ++j;
        }
        text += text.empty() ? "" : " ";
        text += j == i ? format("%d", indexes[i]) : format("%d-%d", indexes[i], indexes[j]);
        i = j + 1;
    }
    return text;
}

// Takes in each track whatever its state, so the ranges cover the same tracks as the count printed
// before them.
std::string trackRanges(const std::vector<TrackReport>& tracks) {
    std::vector<int> indexes;
    for (const TrackReport& track : tracks) {
        indexes.push_back(track.index);
    }
    return ranges(indexes);
}

// "16 (80 tracks)" or "256 (1279), 128 (1)": the values, most common first.
std::string tally(const Tally& counts, const char* unit, const char* what) {
    // `what` is the singular; a count other than 1 adds an "s".
    std::string text;
    // Starts from what the tally counted without keeping the value. The loop then adds the kept
    // values past the eighth, so one closing item covers both groups.
    std::int64_t rest = counts.otherCount;
    std::size_t restValues = 0;
    for (std::size_t i = 0; i < counts.values.size(); ++i) {
        const Tally::Value& v = counts.values[i];
        // With ten kept values, the last two counted 3 and 1 times, and otherCount 0, this branch
        // leaves rest at 4 and restValues at 2, and the line ends in "2 other values (4 tracks)".
        // With otherCount above 0 the number of values is unknown, so the text says just "other
        // values".
        if (i >= kTallyShown) {
            rest += v.count;
            ++restValues;
            continue;
        }
        text += text.empty() ? "" : ", ";
        text += format("%lld%s (%lld %s%s)", static_cast<long long>(v.value), unit,
                       static_cast<long long>(v.count), what, v.count == 1 ? "" : "s");
    }
    if (rest > 0) {
        // The values past the tally's own are not known one by one.
        const std::string values =
            counts.otherCount > 0 ? std::string("other values")
                                  : format("%lld other value%s", static_cast<long long>(restValues),
                                           restValues == 1 ? "" : "s");
        text += format("%s%s (%lld %s%s)", text.empty() ? "" : ", ", values.c_str(),
                       static_cast<long long>(rest), what, rest == 1 ? "" : "s");
    }
    return text.empty() ? "none" : text;
}

std::string protectText(int byte) { return byte == 0 ? "no" : format("yes (0x%02X)", byte); }

// Tells three cases apart, in this order: a recognised kind, a signature sector that came back
// shorter than kSignatureSectorBytes, and a full sector whose start matches no known kind. The
// middle case gives the reason the read broke off, as there is no complete sector to quote.
std::string kindLine(const ImageReport& image) {
    if (image.kind != DiskKind::unrecognised) {
        std::string text = std::string(kindName(image.kind)) + ", signature \"" +
                           readableText(image.signatureStart) + "\"";
        if (!image.cut()) {
            text += "; only reported, nothing is cut";
        }
        return text;
    }
    if (image.signatureDelivered < kSignatureSectorBytes) {
        return "unrecognised: no signature sector, " + breakText(image.signatureBreak);
    }
    return "unrecognised: sector 2 begins \"" + readableText(image.signatureStart) + "\"";
}

// The oddities shown, and how many more of each kind there are.
std::string odditiesText(const ImageReport& image) {
    if (image.oddities.empty()) {
        return "  odd       none\n";
    }
    std::string out;
    for (std::size_t i = 0; i < image.oddities.size(); ++i) {
        // Only the first oddity carries the label; the others get twelve blanks, the label's full
        // width, so their texts line up.
        out += (i == 0 ? "  odd       " : "            ") + oddityText(image.oddities[i]) + "\n";
    }
    for (const OddityCount& count : image.oddityCounts) {
        // Counts are kept per code, so the remainder is reported per code too: 40 found with 8
        // shown gives "and 32 more" and that code's label.
        if (count.count > count.shown) {
            out +=
                format("            and %lld more %s\n",
                       static_cast<long long>(count.count - count.shown), oddityLabel(count.code));
        }
    }
    return out;
}

// The table of d88cut's files: where each starts, its size, with --sums
// its checksums, and what d88cut gets.
std::string entriesText(const ImageReport& image, const ReportOptions& options) {
    // Starts at the width of the heading "file", so short names cannot make the column narrower
    // than its title.
    int nameWidth = 4;
    for (const EntryReport& e : image.entries) {
        nameWidth = std::max(nameWidth, static_cast<int>(std::string(e.entry->name).size()));
    }
    std::string out =
        format("  %-*s  track  sector   size  %sd88cut gets\n", nameWidth, "file",
               options.sums ? "crc32     sha1                                      " : "");
    for (const EntryReport& e : image.entries) {
        std::string sums;
        if (options.sums) {
            // An entry without a valid digest gets dashes padded to 8 and 40 characters, the hex
            // lengths of a CRC-32 and a SHA-1, so the last column stays aligned.
            sums = e.digest.valid ? crc32Hex(e.digest) + "  " + sha1Hex(e.digest) + "  "
                                  : format("%-8s  %-40s  ", "-", "-");
        }
        out += format("  %-*s  %5d  %6d  %5d  ", nameWidth, e.entry->name, e.entry->track,
                      e.entry->sector, e.entry->size) +
               sums + entryText(e) + "\n";
    }
    return out;
}

std::string imageText(const ImageReport& image, const ReportOptions& options) {
    std::string out;
    out += format("\nimage %d at offset %lld: \"", shownImage(image.index),
                  static_cast<long long>(image.offset)) +
           readableText(image.nameBytes) + "\"\n";
    if (!image.repeats.empty()) {
        out += format(
            "  again     as image%s %s: the chain of disk sizes finds this header "
            "again, and d88cut goes through it each time\n",
            image.repeats.size() == 1 ? "" : "s", ranges(shownImages(image.repeats)).c_str());
    }
    out += format("  protect   %s\n", protectText(image.writeProtect).c_str());
    out += format("  media     0x%02X %s\n", image.media, mediaName(mediaOf(image.media)));
    out += format("  size      %d in header, %lld in file\n", image.diskSize,
                  static_cast<long long>(image.bytesInFile));
    out += format("  tracks    %lld: %s\n", static_cast<long long>(image.tracks.size()),
                  image.tracks.empty() ? "none" : trackRanges(image.tracks).c_str());
    out += "  per track " + tally(image.sectorsPerTrack, "", "track") + "\n";
    out += "  sizes     " + tally(image.sectorSizes, " bytes", "sector") + "\n";
    out += odditiesText(image);
    out += "  disk      " + kindLine(image) + "\n";
    if (!image.entries.empty()) {
        out += entriesText(image, options);
    }
    // Trimming waits until the block is complete, because the entries table pads its columns and
    // entryText may add nothing after them.
    return trimLines(out);
}

// A listing's line for a track that lists no records of its own.
std::string trackLine(const TrackReport& track, const std::string& what) {
    // The track index holds the cylinder in its upper bits and the head in the lowest one: index
    // 35 is cylinder 17, head 1.
    return format("  %5d  %3d  %4d  0x%06X  %s\n", track.index, track.index >> 1, track.index & 1,
                  static_cast<unsigned>(track.offset), what.c_str());
}

// "(at least 3840 more records not listed)".
std::string unlistedText(const TrackReport& track, const char* more) {
    // The difference between records counted and records kept: 3856 counted with 16 kept gives
    // 3840. When the walk over the track stopped at its limit the count is a lower bound, hence
    // "at least". The caller's word must bring its own trailing blank, as in "more ".
    return format(
        "(%s%lld %srecords not listed)", track.pastWalkLimit ? "at least " : "",
        static_cast<long long>(track.records) - static_cast<long long>(track.sectors().size()),
        more);
}

// The --sectors listing, one track a piece.
std::string trackText(const TrackReport& track) {
    // The early returns go from the general to the particular: a track that cannot be read, one
    // whose records belong to another listing, and one with nothing kept. Past them there is at
    // least one sector, so the offset, printed in the first row alone, is sure to appear.
    if (track.state != TrackState::usable) {
        return trackLine(track, track.state == TrackState::outsideImage ? "(past the image's end)"
                                                                        : "(past the file's end)");
    }
    if (!track.listsOwnRecords()) {
        // Listed once, where the file first reaches them.
        return trackLine(track,
                         format("(the records of image %d track %d)",
                                shownImage(track.sameRecordsAs.image), track.sameRecordsAs.track));
    }
    if (track.sectors().empty()) {
        // None of its own, or none left of the file's listing room.
        return trackLine(track, track.records == 0 ? "(no sectors)" : unlistedText(track, ""));
    }
    const int cylinder = track.index >> 1;
    const int head = track.index & 1;
    std::string out;
    for (std::size_t i = 0; i < track.sectors().size(); ++i) {
        const KeptSector& s = track.sectors()[i];
        // Cyl and head come from the track index, while C, H, R and N are the kept record's own,
        // so a record that disagrees with its track shows in the row.
        out += format("  %5d  %3d  %4d  %-8s  %3d  %3d  %3d  %3d  %5d  %s\n", track.index, cylinder,
                      head,
                      i == 0 ? format("0x%06X", static_cast<unsigned>(track.offset)).c_str() : "",
                      s.c, s.h, s.r, s.n, s.dataSize, sectorFlagNames(s.flags).c_str());
    }
    // Some records were kept but not all, so a closing row says how many are left out.
    if (track.records > static_cast<std::int32_t>(track.sectors().size())) {
        out += format("  %5d  %3d  %4d  %s\n", track.index, cylinder, head,
                      unlistedText(track, "more ").c_str());
    }
    return trimLines(out);
}

std::string placeText(const SetPlace& place) {
    std::string text = format("file %d image %d", place.file + 1, shownImage(place.image));
    if (place.repeats > 0) {
        text += format(" (and %d more times, the same header)", place.repeats);
    }
    return text;
}

// "file 1 images 1-64, file 2 image 1": the places, the images of one file
// as ranges (a place whose header comes again stands on its own).
std::string placesText(const std::vector<SetPlace>& places) {
    std::string text;
    std::size_t i = 0;
    while (i < places.size()) {
        std::size_t j = i;
        std::vector<int> images;
        // The run takes neighbouring places of one file whose header comes once. Images shown as
        // 1, 2, 3 and 5 of the first file become "file 1 images 1-3 5".
        while (j < places.size() && places[j].file == places[i].file && places[j].repeats == 0) {
            images.push_back(shownImage(places[j].image));
            ++j;
        }
        text += text.empty() ? "" : ", ";
        // No image was collected, which means the place at i has repeats and stopped the run at
        // once. It is written alone, and i must be advanced here because j still equals i.
        if (images.empty()) {
            text += placeText(places[i]);
            ++i;
            continue;
        }
        text += format("file %d image%s %s", places[i].file + 1, images.size() == 1 ? "" : "s",
                       ranges(images).c_str());
        i = j;
    }
    return text;
}

// ", but PROG2 and OP of file 1 image 4, no copy gives PSGDRV": the files
// that the last copy does not give, by the copy that does.
std::string leftByText(const SetDisk& disk, const LayoutEntry* layout) {
    // The values in leftBy are indexes into places, with a negative one for a file that no copy
    // gives. Files given by the last place are the normal case and go unmentioned.
    const int last = static_cast<int>(disk.places.size()) - 1;
    std::string text;
    std::vector<int> givers;
    for (const int by : disk.leftBy) {
        if (by != last && std::find(givers.begin(), givers.end(), by) == givers.end()) {
            givers.push_back(by);
        }
    }
    // Moves the negative giver behind the real ones and, being stable, keeps the others in order
    // of first appearance. With two places and leftBy 1, -1, 0, 1, the givers -1, 0 become 0, -1,
    // so "but ..." comes before "no copy gives ...".
    std::stable_sort(givers.begin(), givers.end(), [](int a, int b) { return a >= 0 && b < 0; });
    for (const int by : givers) {
        std::string names;
        // leftBy runs parallel to the layout: position e in one is the same file in the other.
        for (std::size_t e = 0; e < disk.leftBy.size(); ++e) {
            if (disk.leftBy[e] == by) {
                names += (names.empty() ? "" : ", ") + std::string(layout[e].name);
            }
        }
        text += by < 0 ? ", no copy gives " + names
                       : ", but " + names + " of " +
                             placeText(disk.places[static_cast<std::size_t>(by)]);
    }
    return text;
}

// What the file is, where it is not simply a D88 file by its name, and
// how much of a whole dump a dump holds.
std::string containerLines(const FileHead& file) {
    const std::string container = containerText(file);
    const std::string dump = dumpText(file);
    return (container.empty() ? "" : "  container " + container + "\n") +
           (dump.empty() ? "" : "  dump      " + dump + "\n");
}

// What follows a file's images: headers past the 64th, bytes inside no
// image.
std::string outsideText(const FileHead& file) {
    std::string text;
    if (file.pastLimit.count > 0) {
        text += format(
            "past the 64th image: %s%lld more image header%s from offset %lld, which "
            "d88cut does not examine\n",
            file.pastLimit.countCapped ? "at least " : "",
            static_cast<long long>(file.pastLimit.count), file.pastLimit.count == 1 ? "" : "s",
            static_cast<long long>(file.pastLimit.offset));
    }
    for (const ByteSpan& span : file.unclaimed) {
        text += format("%s %lld byte%s at offset %lld%s\n",
                       span.kind == ByteSpan::Kind::trailing ? "trailing" : "outside the images:",
                       static_cast<long long>(span.length), span.length == 1 ? "" : "s",
                       static_cast<long long>(span.offset),
                       span.kind == ByteSpan::Kind::trailing
                           ? ", after the last image; d88cut reads none of them"
                           : ", inside no image's disk size; d88cut reads none of them");
    }
    return text;
}

// One disk's line of the set summary: where it is, how many copies, whose
// files d88cut leaves, and those that are not sound.
std::string diskLine(const SetDisk& disk) {
    std::string line = format("  %-12s", setDiskName(disk.kind));
    if (disk.places.empty()) {
        return line + "missing";
    }
    const int copies = copiesOf(disk);
    line += placesText(disk.places);
    if (copies > 1) {
        line += format(": %d copies", copies);
        const LayoutEntry* layout = layoutOf(disk.kind);
        // A kind without a layout has no file names to list, so the line then ends at the number
        // of copies.
        if (layout != nullptr && !disk.leftBy.empty()) {
            const SetPlace& lastPlace = disk.places.back();
            line += format("; d88cut leaves the files of file %d image %d", lastPlace.file + 1,
                           shownImage(lastPlace.image)) +
                    leftByText(disk, layout);
        }
    }
    // The files d88cut leaves that are not sound, by their verdict:
    // "; sectors marked: PROG; cut short: OP, NORMAL1; not written: FENU3".
    // (With several copies, those none writes are named above.)
    for (const Verdict verdict : {Verdict::marked, Verdict::cutShort, Verdict::notWritten}) {
        // leftByText has already named these as "no copy gives". With a single copy it is not
        // called, so they are named here instead.
        if (verdict == Verdict::notWritten && copies > 1) {
            continue;
        }
        std::string names;
        for (std::size_t e = 0; e < disk.leftVerdict.size(); ++e) {
            if (disk.leftVerdict[e] == verdict) {
                names += (names.empty() ? "" : ", ") + std::string(layoutOf(disk.kind)[e].name);
            }
        }
        if (!names.empty()) {
            line += "; " + std::string(verdictLabel(verdict)) + ": " + names;
        }
    }
    return line;
}

}  // namespace

TextReportWriter::TextReportWriter(const ReportOptions& options, ReportSink sink)
    : options_(options), sink_(std::move(sink)) {}

void TextReportWriter::beginFile(const FileHead& file) {
    const std::string path = readablePath(file.path);
    // The count goes up even for a file without images, since end uses it to tell whether any file
    // was begun.
    const std::string lead = files_++ == 0 ? "" : "\n";
    if (file.distinct == 0) {
        sink_(lead +
              format("%s: no D88 image (%lld bytes)\n", path.c_str(),
                     static_cast<long long>(file.fileBytes)) +
              containerLines(file));
        return;
    }
    std::string head =
        lead + format("%s: %lld image%s, %lld bytes\n", path.c_str(),
                      static_cast<long long>(file.indexed), file.indexed == 1 ? "" : "s",
                      static_cast<long long>(file.fileBytes));
    head += containerLines(file);
    // The two numbers differ when the chain reaches the same header more than once, so the line
    // appears only then.
    if (file.distinct != file.indexed) {
        head += format("  (%lld distinct header%s)\n", static_cast<long long>(file.distinct),
                       file.distinct == 1 ? "" : "s");
    }
    sink_(head);
}

// Each track's listing goes to the sink on its own, so a long listing is never gathered into one
// string here.
void TextReportWriter::image(const FileHead&, const ImageReport& image) {
    sink_(imageText(image, options_));
    if (options_.sectors) {
        sink_("  track  cyl  head  offset      C    H    R    N   size  flags\n");
        for (const TrackReport& track : image.tracks) {
            sink_(trackText(track));
        }
    }
}

void TextReportWriter::endFile(const FileHead& file) {
    // A file without images was already reported by beginFile with its full size, so nothing is
    // said about bytes outside images.
    const std::string text = file.distinct == 0 ? std::string() : outsideText(file);
    if (!text.empty()) {
        sink_("\n" + text);
    }
}

void TextReportWriter::end(const SetSummary& set) {
    if (files_ == 0) {
        return;  // nothing at all when no file opened
    }
    std::string out =
        format("\nset of %d file%s, %lld image%s:\n", set.files, set.files == 1 ? "" : "s",
               static_cast<long long>(set.images), set.images == 1 ? "" : "s");
    for (const SetDisk& disk : set.disks) {
        out += diskLine(disk) + "\n";
    }
    if (!set.unrecognised.empty()) {
        out += "  unrecognised " + placesText(set.unrecognised) + "\n";
    }
    // The summary refers to files by number, so this key from number to path is printed when there
    // is more than one. With a single file the condition fails at once.
    for (int f = 0; f < set.files && set.files > 1; ++f) {
        out += format("  file %d     %s\n", f + 1,
                      readablePath(set.paths[static_cast<std::size_t>(f)]).c_str());
    }
    sink_(trimLines(out));
}

std::string formatText(const std::vector<FileReport>& files, const ReportOptions& options) {
    std::string out;
    // The sink holds a reference to out, so out has to be declared before the writer and outlive
    // its last call. An empty list of files gives an empty string, as end then returns without
    // writing.
    TextReportWriter writer(options, [&out](const std::string& piece) { out += piece; });
    for (const FileReport& file : files) {
        writeFileReport(file, writer);
    }
    writer.end(summariseSet(files));
    return out;
}
