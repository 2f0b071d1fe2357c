// d88info's report for people: per file its images, each with its header,
// tracks, oddities, recognition and the table of d88cut's files; the bytes
// outside the images; at the end the set summary over all files. Lines
// end in "\n", with no line limit and no trailing blanks.
#pragma once

#include <string>
#include <vector>

#include "info/output.h"
#include "info/report.h"
#include "info/set_summary.h"

// Writes each image's part as it comes, and its track listing track by
// track; a blank line before every file but the first.
class TextReportWriter : public ReportWriter {
public:
    TextReportWriter(const ReportOptions& options, ReportSink sink);
    void beginFile(const FileHead& file) override;
    void image(const FileHead& file, const ImageReport& image) override;
    void endFile(const FileHead& file) override;
    void end(const SetSummary& set) override;

private:
    ReportOptions options_;
    ReportSink sink_;
    int files_ = 0;
};

// The whole report of these files, with their set summary, as one text.
std::string formatText(const std::vector<FileReport>& files, const ReportOptions& options);
