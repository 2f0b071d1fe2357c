/*
 * Writes the whole report as one JSON document, handed to a sink in pieces as it grows. The calls
 * must come in the document's order: beginFile, image for each image, endFile, and end once after
 * the last file, because each leaves objects or arrays open that a later one closes. The helpers
 * above the class append to the JsonText they are given; those that write a bare value rely on the
 * caller having written its key or opened an array. Text gathers in text_ until flush passes it
 * on.
 */
#include "info/json_report.h"

#include <string>
#include <utility>

#include "info/describe.h"
#include "words/read_as.h"
#include "words/shift_jis_text.h"

namespace {

// Text handed to the sink in pieces of about this size at most, besides
// one at the end of every image.
constexpr std::size_t kPieceBytes = 64 * 1024;

// Writes one value, so the caller's key must come first. A run that did not stop gives null
// instead of an object of empty fields.
void writeBreak(JsonText& json, const RunBreak& stop) {
    if (stop.reason == BreakReason::none) {
        json.null();
        return;
    }
    json.beginObject();
    json.key("reason").value(breakReasonCode(stop.reason));
    json.key("track").value(stop.at.track);
    json.key("c").value(stop.at.c);
    json.key("h").value(stop.at.h);
    json.key("r").value(stop.at.r);
    json.key("n").value(stop.at.n);
    json.key("wanted").value(stop.wanted);
    json.key("got").value(stop.got);
    // The size of the data counts only where a short sector was the reason. The key is written for
    // the other reasons too, with null, so that the object has the same members whatever the
    // reason.
    json.key("data_size");
    if (stop.reason == BreakReason::sectorShort) {
        json.value(stop.dataSize);
    } else {
        json.null();
    }
    json.key("file_ends").value(stop.cutByFileEnd);
    json.key("text").value(breakText(stop));
    json.endObject();
}

// Header bytes as hex, as the text they decode to, and whether they do.
void writeHeaderText(JsonText& json, const std::string& bytes) {
    std::string decoded;
    const bool ok = decodeShiftJis(bytes, decoded);
    json.beginObject();
    json.key("hex").value(hexBytes(bytes));
    // Decoded text goes in as it is, without readableText's escapes for hidden controls, so a
    // program that shows it must see to those itself. Only bytes that do not decode take the
    // escaped form, and "decoded" tells the two apart.
    json.key("text").value(ok ? decoded : readableText(bytes));
    json.key("decoded").value(ok);
    json.endObject();
}

void writeTally(JsonText& json, const Tally& tally) {
    json.beginObject();
    json.key("values").beginArray();
    for (const Tally::Value& v : tally.values) {
        json.beginObject();
        json.key("value").value(v.value);
        json.key("count").value(v.count);
        json.endObject();
    }
    json.endArray();
    json.key("other_count").value(tally.otherCount);
    json.endObject();
}

// Walks the bits in the same order as sectorFlagNames but gives an array of codes; no flags set
// gives an empty array, not null.
void writeFlags(JsonText& json, unsigned flags) {
    json.beginArray();
    for (unsigned bit = 0; bit < kSectorFlagCount; ++bit) {
        if ((flags & (1u << bit)) != 0) {
            json.value(sectorFlagCode(1u << bit));
        }
    }
    json.endArray();
}

// What the status byte says, as a code; null for a value of no known
// meaning.
void writeStatusMeaning(JsonText& json, int status) {
    const char* meaning = sectorStatusCode(sectorStatusOf(status));
    json.key("status_meaning");
    meaning != nullptr ? json.value(meaning) : json.null();
}

void writeRecord(JsonText& json, std::size_t position, const KeptSector& s) {
    json.beginObject();
    // Counts from 0 within the list it stands in, whatever the sector's own R is.
    json.key("position").value(static_cast<std::int64_t>(position));
    json.key("c").value(s.c);
    json.key("h").value(s.h);
    json.key("r").value(s.r);
    json.key("n").value(s.n);
    json.key("sector_count").value(s.sectorCount);
    json.key("density").value(s.density);
    json.key("deleted").value(s.deleted);
    json.key("status").value(s.status);
    writeStatusMeaning(json, s.status);
    json.key("data_size").value(s.dataSize);
    json.key("flags");
    writeFlags(json, s.flags);
    json.endObject();
}

void writeTrack(JsonText& json, const TrackReport& track, bool withSectors) {
    json.beginObject();
    json.key("index").value(track.index);
    // Two tracks, one per head, make a cylinder: index 33 gives cylinder 16, head 1. These follow
    // from the index alone, and may differ from the C and H that the track's records carry.
    json.key("cylinder").value(track.index >> 1);
    json.key("head").value(track.index & 1);
    json.key("offset").value(track.offset);
    json.key("state").value(trackStateCode(track.state));
    json.key("records").value(track.records);
    json.key("kept").value(track.keptRecords());
    json.key("past_walk_limit").value(track.pastWalkLimit);
    json.key("ends_early").value(track.endsEarly);
    // Three outcomes: without sectors asked for, neither member appears; a track that does not
    // list its own records names the image and track that do; any other gets its list, which may
    // be empty. A reader that wants the records has to follow the reference.
    if (withSectors && !track.listsOwnRecords()) {
        json.key("same_records_as").beginObject();
        json.key("image").value(track.sameRecordsAs.image);
        json.key("track").value(track.sameRecordsAs.track);
        json.endObject();
    } else if (withSectors) {
        json.key("sector_list").beginArray();
        for (std::size_t i = 0; i < track.sectors().size(); ++i) {
            writeRecord(json, i, track.sectors()[i]);
        }
        json.endArray();
    }
    json.endObject();
}

void writeOddities(JsonText& json, const ImageReport& image) {
    json.key("oddities").beginArray();
    // A line can stand for a run of tracks, so "track" and "last_track" go together, and "text" is
    // made from the whole line rather than from its first oddity alone.
    for (const ShownOddity& line : image.oddities) {
        const Oddity& odd = line.odd;
        json.beginObject();
        json.key("code").value(oddityCode(odd.code));
        json.key("track").nullable(odd.track);
        json.key("last_track").nullable(line.lastTrack);
        json.key("position").nullable(odd.position);
        json.key("c").nullable(odd.c);
        json.key("h").nullable(odd.h);
        json.key("r").nullable(odd.r);
        json.key("n").nullable(odd.n);
        json.key("text").value(oddityText(line));
        json.endObject();
    }
    json.endArray();
    json.key("oddity_counts").beginArray();
    // The totals are kept apart from the lines above: each code has its full count beside the
    // number shown, so the length of the list should not be taken for a count.
    for (const OddityCount& count : image.oddityCounts) {
        json.beginObject();
        json.key("code").value(oddityCode(count.code));
        json.key("count").value(count.count);
        json.key("shown").value(count.shown);
        json.endObject();
    }
    json.endArray();
}

void writeSignature(JsonText& json, const ImageReport& image) {
    json.key("signature").beginObject();
    json.key("delivered").value(image.signatureDelivered);
    json.key("start");
    // The start is decoded only when the whole signature sector was delivered. For any other count
    // it is null, and "delivered" and "break" tell how far the read came.
    if (image.signatureDelivered == kSignatureSectorBytes) {
        writeHeaderText(json, image.signatureStart);
    } else {
        json.null();
    }
    json.key("break");
    writeBreak(json, image.signatureBreak);
    json.endObject();
}

void writeMarked(JsonText& json, const std::vector<MarkedSector>& marked) {
    json.beginArray();
    for (const MarkedSector& m : marked) {
        // The 64 bytes on top of an address's text leave room for the words about the status and
        // the deleted mark.
        char text[kSectorAddressTextBytes + 64];
        formatMarkedSector(m.at, m.status, m.deleted, text, sizeof text);
        json.beginObject();
        json.key("track").value(m.at.track);
        json.key("c").value(m.at.c);
        json.key("h").value(m.at.h);
        json.key("r").value(m.at.r);
        json.key("n").value(m.at.n);
        json.key("status").value(m.status);
        writeStatusMeaning(json, m.status);
        json.key("deleted").value(m.deleted);
        json.key("text").value(text);
        json.endObject();
    }
    json.endArray();
}

void writeEntry(JsonText& json, const EntryReport& e) {
    json.beginObject();
    json.key("name").value(e.entry->name);
    json.key("track").value(e.entry->track);
    json.key("sector").value(e.entry->sector);
    json.key("size").value(e.entry->size);
    json.key("written").value(e.written);
    // Derived from the verdict written next, so the two cannot disagree.
    json.key("complete").value(e.verdict == Verdict::complete);
    json.key("verdict").value(verdictCode(e.verdict));
    json.key("delivered").value(e.delivered);
    json.key("zero_bytes").value(e.zeroBytes);
    json.key("crc32");
    // A digest that is not valid becomes null, not the empty string crc32Hex would return. Where a
    // DigestQueue fills the digest, waitFor must have returned for its ticket before the entry is
    // written, or this would read it while a thread still writes it.
    e.digest.valid ? json.value(crc32Hex(e.digest)) : json.null();
    json.key("sha1");
    e.digest.valid ? json.value(sha1Hex(e.digest)) : json.null();
    json.key("break");
    writeBreak(json, e.stop);
    json.key("marked_sectors");
    writeMarked(json, e.marked);
    json.endObject();
}

// Everything of an image but its tracks, which follow one by one; the
// image's object is left open in its "tracks" member.
void writeImageHead(JsonText& json, const ImageReport& image) {
    json.beginObject();
    json.key("index").value(image.index);
    json.key("offset").value(image.offset);
    json.key("repeats").beginArray();
    for (const int repeat : image.repeats) {
        json.value(repeat);
    }
    json.endArray();
    json.key("name");
    writeHeaderText(json, image.nameBytes);
    json.key("write_protect").beginObject();
    json.key("byte").value(image.writeProtect);
    // Any byte but 0 counts as protected; the byte itself stands beside it for readers who need
    // the exact value.
    json.key("protected").value(image.writeProtect != 0);
    json.endObject();
    json.key("media").beginObject();
    json.key("byte").value(image.media);
    json.key("type").value(mediaName(mediaOf(image.media)));
    json.endObject();
    json.key("disk_size").beginObject();
    json.key("header").value(image.diskSize);
    json.key("in_file").value(image.bytesInFile);
    json.endObject();
    json.key("sectors_per_track");
    writeTally(json, image.sectorsPerTrack);
    json.key("sector_sizes");
    writeTally(json, image.sectorSizes);
    writeOddities(json, image);
    json.key("kind").value(kindCode(image.kind));
    json.key("kind_text").value(kindName(image.kind));
    json.key("recognised").value(image.kind != DiskKind::unrecognised);
    json.key("cut").value(image.cut());
    writeSignature(json, image);
    json.key("entries").beginArray();
    for (const EntryReport& e : image.entries) {
        writeEntry(json, e);
    }
    json.endArray();
}

void writePlace(JsonText& json, const SetPlace& place) {
    json.beginObject();
    json.key("file").value(place.file);
    json.key("image").value(place.image);
    json.key("offset").value(place.offset);
    json.key("repeats").value(place.repeats);
    json.endObject();
}

void writeSetDisk(JsonText& json, const SetDisk& disk) {
    json.beginObject();
    json.key("kind").value(kindCode(disk.kind));
    json.key("copies").value(copiesOf(disk));
    json.key("places").beginArray();
    for (const SetPlace& place : disk.places) {
        writePlace(json, place);
    }
    json.endArray();
    const LayoutEntry* layout = layoutOf(disk.kind);
    json.key("left_by").beginArray();
    // A kind without a layout has a null pointer here, which the condition tests before anything
    // is read, and gives an empty array. Names and results are paired by index, so leftBy must not
    // be longer than the layout and must keep its order.
    for (std::size_t e = 0; layout != nullptr && e < disk.leftBy.size(); ++e) {
        json.beginObject();
        json.key("name").value(layout[e].name);
        json.key("place").nullable(disk.leftBy[e]);
        json.key("verdict");
        // A negative place means there is no verdict to give, so leftVerdict is read only for a
        // place of 0 or more.
        disk.leftBy[e] < 0 ? json.null() : json.value(verdictCode(disk.leftVerdict[e]));
        json.endObject();
    }
    json.endArray();
    json.endObject();
}

// The kinds of the disks that are missing (copies == 0) or there more than
// once.
void writeKinds(JsonText& json, const SetSummary& set, bool repeated) {
    json.beginArray();
    for (const SetDisk& disk : set.disks) {
        const int copies = copiesOf(disk);
        // A disk with 0 copies goes in the missing list, one with 2 in the repeated list, and one
        // with exactly 1 in neither.
        if (repeated ? copies > 1 : copies == 0) {
            json.value(kindCode(disk.kind));
        }
    }
    json.endArray();
}

// The missing and repeated kinds are worked out from the same disks listed just before them, so
// the three agree. Unrecognised images have no kind to be listed under and are given by place
// alone.
void writeSet(JsonText& json, const SetSummary& set) {
    json.beginObject();
    json.key("files").value(set.files);
    json.key("images").value(set.images);
    json.key("disks").beginArray();
    for (const SetDisk& disk : set.disks) {
        writeSetDisk(json, disk);
    }
    json.endArray();
    json.key("missing");
    writeKinds(json, set, false);
    json.key("repeated");
    writeKinds(json, set, true);
    json.key("unrecognised").beginArray();
    for (const SetPlace& place : set.unrecognised) {
        writePlace(json, place);
    }
    json.endArray();
    json.endObject();
}

}  // namespace

