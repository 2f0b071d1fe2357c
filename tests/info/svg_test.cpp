// d88info --svg: the sector map as a document (well-formed, standalone, the
// same bytes every time), its panels, and what its cells and file labels
// say about damaged disks. The colours are taken from the map's own legend,
// so that the tests hold the picture to what it claims to show.
#include <gtest/gtest.h>

#include <expat.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "fixtures/d88_builder.h"
#include "fixtures/disk_set.h"
#include "tests/support/run_tool.h"
#include "tests/support/temp_dir.h"

namespace {

struct Element {
    std::string name;
    std::map<std::string, std::string> attributes;
    std::string text;  // character data directly inside it
    int depth = 0;     // 0 for the root
    int panel = -1;    // which nested <svg> (image panel) it lies in, -1: none
};

struct Document {
    bool wellFormed = false;
    std::string error;
    std::vector<Element> elements;  // in document order
};

struct ParseState {
    Document* document;
    std::vector<std::size_t> open;  // indexes of the open elements
    int panels = 0;
    int currentPanel = -1;
    int panelDepth = -1;
};

void XMLCALL onStart(void* data, const XML_Char* name, const XML_Char** attributes) {
    auto* state = static_cast<ParseState*>(data);
    Element element;
    element.name = name;
    for (int i = 0; attributes[i] != nullptr; i += 2) {
        element.attributes[attributes[i]] = attributes[i + 1];
    }
    element.depth = static_cast<int>(state->open.size());
    if (element.name == "svg" && element.depth == 1) {
        state->currentPanel = state->panels++;
        state->panelDepth = element.depth;
    }
    element.panel = state->currentPanel;
    state->open.push_back(state->document->elements.size());
    state->document->elements.push_back(element);
}

void XMLCALL onEnd(void* data, const XML_Char*) {
    auto* state = static_cast<ParseState*>(data);
    const int depth = static_cast<int>(state->open.size()) - 1;
    if (depth == state->panelDepth) {
        state->currentPanel = -1;
        state->panelDepth = -1;
    }
    state->open.pop_back();
}

void XMLCALL onText(void* data, const XML_Char* text, int length) {
    auto* state = static_cast<ParseState*>(data);
    if (!state->open.empty()) {
        state->document->elements[state->open.back()].text.append(text,
                                                                  static_cast<std::size_t>(length));
    }
}

// Parses with a real XML parser; an external entity or a DTD would be
// reported, not fetched.
Document parse(const std::string& xml) {
    Document document;
    ParseState state{&document, {}, 0, -1, -1};
    XML_Parser parser = XML_ParserCreate("UTF-8");
    XML_SetUserData(parser, &state);
    XML_SetElementHandler(parser, onStart, onEnd);
    XML_SetCharacterDataHandler(parser, onText);
    document.wellFormed =
        XML_Parse(parser, xml.data(), static_cast<int>(xml.size()), 1) == XML_STATUS_OK;
    if (!document.wellFormed) {
        document.error = std::string(XML_ErrorString(XML_GetErrorCode(parser))) + " at line " +
                         std::to_string(XML_GetCurrentLineNumber(parser));
    }
    XML_ParserFree(parser);
    return document;
}

// The legend: each swatch's fill by the words beside it.
std::map<std::string, std::string> legendFills(const Document& document) {
    std::map<std::string, std::string> fills;
    const std::vector<Element>& all = document.elements;
    for (std::size_t i = 0; i + 1 < all.size(); ++i) {
        if (all[i].panel == -1 && all[i].name == "rect" && all[i].attributes.count("fill") &&
            all[i].depth > 1) {
            for (std::size_t k = i + 1; k < all.size() && k <= i + 2; ++k) {
                if (all[k].name == "text") {
                    fills[all[k].text] = all[i].attributes.at("fill");
                    break;
                }
            }
        }
    }
    return fills;
}

// An outline's look: its stroke colour and dashes ("#e8554e 1 1.5").
std::string outlineOf(const Element& e) {
    const auto dash = e.attributes.find("stroke-dasharray");
    return e.attributes.at("stroke") + " " + (dash == e.attributes.end() ? "" : dash->second);
}

// The legend's outlines of files, by their words.
std::map<std::string, std::string> legendOutlines(const Document& document) {
    std::map<std::string, std::string> outlines;
    const std::vector<Element>& all = document.elements;
    for (std::size_t i = 0; i + 1 < all.size(); ++i) {
        const Element& e = all[i];
        if (e.panel == -1 && e.name == "rect" && e.attributes.count("stroke") &&
            e.attributes.count("fill") && e.attributes.at("fill") == "none" &&
            all[i + 1].name == "text") {
            outlines[all[i + 1].text] = outlineOf(e);
        }
    }
    return outlines;
}

// The outlines drawn around the files of a panel.
std::set<std::string> panelOutlines(const Document& document, int panel) {
    std::set<std::string> outlines;
    for (const Element& e : document.elements) {
        if (e.panel == panel && e.name == "path" && e.attributes.count("stroke-width") &&
            e.attributes.at("stroke-width") == "1.4") {
            outlines.insert(outlineOf(e));
        }
    }
    return outlines;
}

std::set<std::string> panelFills(const Document& document, int panel) {
    std::set<std::string> fills;
    for (const Element& e : document.elements) {
        if (e.panel == panel && e.name == "rect" && e.attributes.count("fill")) {
            fills.insert(e.attributes.at("fill"));
        }
    }
    return fills;
}

std::vector<std::string> panelTexts(const Document& document, int panel) {
    std::vector<std::string> texts;
    for (const Element& e : document.elements) {
        if (e.panel == panel && e.name == "text") {
            texts.push_back(e.text);
        }
    }
    return texts;
}

bool contains(const std::vector<std::string>& texts, const std::string& text) {
    return std::find(texts.begin(), texts.end(), text) != texts.end();
}

Bytes wholeDisk(std::uint32_t seed, const char* signature, const std::string& name) {
    return setDiskBuilder(flatDisk(seed, signature), name).build();
}

class Svg : public ::testing::Test {
protected:
    // d88info --svg on these bytes: exit 0, nothing on standard error, and a
    // well-formed document.
    Document map(const Bytes& file, std::string* bytes = nullptr) {
        const std::string path = input.write("input.d88", file);
        const ToolRun run = runTool(programPath(Program::d88info), work.path(), {"--svg", path});
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.err, "");
        EXPECT_TRUE(work.entries().empty()) << "d88info wrote a file";
        Document document = parse(run.out);
        EXPECT_TRUE(document.wellFormed) << document.error;
        if (bytes != nullptr) {
            *bytes = run.out;
        }
        return document;
    }

