/*
 * Writes one worksheet into an .xlsx package, either a new workbook or a copy of an existing one
 * with the sheet added. For an existing workbook, create() plans the edits to its styles,
 * relationships, workbook and content type parts, then writes the changed parts and copies the
 * others. The sheet's own entry is opened last and stays open, so that writeRow() can stream rows
 * into it through a text buffer. finish() closes the entry and commits the package; abort() or the
 * destructor discards an unfinished one. The first failure is kept in Impl and returned by later
 * writeRow() calls and by finish().
 */
#include "formats/xlsx/SheetWriter.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <map>
#include <optional>
#include <set>

#include "formats/sheet/DateSerial.h"
#include "formats/sheet/SheetName.h"
#include "formats/xlsx/CellAddress.h"
#include "formats/xlsx/PartEdit.h"
#include "formats/xlsx/XlsxErrors.h"
#include "formats/xlsx/Xml.h"
#include "formats/xlsx/Zip.h"

namespace varnel::xlsx {

namespace {

const char* const kXmlHead = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";
const char* const kMainNs = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
const char* const kRelNs = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
const char* const kWorksheetType =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet";
const char* const kStylesType =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles";
const char* const kWorksheetContent =
    "application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml";
const char* const kStylesContent =
    "application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml";
// planStyles() compares these two codes character for character with those of the workbook, so a
// date format spelled differently is not reused and a new one is added.
const char* const kDateFormat = "yyyy-mm-dd";
const char* const kDateTimeFormat = "yyyy-mm-dd hh:mm:ss";
// Checked only after a whole row, so the buffer can exceed this by the length of one row.
constexpr size_t kFlushSize = 256 * 1024;

// Returns the text escaped for use inside a quoted attribute, for example a sheet name holding &
// or a quote.
std::string attr(std::string_view text) {
    std::string out;
    appendAttributeEscaped(out, text);
    return out;
}

// The styles of a new workbook: cell style 0 general, 1 a date, 2 a date
// with a time.
std::string freshStyles() {
    // The order of the three xf elements in cellXfs is what a cell's s attribute counts, and it
    // must agree with the defaults in CellStyles. The ids 164 and 165 tie each xf to its numFmt,
    // so they have to be changed in both places together.
    return std::string(kXmlHead) + "<styleSheet xmlns=\"" + kMainNs +
           "\"><numFmts count=\"2\"><numFmt numFmtId=\"164\" formatCode=\"" + kDateFormat +
           "\"/><numFmt numFmtId=\"165\" formatCode=\"" + kDateTimeFormat +
           "\"/></numFmts><fonts count=\"1\"><font><sz val=\"11\"/><name val=\"宋体\"/>"
           "<family val=\"3\"/><charset val=\"134\"/></font></fonts>"
           "<fills count=\"2\"><fill><patternFill patternType=\"none\"/></fill>"
           "<fill><patternFill patternType=\"gray125\"/></fill></fills>"
           "<borders "
           "count=\"1\"><border><left/><right/><top/><bottom/><diagonal/></border></borders>"
           "<cellStyleXfs count=\"1\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\"/>"
           "</cellStyleXfs><cellXfs count=\"3\">"
           "<xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\"/>"
           "<xf numFmtId=\"164\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\" "
           "applyNumberFormat=\"1\"/>"
           "<xf numFmtId=\"165\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\" "
           "applyNumberFormat=\"1\"/>"
           "</cellXfs><cellStyles count=\"1\"><cellStyle name=\"Normal\" xfId=\"0\" "
           "builtinId=\"0\"/>"
           "</cellStyles></styleSheet>";
}

const char* const kErrorCodes[] = {"#NULL!", "#DIV/0!", "#VALUE!", "#REF!",
                                   "#NAME?", "#NUM!",   "#N/A"};

// Exact, case-sensitive match against the seven codes above. Other codes, such as "#SPILL!", give
// false, and writeRow() then stores them as text.
bool isErrorCode(const std::string& text) {
    for (const char* code : kErrorCodes)
        if (text == code) return true;
    return false;
}

// UTF-16 units of UTF-8 text.
size_t utf16Length(const std::string& text) {
    // Counts each byte that is not a continuation byte (10xxxxxx) as one unit, and a lead byte
    // from 0xF0 up once more, since a four-byte character takes a surrogate pair. "a中😀" gives 1 +
    // 1 + 2 = 4.
    size_t units = 0;
    for (unsigned char c : text) {
        if ((c & 0xC0) != 0x80) ++units;
        if (c >= 0xF0) ++units;
    }
    return units;
}

std::string folderOf(const std::string& part) {
    // The slash stays in the result, so that names can be appended directly and a relative target
    // can be cut off with folder.size(). "xl/workbook.xml" gives "xl/"; a part at the top level
    // gives an empty string.
    const size_t slash = part.find_last_of('/');
    return slash == std::string::npos ? std::string() : part.substr(0, slash + 1);
}

// Style numbers the new sheet's cells use; -1 for the default style.
struct CellStyles {
    int64_t general = -1;
    // The defaults are the positions of the date and date-time xf elements in freshStyles(). For a
    // workbook with its own styles, planStyles() replaces them.
    int64_t date = 1;
    int64_t dateTime = 2;
};

// What is written in place of the parts an added sheet changes.
struct PackagePlan {
    std::map<size_t, std::string> replaced;                  // entry index -> new content
    std::vector<std::pair<std::string, std::string>> added;  // new parts before the sheet
    // Not listed in `added`, because its content is not known yet: create() opens this entry after
    // all the others and the rows follow.
    std::string sheetPart;
    CellStyles styles;
    // Subtracted from a cell's 1900 serial before it is written; zero unless the workbook uses the
    // 1904 system.
    double dateOffset = 0;
};

// Adding a sheet reads the workbook first, so a failure there starts with the "cannot read" phrase
// although the user asked to write. Only that prefix is exchanged; the rest of the message and the
// error kind stay, and other messages pass through unchanged.
Status asWriteError(const std::string& path, const Status& status) {
    static const std::string kRead = "无法读取工作簿";
    std::string message = status.message();
    if (message.compare(0, kRead.size(), kRead) == 0)
        message = "无法写入工作簿" + message.substr(kRead.size());
    (void)path;
    return Status::error(status.kind(), message);
}

Result<std::string> readPart(const Workbook& book, size_t entry) {
    auto text = book.zip().readAll(entry);
    if (!text) return asWriteError(book.path(), text.status());
    return text;
}

// The styles of an added sheet: existing cell styles where there are
// fitting ones, else new ones after the last.
Result<CellStyles> planStyles(const Workbook& book, size_t entry, std::string& replaced,
                              bool& changed) {
    // Collects the number formats and the format id of each cell xf, then looks for what the
    // general, date and date-time styles need and queues only what is missing. `replaced` is set
    // only when `changed` becomes true; otherwise the caller lets the entry be copied as it is.
    const std::string& path = book.path();
    auto text = readPart(book, entry);
    if (!text) return text.status();
    auto edit = PartEdit::parse(std::move(*text), 3, path, book.zip().entries()[entry].name);
    if (!edit) return edit.status();
    const auto& elements = edit->elements();
    const size_t root = edit->find("styleSheet", 1);
    if (root == SIZE_MAX)
        return writeError(path, ErrorKind::Corrupt, problem::missingPart("styleSheet"));
    const size_t numFmts = edit->find("numFmts", 2);
    const size_t cellXfs = edit->find("cellXfs", 2);
    std::optional<uint32_t> dateId, dateTimeId;
    uint32_t nextId = 164;
    size_t formatCount = 0;
    std::vector<uint32_t> xfFormats;
    for (size_t i = 0; i < elements.size(); ++i) {
        // The parent has to be checked as well as the name, since xf elements stand at the same
        // depth under cellStyleXfs too, and counting those would shift the style numbers.
        const auto& e = elements[i];
        if (e.depth != 3) continue;
        if (e.parent == numFmts && numFmts != SIZE_MAX && e.name == "numFmt") {
            // Counted before the id is checked, so that the count attribute written later also
            // covers a numFmt without an id.
            ++formatCount;
            auto id = e.attributes.find("numFmtId");
            auto code = e.attributes.find("formatCode");
            if (id == e.attributes.end()) continue;
            const uint32_t n = static_cast<uint32_t>(std::strtoul(id->second.c_str(), nullptr, 10));
            // Keeps nextId above the ids in use and never below 164: ids 164 and 170 give 171, and
            // a list holding only id 14 leaves 164.
            nextId = std::max(nextId, n + 1);
            if (code != e.attributes.end()) {
                if (code->second == kDateFormat && !dateId) dateId = n;
                if (code->second == kDateTimeFormat && !dateTimeId) dateTimeId = n;
            }
        } else if (e.parent == cellXfs && cellXfs != SIZE_MAX && e.name == "xf") {
            auto id = e.attributes.find("numFmtId");
            // An xf is pushed even when it has no numFmtId, because its index in this vector is
            // the style number that cells refer to. A missing id counts as format 0.
            xfFormats.push_back(id == e.attributes.end() ? 0
                                                         : static_cast<uint32_t>(std::strtoul(
                                                               id->second.c_str(), nullptr, 10)));
        }
    }
    CellStyles styles;
    std::string newFormats, newXfs;
    size_t addedFormats = 0;
    // New xf elements go after the existing ones, so the first gets the current count as its
    // number. With 5 existing, new ones are 5, 6 and so on, and no existing cell changes its
    // style.
    int64_t nextXf = static_cast<int64_t>(xfFormats.size());
    const std::string xfPrefix =
        cellXfs != SIZE_MAX ? edit->prefixOf(cellXfs) : edit->prefixOf(root);
    const std::string fmtPrefix =
        numFmts != SIZE_MAX ? edit->prefixOf(numFmts) : edit->prefixOf(root);
    // Returns the first style number with this format id, or -1 when there is none.
    const auto findXf = [&](uint32_t format) -> int64_t {
        for (size_t i = 0; i < xfFormats.size(); ++i)
            if (xfFormats[i] == format) return static_cast<int64_t>(i);
        return -1;
    };
    const auto addXf = [&](uint32_t format) {
        newXfs += "<" + xfPrefix + "xf numFmtId=\"" + std::to_string(format) +
                  "\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\"" +
                  (format ? " applyNumberFormat=\"1\"" : "") + "/>";
        return nextXf++;
    };
    // Returns the id of the format it queues; the caller still needs an xf with that id, as cells
    // refer to an xf and not to a format.
    const auto addFormat = [&](const char* code) {
        const uint32_t id = nextId++;
        newFormats += "<" + fmtPrefix + "numFmt numFmtId=\"" + std::to_string(id) +
                      "\" formatCode=\"" + attr(code) + "\"/>";
        ++addedFormats;
        return id;
    };
    // A cell without an s attribute takes style 0. When that style has format 0 the attribute can
    // be left out, which -1 stands for. Otherwise a number written without a style could show up
    // as a date or a percentage, so an explicit general style is found or added.
    if (!xfFormats.empty() && xfFormats[0] == 0) {
        styles.general = -1;
    } else if (int64_t general = findXf(0); general >= 0) {
        styles.general = general;
    } else {
        styles.general = addXf(0);
    }
    if (!dateId) dateId = addFormat(kDateFormat);
    styles.date = findXf(*dateId);
    if (styles.date < 0) styles.date = addXf(*dateId);
    if (!dateTimeId) dateTimeId = addFormat(kDateTimeFormat);
    // A format that was just added has no xf yet, so findXf() gives -1 and addXf() follows. A
    // format the workbook had may also lack one, which is why the result is checked in both cases.
    styles.dateTime = findXf(*dateTimeId);
    if (styles.dateTime < 0) styles.dateTime = addXf(*dateTimeId);

    changed = !newFormats.empty() || !newXfs.empty();
    if (!changed) return styles;
    if (!newFormats.empty()) {
        if (numFmts != SIZE_MAX) {
            edit->appendChild(numFmts, newFormats);
            // nextXf and formatCount + addedFormats are the totals after the edit, so the counts
            // agree with the lists. 2 formats with 1 added give 3.
            edit->setAttributeIfPresent(numFmts, "count",
                                        std::to_string(formatCount + addedFormats));
        } else {
            // The schema puts numFmts first in styleSheet, so a new list goes before all other
            // children.
            edit->prependChild(root, "<" + fmtPrefix + "numFmts count=\"" +
                                         std::to_string(addedFormats) + "\">" + newFormats + "</" +
                                         fmtPrefix + "numFmts>");
        }
    }
    if (!newXfs.empty()) {
        if (cellXfs != SIZE_MAX) {
            edit->appendChild(cellXfs, newXfs);
            edit->setAttributeIfPresent(cellXfs, "count", std::to_string(nextXf));
        } else {
            // The list goes where the schema puts it: after the last of the
            // elements that come before it.
            size_t after = SIZE_MAX;
            // The names are in schema order, so the last one found is the one nearest to where
            // cellXfs belongs. With only fonts and fills present, the list goes after fills.
            for (const char* name : {"numFmts", "fonts", "fills", "borders", "cellStyleXfs"}) {
                const size_t found = edit->find(name, 2);
                if (found != SIZE_MAX) after = found;
            }
            const std::string list = "<" + xfPrefix + "cellXfs count=\"" + std::to_string(nextXf) +
                                     "\">" + newXfs + "</" + xfPrefix + "cellXfs>";
            if (after == SIZE_MAX || after == numFmts) {
                if (numFmts == SIZE_MAX) {
                    edit->prependChild(root, list);  // after the numFmts added above
                } else {
                    edit->insertAfter(numFmts, list);
                }
            } else {
                edit->insertAfter(after, list);
            }
        }
    }
    replaced = edit->result();
    return styles;
}

// Works out every change to the package before any output exists, so an unfit workbook is refused
// without a new package being started. It chooses the sheet's part name and relationship id first,
// as the workbook, relationship and content type edits all have to use the same ones.
Result<PackagePlan> planAddedSheet(const Workbook& book, const std::string& sheetName) {
    const std::string& path = book.path();
    const ZipReader& zip = book.zip();
    PackagePlan plan;
    plan.dateOffset = book.uses1904() ? sheet::k1904Offset : 0.0;

    // The new sheet's part: worksheets/sheetN.xml beside the workbook part,
    // N not used by any entry.
    const std::string folder = folderOf(book.workbookPart());
    // Starts one past the number of sheets and steps on while the name is taken, as part names
    // need not match sheet positions. With 3 sheets and an existing sheet4.xml the result is
    // sheet5.xml.
    for (size_t n = book.sheets().size() + 1;; ++n) {
        const std::string candidate = folder + "worksheets/sheet" + std::to_string(n) + ".xml";
        if (!zip.find(candidate)) {
            plan.sheetPart = candidate;
            break;
        }
    }
    // Relationship targets are relative to the folder of the workbook part, so
    // "xl/worksheets/sheet4.xml" becomes "worksheets/sheet4.xml".
    const std::string sheetTarget = plan.sheetPart.substr(folder.size());

    // Relationships of the workbook part: one more.
    const std::string relsPart = relationshipsPartOf(book.workbookPart());
    auto rels = readRelationships(zip, book.workbookPart());
    if (!rels) return asWriteError(path, rels.status());
    std::set<std::string> ids;
    uint64_t highest = 0;
    std::string worksheetType = kWorksheetType;
    bool haveStyles = false;
    for (const auto& r : *rels) {
        ids.insert(r.id);
        if (r.id.compare(0, 3, "rId") == 0) {
            uint64_t n = 0;
            const auto [end, ec] = std::from_chars(r.id.data() + 3, r.id.data() + r.id.size(), n);
            // Only ids that are "rId" and digits to the end count: "rId12" gives 12, while
            // "rId12a" or a number too big for 64 bits is passed over. Those ids are still in the
            // set, which the search for a free id checks.
            if (ec == std::errc() && end == r.id.data() + r.id.size())
                highest = std::max(highest, n);
        }
        // Takes over the type URI of the workbook's own worksheet relationships, so that the new
        // one is of the same form. The constant is used only when there is none.
        if (relationshipIs(r.type, "worksheet")) worksheetType = r.type;
        if (relationshipIs(r.type, "styles") && zip.find(r.target)) {
            haveStyles = true;
            std::string replaced;
            bool changed = false;
            auto styles = planStyles(book, *zip.find(r.target), replaced, changed);
            if (!styles) return styles.status();
            plan.styles = *styles;
            if (changed) plan.replaced[*zip.find(r.target)] = std::move(replaced);
        }
    }
    // One past the highest number, stepping on while the id is taken. If rId7 is the highest, the
    // sheet gets rId8. It is put in the set, so that a styles relationship added below cannot get
    // the same id.
    std::string sheetId = "rId" + std::to_string(highest + 1);
    for (uint64_t n = highest + 1; ids.count(sheetId); ++n) sheetId = "rId" + std::to_string(n);
    ids.insert(sheetId);
    std::string relsAdded = "<Relationship Id=\"" + sheetId + "\" Type=\"" + attr(worksheetType) +
                            "\" Target=\"" + attr(sheetTarget) + "\"/>";
    std::string stylesPart;
    if (!haveStyles) {
        stylesPart = folder + "styles.xml";
        // Tries styles.xml, then styles2.xml, styles3.xml and so on, so that an entry already in
        // the package is not duplicated.
        for (int n = 2; zip.find(stylesPart); ++n)
            stylesPart = folder + "styles" + std::to_string(n) + ".xml";
        std::string stylesId = "rId" + std::to_string(highest + 2);
        for (uint64_t n = highest + 2; ids.count(stylesId); ++n)
            stylesId = "rId" + std::to_string(n);
        relsAdded += "<Relationship Id=\"" + stylesId + "\" Type=\"" + std::string(kStylesType) +
                     "\" Target=\"" + attr(stylesPart.substr(folder.size())) + "\"/>";
        plan.styles = CellStyles{};
        plan.added.emplace_back(stylesPart, freshStyles());
    }
    if (auto entry = zip.find(relsPart)) {
        auto text = readPart(book, *entry);
        if (!text) return text.status();
        auto edit = PartEdit::parse(std::move(*text), 2, path, relsPart);
        if (!edit) return edit.status();
        const size_t root = edit->find("Relationships", 1);
        if (root == SIZE_MAX)
            return writeError(path, ErrorKind::Corrupt, problem::missingPart(relsPart));
        const std::string prefix = edit->prefixOf(root);
        if (!prefix.empty()) {
            // Same elements, in the root's prefix.
            size_t at = 0;
            // With the prefix "p:" each "<Relationship " becomes "<p:Relationship ". Without it
            // the elements would be in no namespace or the wrong one, because this root binds its
            // namespace to the prefix only.
            while ((at = relsAdded.find("<Relationship ", at)) != std::string::npos) {
                relsAdded.insert(at + 1, prefix);
                at += prefix.size() + 1;
            }
        }
        edit->appendChild(root, relsAdded);
        plan.replaced[*entry] = edit->result();
    } else {
        plan.added.emplace_back(
            relsPart, std::string(kXmlHead) +
                          "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/"
                          "relationships\">" +
                          relsAdded + "</Relationships>");
    }

    // The workbook part: one more <sheet>.
    {
        const auto entry = zip.find(book.workbookPart());
        auto text = readPart(book, *entry);
        if (!text) return text.status();
        auto edit = PartEdit::parse(std::move(*text), 3, path, book.workbookPart());
        if (!edit) return edit.status();
        const size_t root = edit->find("workbook", 1);
        const size_t sheets = edit->find("sheets", 2);
        if (root == SIZE_MAX || sheets == SIZE_MAX)
            return writeError(path, ErrorKind::Corrupt, problem::missingPart("sheets"));
        // Sheet numbers must be unique but need not be consecutive, so the highest is used and not
        // the number of sheets: ids 1 and 5 give 6.
        uint64_t sheetNumber = 0;
        std::string relPrefix;
        for (const auto& e : edit->elements()) {
            if (e.parent != sheets || e.name != "sheet") continue;
            auto id = e.attributes.find("sheetId");
            if (id != e.attributes.end())
                sheetNumber =
                    std::max<uint64_t>(sheetNumber, std::strtoull(id->second.c_str(), nullptr, 10));
        }
        // The relationships namespace's prefix where the root declares one.
        std::string relNs = kRelNs;
        // Compares only the last 14 characters of the namespace, so another URI ending in
        // "/relationships" is accepted too, and its prefix is reused whatever it is called. If the
        // root declares none, the new sheet element declares r itself.
        for (const auto& [name, value] : edit->elements()[root].attributes) {
            if (name.compare(0, 6, "xmlns:") == 0 && value.size() >= 14 &&
                value.compare(value.size() - 14, 14, "/relationships") == 0) {
                relPrefix = name.substr(6);
                relNs = value;
                break;
            }
        }
        const std::string prefix = edit->prefixOf(sheets);
        std::string element = "<" + prefix + "sheet";
        if (relPrefix.empty()) {
            relPrefix = "r";
            element += " xmlns:r=\"" + attr(relNs) + "\"";
        }
        element += " name=\"" + attr(sheetName) + "\" sheetId=\"" +
                   std::to_string(sheetNumber + 1) + "\" " + relPrefix + ":id=\"" + sheetId +
                   "\"/>";
        // Appended at the end, so the sheets already there keep their positions, which other parts
        // of a workbook may refer to by index.
        edit->appendChild(sheets, element);
        plan.replaced[*entry] = edit->result();
    }

    // Content types: the new parts.
    {
        const auto entry = zip.find("[Content_Types].xml");
        if (!entry)
            return writeError(path, ErrorKind::Corrupt,
                              problem::missingPart("[Content_Types].xml"));
        auto text = readPart(book, *entry);
        if (!text) return text.status();
        auto edit = PartEdit::parse(std::move(*text), 2, path, "[Content_Types].xml");
        if (!edit) return edit.status();
        const size_t root = edit->find("Types", 1);
        if (root == SIZE_MAX)
            return writeError(path, ErrorKind::Corrupt,
                              problem::missingPart("[Content_Types].xml"));
        const std::string prefix = edit->prefixOf(root);
        // Part names in this list are absolute and start with a slash, unlike zip entry names. An
        // Override is needed because a Default for the xml extension would not tell a worksheet
        // from any other XML part.
        std::string overrides = "<" + prefix + "Override PartName=\"/" + attr(plan.sheetPart) +
                                "\" ContentType=\"" + kWorksheetContent + "\"/>";
        if (!stylesPart.empty()) {
            overrides += "<" + prefix + "Override PartName=\"/" + attr(stylesPart) +
                         "\" ContentType=\"" + kStylesContent + "\"/>";
        }
        edit->appendChild(root, overrides);
        plan.replaced[*entry] = edit->result();
    }
    return plan;
}

}  // namespace

// State of one writer. `xml` holds sheet text not yet passed to the zip entry, `rows` counts the
// rows accepted including blank ones, and `done` is set by finish() or abort() and never cleared.
struct SheetWriter::Impl {
    std::string path;
    std::string sheetName;
    std::unique_ptr<ZipWriter> zip;
    CellStyles styles;
    double dateOffset = 0;
    uint32_t rows = 0;
    std::string xml;
    Status failed;
    bool done = false;
    // The workbook being added to, as it was when the writer was made.
    bool existing = false;

