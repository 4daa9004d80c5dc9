/*
 * Opens an .xlsx package from a path or from bytes in memory and builds the catalogue that sheet
 * readers rely on. The first bytes decide the path taken: a zip goes on to read(), and everything
 * else ends in notAPackage(), which picks the message. readPackage() then follows relationships
 * from the package to the workbook part, and from there to sheets, styles and shared strings.
 * Small XML handlers collect raw values first, and readPackage() joins them afterwards. The order
 * matters: sheets must be complete before defined names, because names refer to sheets by position
 * and by name.
 */
#include "formats/xlsx/Workbook.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>

#include "formats/sheet/CompoundFile.h"
#include "formats/sheet/DateSerial.h"
#include "formats/sheet/SheetName.h"
#include "formats/sheet/Utf16.h"
#include "formats/xlsx/CellAddress.h"
#include "formats/xlsx/XlsxErrors.h"
#include "formats/xlsx/Xml.h"

namespace varnel::xlsx {

namespace {

constexpr uint8_t kOleSignature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};

// Each size test comes before the bytes it covers, so a null pointer with size 0 is not read and a
// short head does not match by accident: a file holding just "PK" is Other. Missing and Unreadable
// are not decided here but in sniffFile().
FileKind kindOfHead(const uint8_t* head, size_t size) {
    if (size == 0) return FileKind::Empty;
    if (size >= 4 && head[0] == 'P' && head[1] == 'K' &&
        ((head[2] == 3 && head[3] == 4) || (head[2] == 5 && head[3] == 6))) {
        return FileKind::Zip;
    }
    if (size >= 8 && std::memcmp(head, kOleSignature, 8) == 0) return FileKind::Compound;
    return FileKind::Other;
}

// The message for a file that is no zip package.
Status notAPackage(const std::string& path, FileKind kind, const uint8_t* head, size_t size,
                   const Status& compoundStatus) {
    switch (kind) {
        case FileKind::Empty:
            return readError(path, ErrorKind::Corrupt, problem::kEmptyFile);
        case FileKind::Compound:
            // An encrypted .xlsx is an OLE2 file holding an EncryptedPackage
            // stream; opening the container's workbook stream tells it (and
            // other OLE2 files) apart from an .xls workbook.
            if (!compoundStatus.isOk()) return compoundStatus;
            // Reached when the container opened without an error, which leaves a workbook in the
            // older .xls format.
            return readError(path, ErrorKind::Unsupported, problem::kXlsContent);
        default:
            break;
    }
    size_t i = 0;
    // Skips a UTF-8 byte order mark, then white space, because markup saved under an .xlsx name
    // may start with either. With EF BB BF, CR, LF and '<', i goes from 3 to 5 and the file is
    // reported as a web page.
    if (size >= 3 && head[0] == 0xEF && head[1] == 0xBB && head[2] == 0xBF) i = 3;
    while (i < size && (head[i] == ' ' || head[i] == '\t' || head[i] == '\r' || head[i] == '\n'))
        ++i;
    // Anything that starts with '<' gets this message, plain XML included. An exhausted head (i ==
    // size) falls through to the general one.
    if (i < size && head[i] == '<')
        return readError(path, ErrorKind::Unsupported, problem::kWebPage);
    return readError(path, ErrorKind::Corrupt, problem::kNotXlsx);
}

// For the container probe of a file that the first look took for an OLE2
// compound file: one that is none by the time it is opened is no .xlsx.
Status notCompound(const std::string& path, const uint8_t*, size_t) {
    return readError(path, ErrorKind::Corrupt, problem::kNotXlsx);
}

// Accepts the two XML spellings of true. An absent attribute (null) counts as false, and so does
// any other text, "TRUE" included.
bool isTrue(const char* value) {
    return value && (std::strcmp(value, "1") == 0 || std::strcmp(value, "true") == 0);
}

const char* const kBuiltInPrefix = "_xlnm.";

// ---------------------------------------------------------- relationships

class RelationshipsReader final : public XmlHandler {
  public:
    // `part` is the part that owns the relationships, not the .rels entry itself, since relative
    // targets start from the owner's folder. `out` is held by reference and must outlive the
    // reader.
    RelationshipsReader(std::string part, std::vector<Relationship>& out)
        : part_(std::move(part)), out_(out) {}
    void start(std::string_view name, const char** attributes) override {
        if (name != "Relationship") return;
        const char* id = attribute(attributes, "Id");
        const char* type = attribute(attributes, "Type");
        const char* target = attribute(attributes, "Target");
        const char* mode = attribute(attributes, "TargetMode");
        // The id is the key sheets are joined by and the type says what the target is, so an
        // element lacking either is dropped.
        if (!id || !type) return;
        Relationship r;
        r.id = id;
        r.type = type;
        // An external target is a link or a file outside the package. Its target stays empty so
        // that it is not mistaken for a zip entry; readPackage() tests for that.
        if (target && !(mode && std::strcmp(mode, "External") == 0))
            r.target = resolveTarget(part_, target);
        out_.push_back(std::move(r));
    }
    void end(std::string_view) override {}