    TempDir input;
    TempDir work;
};

}  // namespace

TEST_F(Svg, DemoSetGivesOneStandalonePanelAnImageAndTheSameBytesEachTime) {
    const Bytes demo = concat({wholeDisk(1, kSystemDiskSignature, "DEMO DISK A"),
                               wholeDisk(2, kDiskBSignature, "DEMO DISK B"),
                               wholeDisk(3, kDiskCSignature, "DEMO DISK C"),
                               wholeDisk(4, kUserDiskSignature, "DEMO USER")});
    std::string first;
    const Document document = map(demo, &first);
    ASSERT_TRUE(document.wellFormed);
    ASSERT_EQ(document.elements.front().name, "svg");
    EXPECT_EQ(document.elements.front().attributes.at("xmlns"), "http://www.w3.org/2000/svg");

    // Nothing runs and nothing is fetched: no script, no link, no reference
    // to anything, in the document or in a style.
    for (const Element& e : document.elements) {
        EXPECT_NE(e.name, "script");
        EXPECT_NE(e.name, "image");
        EXPECT_NE(e.name, "foreignObject");
        EXPECT_NE(e.name, "style");
        for (const auto& [name, value] : e.attributes) {
            EXPECT_EQ(name.find("href"), std::string::npos) << e.name;
            EXPECT_EQ(name.rfind("on", 0), std::string::npos) << name;
            EXPECT_EQ(value.find("url("), std::string::npos) << name << "=" << value;
            if (name != "xmlns") {
                EXPECT_EQ(value.find("://"), std::string::npos) << name << "=" << value;
            }
        }
    }

    // Four panels, each headed by its number and kind, in file order.
    const char* const headings[] = {"image 1: disk A (system disk)", "image 2: disk B",
                                    "image 3: disk C", "image 4: user disk"};
    for (int panel = 0; panel < 4; ++panel) {
        const std::vector<std::string> texts = panelTexts(document, panel);
        ASSERT_FALSE(texts.empty()) << panel;
        EXPECT_EQ(texts[0], headings[panel]);
    }
    EXPECT_TRUE(panelTexts(document, 4).empty()) << "a fifth panel";
    EXPECT_TRUE(contains(panelTexts(document, 0), "\"DEMO DISK A\", 10 files, 10 complete"));
    EXPECT_TRUE(contains(panelTexts(document, 0), "PROG complete"));
    EXPECT_TRUE(contains(panelTexts(document, 0), "FENU3 complete"));
    EXPECT_TRUE(contains(panelTexts(document, 2), "KALOVEN15 complete"));
    EXPECT_TRUE(contains(panelTexts(document, 3), "\"DEMO USER\", only reported, nothing is cut"));

    // Whole disks: every cell complete or simply not there.
    const std::map<std::string, std::string> legend = legendFills(document);
    ASSERT_TRUE(legend.count("complete"));
    for (int panel = 0; panel < 4; ++panel) {
        for (const std::string& fill : panelFills(document, panel)) {
            EXPECT_TRUE(fill == legend.at("complete") || fill == legend.at("absent") ||
                        fill == "#ffffff")
                << "panel " << panel << " has " << fill;
        }
    }

    const std::string path = input.file("input.d88");
    const ToolRun again = runTool(programPath(Program::d88info), work.path(), {"--svg", path});
    EXPECT_EQ(again.out, first);
}

