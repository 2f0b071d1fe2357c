// d88info's sector map: a picture of every image of a D88 file as SVG.
//
// One panel an image: a grid with a row per track index (labelled with its
// C and H) and a column per sector number 1..16 of the set's geometry, then
// a few columns for the records no lookup of d88cut asks for (an R outside
// 1..16, or another C, H or N). Each cell is coloured by what the reader
// finds there; each file of the disk's layout is outlined over the cells its
// run of sectors covers and labelled with its name and what d88cut gets.
//
// The pictures are plain SVG: no script, no reference to anything outside
// the document, the same bytes for the same report.
#pragma once

#include <string>
#include <vector>

#include "info/output.h"
#include "info/report.h"

// The whole file as one standalone SVG document: a heading, the legend and
// every image's panel, four panels a row. Each image is drawn into its
// panel's cells as it comes, a few kilobytes an image whatever its tracks
// hold; the document, whose size the last panel fixes, is written from
// them when the file ends. One file a document.
class SvgReportWriter : public ReportWriter {
public:
    explicit SvgReportWriter(ReportSink sink);
    ~SvgReportWriter() override;
    void beginFile(const FileHead& file) override;
    void image(const FileHead& file, const ImageReport& image) override;
    void endFile(const FileHead& file) override;
    void end(const SetSummary& set) override;

    struct Panel;

private:
    ReportSink sink_;
    std::vector<Panel> panels_;
};

// The whole document of a held report.
std::string formatSvg(const FileReport& report);

// One image's panel as an <svg> element of its own (with its namespace),
// for a page that shows each image apart. The drawing uses no ids, so any
// number of panels can stand in one page.
std::string formatSvgPanel(const ImageReport& image);

// The legend alone as an <svg> element, as wide as one panel.
std::string formatSvgLegend();
