/*
 * Puts together D88 disk images in memory for tests, and offers small helpers to make, change and
 * save byte buffers. The setters only store values and return the builder, so calls can be
 * chained; build() lays out the header, then the tracks with their sectors. Sizes and offsets are
 * worked out from the content unless a value was set for them, which then goes in as given, so an
 * image can contradict itself on purpose.
 */
#include "d88_builder.h"

#include <algorithm>
#include <cstdio>
#include <stdexcept>

TrackBuilder& TrackBuilder::sector(const SectorId& id, const Bytes& data) {
    SectorRecord record;
    record.id = id;
    record.data = data;
    return sector(record);
}

TrackBuilder& TrackBuilder::sector(const SectorRecord& record) {
    // Sectors keep the order of the calls, and the same ID may be added twice.
    records_.push_back(record);
    return *this;
}

D88Builder& D88Builder::name(const std::string& value) {
    return nameBytes(Bytes(value.begin(), value.end()));
}

D88Builder& D88Builder::nameBytes(const Bytes& bytes) {
    if (bytes.size() > 16) {
        throw std::invalid_argument("a D88 name has at most 16 bytes");
    }
    // Cleared first, so that a short name leaves nothing of a longer one set before.
    name_.assign(16, 0);
    std::copy(bytes.begin(), bytes.end(), name_.begin());
    return *this;
}

D88Builder& D88Builder::media(std::uint8_t value) {
    media_ = value;
    return *this;
}

D88Builder& D88Builder::writeProtect(std::uint8_t value) {
    writeProtect_ = value;
    return *this;
}

D88Builder& D88Builder::diskSize(std::uint32_t value) {
    diskSize_ = value;
    return *this;
}

// The caller keeps trackIndex within 0..163; it is not checked here as it is in track().
D88Builder& D88Builder::trackOffset(int trackIndex, std::uint32_t value) {
    trackOffsets_[trackIndex] = value;
    return *this;
}

TrackBuilder& D88Builder::track(int trackIndex) {
    if (trackIndex < 0 || trackIndex >= kTrackSlots) {
        throw std::out_of_range("track index outside 0..163");
    }
    // The first use of an index creates its track. Left without sectors, it still gets an offset
    // in the table but adds no bytes.
    return tracks_[trackIndex];
}

D88Builder& D88Builder::dropTrack(int trackIndex) {
    // The table entry then stays 0, unless trackOffset() set one.
    tracks_.erase(trackIndex);
    return *this;
}

Bytes D88Builder::build() const {
    Bytes out(kHeaderBytes, 0);
    std::copy(name_.begin(), name_.end(), out.begin());
    out[0x1A] = writeProtect_;
    out[0x1B] = media_;
    for (const auto& [index, track] : tracks_) {
        // The track starts where the image ends so far. After a first track of two 256-byte
        // sectors, the next starts 2 * (16 + 256) = 544 bytes further on.
        putLe32(out, 0x20 + 4 * static_cast<std::size_t>(index),
                static_cast<std::uint32_t>(out.size()));
        const std::size_t count = track.records().size();
        for (const SectorRecord& record : track.records()) {
            Bytes header(16, 0);
            header[0] = record.id.c;
            header[1] = record.id.h;
            header[2] = record.id.r;
            header[3] = record.id.n;
            putLe16(header, 0x04, record.sectorCount.value_or(static_cast<std::uint16_t>(count)));
            header[0x06] = record.density;
            header[0x07] = record.deleted;
            header[0x08] = record.status;
            // Only the header takes the set size: 256 set over 128 bytes of data gives a sector
            // shorter than it claims.
            putLe16(header, 0x0E,
                    record.dataSize.value_or(static_cast<std::uint16_t>(record.data.size())));
            out.insert(out.end(), header.begin(), header.end());
            out.insert(out.end(), record.data.begin(), record.data.end());
        }
    }
    // Done after the tracks, so that a set offset wins over the computed one.
    for (const auto& [index, offset] : trackOffsets_) {
        putLe32(out, 0x20 + 4 * static_cast<std::size_t>(index), offset);
    }
    putLe32(out, 0x1C, diskSize_.value_or(static_cast<std::uint32_t>(out.size())));
    return out;
}

Bytes filled(std::size_t count, std::uint8_t value) {
    return Bytes(count, value);
}

// Pads with zeros or cuts to size: "ABC" becomes "AB" at size 2.
Bytes text(const std::string& value, std::size_t size) {
    Bytes out(value.begin(), value.end());
    out.resize(size, 0);
    return out;
}

Bytes concat(const std::vector<Bytes>& parts) {
    Bytes out;
    for (const Bytes& part : parts) {
        out.insert(out.end(), part.begin(), part.end());
    }
    return out;
}

// Low byte first: 0x1234 is stored as 34 12. The buffer never grows; at() throws past its end.
void putLe16(Bytes& bytes, std::size_t offset, std::uint16_t value) {
    bytes.at(offset) = static_cast<std::uint8_t>(value & 0xFF);
    bytes.at(offset + 1) = static_cast<std::uint8_t>(value >> 8);
}

void putLe32(Bytes& bytes, std::size_t offset, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        bytes.at(offset + static_cast<std::size_t>(i)) =
            static_cast<std::uint8_t>((value >> (8 * i)) & 0xFF);
    }
}

void poke(Bytes& bytes, std::size_t offset, std::uint8_t value) {
    bytes.at(offset) = value;
}

void truncate(Bytes& bytes, std::size_t length) {
    // Without this check, resize would lengthen a shorter buffer with zeros.
    if (length < bytes.size()) {
        bytes.resize(length);
    }
}

bool saveFile(const std::string& path, const Bytes& bytes) {
    std::FILE* out = std::fopen(path.c_str(), "wb");
    if (out == nullptr) {
        std::perror(path.c_str());
        return false;
    }
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
    // fclose comes first so that it runs even after a short write; buffered bytes may also fail
    // only here.
    if (std::fclose(out) != 0 || !written) {
        std::perror(path.c_str());
        return false;
    }
    return true;
}
