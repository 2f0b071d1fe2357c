#include "info/svg_report.h"

#include <algorithm>
#include <cstdint>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "info/describe.h"

namespace {

// The set's geometry: sectors 1..16 of 256 bytes (N 1) on every track, a
// column each.
constexpr int kSlots = kLastUsualSector;
constexpr std::int32_t kSectorBytes = 256;
constexpr Geometry kSetGeometry = {kFirstUsualSector, kLastUsualSector};
// Records no lookup asks for get columns of their own after the sixteen;
// a track with more than this shows the count of the rest.
constexpr int kMaxExtraColumns = 8;

// Sizes in pixels. Every text is at least 11 pixels, readable where a page
// shows a panel at its own size, and one panel is narrow enough for a phone's
// screen (360 pixels); four panels of a disk fit side by side on 1,440.
constexpr int kCell = 8;          // width of a sector column
constexpr int kRow = 11;          // height of a track row, one 11-pixel label each
constexpr int kPad = 5;           // inside a panel's frame
constexpr int kRowLabel = 63;     // "79 C39 H1"
constexpr int kExtraGap = 4;      // between sector 16 and the extra columns
constexpr int kBrackets = 10;     // the files' brackets right of the grid
constexpr int kFileLabels = 126;  // "KALOVEN15 complete"
constexpr int kHeader = 36;       // two lines: number and kind, name
constexpr int kColumnHeader = 12;
constexpr int kLabelLine = 12;  // one file label below the next at least this far
constexpr int kPanelGap = 8;
constexpr int kPanelsPerRow = 4;
// A panel without extra columns.
constexpr int kPanelWidth = kPad + kRowLabel + kSlots * kCell + kBrackets + kFileLabels + kPad;
constexpr int kMargin = 8;

enum class CellState {
    empty,         // no record, and no file needs one
    complete,      // found, with all 128 << N bytes
    shortData,     // found, but its data is shorter than its size code says
    deleted,       // found, carrying a deleted-data mark (or status 0x10)
    status,        // found, with a status that says the drive could not read it
    outsideR,      // a record whose R lies outside the set's 1..16
    otherId,       // a record with another C, H or N, or a second copy of an ID
    absentNeeded,  // no record, and a file of the layout runs through here
};

struct StateStyle {
    CellState state;
    const char* fill;
    const char* words;
};

// Legend order, which is also the order of the colours' meaning in a cell
// whose record is odd in two ways: the first that applies colours it.
constexpr StateStyle kStyles[] = {
    {CellState::complete, "#7cc47f", "complete"},
    {CellState::shortData, "#f5a623", "data shorter than its size code"},
    {CellState::deleted, "#9c7ad6", "deleted data: a mark, or status 0x10"},
    {CellState::status, "#e8554e", "a status of another value"},
    {CellState::outsideR, "#4a90d9", "R outside 1..16"},
    {CellState::otherId, "#9aa5b1", "other C, H or N, or a repeated ID"},
    {CellState::absentNeeded, "#222222", "absent, where a file needs it"},
    {CellState::empty, "#ececec", "absent"},
};

const char* fillOf(CellState state) {
    for (const StateStyle& style : kStyles) {
        if (style.state == state) {
            return style.fill;
        }
    }
    return "#ececec";
}

constexpr const char* kFileComplete = "#1a1a1a";
constexpr const char* kFileBroken = "#b00020";
// Whole, but from sectors the drive marked: dashed in the colour of a bad
// sector's cell, apart from both the sound and the broken outlines.
constexpr const char* kFileMarked = "#e8554e";
constexpr const char* kMarkedDash = "1 1.5";

// Text for an XML attribute or element, of text already shown as the
// report shows it (readablePath, readableText): the five special
// characters as entities; and, so that any text gives a well-formed
// document that hides nothing, a hidden control, U+FFFE, U+FFFF (which XML
// does not allow) or a byte that does not start valid UTF-8 as a visible
// \xHH.
std::string xmlText(const std::string& text) {
    std::string out;
    std::size_t i = 0;
    while (i < text.size()) {
        const auto byte = static_cast<unsigned char>(text[i]);
        switch (byte) {
            case '&':
                out += "&amp;";
                ++i;
                continue;
            case '<':
                out += "&lt;";
                ++i;
                continue;
            case '>':
                out += "&gt;";
                ++i;
                continue;
            case '"':
                out += "&quot;";
                ++i;
                continue;
            case '\'':
                out += "&apos;";
                ++i;
                continue;
            default:
                break;
        }
        std::uint32_t point = 0;
        const std::size_t length = utf8Sequence(text.data(), text.size(), i, point);
        const bool printable =
            length > 0 && !isHiddenControl(point) && point != 0xFFFE && point != 0xFFFF;
        if (printable) {
            out.append(text, i, length);
            i += length;
        } else {
            out += format("\\x%02X", byte);
            ++i;
        }
    }
    return out;
}

// What d88cut gets for one file, in the words of d88info's table.
std::string entryState(const EntryReport& e) {
    if (e.verdict == Verdict::complete) {
        return "complete";
    }
    if (e.verdict == Verdict::notWritten) {
        return "nothing";
    }
    if (e.verdict == Verdict::marked) {
        // Short enough for the labels' column; the legend and the title say more.
        return "marked";
    }
    return format("%d bytes", e.entry->size - e.zeroBytes);
}

std::string entryTitle(const EntryReport& e) {
    return format("%s: track %d sector %d, %d bytes: ", e.entry->name, e.entry->track,
                  e.entry->sector, e.entry->size) +
           entryText(e);
}

// One file of the layout as cells of the grid: (track index, column), and
// what its label and outline say.
struct FileCells {
    std::string name;
    std::string state;  // entryState
    std::string title;  // entryTitle
    Verdict verdict = Verdict::complete;
    std::vector<std::pair<int, int>> cells;  // in the order the run reads them
    std::size_t zeroFrom = 0;                // cells from here on are written as zeros
    int firstRow = 0;
    int lastRow = 0;
    int level = 0;  // which bracket column
};

// The cells a file's run covers, by the same stepping as the reader's runs
// over the set's geometry. Sectors a run would look for outside 1..16 have
// no cell and are left out.
FileCells fileCells(const EntryReport& e) {
    FileCells file;
    file.name = e.entry->name;
    file.state = entryState(e);
    file.title = entryTitle(e);
    file.verdict = e.verdict;
    const std::int32_t sectors = (e.entry->size + kSectorBytes - 1) / kSectorBytes;
    SectorAddress at = layoutStart(*e.entry);
    for (std::int32_t k = 0; k < sectors; ++k) {
        if (at.track >= 0 && at.track < D88Image::kTrackSlots && isUsualSectorNumber(at.r)) {
            file.cells.emplace_back(at.track, at.r - 1);
        }
        at = nextSectorAddress(at, kSetGeometry);
    }
    file.zeroFrom = file.cells.size();
    if (e.verdict == Verdict::cutShort) {
        // The sector the run broke at keeps what it gave; every later one is zeros.
        file.zeroFrom =
            std::min(file.cells.size(), static_cast<std::size_t>(e.delivered / kSectorBytes) + 1);
    }
    if (!file.cells.empty()) {
        file.firstRow = file.cells.front().first;
        file.lastRow = file.cells.front().first;
        for (const auto& cell : file.cells) {
            file.firstRow = std::min(file.firstRow, cell.first);
            file.lastRow = std::max(file.lastRow, cell.first);
        }
    }
    return file;
}

CellState slotCell(SlotState state) {
    switch (state) {
        case SlotState::none:
            break;
        case SlotState::complete:
            return CellState::complete;
        case SlotState::shortData:
            return CellState::shortData;
        case SlotState::deleted:
            return CellState::deleted;
        case SlotState::status:
            return CellState::status;
    }
    return CellState::empty;
}

struct Row {
    int index = 0;
    bool present = false;  // in the track table
    bool usable = false;   // and the reader walks it
    CellState slots[kSlots] = {};
    CellState extras[kMaxExtraColumns] = {};  // the first other records, in track order
    std::size_t extraCount = 0;               // how many other records there are
    std::size_t unkept = 0;                   // records past those looked at
};

// The panel's rows: every track index up to the last one present or needed.
std::vector<Row> buildRows(const ImageReport& image, const std::vector<FileCells>& files) {
    int last = -1;
    for (const TrackReport& track : image.tracks) {
        last = std::max(last, track.index);
    }
    for (const FileCells& file : files) {
        if (!file.cells.empty()) {
            last = std::max(last, file.lastRow);
        }
    }
    std::vector<Row> rows(static_cast<std::size_t>(last + 1));
    for (std::size_t i = 0; i < rows.size(); ++i) {
        rows[i].index = static_cast<int>(i);
        std::fill(std::begin(rows[i].slots), std::end(rows[i].slots), CellState::empty);
    }
    for (const TrackReport& track : image.tracks) {
        Row& row = rows[static_cast<std::size_t>(track.index)];
        const TrackPicture& picture = track.picture;
        row.present = true;
        row.usable = track.state == TrackState::usable;
        row.unkept = static_cast<std::size_t>(std::max<std::int32_t>(0, picture.unseen));
        for (int r = 0; r < kSlots; ++r) {
            row.slots[r] = slotCell(picture.slots[r]);
        }
        row.extraCount = static_cast<std::size_t>(picture.extras);
        for (int i = 0; i < kMaxExtraColumns && i < picture.extras; ++i) {
            row.extras[i] = (picture.extrasOutsideR & (1u << i)) != 0 ? CellState::outsideR
                                                                      : CellState::otherId;
        }
    }
    for (const FileCells& file : files) {
        for (const auto& [track, column] : file.cells) {
            CellState& cell = rows[static_cast<std::size_t>(track)].slots[column];
            if (cell == CellState::empty) {
                cell = CellState::absentNeeded;
            }
        }
    }
    return rows;
}

// Brackets of files whose rows overlap go side by side.
void assignLevels(std::vector<FileCells>& files) {
    std::vector<int> levelEnds;  // the last row each bracket column is busy to
    std::vector<std::size_t> order(files.size());
    for (std::size_t i = 0; i < order.size(); ++i) {
        order[i] = i;
    }
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return files[a].firstRow < files[b].firstRow;
    });
    for (const std::size_t i : order) {
        FileCells& file = files[i];
        std::size_t level = 0;
        while (level < levelEnds.size() && levelEnds[level] >= file.firstRow) {
            ++level;
        }
        if (level == levelEnds.size()) {
            levelEnds.push_back(file.lastRow);
        } else {
            levelEnds[level] = file.lastRow;
        }
        file.level = static_cast<int>(std::min<std::size_t>(level, 2));
    }
}