  private:
    std::string part_;
    std::vector<Relationship>& out_;
};

// ------------------------------------------------------------ the workbook

struct RawName {
    std::string name;
    // Zero-based position of the sheet the name is local to; -1 when the attribute is absent and
    // the name belongs to the whole workbook.
    int localSheet = -1;
    bool hidden = false;
    bool macro = false;
    std::string formula;
};

// A sheet as the workbook part lists it. `relationship` is the id that readPackage() looks up to
// learn the sheet's part and type, which this XML does not give.
struct RawSheet {
    std::string name;
    std::string state;
    std::string relationship;
};

// Gathers sheets and names without resolving them: a sheet's part is known only from the
// relationships, and a name's target needs the finished sheet list.
class WorkbookXmlReader final : public XmlHandler {
  public:
    std::string root;
    bool uses1904 = false;
    std::vector<RawSheet> sheets;
    std::vector<RawName> names;

    void start(std::string_view name, const char** attributes) override {
        ++depth_;
        // Kept so that readPackage() can reject well-formed XML that is not a workbook.
        if (depth_ == 1) root = name;
        if (name == "workbookPr") {
            uses1904 = isTrue(attribute(attributes, "date1904"));
        } else if (name == "sheet" && depth_ == 3) {
            // Depth 3 is workbook, sheets, sheet. An element of the same name elsewhere would add
            // a false tab and shift the positions localSheetId counts. A sheet with missing
            // attributes is still added, for the same reason.
            RawSheet sheet;
            if (const char* n = attribute(attributes, "name")) sheet.name = n;
            if (const char* s = attribute(attributes, "state")) sheet.state = s;
            if (const char* id = prefixedAttribute(attributes, "id")) sheet.relationship = id;
            sheets.push_back(std::move(sheet));
        } else if (name == "definedName") {
            RawName n;
            if (const char* v = attribute(attributes, "name")) n.name = v;
            // Only parsed here; readPackage() checks the range once the number of sheets is known.
            if (const char* v = attribute(attributes, "localSheetId")) n.localSheet = std::atoi(v);
            n.hidden = isTrue(attribute(attributes, "hidden"));
            n.macro = isTrue(attribute(attributes, "function")) ||
                      isTrue(attribute(attributes, "vbProcedure")) ||
                      isTrue(attribute(attributes, "xlm"));
            names.push_back(std::move(n));
            inName_ = true;
        }
    }
    void end(std::string_view name) override {
        --depth_;
        if (name == "definedName") inName_ = false;
    }
    void text(const char* s, int length) override {
        // inName_ is set just after a name is pushed, so names.back() exists. Appending joins a
        // formula that arrives in several pieces.
        if (inName_) names.back().formula.append(s, static_cast<size_t>(length));
    }

  private:
    int depth_ = 0;
    bool inName_ = false;
};

// Collects the custom format codes by id, and the format id of each cell style in file order. A
// cell's s attribute is a position in cellFormats, so that order must not change.
class StylesReader final : public XmlHandler {
  public:
    std::map<uint32_t, std::string> formats;
    std::vector<uint32_t> cellFormats;

    void start(std::string_view name, const char** attributes) override {
        if (name == "numFmt") {
            const char* id = attribute(attributes, "numFmtId");
            const char* code = attribute(attributes, "formatCode");
            if (id && code) formats[static_cast<uint32_t>(std::strtoul(id, nullptr, 10))] = code;
        } else if (name == "cellXfs") {
            // xf elements also occur under cellStyleXfs. Counting those would shift each position
            // and give cells the wrong style, hence the flag.
            inCellXfs_ = true;
        } else if (name == "xf" && inCellXfs_) {
            const char* id = attribute(attributes, "numFmtId");
            // A style without a number format id still takes its place in the list, with id 0, the
            // General format.
            cellFormats.push_back(id ? static_cast<uint32_t>(std::strtoul(id, nullptr, 10)) : 0);
        }
    }
    void end(std::string_view name) override {
        if (name == "cellXfs") inCellXfs_ = false;
    }

