// What FastXml is for: the sheet parts of .xlsx files, tokenized by FastXml
// and by expat (XmlParser) with the same handler, on sheet XML as the common
// writers produce it (Excel and openpyxl: shared-string and number cells;
// LibreOffice: the same with styles; write-only openpyxl: inline strings).
//
//   fastxml_bench [rows]      (default 1,000,000 rows of 6 cells)
//
// Prints, for each shape, the megabytes of XML, the seconds each tokenizer
// takes and how many times faster FastXml is; both must see the same number
// of cells and the same bytes of text, or the program fails.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "formats/xlsx/FastXml.h"
#include "formats/xlsx/Xml.h"

namespace {

using namespace varnel::xlsx;

// Counts what a sheet reader looks at: cells, values' bytes.
class Counting final : public XmlHandler {
  public:
    void start(std::string_view name, const char**) override {
        if (name == "c") ++cells;
    }
    void end(std::string_view) override {}
    void text(const char*, int length) override { textBytes += static_cast<size_t>(length); }
    size_t cells = 0, textBytes = 0;
};

std::string sheet(size_t rows, int shape) {
    std::string xml =
        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<worksheet "
        "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData>";
    for (size_t r = 1; r <= rows; ++r) {
        const std::string n = std::to_string(r);
        xml += "<row r=\"" + n + "\">";
        for (char column = 'A'; column <= 'F'; ++column) {
            xml += "<c r=\"";
            xml += column;
            xml += n + "\"";
            if (shape == 1) xml += " s=\"3\"";
            if (column % 2 == 0) {
                xml += shape == 2 ? " t=\"inlineStr\"><is><t>文本" + n + "</t></is></c>"
                                  : " t=\"s\"><v>" + std::to_string(r % 5000) + "</v></c>";
            } else {
                xml += "><v>" + std::to_string(r * 7 % 100003) + ".25</v></c>";
            }
        }
        xml += "</row>";
    }
    return xml + "</sheetData></worksheet>";
}

template <typename Feed>
double timed(const std::string& xml, Feed&& feed) {
    const auto start = std::chrono::steady_clock::now();
    constexpr size_t kChunk = 1 << 16;  // as SheetReader feeds a part
    for (size_t at = 0; at < xml.size(); at += kChunk) {
        const size_t size = std::min(kChunk, xml.size() - at);
        if (!feed(xml.data() + at, size, at + size == xml.size())) {
            std::fprintf(stderr, "parse failed\n");
            std::exit(1);
        }
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
    const size_t rows = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 1000000;
    const char* const shapes[] = {"shared strings and numbers", "the same with styles",
                                  "inline strings"};
    std::printf("%-28s %8s %10s %10s %8s\n", "sheet XML", "MB", "expat s", "FastXml s", "ratio");
    for (int shape = 0; shape < 3; ++shape) {
        const std::string xml = sheet(rows, shape);
        Counting byExpat, byFast;
        XmlParser expat(byExpat, "bench.xlsx", "xl/worksheets/sheet1.xml");
        const double expatSeconds = timed(
            xml, [&](const char* d, size_t n, bool last) { return expat.feed(d, n, last).isOk(); });
        FastXmlParser fast(byFast);
        const double fastSeconds = timed(xml, [&](const char* d, size_t n, bool last) {
            return fast.feed(d, n, last) == FastXmlParser::Outcome::Ok;
        });
        if (byExpat.cells != byFast.cells || byExpat.textBytes != byFast.textBytes) {
            std::fprintf(stderr, "the tokenizers disagree on %s\n", shapes[shape]);
            return 1;
        }
        std::printf("%-28s %8.1f %10.3f %10.3f %7.1fx\n", shapes[shape], xml.size() / 1e6,
                    expatSeconds, fastSeconds, expatSeconds / fastSeconds);
    }
    return 0;
}