// The outline of a set of cells: every cell edge that has no cell of the
// set on its other side, as one path.
std::string outlinePath(const std::vector<std::pair<int, int>>& cells, int gridX, int gridY) {
    const std::set<std::pair<int, int>> inside(cells.begin(), cells.end());
    std::string d;
    for (const auto& [row, column] : inside) {
        const int x = gridX + column * kCell;
        const int y = gridY + row * kRow;
        if (inside.count({row - 1, column}) == 0) {
            d += format("M%d %dh%d", x, y, kCell);
        }
        if (inside.count({row + 1, column}) == 0) {
            d += format("M%d %dh%d", x, y + kRow, kCell);
        }
        if (inside.count({row, column - 1}) == 0) {
            d += format("M%d %dv%d", x, y, kRow);
        }
        if (inside.count({row, column + 1}) == 0) {
            d += format("M%d %dv%d", x + kCell, y, kRow);
        }
    }
    return d;
}

// The cells themselves as one path of rectangles, a row's run of cells as one.
std::string cellsPath(const std::vector<std::pair<int, int>>& cells, int gridX, int gridY) {
    const std::set<std::pair<int, int>> inside(cells.begin(), cells.end());
    std::string d;
    for (auto it = inside.begin(); it != inside.end();) {
        const int row = it->first;
        const int first = it->second;
        int last = first;
        ++it;
        while (it != inside.end() && it->first == row && it->second == last + 1) {
            ++last;
            ++it;
        }
        d += format("M%d %dh%dv%dh%dz", gridX + first * kCell, gridY + row * kRow,
                    (last - first + 1) * kCell, kRow, -(last - first + 1) * kCell);
    }
    return d;
}

