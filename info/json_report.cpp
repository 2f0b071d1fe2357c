#include "info/json_report.h"

#include <nlohmann/json.hpp>
#include <string>
#include <utility>

#include "info/describe.h"
#include "words/shift_jis_text.h"

namespace {

using Json = nlohmann::ordered_json;

// The JSON library escapes the C0 controls only; DEL, the C1 controls and
// the bidirectional ones (isHiddenControl) it leaves raw in a string, where
// they reach a terminal that shows the document. They are escaped here as
// \u007f and so on; outside the strings the text is ASCII, so every one of
// them met is inside a string.
void escapeHiddenControls(std::string& text) {
    if (text.find_first_of("\x7F\xC2\xE2") == std::string::npos) {
        return;
    }
    std::string out;
    out.reserve(text.size() + 16);
    for (std::size_t at = 0; at < text.size();) {
        std::uint32_t point = 0;
        const std::size_t length = utf8Sequence(text.data(), text.size(), at, point);
        // Not the layout's line feeds and blanks: the C0 controls inside
        // strings are escaped already.
        if (length > 0 && point >= 0x7F && isHiddenControl(point)) {
            out += format("\\u%04x", static_cast<unsigned>(point));
        } else {
            out.append(text, at, length > 0 ? length : 1);
        }
        at += length > 0 ? length : 1;
    }
    text.swap(out);
}

// Names, texts and paths are valid UTF-8 or escaped ASCII by the time
// they get here, so dump never throws; replacing stays as a guard.
std::string dump(const Json& j, int depth) {
    std::string text = j.dump(2, ' ', false, Json::error_handler_t::replace);
    escapeHiddenControls(text);
    // Indented as a member at this depth: JSON strings hold no raw line
    // feed, so every one in the text is a line break of the layout.
    const std::string indent(static_cast<std::size_t>(2 * depth), ' ');
    std::string out;
    out.reserve(text.size() + text.size() / 8);
    std::size_t from = 0;
    for (std::size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', from)) {
        out.append(text, from, at + 1 - from);
        out += indent;
        from = at + 1;
    }
    out.append(text, from, std::string::npos);
    return out;
}

// An object with its members, left open after the last one, so that one
// more member of any size can follow in pieces: "{ ... , "key": ".
std::string openObject(const Json& j, int depth, const char* key) {
    std::string text = dump(j, depth);
    const std::string indent(static_cast<std::size_t>(2 * depth + 2), ' ');
    if (j.empty()) {
        return "{\n" + indent + "\"" + key + "\": ";
    }
    text.erase(text.rfind('\n'));  // the closing brace's line
    return text + ",\n" + indent + "\"" + key + "\": ";
}

Json nullable(int value) { return value < 0 ? Json(nullptr) : Json(value); }

Json breakJson(const RunBreak& stop) {
    if (stop.reason == BreakReason::none) {
        return nullptr;
    }
    Json j;
    j["reason"] = breakReasonCode(stop.reason);
    j["track"] = stop.at.track;
    j["c"] = stop.at.c;
    j["h"] = stop.at.h;
    j["r"] = stop.at.r;
    j["n"] = stop.at.n;
    j["wanted"] = stop.wanted;
    j["got"] = stop.got;
    j["data_size"] = stop.reason == BreakReason::sectorShort ? Json(stop.dataSize) : Json(nullptr);
    j["file_ends"] = stop.cutByFileEnd;
    j["text"] = breakText(stop);
    return j;
}

Json textJson(const std::string& bytes) {
    Json j;
    std::string decoded;
    const bool ok = decodeShiftJis(bytes, decoded);
    j["hex"] = hexBytes(bytes);
    j["text"] = ok ? decoded : readableText(bytes);
    j["decoded"] = ok;
    return j;
}

Json tallyJson(const Tally& tally) {
    Json values = Json::array();
    for (const Tally::Value& v : tally.values) {
        values.push_back({{"value", v.value}, {"count", v.count}});
    }
    return {{"values", values}, {"other_count", tally.otherCount}};
}

Json flagsJson(unsigned flags) {
    Json list = Json::array();
    for (unsigned bit = 0; bit < kSectorFlagCount; ++bit) {
        if ((flags & (1u << bit)) != 0) {
            list.push_back(sectorFlagCode(1u << bit));
        }
    }
    return list;
}

Json trackJson(const TrackReport& track, bool withSectors) {
    Json t;
    t["index"] = track.index;
    t["cylinder"] = track.index >> 1;
    t["head"] = track.index & 1;
    t["offset"] = track.offset;
    t["state"] = trackStateCode(track.state);
    t["records"] = track.records;
    t["kept"] = track.keptRecords();
    t["past_walk_limit"] = track.pastWalkLimit;
    t["ends_early"] = track.endsEarly;
    if (withSectors && !track.listsOwnRecords()) {
        t["same_records_as"] = {{"image", track.sameRecordsAs.image},
                                {"track", track.sameRecordsAs.track}};
    } else if (withSectors) {
        Json list = Json::array();
        for (std::size_t i = 0; i < track.sectors().size(); ++i) {
            const KeptSector& s = track.sectors()[i];
            list.push_back({{"position", i},
                            {"c", s.c},
                            {"h", s.h},
                            {"r", s.r},
                            {"n", s.n},
                            {"sector_count", s.sectorCount},
                            {"density", s.density},
                            {"deleted", s.deleted},
                            {"status", s.status},
                            {"data_size", s.dataSize},
                            {"flags", flagsJson(s.flags)}});
        }
        t["sector_list"] = list;
    }
    return t;
}

// Everything of an image but its tracks, which follow one by one.
Json imageHead(const ImageReport& image) {
    Json j;
    j["index"] = image.index;
    j["offset"] = image.offset;
    j["repeats"] = image.repeats;
    j["name"] = textJson(image.nameBytes);
    j["write_protect"] = {{"byte", image.writeProtect}, {"protected", image.writeProtect != 0}};
    j["media"] = {{"byte", image.media}, {"type", mediaName(mediaOf(image.media))}};
    j["disk_size"] = {{"header", image.diskSize}, {"in_file", image.bytesInFile}};
    j["sectors_per_track"] = tallyJson(image.sectorsPerTrack);
    j["sector_sizes"] = tallyJson(image.sectorSizes);

    Json oddities = Json::array();
    for (const Oddity& odd : image.oddities) {
        Json o;
        o["code"] = oddityCode(odd.code);
        o["track"] = nullable(odd.track);
        o["position"] = nullable(odd.position);
        o["c"] = nullable(odd.c);
        o["h"] = nullable(odd.h);
        o["r"] = nullable(odd.r);
        o["n"] = nullable(odd.n);
        o["text"] = oddityText(odd);
        oddities.push_back(o);
    }
    j["oddities"] = oddities;
    Json counts = Json::array();
    for (const OddityCount& count : image.oddityCounts) {
        counts.push_back(
            {{"code", oddityCode(count.code)}, {"count", count.count}, {"shown", count.shown}});
    }
    j["oddity_counts"] = counts;

    j["kind"] = kindCode(image.kind);
    j["kind_text"] = kindName(image.kind);
    j["recognised"] = image.kind != DiskKind::unrecognised;
    j["cut"] = image.cut();
    Json sig;
    sig["delivered"] = image.signatureDelivered;
    sig["start"] = image.signatureDelivered == kSignatureSectorBytes
                       ? textJson(image.signatureStart)
                       : Json(nullptr);
    sig["break"] = breakJson(image.signatureBreak);
    j["signature"] = sig;

    Json entries = Json::array();
    for (const EntryReport& e : image.entries) {
        Json k;
        k["name"] = e.entry->name;
        k["track"] = e.entry->track;
        k["sector"] = e.entry->sector;
        k["size"] = e.entry->size;
        k["written"] = e.written;
        k["complete"] = e.verdict == Verdict::complete;
        k["verdict"] = verdictCode(e.verdict);
        k["delivered"] = e.delivered;
        k["zero_bytes"] = e.zeroBytes;
        k["crc32"] = e.digest.valid ? Json(crc32Hex(e.digest)) : Json(nullptr);
        k["sha1"] = e.digest.valid ? Json(sha1Hex(e.digest)) : Json(nullptr);
        k["break"] = breakJson(e.stop);
        Json marked = Json::array();
        for (const MarkedSector& m : e.marked) {
            char text[kSectorAddressTextBytes + 64];
            formatMarkedSector(m.at, m.status, m.deleted, text, sizeof text);
            marked.push_back({{"track", m.at.track},
                              {"c", m.at.c},
                              {"h", m.at.h},
                              {"r", m.at.r},
                              {"n", m.at.n},
                              {"status", m.status},
                              {"deleted", m.deleted},
                              {"text", text}});
        }
        k["marked_sectors"] = marked;
        entries.push_back(k);
    }
    j["entries"] = entries;
    return j;
}

Json placeJson(const SetPlace& place) {
    return {{"file", place.file},
            {"image", place.image},
            {"offset", place.offset},
            {"repeats", place.repeats}};
}

}  // namespace