  private:
    bool inCellXfs_ = false;
};

// Puts all shared strings end to end in one buffer and records where each one ends. The caller
// must put the leading 0 into `starts` first, as readSharedStrings() does.
class SharedStringsReader final : public XmlHandler {
  public:
    SharedStringsReader(std::string& text, std::vector<uint64_t>& starts)
        : text_(text), starts_(starts) {}
    void start(std::string_view name, const char**) override {
        if (name == "si") {
            inItem_ = true;
            raw_.clear();
        } else if (name == "rPh") {
            // Phonetic runs hold a pronunciation guide, not cell text. With "A" in a plain t and
            // "B" in a t inside rPh, the string is "A".
            ++phonetic_;
        } else if (name == "t") {
            inText_ = inItem_ && phonetic_ == 0;
        }
    }
    void end(std::string_view name) override {
        if (name == "si") {
            inItem_ = false;
            // Decoding waits for the end of the item, because rich text spreads one string over
            // several t elements and raw_ joins them.
            appendDecoded(text_, raw_);
            // One entry for each si, even an empty one, since cells refer to strings by position.
            starts_.push_back(text_.size());
        } else if (name == "rPh") {
            --phonetic_;
        } else if (name == "t") {
            inText_ = false;
        }
    }
    void text(const char* s, int length) override {
        if (inText_) raw_.append(s, static_cast<size_t>(length));
    }

  private:
    std::string& text_;
    std::vector<uint64_t>& starts_;
    std::string raw_;
    bool inItem_ = false;
    bool inText_ = false;
    int phonetic_ = 0;
};

// "Sheet1!$A$1:$C$9", "'My sheet'!A1", "Data!$A:$B", "Data!$1:$3": the sheet
// name and the area; nothing for anything else (unions, formulas, #REF!).
std::optional<std::pair<std::string, Area>> parseReference(std::string_view formula) {
    while (!formula.empty() && formula.front() == ' ') formula.remove_prefix(1);
    while (!formula.empty() && formula.back() == ' ') formula.remove_suffix(1);
    // Accepts the formula with or without its equals sign.
    if (!formula.empty() && formula.front() == '=') formula.remove_prefix(1);
    std::string sheet;
    size_t i = 0;
    // In a quoted sheet name a doubled quote stands for one quote and a single one ends the name:
    // 'It''s'!A1 gives It's and leaves i on the '!'. A name whose quote is not closed gives
    // nothing.
    if (!formula.empty() && formula[0] == '\'') {
        i = 1;
        for (;;) {
            if (i >= formula.size()) return std::nullopt;
            if (formula[i] == '\'') {
                if (i + 1 < formula.size() && formula[i + 1] == '\'') {
                    sheet.push_back('\'');
                    i += 2;
                    continue;
                }
                ++i;
                break;
            }
            sheet.push_back(formula[i++]);
        }
        if (i >= formula.size() || formula[i] != '!') return std::nullopt;
    } else {
        // Without quotes the name runs to the first '!'. In Sheet1!$A$1:$C$9 that is index 6, so
        // the area is parsed from index 7.
        const size_t bang = formula.find('!');
        if (bang == std::string_view::npos) return std::nullopt;
        sheet.assign(formula.substr(0, bang));
        i = bang;
    }
    auto area = parseAreaReference(formula.substr(i + 1));
    if (!area || sheet.empty()) return std::nullopt;
    return std::make_pair(std::move(sheet), *area);
}

}  // namespace

// ------------------------------------------------------------ public parts

FileKind sniffFile(const std::string& path) {
    // Close-on-exec keeps the descriptor out of a program started by another thread meanwhile.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return errno == ENOENT ? FileKind::Missing : FileKind::Unreadable;
    uint8_t head[8] = {};
    size_t got = 0;
    // read() may return fewer bytes than asked, so it is repeated until the head is full or the
    // file ends. An interrupted call is retried. A file shorter than 8 bytes passes on its true
    // length, not the zero padding.
    while (got < sizeof head) {
        const ssize_t n = ::read(fd, head + got, sizeof head - got);
        if (n < 0) {
            if (errno == EINTR) continue;
            ::close(fd);
            return FileKind::Unreadable;
        }
        if (n == 0) break;
        got += static_cast<size_t>(n);
    }
    ::close(fd);
    return kindOfHead(head, got);
}

