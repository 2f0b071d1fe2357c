#include "text_report.h"

#include <algorithm>
#include <map>
#include <utility>
#include <vector>

#include "describe.h"

namespace {

// "0-15 17-79": the track indexes as ranges.
std::string trackRanges(const std::vector<TrackReport>& tracks) {
    std::string text;
    std::size_t i = 0;
    while (i < tracks.size()) {
        std::size_t j = i;
        while (j + 1 < tracks.size() && tracks[j + 1].index == tracks[j].index + 1) {
            ++j;
        }
        text += text.empty() ? "" : " ";
        text += j == i ? format("%d", tracks[i].index)
                       : format("%d-%d", tracks[i].index, tracks[j].index);
        i = j + 1;
    }
    return text;
}

// "16 (80 tracks)" or "256 (1279), 128 (1)": the values, most common first.
std::string tally(const std::map<long long, long long>& counts, const char* unit,
                  const char* what) {
    // `what` is the singular; a count other than 1 adds an "s".
    std::vector<std::pair<long long, long long>> sorted(counts.begin(), counts.end());
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const auto& a, const auto& b) { return a.second > b.second; });
    std::string text;
    for (const auto& [value, count] : sorted) {
        text += text.empty() ? "" : ", ";
        text += format("%lld%s (%lld %s%s)", value, unit, count, what, count == 1 ? "" : "s");
    }
    return text.empty() ? "none" : text;
}

std::string protectText(int byte) { return byte == 0 ? "no" : format("yes (0x%02X)", byte); }

std::string entryAnswer(const EntryReport& e) {
    if (e.stop.reason == BreakReason::none) {
        return "complete";
    }
    if (!e.written) {
        return "nothing: " + breakText(e.stop);
    }
    std::string text = format("%d bytes: ", e.delivered) + breakText(e.stop);
    if (e.stop.got > 0) {
        text += format("; %d bytes of it kept", e.stop.got);
    }
    return text + format("; %d zero bytes", e.zeroBytes);
}

std::string kindLine(const ImageReport& image) {
    if (image.kind != DiskKind::unrecognised) {
        std::string text = std::string(kindName(image.kind)) + ", signature \"" +
                           readableText(image.signatureStart) + "\"";
        const DiskSignature* signature = image.signature;
        if (signature == nullptr || signature->layout == nullptr) {
            text += "; only reported, nothing is cut";
        }
        return text;
    }
    if (image.signatureDelivered < kSignatureSectorBytes) {
        return "unrecognised: no signature sector, " + breakText(image.signatureBreak);
    }
    return "unrecognised: sector 2 begins \"" + readableText(image.signatureStart) + "\"";
}

}  // namespace

std::string formatText(const FileReport& report, bool withSectors) {
    std::string out;
    if (report.images.empty()) {
        return format("%s: no D88 image (%lld bytes)\n", report.path.c_str(),
                      static_cast<long long>(report.fileBytes));
    }
    out += format("%s: %lld image%s, %lld bytes\n", report.path.c_str(),
                  static_cast<long long>(report.images.size()),
                  report.images.size() == 1 ? "" : "s", static_cast<long long>(report.fileBytes));
    for (const ImageReport& image : report.images) {
        out += format("\nimage %d at offset %lld: \"", image.index,
                      static_cast<long long>(image.offset)) +
               readableText(image.nameBytes) + "\"\n";
        out += format("  protect   %s\n", protectText(image.writeProtect).c_str());
        out += format("  media     0x%02X %s\n", image.media, mediaName(image.media));
        out += format("  size      %d in header, %lld in file\n", image.diskSize,
                      static_cast<long long>(image.bytesInFile));
        out += format("  tracks    %lld: %s\n", static_cast<long long>(image.tracks.size()),
                      image.tracks.empty() ? "none" : trackRanges(image.tracks).c_str());
        out += "  per track " + tally(sectorsPerTrack(image), "", "track") + "\n";
        out += "  sizes     " + tally(sectorSizes(image), " bytes", "sector") + "\n";
        if (image.oddities.empty()) {
            out += "  odd       none\n";
        }
        for (std::size_t i = 0; i < image.oddities.size(); ++i) {
            out += (i == 0 ? "  odd       " : "            ") + image.oddities[i].text + "\n";
        }
        out += "  disk      " + kindLine(image) + "\n";
        if (!image.entries.empty()) {
            int nameWidth = 4;
            for (const EntryReport& e : image.entries) {
                nameWidth =
                    std::max(nameWidth, static_cast<int>(std::string(e.entry->name).size()));
            }
            out += format("  %-*s  track  sector   size  d88cut gets\n", nameWidth, "file");
            for (const EntryReport& e : image.entries) {
                out += format("  %-*s  %5d  %6d  %5d  ", nameWidth, e.entry->name, e.entry->track,
                              e.entry->sector, e.entry->size) +
                       entryAnswer(e) + "\n";
            }
        }
        if (withSectors) {
            out += "  track  offset      C    H    R    N   size  flags\n";
            for (const TrackReport& track : image.tracks) {
                if (track.state != TrackState::usable || track.sectors.empty()) {
                    out += format("  %5d  0x%06X  %s\n", track.index,
                                  static_cast<unsigned>(track.offset),
                                  track.state == TrackState::outsideImage ? "(past the image's end)"
                                  : track.state == TrackState::pastFile   ? "(past the file's end)"
                                                                          : "(no sectors)");
                    continue;
                }
                for (std::size_t i = 0; i < track.sectors.size(); ++i) {
                    const SectorHeader& s = track.sectors[i];
                    out += format(
                        "  %5d  %-8s  %3d  %3d  %3d  %3d  %5d  %s\n", track.index,
                        i == 0 ? format("0x%06X", static_cast<unsigned>(track.offset)).c_str() : "",
                        s.c, s.h, s.r, s.n, s.dataSize, sectorFlagNames(track.flags[i]).c_str());
                }
            }
        }
    }
    // A table row ends without trailing blanks when its last column is empty.
    std::string trimmed;
    std::size_t lineStart = 0;
    while (lineStart < out.size()) {
        std::size_t lineEnd = out.find('\n', lineStart);
        std::string line = out.substr(lineStart, lineEnd - lineStart);
        line.erase(line.find_last_not_of(' ') + 1);
        trimmed += line + "\n";
        lineStart = lineEnd + 1;
    }
    return trimmed;
}
