// d88info's report for programs: one JSON document, described field by
// field in d88info.schema.json (its "schema_version" is kJsonSchemaVersion):
//   {"schema_version": 4, "files": [FILE, ...], "set": SET}
// Codes (kinds, reasons, oddities, states, flags) are snake_case and
// stable; the texts beside them are for people and may change.
#pragma once

#include <string>
#include <vector>

#include "info/output.h"
#include "info/report.h"
#include "info/set_summary.h"

constexpr int kJsonSchemaVersion = 4;

// Writes the document in pieces: begin(), then file() for every file in
// order, then end() with the set summary.
class JsonReportWriter {
public:
    JsonReportWriter(const ReportOptions& options, ReportSink sink);
    void begin();
    void file(const FileReport& report);
    void end(const SetSummary& set);

private:
    ReportOptions options_;
    ReportSink sink_;
    int files_ = 0;
};

// The whole document for these files, with their set summary.
std::string formatJson(const std::vector<FileReport>& files, const ReportOptions& options);