// One fault at a time on a disk B; the legend's colour for it must show in
// that panel and in no panel of a whole disk, and the files' labels say
// what d88cut gets. A file whose bytes are all there but come from a
// sector marked deleted or with a bad status is outlined as such.
TEST_F(Svg, EachFaultShowsInItsColourAndTheFilesSayWhatD88cutGets) {
    struct Case {
        const char* what;
        const char* legendWords;
        void (*damage)(D88Builder&);
        const char* tembra1;
        const char* tembra2;
        const char* tembra3;
    };
    const Case cases[] = {
        {"deleted mark", "deleted data: a mark, or status 0x10",
         [](D88Builder& d) { d.track(2).records()[4].deleted = 0x10; }, "TEMBRA1 marked",
         "TEMBRA2 complete", "TEMBRA3 complete"},
        // The dumping tools' status for the same mark is the same mark.
        {"deleted mark as the status", "deleted data: a mark, or status 0x10",
         [](D88Builder& d) { d.track(2).records()[4].status = 0x10; }, "TEMBRA1 marked",
         "TEMBRA2 complete", "TEMBRA3 complete"},
        {"data CRC error", "status 0xB0, data CRC error",
         [](D88Builder& d) { d.track(3).records()[8].status = 0xB0; }, "TEMBRA1 marked",
         "TEMBRA2 complete", "TEMBRA3 complete"},
        {"a status of no known meaning", "a status of another value",
         [](D88Builder& d) { d.track(3).records()[8].status = 0x37; }, "TEMBRA1 marked",
         "TEMBRA2 complete", "TEMBRA3 complete"},
        {"short sector", "data shorter than its size code",
         [](D88Builder& d) { d.track(12).records()[3].data.resize(128); }, "TEMBRA1 complete",
         "TEMBRA2 complete", "TEMBRA3 24960 bytes"},
        {"R 17", "R outside 1..16",
         [](D88Builder& d) {
             d.track(1).sector({0, 1, 17, 1}, filled(256, 0x17));
         },
         "TEMBRA1 complete", "TEMBRA2 complete", "TEMBRA3 complete"},
        {"other cylinder", "other C, H or N, or a repeated ID",
         [](D88Builder& d) { d.track(7).records()[0].id.c = 9; }, "TEMBRA1 complete",
         "TEMBRA2 complete", "TEMBRA3 3584 bytes"},
        {"track 16 absent", "absent, where a file needs it", [](D88Builder& d) { d.dropTrack(16); },
         "TEMBRA1 complete", "TEMBRA2 nothing", "TEMBRA3 40448 bytes"},
    };
    for (const Case& c : cases) {
        D88Builder disk = setDiskBuilder(flatDisk(40, kDiskBSignature), "DISK B");
        c.damage(disk);
        const Bytes file = concat({wholeDisk(41, kDiskBSignature, "WHOLE B"), disk.build()});
        const Document document = map(file);
        ASSERT_TRUE(document.wellFormed) << c.what;
        const std::map<std::string, std::string> legend = legendFills(document);
        ASSERT_TRUE(legend.count(c.legendWords)) << c.legendWords;
        const std::string colour = legend.at(c.legendWords);
        EXPECT_EQ(panelFills(document, 0).count(colour), 0u) << c.what << ": in the whole disk";
        EXPECT_EQ(panelFills(document, 1).count(colour), 1u) << c.what;
        const std::vector<std::string> texts = panelTexts(document, 1);
        EXPECT_TRUE(contains(texts, c.tembra1)) << c.what;
        EXPECT_TRUE(contains(texts, c.tembra2)) << c.what;
        EXPECT_TRUE(contains(texts, c.tembra3)) << c.what;
        const std::string marked = legendOutlines(document).at("file, whole, sectors marked");
        const bool isMarked = std::string(c.tembra1) == "TEMBRA1 marked";
        EXPECT_EQ(panelOutlines(document, 1).count(marked), isMarked ? 1u : 0u) << c.what;
        EXPECT_EQ(panelOutlines(document, 0).count(marked), 0u) << c.what;
        EXPECT_NE(marked, legendOutlines(document).at("file, complete"));
        EXPECT_NE(marked, legendOutlines(document).at("file, cut short"));
    }
}