std::string relationshipsPartOf(const std::string& part) {
    const size_t slash = part.find_last_of('/');
    // An empty part name stands for the package itself and gives "_rels/.rels". "xl/workbook.xml"
    // takes the branch below and gives "xl/_rels/workbook.xml.rels".
    if (slash == std::string::npos) return "_rels/" + part + ".rels";
    return part.substr(0, slash + 1) + "_rels/" + part.substr(slash + 1) + ".rels";
}

std::string resolveTarget(const std::string& part, const std::string& target) {
    std::string path;
    if (!target.empty() && target[0] == '/') {
        // A leading slash means the package root. Entry names have no such slash, so it is
        // removed.
        path = target.substr(1);
    } else {
        const size_t slash = part.find_last_of('/');
        path = (slash == std::string::npos ? std::string() : part.substr(0, slash + 1)) + target;
    }
    // Remove "." and ".." segments.
    std::vector<std::string> segments;
    // For part "xl/workbook.xml" and target "../docProps/app.xml" the path is
    // "xl/../docProps/app.xml": "xl" is pushed, ".." pops it, and "docProps/app.xml" remains. A
    // ".." with nothing left to pop is ignored, so the result does not climb above the root. Empty
    // segments from doubled or trailing slashes vanish.
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        const std::string segment = path.substr(start, end - start);
        if (segment == "..") {
            if (!segments.empty()) segments.pop_back();
        } else if (!segment.empty() && segment != ".") {
            segments.push_back(segment);
        }
        start = end + 1;
    }
    std::string out;
    for (const auto& s : segments) {
        if (!out.empty()) out.push_back('/');
        out += s;
    }
    return out;
}

// Compares only the last segment, because the transitional and strict forms of the format use
// different URIs before it. The first test also keeps the index of the slash from wrapping below
// zero. "/worksheet" matches "worksheet", while "/xworksheet" does not.
bool relationshipIs(const std::string& type, std::string_view kind) {
    return type.size() > kind.size() && type[type.size() - kind.size() - 1] == '/' &&
           std::string_view(type).substr(type.size() - kind.size()) == kind;
}

Result<std::vector<Relationship>> readRelationships(const ZipReader& zip, const std::string& part) {
    std::vector<Relationship> out;
    const auto entry = zip.find(relationshipsPartOf(part));
    // Having no relationships is normal for a part, so this is an empty success. A caller that
    // needs them must check for the entry itself, as readPackage() does for the workbook.
    if (!entry) return out;
    RelationshipsReader reader(part, out);
    Status status = XmlParser::parseEntry(zip, *entry, reader, limits::kMaxMemoryPartSize);
    if (!status) return status;
    return out;
}

Workbook::~Workbook() = default;

Result<std::unique_ptr<Workbook>> Workbook::open(const std::string& path) {
    const FileKind kind = sniffFile(path);
    switch (kind) {
        case FileKind::Missing:
            return readError(path, ErrorKind::NotFound, problem::fromErrno(ENOENT));
        case FileKind::Unreadable:
            return readError(path, ErrorKind::IoError, problem::fromErrno(errno ? errno : EIO));
        case FileKind::Zip:
            break;
        default: {
            // Reads more than the 8 bytes sniffFile() looked at, because notAPackage() may have to
            // pass a byte order mark and white space before it finds a '<'.
            uint8_t head[64] = {};
            size_t got = 0;
            if (FILE* f = std::fopen(path.c_str(), "rb")) {
                got = std::fread(head, 1, sizeof head, f);
                std::fclose(f);
            }
            Status compound;
            if (kind == FileKind::Compound) {
                // Opened just for its status, which tells an encrypted or damaged container from
                // an .xls workbook; the opened file is dropped at once.
                auto file = sheet::openWorkbookFile(path, notCompound);
                if (!file) compound = file.status();
            }
            return notAPackage(path, kind, head, got, compound);
        }
    }
    auto zip = ZipReader::open(path);
    if (!zip) return zip.status();
    return read(std::move(*zip), path);
}

