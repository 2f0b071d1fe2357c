// d88cut's road through an open file: the one walk over its images and
// their tables that d88cut cuts along and that every tool saying what
// d88cut does (d88info's report, d88put's plan, the fuzz targets) follows,
// written once.
//
//   std::uint8_t sector[kSignatureSectorBytes];
//   for (const RoadImage& stop : Road(reader, sector)) {
//       for (const LayoutEntry& entry : tableEntries(stop.layout())) {
//           reader.readRun(stop.header(), kSetGeometry, layoutStart(entry), ...);
//       }
//   }
//
// Nothing here allocates, throws or prints.
#pragma once

#include <cstdint>

#include "disks/disk_layouts.h"
#include "disks/recognition.h"
#include "image/d88_image.h"

// The entries of a layout table in order, up to its closing entry (size
// 0); none for nullptr.
class TableEntries {
public:
    class Iterator {
    public:
        explicit Iterator(const LayoutEntry* at) : at_(at) {}
        const LayoutEntry& operator*() const { return *at_; }
        Iterator& operator++() {
            ++at_;
            return *this;
        }
        // Any iterator at a closing entry (or of no table) is the end.
        bool operator!=(const Iterator& other) const {
            return !(done() && other.done()) && at_ != other.at_;
        }

    private:
        bool done() const { return at_ == nullptr || at_->size == 0; }
        const LayoutEntry* at_;
    };

    explicit TableEntries(const LayoutEntry* table) : table_(table) {}
    Iterator begin() const { return Iterator(table_); }
    Iterator end() const { return Iterator(nullptr); }

private:
    const LayoutEntry* table_;
};

inline TableEntries tableEntries(const LayoutEntry* table) { return TableEntries(table); }

// One image on the road, as d88cut reaches it: selected, with the set's
// geometry, and recognised by its signature sector (recogniseImage).
struct RoadImage {
    int index = 0;
    Recognition recognition = {false, 0, nullptr, ImageHeader{}};

    // The image's header, which the stop carries: read through it (with
    // kSetGeometry) to read what d88cut reads, whatever the reader has
    // selected since. Not readable when the header could no longer be read.
    const ImageHeader& header() const { return recognition.header; }

    // The table d88cut cuts for this image: nullptr for a user disk, an
    // unrecognised image, or one whose header could no longer be read.
    const LayoutEntry* layout() const {
        return recognition.signature != nullptr ? recognition.signature->layout : nullptr;
    }
};

// Every indexed image of the open file in file order, each reached by
// d88cut's own step (recogniseImage) as the loop comes to it, its signature
// sector read into `sector` (kSignatureSectorBytes bytes). That step
// selects the image in the reader, for d88cut, which reads each image's
// files through the image selected (within the loop's body that image,
// after it the last one reached); a caller that reads through the stops'
// headers depends on no selection.
class Road {
public:
    Road(D88Image& image, std::uint8_t* sector) : image_(image), sector_(sector) {}

    class Iterator {
    public:
        Iterator(Road* road, int index) : road_(road), index_(index) {}
        const RoadImage& operator*() const { return road_->current_; }
        Iterator& operator++() {
            road_->reach(++index_);
            return *this;
        }
        bool operator!=(const Iterator& other) const { return index_ != other.index_; }

    private:
        Road* road_;
        int index_;
    };

    Iterator begin() {
        reach(0);
        return Iterator(this, 0);
    }
    Iterator end() { return Iterator(this, image_.imageCount()); }

private:
    void reach(int index) {
        if (index < image_.imageCount()) {
            current_.index = index;
            current_.recognition = recogniseImage(image_, index, sector_);
        }
    }

    D88Image& image_;
    std::uint8_t* sector_;
    RoadImage current_;
};
