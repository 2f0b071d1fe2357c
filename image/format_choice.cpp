// What a file is read as, D88 or a raw 2D dump: the rule is the one
// d88_image.h gives under container(), made lazily, so that a file whose
// first bytes already tell costs no probe of its D88 images.
#include <cstdint>

#include "image/d88_format.h"
#include "image/d88_image.h"
#include "image/raw_2d.h"
#include "image/set_signature.h"
#include "image/walk_memo.h"

using namespace d88format;

namespace {

// A dump's first two sectors: the boot sector and the signature sector.
constexpr std::int64_t kDumpMarkBytes = 2 * raw2d::kSectorBytes;
// Where a dump holds the signature: sector 2 of track index 0.
constexpr std::int32_t kDumpSignatureOffset = raw2d::kSectorBytes;
static_assert(kDumpSignatureOffset + kSetSignatureBytes <= kHeaderBytes,
              "the first header's bytes hold a dump's signature");

}  // namespace

void D88Image::finishOpen(bool rawName, Format format) {
    // A copy of a pipe, or a device that tells no size, has no name of its
    // own: the path it was opened by says nothing of its bytes.
    namedRaw2d_ = rawName && !input_.isCopy() && input_.sizeKnown();
    if (format != Format::byContent) {
        formatReason_ = FormatReason::given;
        if (format == Format::raw2d) {
            readAsDump();
        } else {
            indexImages();
        }
        return;
    }
    const std::int64_t bytes = input_.fileBytes();
    if (!input_.sizeKnown() || bytes > raw2d::kFileBytes) {
        formatReason_ = namedRaw2d_ ? FormatReason::longerThanDump : FormatReason::name;
        indexImages();
        return;
    }
    std::uint8_t head[kHeaderBytes];
    const std::int32_t count = readAt(0, head, kHeaderBytes);
    const bool dumpOfSetDisk = bytes >= kDumpMarkBytes &&
                               count >= kDumpSignatureOffset + kSetSignatureBytes &&
                               setSignatureIndex(head + kDumpSignatureOffset) >= 0;
    // A signature where a dump has one makes the header's track table fall
    // apart, so a dump of a disk of the set never holds together as D88;
    // only a disk of the set found in it as D88 could tell otherwise.
    if (namedRaw2d_) {
        if (dumpOfSetDisk) {
            readAsDump();
            return;
        }
        indexImages();
        if (headerHoldsTogether(head, count) || holdsSetDisk()) {
            formatReason_ = FormatReason::d88Bytes;
            return;
        }
        readAsDump();
        return;
    }
    indexImages();
    if (dumpOfSetDisk && !holdsSetDisk()) {
        formatReason_ = FormatReason::dumpBytes;
        readAsDump();
    }
}

bool D88Image::headerHoldsTogether(const std::uint8_t* head, std::int32_t count) const {
    if (count < kHeaderBytes) {
        return false;
    }
    const std::int32_t diskSize = readLe32(head + kDiskSizeOffset);
    if (diskSize < kHeaderBytes || diskSize > input_.fileBytes()) {
        return false;
    }
    for (int t = 0; t < kTrackSlots; ++t) {
        const std::int32_t offset = readLe32(head + kTrackTableOffset + 4 * t);
        if (offset != 0 && (offset < kHeaderBytes || offset > diskSize)) {
            return false;
        }
    }
    return true;
}

bool D88Image::holdsSetDisk() {
    // A sector operation reads a header with the set's geometry; one sector
    // of 256 bytes never steps, so the geometry does not come into it.
    const Geometry geometry;
    for (int i = 0; i < imageCount_; ++i) {
        // A disk size of 0 finds the same header again: look at it once.
        bool again = false;
        for (int k = 0; k < i && !again; ++k) {
            again = imageOffsets_[k] == imageOffsets_[i];
        }
        if (again) {
            continue;
        }
        std::uint8_t sector[kSetSignatureSectorBytes];
        if (readRun(imageHeader(i), geometry, kSetSignatureSector, sector,
                    kSetSignatureSectorBytes) == kSetSignatureSectorBytes &&
            setSignatureIndex(sector) >= 0) {
            return true;
        }
    }
    return false;
}

void D88Image::readAsDump() {
    // The memo and the block hold the file's own bytes, which the composed
    // image places elsewhere.
    input_.readAsDump();
    memo_.reset();
    indexImages();
}

D88Image::DumpExtent D88Image::dumpExtent() const {
    DumpExtent extent;
    if (!input_.isRaw2d()) {
        return extent;
    }
    extent.bytes = input_.dumpBytes();
    extent.missingBytes = raw2d::kFileBytes - extent.bytes;
    extent.firstMissingTrack =
        extent.missingBytes > 0 ? static_cast<int>(extent.bytes / raw2d::kTrackBytes) : -1;
    extent.unreadBytes =
        input_.fileBytes() > raw2d::kFileBytes ? input_.fileBytes() - raw2d::kFileBytes : 0;
    return extent;
}

bool D88Image::raw2dNameOtherSize() const {
    return namedRaw2d_ && !input_.isRaw2d() && formatReason_ != FormatReason::given &&
           input_.fileBytes() != raw2d::kFileBytes;
}