Result<std::unique_ptr<Workbook>> Workbook::openBytes(std::vector<uint8_t> bytes,
                                                      const std::string& displayName) {
    const FileKind kind = kindOfHead(bytes.data(), bytes.size());
    if (kind != FileKind::Zip) {
        Status compound;
        if (kind == FileKind::Compound) {
            auto file = sheet::openWorkbookBytes(bytes, displayName, notCompound);
            if (!file) compound = file.status();
        }
        // Offers the same 64 bytes at most as open() does, so equal content is judged alike from
        // disk and from memory.
        return notAPackage(displayName, kind, bytes.data(), std::min<size_t>(bytes.size(), 64),
                           compound);
    }
    auto zip = ZipReader::openBytes(std::move(bytes), displayName);
    if (!zip) return zip.status();
    return read(std::move(*zip), displayName);
}

Result<std::unique_ptr<Workbook>> Workbook::read(std::unique_ptr<ZipReader> zip,
                                                 const std::string& path) {
    // The constructor is private, so std::make_unique cannot call it.
    std::unique_ptr<Workbook> book(new Workbook());
    book->path_ = path;
    book->zip_ = std::move(zip);
    // On failure the half-filled workbook is destroyed here, together with its zip, and the caller
    // gets only the status.
    Status status = book->readPackage();
    if (!status) return status;
    return book;
}

// Folds both names before comparing, and returns the first match in tab order. Nothing is cached,
// so each call walks the list.
std::optional<size_t> Workbook::findSheet(std::string_view name) const {
    const std::u16string wanted = sheet::foldSheetName(sheet::utf8ToUtf16(name));
    for (size_t i = 0; i < sheets_.size(); ++i) {
        if (sheet::foldSheetName(sheet::utf8ToUtf16(sheets_[i].name)) == wanted) return i;
    }
    return std::nullopt;
}

std::string_view Workbook::sharedString(size_t index) const {
    // The list has one more entry than there are strings. With starts 0, 5, 9, index 1 gives
    // characters 5 to 8, and index 2 gives an empty view. The view points into stringText_ and is
    // valid only while the workbook lives.
    if (index + 1 >= stringStarts_.size()) return {};
    return std::string_view(stringText_)
        .substr(stringStarts_[index], stringStarts_[index + 1] - stringStarts_[index]);
}