// The two lines that head a panel: number and kind, name and files.
std::pair<std::string, std::string> headingOf(const ImageReport& image) {
    std::string kind = kindName(image.kind);
    if (image.kind == DiskKind::unrecognised && image.signatureDelivered < kSignatureSectorBytes) {
        kind += ": no signature sector";
    }
    std::string second = "\"" + readableText(image.nameBytes) + "\"";
    if (!image.entries.empty()) {
        std::size_t complete = 0;
        for (const EntryReport& e : image.entries) {
            complete += e.verdict == Verdict::complete ? 1 : 0;
        }
        // %lld, not %zu: the Windows C runtime's printf knows no z.
        second +=
            format(", %lld files, %lld complete", static_cast<long long>(image.entries.size()),
                   static_cast<long long>(complete));
    } else if (image.kind == DiskKind::userDisk) {
        second += ", only reported, nothing is cut";
    }
    return {format("image %d: ", shownImage(image.index)) + kind, second};
}

}  // namespace

// Everything one image's panel draws: its heading, its rows of cells and
// its files, without the records they were drawn from.
struct SvgReportWriter::Panel {
    std::string heading;
    std::string second;
    std::vector<Row> rows;
    std::vector<FileCells> files;  // with their bracket levels
};

namespace {

using Panel = SvgReportWriter::Panel;

Panel panelOf(const ImageReport& image) {
    Panel panel;
    std::tie(panel.heading, panel.second) = headingOf(image);
    for (const EntryReport& e : image.entries) {
        panel.files.push_back(fileCells(e));
    }
    panel.rows = buildRows(image, panel.files);
    assignLevels(panel.files);
    return panel;
}

// Where a panel's parts go, and its size.
struct PanelLayout {
    int extraColumns = 0;
    int gridX = 0;
    int gridY = 0;
    int extrasX = 0;
    int gridRight = 0;
    int gridBottom = 0;
    // The files in the order their labels go down the panel (by first row,
    // then first column), each label's baseline.
    std::vector<std::size_t> order;
    std::vector<int> labelY;  // by file
    int width = 0;
    int height = 0;
};

// The files of the panel in disk order, each label at least a line below
// the one before.
void placeLabels(const Panel& panel, PanelLayout& layout) {
    const std::vector<FileCells>& files = panel.files;
    layout.order.resize(files.size());
    for (std::size_t i = 0; i < files.size(); ++i) {
        layout.order[i] = i;
    }
    std::stable_sort(layout.order.begin(), layout.order.end(), [&](std::size_t a, std::size_t b) {
        const FileCells& fa = files[a];
        const FileCells& fb = files[b];
        const int ca = fa.cells.empty() ? 0 : fa.cells.front().second;
        const int cb = fb.cells.empty() ? 0 : fb.cells.front().second;
        return std::make_pair(fa.firstRow, ca) < std::make_pair(fb.firstRow, cb);
    });
    layout.labelY.assign(files.size(), 0);
    int labelY = 0;
    int bottom = layout.gridBottom;
    for (const std::size_t i : layout.order) {
        if (files[i].cells.empty()) {
            continue;
        }
        const int top = layout.gridY + files[i].firstRow * kRow;
        labelY = std::max(top + kRow - 2, labelY + kLabelLine);
        layout.labelY[i] = labelY;
        bottom = std::max(bottom, labelY + 3);
    }
    layout.height = bottom + kPad;
}

PanelLayout layoutOf(const Panel& panel) {
    PanelLayout layout;
    std::size_t mostExtras = 0;
    for (const Row& row : panel.rows) {
        mostExtras = std::max(mostExtras, row.extraCount);
    }
    layout.extraColumns = static_cast<int>(std::min<std::size_t>(mostExtras, kMaxExtraColumns));
    layout.gridX = kPad + kRowLabel;
    layout.gridY = kPad + kHeader + kColumnHeader;
    layout.extrasX = layout.gridX + kSlots * kCell + kExtraGap;
    // Room for "+N" past the extra columns when a track has more records.
    layout.gridRight = layout.extraColumns > 0 ? layout.extrasX + layout.extraColumns * kCell +
                                                     (mostExtras > kMaxExtraColumns ? 40 : 0)
                                               : layout.gridX + kSlots * kCell;
    layout.gridBottom = layout.gridY + static_cast<int>(panel.rows.size()) * kRow;
    placeLabels(panel, layout);
    layout.width = std::max(layout.gridRight + kBrackets + kFileLabels + kPad, kPanelWidth);
    return layout;
}

// Column numbers: 1, 4, 8, 12, 16 (every number would crowd the narrow
// columns), and "other" over the extra columns.
std::string columnNumbers(const PanelLayout& layout) {
    std::string body;
    for (int r = 1; r <= kSlots; r += r == 1 ? 3 : 4) {
        body += format("<text x=\"%d\" y=\"%d\" font-size=\"11\" text-anchor=\"middle\">%d</text>",
                       layout.gridX + (r - 1) * kCell + kCell / 2 + 1, layout.gridY - 2, r);
    }
    if (layout.extraColumns > 0) {
        // Clear of the number 16 just before it.
        body += format("<text x=\"%d\" y=\"%d\" font-size=\"11\">other</text>", layout.extrasX + 6,
                       layout.gridY - 2);
    }
    return body;
}

// One row: its label, its cells (runs of one state as one rectangle), its
// extra records and the count of those not shown.
std::string rowCells(const Row& row, const PanelLayout& layout) {
    const int rowY = layout.gridY + row.index * kRow;
    const char* labelColour = !row.present ? "#999999" : !row.usable ? kFileBroken : "#333333";
    std::string body = format(
        "<text x=\"%d\" y=\"%d\" font-size=\"11\" font-family=\"monospace\" "
        "text-anchor=\"end\" fill=\"%s\">%d C%d H%d</text>",
        layout.gridX - 3, rowY + kRow - 2, labelColour, row.index, row.index / 2, row.index % 2);
    int start = 0;
    while (start < kSlots) {
        int end = start + 1;
        while (end < kSlots && row.slots[end] == row.slots[start]) {
            ++end;
        }
        body += format("<rect x=\"%d\" y=\"%d\" width=\"%d\" height=\"%d\" fill=\"%s\"/>",
                       layout.gridX + start * kCell, rowY, (end - start) * kCell, kRow,
                       fillOf(row.slots[start]));
        start = end;
    }
    const std::size_t shown = std::min<std::size_t>(row.extraCount, kMaxExtraColumns);
    for (std::size_t i = 0; i < shown; ++i) {
        body += format("<rect x=\"%d\" y=\"%d\" width=\"%d\" height=\"%d\" fill=\"%s\"/>",
                       layout.extrasX + static_cast<int>(i) * kCell, rowY, kCell, kRow,
                       fillOf(row.extras[i]));
    }
    if (row.extraCount + row.unkept > shown) {
        body += format("<text x=\"%d\" y=\"%d\" font-size=\"11\">+%lld</text>",
                       layout.extrasX + layout.extraColumns * kCell + 2, rowY + kRow - 2,
                       static_cast<long long>(row.extraCount + row.unkept - shown));
    }
    return body;
}

// The grid's lines over the cells.
std::string gridLines(const Panel& panel, const PanelLayout& layout) {
    std::string lines;
    for (int r = 0; r <= kSlots; ++r) {
        lines += format("M%d %dV%d", layout.gridX + r * kCell, layout.gridY, layout.gridBottom);
    }
    for (int i = 0; i <= layout.extraColumns && layout.extraColumns > 0; ++i) {
        lines += format("M%d %dV%d", layout.extrasX + i * kCell, layout.gridY, layout.gridBottom);
    }
    for (std::size_t i = 0; i <= panel.rows.size(); ++i) {
        const int lineY = layout.gridY + static_cast<int>(i) * kRow;
        lines += format("M%d %dH%d", layout.gridX, lineY, layout.gridX + kSlots * kCell);
        if (layout.extraColumns > 0) {
            lines += format("M%d %dH%d", layout.extrasX, lineY,
                            layout.extrasX + layout.extraColumns * kCell);
        }
    }
    return "<path d=\"" + lines + "\" stroke=\"#ffffff\" stroke-width=\"0.6\" fill=\"none\"/>";
}

// A file: the outline over its cells, the sectors written as zeros struck
// through, a bracket beside its rows and a label; every other file in disk
// order a shade darker, so that files lying back to back stay apart.
std::string fileMarks(const FileCells& file, const PanelLayout& layout, int labelY, bool shaded) {
    const char* colour = file.verdict == Verdict::complete ? kFileComplete
                         : file.verdict == Verdict::marked ? kFileMarked
                                                           : kFileBroken;
    const std::string dashes = file.verdict == Verdict::notWritten ? std::string("3 2")
                               : file.verdict == Verdict::marked   ? std::string(kMarkedDash)
                                                                   : std::string();
    const std::string dashAttribute = dashes.empty() ? "" : " stroke-dasharray=\"" + dashes + "\"";
    const char* dash = dashAttribute.c_str();
    std::string zeros;
    for (std::size_t k = file.zeroFrom; k < file.cells.size(); ++k) {
        zeros += format("M%d %dl%d %d", layout.gridX + file.cells[k].second * kCell,
                        layout.gridY + (file.cells[k].first + 1) * kRow, kCell, -kRow);
    }
    const int bracketX = layout.gridRight + 3 + file.level * 3;
    const int top = layout.gridY + file.firstRow * kRow;
    const int end = layout.gridY + (file.lastRow + 1) * kRow;
    std::string body = "<g><title>" + xmlText(file.title) + "</title>";
    if (shaded) {
        body += "<path d=\"" + cellsPath(file.cells, layout.gridX, layout.gridY) +
                "\" fill=\"#000000\" fill-opacity=\"0.13\"/>";
    }
    body += "<path d=\"" + outlinePath(file.cells, layout.gridX, layout.gridY) +
            format("\" stroke=\"%s\" stroke-width=\"1.4\" fill=\"none\"%s/>", colour, dash);
    if (!zeros.empty()) {
        body += "<path d=\"" + zeros + "\" stroke=\"#b00020\" stroke-width=\"0.8\"/>";
    }
    body += format("<path d=\"M%d %dh2V%dh-2\" stroke=\"%s\" fill=\"none\"%s/>", bracketX - 2,
                   top + 1, end - 1, colour, dash);
    body += format("<text x=\"%d\" y=\"%d\" font-size=\"11\" fill=\"%s\">",
                   layout.gridRight + kBrackets + 2, labelY, colour) +
            xmlText(file.name) + " " + xmlText(file.state) + "</text></g>";
    return body;
}

// The panel of one image at (x, y) of the document, as laid out.
std::string drawPanel(const Panel& panel, const PanelLayout& layout, int x, int y,
                      const char* namespaceAttribute) {
    std::string out = format(
        "<svg%s x=\"%d\" y=\"%d\" width=\"%d\" height=\"%d\" viewBox=\"0 0 %d "
        "%d\" font-family=\"sans-serif\">",
        namespaceAttribute, x, y, layout.width, layout.height, layout.width, layout.height);
    out += format(
        "<rect x=\"0.5\" y=\"0.5\" width=\"%d\" height=\"%d\" fill=\"#ffffff\" "
        "stroke=\"#bbbbbb\"/>",
        layout.width - 1, layout.height - 1);
    out +=
        format("<text x=\"%d\" y=\"%d\" font-size=\"13\" font-weight=\"bold\">", kPad, kPad + 12) +
        xmlText(panel.heading) + "</text>" +
        format("<text x=\"%d\" y=\"%d\" font-size=\"11\">", kPad, kPad + 28) +
        xmlText(panel.second) + "</text>";
    out += columnNumbers(layout);
    for (const Row& row : panel.rows) {
        out += rowCells(row, layout);
    }
    out += gridLines(panel, layout);
    bool shaded = false;
    for (const std::size_t i : layout.order) {
        if (panel.files[i].cells.empty()) {
            continue;
        }
        out += fileMarks(panel.files[i], layout, layout.labelY[i], shaded);
        shaded = !shaded;
    }
    return out + "</svg>";
}

// One swatch of the legend and the words beside it.
struct LegendItem {
    const char* fill;
    const char* stroke;
    const char* dash;
    bool struck;
    std::string words;
};

// Every colour of a cell and every outline of a file, in legend order.
std::vector<LegendItem> legendItems() {
    std::vector<LegendItem> items;
    for (const StateStyle& style : kStyles) {
        if (style.state == CellState::status) {
            // A status by its meaning, each in the colour of a sector the
            // drive could not read; then any other value.
            for (const int status : {0xA0, 0xB0, 0xE0, 0xF0}) {
                char said[64];
                formatSectorStatus(status, said, sizeof said);
                items.push_back({style.fill, nullptr, nullptr, false, said});
            }
        }
        items.push_back({style.fill, nullptr, nullptr, false, style.words});
    }
    items.push_back({"none", kFileComplete, nullptr, false, "file, complete"});
    items.push_back({"none", kFileMarked, kMarkedDash, false, "file, whole, sectors marked"});
    items.push_back({"none", kFileBroken, nullptr, false, "file, cut short"});
    items.push_back({"none", kFileBroken, "3 2", false, "file, nothing written"});
    items.push_back({"#ececec", nullptr, nullptr, true, "written as zeros"});
    return items;
}

std::string legendSwatch(const LegendItem& item, int x, int y) {
    std::string out = format("<rect x=\"%d\" y=\"%d\" width=\"12\" height=\"9\" fill=\"%s\"", x,
                             y + 1, item.fill);
    if (item.stroke != nullptr) {
        out += format(" stroke=\"%s\" stroke-width=\"1.4\"", item.stroke);
    }
    if (item.dash != nullptr) {
        out += format(" stroke-dasharray=\"%s\"", item.dash);
    }
    out += "/>";
    if (item.struck) {
        out +=
            format("<path d=\"M%d %dl12 -9\" stroke=\"#b00020\" stroke-width=\"0.8\"/>", x, y + 10);
    }
    return out + format("<text x=\"%d\" y=\"%d\" font-size=\"11\">", x + 16, y + 10) +
           xmlText(item.words) + "</text>";
}

// The legend as rows of swatches within `width`; its height comes back.
std::string legend(int width, int* height) {
    std::string out;
    int x = 0;
    int y = 0;
    for (const LegendItem& item : legendItems()) {
        // About 6.5 pixels a character of 11-pixel sans-serif text.
        const int itemWidth = 16 + static_cast<int>(item.words.size()) * 13 / 2 + 12;
        if (x > 0 && x + itemWidth > width) {
            x = 0;
            y += 16;
        }
        out += legendSwatch(item, x, y);
        x += itemWidth;
    }
    *height = y + 16;
    return out;
}

// The standalone document's legend spans four panels.
constexpr int kLegendWidth = kPanelsPerRow * kPanelWidth + (kPanelsPerRow - 1) * kPanelGap;

}  // namespace