JsonReportWriter::JsonReportWriter(const ReportOptions& options, ReportSink sink)
    : options_(options), sink_(std::move(sink)) {}

void JsonReportWriter::begin() {
    sink_(format("{\n  \"schema_version\": %d,\n  \"files\": [", kJsonSchemaVersion));
}

void JsonReportWriter::file(const FileReport& report) {
    Json head;
    head["path"] = isUtf8(report.path) ? report.path : readablePath(report.path);
    head["path_hex"] = isUtf8(report.path) ? Json(nullptr) : Json(hexBytes(report.path));
    head["file_bytes"] = report.fileBytes;
    head["container"] = containerCode(report.container == D88Image::Container::raw2d);
    head["raw_2d_name_other_size"] = report.raw2dNameOtherSize;
    head["indexed_images"] = report.indexed;
    head["past_limit"] = report.pastLimit.count == 0
                             ? Json(nullptr)
                             : Json({{"count", report.pastLimit.count},
                                     {"offset", report.pastLimit.offset},
                                     {"count_capped", report.pastLimit.countCapped}});
    Json unclaimed = Json::array();
    for (const ByteSpan& span : report.unclaimed) {
        unclaimed.push_back(
            {{"kind", spanCode(span.kind)}, {"offset", span.offset}, {"length", span.length}});
    }
    head["unclaimed"] = unclaimed;

    std::string text = files_ == 0 ? "\n    " : ",\n    ";
    ++files_;
    text += openObject(head, 2, "images");
    if (report.images.empty()) {
        sink_(text + "[]\n    }");
        return;
    }
    // Files stand at 4 blanks, their members at 6, images at 8, their
    // members at 10 and tracks at 12.
    sink_(text + "[");
    for (std::size_t i = 0; i < report.images.size(); ++i) {
        const ImageReport& image = report.images[i];
        std::string piece =
            (i == 0 ? "\n        " : ",\n        ") + openObject(imageHead(image), 4, "tracks");
        if (image.tracks.empty()) {
            sink_(piece + "[]\n        }");
            continue;
        }
        sink_(piece + "[");
        for (std::size_t t = 0; t < image.tracks.size(); ++t) {
            sink_((t == 0 ? "\n            " : ",\n            ") +
                  dump(trackJson(image.tracks[t], options_.sectors), 6));
        }
        sink_("\n          ]\n        }");
    }
    sink_("\n      ]\n    }");
}

