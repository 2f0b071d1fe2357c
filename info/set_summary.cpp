/*
 * Folds image reports one by one into a running summary that remembers, for each layout file, the
 * last copy that wrote it. A file's images go in before its path, because the count of finished
 * files is also the number stamped on each image's place.
 */
#include "info/set_summary.h"

#include <utility>

namespace {

// The index must match the order of kinds in emptySet; -1 means the kind has no slot.
int diskSlot(DiskKind kind) {
    switch (kind) {
        case DiskKind::systemDisk:
            return 0;
        case DiskKind::diskB:
            return 1;
        case DiskKind::diskC:
            return 2;
        case DiskKind::userDisk:
            return 3;
        case DiskKind::unrecognised:
            break;
    }
    return -1;
}

}  // namespace

SetSummary emptySet() {
    SetSummary set;
    const DiskKind kinds[] = {DiskKind::systemDisk, DiskKind::diskB, DiskKind::diskC,
                              DiskKind::userDisk};
    for (const DiskKind kind : kinds) {
        SetDisk disk;
        disk.kind = kind;
        // An entry of size 0 ends the layout; a null layout leaves both vectors empty.
        for (const LayoutEntry* e = layoutOf(kind); e != nullptr && e->size != 0; ++e) {
            disk.leftBy.push_back(-1);
            disk.leftVerdict.push_back(Verdict::notWritten);
        }
        set.disks.push_back(std::move(disk));
    }
    return set;
}

void addImageToSet(SetSummary& set, const ImageReport& image) {
    if (set.disks.empty()) {
        set = emptySet();
    }
    SetPlace place;
    place.file = set.files;
    place.image = image.index;
    place.offset = image.offset;
    place.repeats = static_cast<int>(image.repeats.size());
    ++set.images;
    const int slot = diskSlot(image.kind);
    // Already counted in set.images, but no disk's copies or files change.
    if (slot < 0) {
        set.unrecognised.push_back(place);
        return;
    }
    SetDisk& disk = set.disks[static_cast<std::size_t>(slot)];
    disk.places.push_back(place);
    const int at = static_cast<int>(disk.places.size()) - 1;
    for (std::size_t e = 0; e < image.entries.size() && e < disk.leftBy.size(); ++e) {
        // A later copy replaces an earlier one even with a worse verdict: if copies 0 and 1 both
        // write entry 2, leftBy[2] ends as 1; if copy 1 does not, it stays 0.
        if (image.entries[e].written) {
            disk.leftBy[e] = at;
            disk.leftVerdict[e] = image.entries[e].verdict;
        }
    }
}

void addFileToSet(SetSummary& set, const std::string& path) {
    if (set.disks.empty()) {
        set = emptySet();
    }
    set.paths.push_back(path);
    ++set.files;
}

void addToSet(SetSummary& set, const FileReport& file) {
    for (const ImageReport& image : file.images) {
        addImageToSet(set, image);
    }
    addFileToSet(set, file.path);
}

int copiesOf(const SetDisk& disk) {
    int copies = 0;
    for (const SetPlace& place : disk.places) {
        // Places with 0 and 2 repeats give 1 + 3 = 4.
        copies += 1 + place.repeats;
    }
    return copies;
}

SetSummary summariseSet(const std::vector<FileReport>& files) {
    SetSummary set = emptySet();
    for (const FileReport& file : files) {
        addToSet(set, file);
    }
    return set;
}
