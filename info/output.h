// What the writers of d88info's report share: the options a reader of the
// report chooses, where the text goes, and the one shape of a writer. The
// examination (report.h) hands a writer the report in the order it makes
// it, a file's head, each of its images, the file's end, and after the
// last file the set summary; the writer writes each part through its sink
// as it goes, so that no report is ever held whole: with --sectors a file
// of 64 images may list hundreds of thousands of records.
#pragma once

#include <functional>
#include <string>

#include "info/report.h"
#include "info/set_summary.h"

struct ReportOptions {
    bool sectors = false;  // every track's listed records
    bool sums = false;     // the text's CRC-32 and SHA-1 columns (the JSON always has them)
};

// Receives each piece of text in order; the pieces joined are the report.
// What it throws (a lost output) passes out of the writer and of the
// examination that drives it.
using ReportSink = std::function<void(const std::string&)>;

// A writer of d88info's report: text, JSON or the sector map. Each call
// writes what it can through the sink and keeps only what a later part
// needs (the sector map keeps each panel's cells until the file's last
// image fixes the picture's size).
class ReportWriter {
public:
    virtual ~ReportWriter() = default;
    // Before a file's first image.
    virtual void beginFile(const FileHead& file) = 0;
    // One image of that file, examined; it is dropped after the call.
    virtual void image(const FileHead& file, const ImageReport& image) = 0;
    // After the file's last image.
    virtual void endFile(const FileHead& file) = 0;
    // After the last file; writes nothing when no file was begun.
    virtual void end(const SetSummary& set) = 0;
};

// A held report handed to a writer as the examination would hand it.
void writeFileReport(const FileReport& report, ReportWriter& writer);
