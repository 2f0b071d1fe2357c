#include "json_report.h"

#include <nlohmann/json.hpp>
#include <string>

#include "describe.h"
#include "shift_jis_text.h"

namespace {

nlohmann::ordered_json breakJson(const RunBreak& stop) {
    if (stop.reason == BreakReason::none) {
        return nullptr;
    }
    nlohmann::ordered_json j;
    j["reason"] = breakReasonName(stop.reason);
    j["track"] = stop.at.track;
    j["c"] = stop.at.c;
    j["h"] = stop.at.h;
    j["r"] = stop.at.r;
    j["n"] = stop.at.n;
    j["wanted"] = stop.wanted;
    j["got"] = stop.got;
    if (stop.reason == BreakReason::sectorShort) {
        j["data_size"] = stop.dataSize;
    }
    j["file_ends"] = stop.cutByFileEnd;
    j["text"] = breakText(stop);
    return j;
}

nlohmann::ordered_json textJson(const std::string& bytes) {
    nlohmann::ordered_json j;
    std::string decoded;
    const bool ok = decodeShiftJis(bytes, decoded);
    j["hex"] = hexBytes(bytes);
    j["text"] = ok ? decoded : readableText(bytes);
    j["decoded"] = ok;
    return j;
}

}  // namespace

std::string formatJson(const FileReport& report, bool withSectors) {
    nlohmann::ordered_json root;
    root["file"] = report.path;
    root["file_bytes"] = report.fileBytes;
    root["images"] = nlohmann::ordered_json::array();
    for (const ImageReport& image : report.images) {
        nlohmann::ordered_json j;
        j["index"] = image.index;
        j["offset"] = image.offset;
        j["name"] = textJson(image.nameBytes);
        j["write_protect"] = {{"byte", image.writeProtect}, {"protected", image.writeProtect != 0}};
        j["media"] = {{"byte", image.media}, {"type", mediaName(image.media)}};
        j["disk_size"] = {{"header", image.diskSize}, {"in_file", image.bytesInFile}};

        nlohmann::ordered_json perTrack = nlohmann::ordered_json::object();
        for (const auto& [value, count] : sectorsPerTrack(image)) {
            perTrack[std::to_string(value)] = count;
        }
        nlohmann::ordered_json sizes = nlohmann::ordered_json::object();
        for (const auto& [value, count] : sectorSizes(image)) {
            sizes[std::to_string(value)] = count;
        }
        j["sectors_per_track"] = perTrack;
        j["sector_sizes"] = sizes;
        nlohmann::ordered_json tracks = nlohmann::ordered_json::array();
        for (const TrackReport& track : image.tracks) {
            nlohmann::ordered_json t;
            t["index"] = track.index;
            t["offset"] = track.offset;
            t["state"] = track.state == TrackState::usable         ? "usable"
                         : track.state == TrackState::outsideImage ? "outside-image"
                                                                   : "past-file";
            t["sectors"] = track.sectors.size();
            t["ends_early"] = track.endsEarly;
            if (withSectors) {
                nlohmann::ordered_json list = nlohmann::ordered_json::array();
                for (std::size_t i = 0; i < track.sectors.size(); ++i) {
                    const SectorHeader& s = track.sectors[i];
                    nlohmann::ordered_json flags = nlohmann::ordered_json::array();
                    for (unsigned bit = 1; bit <= kFlagSingleDensity; bit <<= 1) {
                        if ((track.flags[i] & bit) != 0) {
                            flags.push_back(sectorFlagNames(bit));
                        }
                    }
                    list.push_back({{"c", s.c},
                                    {"h", s.h},
                                    {"r", s.r},
                                    {"n", s.n},
                                    {"sector_count", s.sectorCount},
                                    {"density", s.density},
                                    {"deleted", s.deleted},
                                    {"status", s.status},
                                    {"data_size", s.dataSize},
                                    {"flags", flags}});
                }
                t["sector_list"] = list;
            }
            tracks.push_back(t);
        }
        j["tracks"] = tracks;
        nlohmann::ordered_json oddities = nlohmann::ordered_json::array();
        for (const Oddity& odd : image.oddities) {
            nlohmann::ordered_json o;
            o["track"] =
                odd.track < 0 ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(odd.track);
            o["sector"] = odd.sector < 0 ? nlohmann::ordered_json(nullptr)
                                         : nlohmann::ordered_json(odd.sector);
            o["text"] = odd.text;
            oddities.push_back(o);
        }
        j["oddities"] = oddities;

        j["kind"] = kindName(image.kind);
        j["recognised"] = image.kind != DiskKind::unrecognised;
        const DiskSignature* signature = image.signature;
        j["cut"] = signature != nullptr && signature->layout != nullptr;
        nlohmann::ordered_json sig;
        sig["delivered"] = image.signatureDelivered;
        sig["start"] = image.signatureDelivered == kSignatureSectorBytes
                           ? textJson(image.signatureStart)
                           : nlohmann::ordered_json(nullptr);
        sig["break"] = breakJson(image.signatureBreak);
        j["signature"] = sig;

        nlohmann::ordered_json entries = nlohmann::ordered_json::array();
        for (const EntryReport& e : image.entries) {
            nlohmann::ordered_json k;
            k["name"] = e.entry->name;
            k["track"] = e.entry->track;
            k["sector"] = e.entry->sector;
            k["size"] = e.entry->size;
            k["written"] = e.written;
            k["complete"] = e.stop.reason == BreakReason::none;
            k["delivered"] = e.delivered;
            k["zero_bytes"] = e.zeroBytes;
            k["break"] = breakJson(e.stop);
            entries.push_back(k);
        }
        j["entries"] = entries;
        root["images"].push_back(j);
    }
    // Names and texts are valid UTF-8 or escaped ASCII, so dump never throws;
    // replacing stays as a guard.
    return root.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
}