SvgReportWriter::SvgReportWriter(ReportSink sink) : sink_(std::move(sink)) {}

SvgReportWriter::~SvgReportWriter() = default;

void SvgReportWriter::beginFile(const FileHead&) { panels_.clear(); }

void SvgReportWriter::image(const FileHead&, const ImageReport& image) {
    panels_.push_back(panelOf(image));
}

namespace {

// Where each panel of a document goes, four a row, and so its size.
struct PageLayout {
    std::vector<PanelLayout> panels;
    std::vector<std::pair<int, int>> places;
    int legendHeight = 0;
    int width = 0;
    int height = 0;
};

PageLayout pageLayout(const std::vector<Panel>& panels, int legendHeight) {
    PageLayout page;
    page.legendHeight = legendHeight;
    page.width = kMargin + kLegendWidth + kMargin;
    int x = kMargin;
    int y = kMargin + 18 + legendHeight + 6;
    int rowHeight = 0;
    for (std::size_t i = 0; i < panels.size(); ++i) {
        if (i > 0 && i % kPanelsPerRow == 0) {
            x = kMargin;
            y += rowHeight + kPanelGap;
            rowHeight = 0;
        }
        page.panels.push_back(layoutOf(panels[i]));
        page.places.emplace_back(x, y);
        x += page.panels.back().width + kPanelGap;
        page.width = std::max(page.width, x - kPanelGap + kMargin);
        rowHeight = std::max(rowHeight, page.panels.back().height);
    }
    page.height = y + rowHeight + kMargin;
    return page;
}

// The document up to its first panel: its size, title, heading and legend.
std::string documentHead(const FileHead& file, std::size_t images, const PageLayout& page,
                         const std::string& legendBody) {
    const std::string heading =
        images == 0 ? format(": no D88 image (%lld bytes)", static_cast<long long>(file.fileBytes))
                    : format(": %lld image%s, %lld bytes", static_cast<long long>(images),
                             images == 1 ? "" : "s", static_cast<long long>(file.fileBytes));
    std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    out += format(
        "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%d\" height=\"%d\" "
        "viewBox=\"0 0 %d %d\" font-family=\"sans-serif\">\n",
        page.width, page.height, page.width, page.height);
    const std::string path = readablePath(file.path);
    out += "<title>" + xmlText(path) + " sector map</title>\n";
    out += format("<rect width=\"%d\" height=\"%d\" fill=\"#ffffff\"/>\n", page.width, page.height);
    out += format("<text x=\"%d\" y=\"%d\" font-size=\"13\" font-weight=\"bold\">", kMargin,
                  kMargin + 12) +
           xmlText(path + heading) + "</text>\n";
    return out + format("<g transform=\"translate(%d %d)\">", kMargin, kMargin + 20) + legendBody +
           "</g>\n";
}

}  // namespace

