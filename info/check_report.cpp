#include "info/check_report.h"

#include <utility>

#include "info/describe.h"

CheckReportWriter::CheckReportWriter(ReportSink sink, bool quiet)
    : sink_(std::move(sink)), quiet_(quiet) {}

void CheckReportWriter::notWhole(const std::string& line) {
    allWhole_ = false;
    if (!quiet_) {
        sink_(line + "\n");
    }
}

void CheckReportWriter::beginFile(const FileHead&) { recognised_ = 0; }

void CheckReportWriter::image(const FileHead& file, const ImageReport& image) {
    if (image.kind != DiskKind::unrecognised) {
        ++recognised_;
    }
    for (const EntryReport& e : image.entries) {
        if (e.verdict != Verdict::complete) {
            notWhole(readablePath(file.path) +
                     format(": image %d, %s: %s: ", shownImage(image.index),
                            setDiskName(image.kind), e.entry->name) +
                     entryText(e));
        }
    }
}

void CheckReportWriter::endFile(const FileHead& file) {
    // A dump cut short in which no disk of the set is found (the end came
    // before its signature sector, or it is a dump of another disk) has no
    // file of a layout to name, but is not whole all the same.
    if (recognised_ == 0 && file.container == D88Image::Container::raw2d &&
        file.dump.missingBytes > 0) {
        notWhole(readablePath(file.path) + ": " + containerName(true) + ", " + dumpText(file) +
                 "; no disk of the set recognised in it");
    }
}

void CheckReportWriter::end(const SetSummary&) {}