// Names and paths are whatever bytes the file and the command line hold;
// the document stays well-formed and shows them. A track of many records
// no lookup wants stays a row of bounded width.
TEST_F(Svg, HostileNamesAndCrowdedTracksStillGiveAWellFormedBoundedMap) {
    D88Builder disk = setDiskBuilder(flatDisk(50, kSystemDiskSignature), "");
    disk.nameBytes(Bytes{'<', '&', '"', 0x01, 0xFF, 0x82, '>', 0x7F});
    for (int i = 0; i < 2000; ++i) {
        disk.track(5).sector({2, 1, 40, 1}, filled(16, 0x40));
    }
    std::string bytes;
    const Document document = map(disk.build(), &bytes);
    ASSERT_TRUE(document.wellFormed);
    const std::vector<std::string> texts = panelTexts(document, 0);
    EXPECT_TRUE(contains(texts, "\"<&\"\\x01\\xFF\\x82>\\x7F\", 10 files, 10 complete"));
    EXPECT_TRUE(contains(texts, "+1992"));
    EXPECT_LT(bytes.size(), 200000u);

    // A path that is not UTF-8 and holds markup.
    const std::string odd = input.write(std::string("a<b>&\xFF.d88"), Bytes{});
    const ToolRun run = runTool(programPath(Program::d88info), work.path(), {"--svg", odd});
    EXPECT_EQ(run.status, 0);
    const Document empty = parse(run.out);
    ASSERT_TRUE(empty.wellFormed) << empty.error;
    bool said = false;
    for (const Element& e : empty.elements) {
        said = said || e.text == input.path() + "/a<b>&\\xFF.d88: no D88 image (0 bytes)";
    }
    EXPECT_TRUE(said) << run.out;
    EXPECT_TRUE(panelTexts(empty, 0).empty());
}

// One picture is one document of one file.
// A usage error says why before the usage line.
TEST_F(Svg, WithJsonOrWithTwoFilesIsAUsageErrorThatSaysWhy) {
    const std::string path = input.write("input.d88", wholeDisk(1, kDiskBSignature, "B"));
    const std::string usage =
        "Usage: " + programPath(Program::d88info) +
        " [--json | --svg | --check] [--format d88|2d] [--sectors] [--sums] [-q] FILE...\n";
    const std::string withJson = "d88info: --svg and --json do not go together\n";
    const std::string twoFiles = "d88info: --svg takes one file\n";
    const struct {
        std::vector<std::string> arguments;
        std::string err;
    } cases[] = {
        {{"--json", "--svg", path}, withJson + usage},
        {{"--svg", path, "--json"}, withJson + usage},
        {{"--svg", "--json", path, path}, withJson + usage},
        {{"--svg", path, path}, twoFiles + usage},
        {{"--svg"}, usage},
    };
    for (const auto& c : cases) {
        const ToolRun run = runTool(programPath(Program::d88info), work.path(), c.arguments);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, c.err);
    }
}