JsonReportWriter::JsonReportWriter(const ReportOptions& options, ReportSink sink)
    : options_(options), sink_(std::move(sink)) {}

void JsonReportWriter::flush() {
    // With nothing gathered the sink is not called, so it never receives an empty piece.
    if (!text_.empty()) {
        // Handed over whole, then emptied: a sink that throws leaves
        // nothing to write twice.
        std::string piece;
        piece.swap(text_);
        sink_(piece);
    }
}

void JsonReportWriter::beginFile(const FileHead& file) {
    // The first file also opens the document and its "files" array. The count is kept because
    // end() uses it to tell whether there is anything to close.
    if (files_++ == 0) {
        json_.beginObject();
        json_.key("schema_version").value(kJsonSchemaVersion);
        json_.key("files").beginArray();
    }
    json_.beginObject();
    // JSON text has to be valid Unicode, but a path may be any bytes. A path that is not UTF-8 is
    // written in its escaped form, and its exact bytes follow in "path_hex"; for a UTF-8 path that
    // member is null, as "path" is already exact.
    const bool utf8 = isUtf8(file.path);
    json_.key("path").value(utf8 ? file.path : readablePath(file.path));
    json_.key("path_hex");
    utf8 ? json_.null() : json_.value(hexBytes(file.path));
    json_.key("file_bytes").value(file.fileBytes);
    json_.key("container").value(containerCode(file.container == D88Image::Container::raw2d));
    json_.key("raw_2d_name_other_size").value(file.raw2dNameOtherSize);
    json_.key("container_reason").value(formatReasonCode(file.formatReason));
    const std::string container = containerText(file);
    json_.key("container_text");
    // An empty text means there is nothing to say about the container, which JSON readers get as
    // null.
    container.empty() ? json_.null() : json_.value(container);
    json_.key("dump");
    // Only a raw 2D dump gets the object. Within it "text" is null for a whole dump, while the
    // byte counts are written either way.
    if (file.container == D88Image::Container::raw2d) {
        json_.beginObject();
        json_.key("bytes").value(file.dump.bytes);
        json_.key("missing_bytes").value(file.dump.missingBytes);
        json_.key("first_missing_track").nullable(file.dump.firstMissingTrack);
        json_.key("unread_bytes").value(file.dump.unreadBytes);
        const std::string dump = dumpText(file);
        json_.key("text");
        dump.empty() ? json_.null() : json_.value(dump);
        json_.endObject();
    } else {
        json_.null();
    }
    json_.key("indexed_images").value(file.indexed);
    json_.key("past_limit");
    if (file.pastLimit.count == 0) {
        json_.null();
    } else {
        json_.beginObject();
        json_.key("count").value(file.pastLimit.count);
        json_.key("offset").value(file.pastLimit.offset);
        json_.key("count_capped").value(file.pastLimit.countCapped);
        json_.endObject();
    }
    json_.key("unclaimed").beginArray();
    for (const ByteSpan& span : file.unclaimed) {
        json_.beginObject();
        json_.key("kind").value(spanCode(span.kind));
        json_.key("offset").value(span.offset);
        json_.key("length").value(span.length);
        json_.endObject();
    }
    json_.endArray();
    json_.key("images").beginArray();
    // The "images" array is still open here: the sink gets the file's head before its first image
    // is written, and image() carries on from that point.
    flush();
}