void SvgReportWriter::endFile(const FileHead& file) {
    int legendHeight = 0;
    const std::string legendBody = legend(kLegendWidth, &legendHeight);
    const PageLayout page = pageLayout(panels_, legendHeight);
    sink_(documentHead(file, panels_.size(), page, legendBody));
    for (std::size_t i = 0; i < panels_.size(); ++i) {
        sink_(
            drawPanel(panels_[i], page.panels[i], page.places[i].first, page.places[i].second, "") +
            "\n");
    }
    sink_("</svg>\n");
    panels_.clear();
}

void SvgReportWriter::end(const SetSummary&) {}

std::string formatSvgPanel(const ImageReport& image) {
    const Panel panel = panelOf(image);
    return drawPanel(panel, layoutOf(panel), 0, 0, " xmlns=\"http://www.w3.org/2000/svg\"");
}

std::string formatSvgLegend() {
    int height = 0;
    const std::string body = legend(kPanelWidth, &height);
    return format(
               "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%d\" height=\"%d\" "
               "viewBox=\"0 0 %d %d\" font-family=\"sans-serif\">",
               kPanelWidth, height, kPanelWidth, height) +
           body + "</svg>";
}

std::string formatSvg(const FileReport& report) {
    std::string out;
    SvgReportWriter writer([&out](const std::string& piece) { out += piece; });
    writeFileReport(report, writer);
    return out;
}
