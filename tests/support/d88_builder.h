// Builds D88 image files in memory for tests and the demo. It writes every
// little-endian field itself and shares no code with the reader, so that a
// wrong idea of the format cannot hide on both sides at once.
//
// Every field can be set to any value, so broken images are as easy to make
// as good ones:
//   D88Builder disk;
//   disk.track(0).sector({0, 0, 1, 1}, filled(256, 0xE5)).sector({0, 0, 2, 1}, text("IPL:"));
//   std::vector<std::uint8_t> file = disk.build();
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

using Bytes = std::vector<std::uint8_t>;

struct SectorId {
    std::uint8_t c = 0;
    std::uint8_t h = 0;
    std::uint8_t r = 1;
    std::uint8_t n = 1;
};

// One sector record: a 16-byte header and its data.
struct SectorRecord {
    SectorId id;
    Bytes data;
    std::optional<std::uint16_t> sectorCount;  // default: the records in its track
    std::optional<std::uint16_t> dataSize;     // default: data.size()
    std::uint8_t density = 0x00;               // header byte 0x06
    std::uint8_t deleted = 0x00;               // header byte 0x07
    std::uint8_t status = 0x00;                // header byte 0x08
};

class TrackBuilder {
public:
    TrackBuilder& sector(const SectorId& id, const Bytes& data);
    TrackBuilder& sector(const SectorRecord& record);
    std::vector<SectorRecord>& records() { return records_; }
    const std::vector<SectorRecord>& records() const { return records_; }

private:
    std::vector<SectorRecord> records_;
};

class D88Builder {
public:
    static constexpr std::size_t kHeaderBytes = 0x2B0;
    static constexpr int kTrackSlots = 164;

    D88Builder& name(const std::string& text);  // up to 16 bytes, zero-padded
    D88Builder& nameBytes(const Bytes& bytes);  // raw, up to 16 bytes
    D88Builder& media(std::uint8_t value);
    D88Builder& writeProtect(std::uint8_t value);
    // Overrides the disk size field (default: the built image's length).
    D88Builder& diskSize(std::uint32_t value);
    // Overrides one track table entry (default: where the track was laid
    // out, or 0 for a track that has no records builder-side).
    D88Builder& trackOffset(int trackIndex, std::uint32_t value);

    // The track at this index; created (present) on first use. Tracks are
    // laid out after the header in index order.
    TrackBuilder& track(int trackIndex);
    // Removes a track: no records, track table entry 0.
    D88Builder& dropTrack(int trackIndex);

    Bytes build() const;

private:
    Bytes name_ = Bytes(16, 0);
    std::uint8_t media_ = 0x00;
    std::uint8_t writeProtect_ = 0x00;
    std::optional<std::uint32_t> diskSize_;
    std::map<int, std::uint32_t> trackOffsets_;
    std::map<int, TrackBuilder> tracks_;
};

Bytes filled(std::size_t count, std::uint8_t value);
// The text's bytes, zero-padded (or cut) to `size` bytes.
Bytes text(const std::string& value, std::size_t size = 256);
Bytes concat(const std::vector<Bytes>& parts);
void putLe16(Bytes& bytes, std::size_t offset, std::uint16_t value);
void putLe32(Bytes& bytes, std::size_t offset, std::uint32_t value);
void poke(Bytes& bytes, std::size_t offset, std::uint8_t value);
void truncate(Bytes& bytes, std::size_t length);
// Writes bytes as a file; on failure says why on standard error and
// returns false. For the generator programs.
bool saveFile(const std::string& path, const Bytes& bytes);