Status Workbook::readPackage() {
    const ZipReader& zip = *zip_;
    auto packageRels = readRelationships(zip, "");
    // The empty name asks for the relationships of the package itself.
    if (!packageRels) return packageRels.status();
    for (const auto& r : *packageRels) {
        if (relationshipIs(r.type, "officeDocument") && !r.target.empty()) {
            workbookPart_ = r.target;
            break;
        }
    }
    // Falls back to the usual place when the package relationships name no workbook part inside
    // the zip.
    if (workbookPart_.empty() && zip.find("xl/workbook.xml")) workbookPart_ = "xl/workbook.xml";
    if (workbookPart_.empty())
        return readError(path_, ErrorKind::Corrupt, problem::kZipNotWorkbook);
    const auto workbookEntry = zip.find(workbookPart_);
    if (!workbookEntry) {
        // Without package relationships or a content types part, this is some other zip. With
        // both, it is an Office package that lacks a part it refers to, and the message names that
        // part.
        if (packageRels->empty() || !zip.find("[Content_Types].xml"))
            return readError(path_, ErrorKind::Corrupt, problem::kZipNotWorkbook);
        return zip_->damaged(problem::missingPart(workbookPart_));
    }
    // Takes the spelling stored in the zip, which the lookups below and callers of workbookPart()
    // then use.
    workbookPart_ = zip.entries()[*workbookEntry].name;

    WorkbookXmlReader workbook;
    Status status =
        XmlParser::parseEntry(zip, *workbookEntry, workbook, limits::kMaxMemoryPartSize);
    if (!status) return status;
    if (workbook.root != "workbook")
        return readError(path_, ErrorKind::Corrupt, problem::kZipNotWorkbook);
    uses1904_ = workbook.uses1904;

    auto rels = readRelationships(zip, workbookPart_);
    if (!rels) return rels.status();
    // Without the workbook's relationships no sheet can be found: that part
    // is missing, not the sheets.
    if (!workbook.sheets.empty() && !zip.find(relationshipsPartOf(workbookPart_)))
        return zip_->damaged(problem::missingPart(relationshipsPartOf(workbookPart_)));
    std::map<std::string, const Relationship*> byId;
    // The map points into *rels, which must stay unchanged while the sheets are resolved.
    // emplace() keeps the first of two relationships with the same id.
    for (const auto& r : *rels) byId.emplace(r.id, &r);

    for (const auto& raw : workbook.sheets) {
        SheetInfo sheet;
        sheet.name = raw.name;
        sheet.visibility = raw.state == "hidden"       ? SheetVisibility::Hidden
                           : raw.state == "veryHidden" ? SheetVisibility::VeryHidden
                                                       : SheetVisibility::Visible;
        // Replaces the Worksheet default of SheetInfo, so a sheet whose relationship is absent or
        // of an unknown type is not taken for a grid of cells. It stays in the list to keep the
        // positions of the others.
        sheet.type = SheetType::Other;
        auto it = byId.find(raw.relationship);
        if (it != byId.end()) {
            const std::string& type = it->second->type;
            sheet.part = it->second->target;
            if (relationshipIs(type, "worksheet")) {
                sheet.type = SheetType::Worksheet;
            } else if (relationshipIs(type, "chartsheet")) {
                sheet.type = SheetType::Chart;
            } else if (relationshipIs(type, "xlMacrosheet") ||
                       relationshipIs(type, "xlIntlMacrosheet")) {
                sheet.type = SheetType::MacroSheet;
            }
        }
        sheets_.push_back(std::move(sheet));
    }

    for (auto& raw : workbook.names) {
        DefinedName name;
        name.name = raw.name;
        // Built-in names lose their prefix and are told apart by the flag: "_xlnm.Print_Area"
        // becomes "Print_Area" with builtIn set, while a user's own "Print_Area" leaves it unset.
        if (name.name.compare(0, std::strlen(kBuiltInPrefix), kBuiltInPrefix) == 0) {
            name.builtIn = true;
            name.name = name.name.substr(std::strlen(kBuiltInPrefix));
        }
        name.hidden = raw.hidden;
        name.macro = raw.macro;
        // A position outside the sheet list is ignored, so a sheet index set here can be used on
        // sheets_ directly.
        if (raw.localSheet >= 0 && static_cast<size_t>(raw.localSheet) < sheets_.size())
            name.sheet = raw.localSheet;
        // A name that is a macro, holds a formula other than a plain area, or points to an unknown
        // sheet is still listed, but without a target.
        if (!name.macro) {
            if (auto ref = parseReference(raw.formula)) {
                if (auto sheet = findSheet(ref->first))
                    name.target = NameTarget{*sheet, ref->second};
            }
        }
        names_.push_back(std::move(name));
    }

    // These parts are located by relationship type, not by a fixed entry name. Both are optional:
    // without styles no cell counts as a date. One that is present but cannot be parsed fails the
    // whole open.
    for (const auto& r : *rels) {
        if (r.target.empty()) continue;
        const auto entry = zip.find(r.target);
        if (relationshipIs(r.type, "styles") && entry) {
            status = readStyles(*entry);
            if (!status) return status;
        } else if (relationshipIs(r.type, "sharedStrings") && entry) {
            status = readSharedStrings(*entry);
            if (!status) return status;
        }
    }
    return Status::ok();
}

Status Workbook::readStyles(size_t entry) {
    StylesReader styles;
    Status status = XmlParser::parseEntry(*zip_, entry, styles, limits::kMaxMemoryPartSize);
    if (!status) return status;
    styleIsDate_.resize(styles.cellFormats.size());
    for (size_t i = 0; i < styles.cellFormats.size(); ++i) {
        const uint32_t id = styles.cellFormats[i];
        auto custom = styles.formats.find(id);
        // A format code defined in the file wins over the built-in meaning of its id. The range
        // test comes before the cast because a larger id would wrap: 65550 would become 14, a
        // built-in date format.
        styleIsDate_[i] =
            custom != styles.formats.end()
                ? sheet::isDateFormatString(custom->second)
                : id < 0x10000 && sheet::isBuiltInDateFormat(static_cast<uint16_t>(id));
    }
    return Status::ok();
}

Status Workbook::readSharedStrings(size_t entry) {
    // The leading 0 is where the first string starts. The strings "ab", "" and "xyz" then give 0,
    // 2, 2, 5, so n strings need n + 1 entries.
    stringStarts_.assign(1, 0);
    SharedStringsReader strings(stringText_, stringStarts_);
    return XmlParser::parseEntry(*zip_, entry, strings, limits::kMaxMemoryPartSize);
}

}  // namespace varnel::xlsx
