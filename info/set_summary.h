// The set summary over all files of a run: which disks of the set are
// there, which are missing or there twice, and whose files d88cut leaves
// in the directory when it cuts the files in the order given. It keeps a
// few numbers per image, never records, so that a run over many files
// holds no report but the one being written.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "disks/disk_layouts.h"
#include "info/report.h"

// One image of a set disk: file number (0-based, in the order given),
// image index, offset, and how many more times d88cut finds its header.
struct SetPlace {
    int file = 0;
    int image = 0;
    std::int64_t offset = 0;
    int repeats = 0;
};

struct SetDisk {
    DiskKind kind = DiskKind::unrecognised;
    std::vector<SetPlace> places;  // in the order d88cut cuts them
    // For a disk with a layout, one per layout entry: the index in `places`
    // of the copy whose file d88cut leaves in the directory (the last one
    // that writes it), -1 when no copy writes it.
    std::vector<int> leftBy;
    // And the verdict on each file d88cut leaves (notWritten where no copy
    // writes it).
    std::vector<Verdict> leftVerdict;
};

struct SetSummary {
    int files = 0;
    std::vector<std::string> paths;  // each file's path as given
    std::int64_t images = 0;         // distinct images over all files
    std::vector<SetDisk> disks;      // disk A, B, C, user disk, in that order
    std::vector<SetPlace> unrecognised;
};

// Adds one image of the file being added (file number set.files, 0-based);
// files are added in the order they are cut. Keeps no record of the image
// but a few numbers.
void addImageToSet(SetSummary& set, const ImageReport& image);
// Ends the file being added, after its last image.
void addFileToSet(SetSummary& set, const std::string& path);
// A held file's images and the file.
void addToSet(SetSummary& set, const FileReport& file);
SetSummary summariseSet(const std::vector<FileReport>& files);
// The summary of no file: every disk of the set missing.
SetSummary emptySet();

// How many times d88cut meets a disk over the run (repeated headers
// included).
int copiesOf(const SetDisk& disk);