    // A Status tests true when it is ok, so only the first failure is stored and later ones return
    // that first cause.
    Status fail(Status status) {
        if (failed) failed = status;
        return failed;
    }

    Status flushXml() {
        Status s = zip->write(xml);
        // The buffer is emptied even when the write failed; the failure is what stops the output
        // from being committed.
        xml.clear();
        return s;
    }

    void appendNumber(double value) {
        char buffer[32];
        // Gives the shortest decimal text that reads back as the same double, with a point
        // whatever the locale: 0.1 is written as 0.1. The longest such text fits in the buffer.
        const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
        xml.append(buffer, ec == std::errc() ? static_cast<size_t>(end - buffer) : 0);
    }

    void appendStyle(int64_t style) {
        // Leaves the attribute out for a negative style, so that the cell takes style 0.
        if (style < 0) return;
        xml += " s=\"";
        xml += std::to_string(style);
        xml += '"';
    }
};

SheetWriter::SheetWriter(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
SheetWriter::~SheetWriter() {
    abort();
}

Result<std::unique_ptr<SheetWriter>> SheetWriter::create(const std::string& path,
                                                         const std::string& sheetName) {
    // The name is checked before the disk is touched. After that the path decides: an existing
    // workbook is opened and planned for, a path with no file gets a new package, and any other
    // stat() error is reported. The returned writer keeps copies of what it needs, so the opened
    // workbook can go when this function ends.
    Status nameStatus = sheet::checkSheetName(sheetName);
    if (!nameStatus) return writeError(path, nameStatus.kind(), nameStatus.message());
    auto impl = std::make_unique<Impl>();
    impl->path = path;
    impl->sheetName = sheetName;

    std::unique_ptr<Workbook> book;
    PackagePlan plan;
    struct stat info;
    // These details are taken before the workbook is opened, and the stamp given to ZipWriter is
    // made from them. A change made while the workbook is being read therefore counts as a change
    // too.
    if (::stat(path.c_str(), &info) == 0) {
        if (S_ISDIR(info.st_mode))
            return writeError(path, ErrorKind::Invalid, problem::fromErrno(EISDIR));
        // A read-only workbook is not changed, although its folder would let
        // a new file take its place; nor is one marked read-only (no write
        // permission for anyone), even for a user who could write it anyway.
        if (PendingFile::replaceable(path, info) != 0) {
            return writeError(path, ErrorKind::IoError,
                              "文件是只读的，不能向其中添加工作表。请另选一个文件名。");
        }
        auto opened = Workbook::open(path);
        if (!opened) return asWriteError(path, opened.status());
        book = std::move(*opened);
        if (auto found = book->findSheet(sheetName)) {
            return writeError(
                path, ErrorKind::Exists,
                "工作簿中已经有名为“" + book->sheets()[*found].name +
                    "”的工作表（工作表名不区分大小写）。请换一个工作簿或删除那个工作表。");
        }
        auto planned = planAddedSheet(*book, sheetName);
        if (!planned) return planned.status();
        plan = std::move(*planned);
        impl->existing = true;
    } else if (errno != ENOENT) {
        return writeError(path, ErrorKind::IoError, problem::fromErrno(errno));
    }

    // The package goes in place only while the workbook is still the one
    // read here (or, for a new one, while no file appeared at the path).
    auto zip = ZipWriter::create(path, book ? FileStamp::of(info) : FileStamp{});
    if (!zip) return zip.status();
    impl->zip = std::move(*zip);
    ZipWriter& out = *impl->zip;
    Status status;
    if (book) {
        const auto& entries = book->zip().entries();
        // Entries keep their order, and the index is the key of plan.replaced. The loop stops at
        // the first failure, and the status test in each later step then skips it.
        for (size_t i = 0; i < entries.size() && status; ++i) {
            auto replaced = plan.replaced.find(i);
            status = replaced != plan.replaced.end()
                         ? out.addEntry(entries[i].name, replaced->second)
                         : out.copyEntry(book->zip(), i);
        }
        for (size_t i = 0; i < plan.added.size() && status; ++i)
            status = out.addEntry(plan.added[i].first, plan.added[i].second);
        impl->styles = plan.styles;
        impl->dateOffset = plan.dateOffset;
        // Has to come after all other entries, as writeRow() writes to the entry that is open.
        if (status) status = out.beginEntry(plan.sheetPart);
    } else {
        // The ids and names in these fixed parts refer to each other: rId1 here is the worksheet
        // in workbookRels, and the targets there and the part names in contentTypes are the
        // entries added below. A change to one has to be made in all.
        const std::string workbook =
            std::string(kXmlHead) + "<workbook xmlns=\"" + kMainNs + "\" xmlns:r=\"" + kRelNs +
            "\"><bookViews><workbookView/></bookViews><sheets><sheet name=\"" + attr(sheetName) +
            "\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>";
        const std::string contentTypes =
            std::string(kXmlHead) +
            "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
            "<Default Extension=\"rels\" "
            "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
            "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
            "<Override PartName=\"/xl/workbook.xml\" "
            "ContentType=\"application/"
            "vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/>"
            "<Override PartName=\"/xl/worksheets/sheet1.xml\" ContentType=\"" +
            std::string(kWorksheetContent) +
            "\"/><Override PartName=\"/xl/styles.xml\" ContentType=\"" + kStylesContent +
            "\"/></Types>";
        const std::string packageRels =
            std::string(kXmlHead) +
            "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
            "<Relationship Id=\"rId1\" "
            "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/"
            "relationships/officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>";
        const std::string workbookRels =
            std::string(kXmlHead) +
            "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
            "<Relationship Id=\"rId1\" Type=\"" +
            std::string(kWorksheetType) +
            "\" Target=\"worksheets/sheet1.xml\"/><Relationship Id=\"rId2\" Type=\"" + kStylesType +
            "\" Target=\"styles.xml\"/></Relationships>";
        status = out.addEntry("[Content_Types].xml", contentTypes);
        if (status) status = out.addEntry("_rels/.rels", packageRels);
        if (status) status = out.addEntry("xl/workbook.xml", workbook);
        if (status) status = out.addEntry("xl/_rels/workbook.xml.rels", workbookRels);
        if (status) status = out.addEntry("xl/styles.xml", freshStyles());
        if (status) status = out.beginEntry("xl/worksheets/sheet1.xml");
    }
    if (!status) {
        // No SheetWriter exists yet whose destructor would discard the package, so it is done
        // here.
        out.discard();
        // Copying an entry also reads the old workbook, so its message may need the same
        // rewording. The prefix is seven characters of three UTF-8 bytes each, hence 21.
        return status.message().compare(0, 21, "无法读取工作簿") == 0 ? asWriteError(path, status)
                                                                      : status;
    }
    // Only buffered for now; it goes out with the first flush, so a sheet without rows still gets
    // its opening tags from finish().
    impl->xml = std::string(kXmlHead) + "<worksheet xmlns=\"" + kMainNs + "\" xmlns:r=\"" + kRelNs +
                "\"><sheetData>";
    return std::unique_ptr<SheetWriter>(new SheetWriter(std::move(impl)));
}

Status SheetWriter::writeRow(const std::vector<Cell>& cells) {
    // Builds the row in the buffer and counts it only once it is complete. Cells without a value
    // are left out, each written cell carries its address, and a failure ends the writer for good.
    Impl& m = *impl_;
    if (m.done) return writeError(m.path, ErrorKind::Internal, "写入已经结束。");
    if (!m.failed) return m.failed;
    if (m.rows >= kMaxRows) {
        return m.fail(writeError(
            m.path, ErrorKind::Invalid,
            "Excel 工作表最多只能有 1,048,576 行，结果放不下。请改存为 .csv 或 .txt 文件。"));
    }
    if (cells.size() > kMaxColumns) {
        size_t used = cells.size();
        while (used > kMaxColumns && cells[used - 1].isEmpty()) --used;
        // Surplus cells at the end are allowed while they are empty: 16,390 cells with the last 6
        // empty pass, while a value in cell 16,385 fails.
        if (used > kMaxColumns) {
            return m.fail(writeError(
                m.path, ErrorKind::Invalid,
                "Excel 工作表最多只能有 16,384 列，结果放不下。请改存为 .csv 或 .txt 文件。"));
        }
    }
    // Row numbers in the file start at 1, while m.rows is the number of rows already written.
    const uint32_t row = m.rows + 1;
    std::string rowText = std::to_string(row);
    size_t start = m.xml.size();
    bool any = false;
    const size_t count = std::min<size_t>(cells.size(), kMaxColumns);
    for (size_t i = 0; i < count; ++i) {
        const Cell& cell = cells[i];
        if (cell.isEmpty() || (cell.kind == Cell::Kind::Text && cell.text.empty())) continue;
        // The row element is opened at its first value, so a blank row adds no text but still
        // counts. A value row, a blank one and another value row are written as r="1" and r="3".
        if (!any) {
            m.xml += "<row r=\"";
            m.xml += rowText;
            m.xml += "\">";
            any = true;
        }
        m.xml += "<c r=\"";
        appendColumnName(m.xml, static_cast<uint32_t>(i));
        m.xml += rowText;
        m.xml += '"';
        Cell::Kind kind = cell.kind;
        // A date the workbook's date system cannot count (before 1904 in the
        // 1904 system) is kept as its text.
        std::string dateText;
        // With an offset of 1462, serial 1500 is stored as 38, while 1461 would be -1 and becomes
        // text. With an offset of zero this concerns negative serials only.
        if (kind == Cell::Kind::Date && cell.number - m.dateOffset < 0) {
            dateText = sheet::serialToDateText(cell.number);
            kind = Cell::Kind::Text;
        }
        // Must come before the switch, so that an unlisted code goes through the length check and
        // the escaping for text.
        if (kind == Cell::Kind::Error && !isErrorCode(cell.text)) kind = Cell::Kind::Text;
        switch (kind) {
            case Cell::Kind::Text: {
                const std::string& text = dateText.empty() ? cell.text : dateText;
                const size_t length = utf16Length(text);
                if (length > kMaxTextLength) {
                    // Drops the part of this row built so far, so the buffer ends with the last
                    // complete row.
                    m.xml.resize(start);
                    std::string address;
                    appendColumnName(address, static_cast<uint32_t>(i));
                    return m.fail(writeError(
                        m.path, ErrorKind::Invalid,
                        "单元格 " + address + rowText + " 的文本有 " + std::to_string(length) +
                            " 个字符，超过了 Excel 单元格最多 32,767 个字符的限制，没有写入。"
                            "请改存为 .csv 或 .txt 文件。"));
                }
                // An XML reader may strip blanks at the ends of the text unless xml:space says to
                // preserve them. Blanks inside the text do not need it.
                const bool spaced = text.front() == ' ' || text.back() == ' ' ||
                                    text.front() == '\t' || text.back() == '\n' ||
                                    text.front() == '\n' || text.back() == '\t';
                // Text is stored inline in the cell, so the workbook's shared string table needs
                // no change and no table of strings grows in memory.
                m.xml += spaced ? " t=\"inlineStr\"><is><t xml:space=\"preserve\">"
                                : " t=\"inlineStr\"><is><t>";
                appendEscaped(m.xml, text);
                m.xml += "</t></is></c>";
                break;
            }
            case Cell::Kind::Number:
                m.appendStyle(m.styles.general);
                m.xml += "><v>";
                m.appendNumber(cell.number);
                m.xml += "</v></c>";
                break;
            case Cell::Kind::Date: {
                const double value = cell.number - m.dateOffset;
                // A serial's whole part is the day and its fraction the time: 45000 gets the date
                // style, 45000.5 the one with a time. A fraction of up to 1e-9 of a day, less than
                // a tenth of a millisecond, counts as rounding noise.
                const bool hasTime = std::fabs(value - std::floor(value)) > 1e-9;
                m.appendStyle(hasTime ? m.styles.dateTime : m.styles.date);
                m.xml += "><v>";
                m.appendNumber(value);
                m.xml += "</v></c>";
                break;
            }
            case Cell::Kind::Boolean:
                m.appendStyle(m.styles.general);
                m.xml += cell.number != 0 ? " t=\"b\"><v>1</v></c>" : " t=\"b\"><v>0</v></c>";
                break;
            case Cell::Kind::Error:
                m.appendStyle(m.styles.general);
                m.xml += " t=\"e\"><v>";
                // Needs no escaping, since only the listed codes get here and none of them holds a
                // character special to XML.
                m.xml += cell.text;
                m.xml += "</v></c>";
                break;
            case Cell::Kind::Empty:
                break;
        }
    }
    if (any) m.xml += "</row>";
    ++m.rows;
    // Flushing between rows keeps memory bounded however long the sheet is, and lets the resize
    // above rely on `start` still being a position in the buffer.
    if (m.xml.size() >= kFlushSize) {
        Status s = m.flushXml();
        if (!s) return m.fail(s);
    }
    return Status::ok();
}

uint32_t SheetWriter::rowCount() const {
    return impl_->rows;
}

Status SheetWriter::finish() {
    Impl& m = *impl_;
    if (m.done) return writeError(m.path, ErrorKind::Internal, "写入已经结束。");
    // Set before anything can fail, so finish() runs at most once whatever its outcome, and the
    // destructor does not discard a committed package.
    m.done = true;
    // After a failed row nothing is committed, and the caller gets that row's error again, even if
    // it ignored it at the time.
    if (!m.failed) {
        m.zip->discard();
        return m.failed;
    }
    m.xml += "</sheetData></worksheet>";
    // Each step runs only if the one before succeeded: the rest of the text, the end of the entry,
    // then the commit. A failure in any of them discards the package.
    Status status = m.flushXml();
    if (status) status = m.zip->endEntry();
    if (status) status = m.zip->commit();
    if (!status) m.zip->discard();
    return status;
}

void SheetWriter::abort() {
    if (!impl_) return;
    // Does nothing to the package after finish() or an earlier abort(), so it may be called
    // repeatedly. Afterwards writeRow() and finish() report that writing has ended.
    if (!impl_->done && impl_->zip) impl_->zip->discard();
    impl_->done = true;
}

}  // namespace varnel::xlsx