void JsonReportWriter::end(const SetSummary& set) {
    Json j;
    j["files"] = set.files;
    j["images"] = set.images;
    Json disks = Json::array();
    Json missing = Json::array();
    Json repeated = Json::array();
    for (const SetDisk& disk : set.disks) {
        Json d;
        d["kind"] = kindCode(disk.kind);
        Json places = Json::array();
        for (const SetPlace& place : disk.places) {
            places.push_back(placeJson(place));
        }
        const int copies = copiesOf(disk);
        d["copies"] = copies;
        d["places"] = places;
        const LayoutEntry* layout = layoutOf(disk.kind);
        Json left = Json::array();
        for (std::size_t e = 0; layout != nullptr && e < disk.leftBy.size(); ++e) {
            left.push_back(
                {{"name", layout[e].name},
                 {"place", nullable(disk.leftBy[e])},
                 {"verdict",
                  disk.leftBy[e] < 0 ? Json(nullptr) : Json(verdictCode(disk.leftVerdict[e]))}});
        }
        d["left_by"] = left;
        disks.push_back(d);
        if (copies == 0) {
            missing.push_back(kindCode(disk.kind));
        } else if (copies > 1) {
            repeated.push_back(kindCode(disk.kind));
        }
    }
    j["disks"] = disks;
    j["missing"] = missing;
    j["repeated"] = repeated;
    Json unrecognised = Json::array();
    for (const SetPlace& place : set.unrecognised) {
        unrecognised.push_back(placeJson(place));
    }
    j["unrecognised"] = unrecognised;
    sink_(std::string(files_ == 0 ? "]" : "\n  ]") + ",\n  \"set\": " + dump(j, 1) + "\n}\n");
}

std::string formatJson(const std::vector<FileReport>& files, const ReportOptions& options) {
    std::string out;
    JsonReportWriter writer(options, [&out](const std::string& piece) { out += piece; });
    writer.begin();
    for (const FileReport& file : files) {
        writer.file(file);
    }
    writer.end(summariseSet(files));
    return out;
}
