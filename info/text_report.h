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

// One file's part (a blank line before it unless it is the first).
void writeTextFile(const FileReport& report, const ReportOptions& options, bool first,
                   const ReportSink& sink);
// The set summary that ends the report.
void writeTextSet(const SetSummary& set, const ReportSink& sink);

// The whole report of these files, with their set summary, as one text.
std::string formatText(const std::vector<FileReport>& files, const ReportOptions& options);