void JsonReportWriter::image(const FileHead&, const ImageReport& image) {
    writeImageHead(json_, image);
    json_.key("tracks").beginArray();
    for (const TrackReport& track : image.tracks) {
        writeTrack(json_, track, options_.sectors);
        // Tested after each whole track, so a piece can pass kPieceBytes by what one track adds,
        // or by a long image head. A piece may end in the middle of the image's object; it is not
        // JSON by itself, and the sink must join the pieces in order.
        if (text_.size() >= kPieceBytes) {
            flush();
        }
    }
    json_.endArray();
    json_.endObject();
    flush();
}

void JsonReportWriter::endFile(const FileHead&) {
    // Closes the "images" array and then the file's object, both opened by beginFile, and leaves
    // "files" open for another file.
    json_.endArray();
    json_.endObject();
    flush();
}

void JsonReportWriter::end(const SetSummary& set) {
    if (files_ == 0) {
        return;  // nothing at all when no file opened
    }
    // Closes "files" and stays in the outermost object, where "set" follows as its last member,
    // since it sums up the files before it.
    json_.endArray();
    json_.key("set");
    writeSet(json_, set);
    json_.endObject();
    text_ += '\n';
    flush();
}

// Runs the same writer over finished reports with a sink that joins the pieces. The sink holds a
// reference to the local string, which is complete once end() has flushed. No files at all give
// "", not an empty document.
std::string formatJson(const std::vector<FileReport>& files, const ReportOptions& options) {
    std::string out;
    JsonReportWriter writer(options, [&out](const std::string& piece) { out += piece; });
    for (const FileReport& file : files) {
        writeFileReport(file, writer);
    }
    writer.end(summariseSet(files));
    return out;
}
