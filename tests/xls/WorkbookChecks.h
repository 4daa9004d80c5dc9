// Structural checks of a written workbook that no reader makes on its own:
// every absolute stream position (BOUNDSHEET, INDEX, DBCELL, EXTSST) points
// where it must, TABID and the workbook's own SUPBOOK count the sheets. And
// the streams of a compound file, to see that the others stay as they were.
#pragma once

#include <gsf/gsf-infile-msole.h>
#include <gsf/gsf-infile.h>
#include <gsf/gsf-input-stdio.h>
#include <gsf/gsf-utils.h>
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "XlsTestSupport.h"
#include "formats/xls/CompoundFile.h"
#include "formats/xls/SharedStrings.h"

namespace varnel::xls::test {

// `position` is the absolute stream offset of the 4-byte header (id, size), while `data` leaves
// the header out. Byte k of `data` therefore lies at `position + 4 + k` in the stream.
struct RawRecord {
    uint16_t id;
    uint64_t position;
    Bytes data;
};

// The records of the substream starting at `position`, through its EOF.
inline std::vector<RawRecord> substream(const Bytes& stream, uint64_t position) {
    std::vector<RawRecord> out;
    // Counts open BOFs (0x0809), so the EOF (0x000A) of a chart embedded in a sheet only brings
    // depth from 2 to 1 and the sheet's own records go on. The EOF that brings it to 0 is kept in
    // the result and ends the walk.
    int depth = 0;
    while (position + 4 <= stream.size()) {
        const uint16_t id = getU16(&stream[position]);
        const uint16_t size = getU16(&stream[position + 2]);
        // A record that claims more bytes than are left ends the walk without being stored; the
        // caller gets the records before it.
        if (position + 4 + size > stream.size()) break;
        out.push_back({id, position,
                       Bytes(stream.begin() + static_cast<std::ptrdiff_t>(position + 4),
                             stream.begin() + static_cast<std::ptrdiff_t>(position + 4 + size))});
        position += 4 + size;
        if (id == 0x0809) ++depth;
        if (id == 0x000A && --depth <= 0) break;
    }
    return out;
}

inline Bytes workbookBytes(const fs::path& file) {
    auto opened = openWorkbookFile(file.string());
    // EXPECT rather than ASSERT, because ASSERT cannot be used in a function that returns a value.
    // After a failure the bytes are empty, and `checkStructure` stops at its check for empty
    // globals.
    EXPECT_TRUE(opened) << opened.status().message();
    Bytes bytes;
    if (opened) {
        EXPECT_TRUE(readAll(*opened->stream, bytes));
    }
    return bytes;
}

// An offset too near the end yields 0xFFFF, which equals none of the ids compared here. A wrong
// position thus shows up as a failed check instead of a read past the stream.
inline uint16_t idAt(const Bytes& stream, uint64_t position) {
    return position + 2 <= stream.size() ? getU16(&stream[position]) : 0xFFFF;
}

// Checks every absolute position and count of the workbook stream.
inline void checkStructure(const fs::path& file) {
    SCOPED_TRACE(file.string());
    const Bytes stream = workbookBytes(file);
    const auto globals = substream(stream, 0);
    ASSERT_FALSE(globals.empty());
    std::vector<uint32_t> sheets;
    ContinuedData sst;
    uint64_t sstPosition = 0;
    // Holds one position per segment appended to `sst`, in the same order, so that a placement's
    // segment number can index it.
    std::vector<uint64_t> sstRecords;
    bool inSst = false;
    std::optional<size_t> tabIds, selfSheets;
    for (const auto& r : globals) {
        if (r.id == 0x0085) sheets.push_back(getU32(r.data.data()));
        if (r.id == 0x00FC) {
            inSst = true;
            sstPosition = r.position;
        } else if (r.id != 0x003C) {
            // A CONTINUE (0x003C) belongs to the SST only while it follows without a break; any
            // other record in between ends the run.
            inSst = false;
        }
        if (inSst) {
            sst.append(r.data.data(), r.data.size());
            sstRecords.push_back(r.position);
        }
        if (r.id == 0x013D) tabIds = r.data.size() / 2;
        // The 0x0401 mark in a 4-byte SUPBOOK tells the workbook's own entry from links to other
        // files, whose first field is not compared.
        if (r.id == 0x01AE && r.data.size() == 4 && getU16(r.data.data() + 2) == 0x0401) {
            selfSheets = getU16(r.data.data());
        }
        if (r.id == 0x00FF) {
            ASSERT_GT(sstPosition, 0u) << "EXTSST without SST";
            const SharedStringTable table = parseSharedStrings(sst, true);
            const uint16_t step = getU16(r.data.data());
            ASSERT_GT(step, 0u);
            // Buckets are 8 bytes each after the 2-byte step. An 18-byte record holds two: bucket
            // 1 ends at 2 + 8 + 8 = 18, and bucket 2 would need 26.
            for (size_t bucket = 0; 2 + 8 * bucket + 8 <= r.data.size(); ++bucket) {
                const size_t index = bucket * step;
                ASSERT_LT(index, table.count()) << "bucket " << bucket;
                const uint32_t at = getU32(r.data.data() + 2 + 8 * bucket);
                const uint16_t inRecord = getU16(r.data.data() + 2 + 8 * bucket + 4);
                const auto& p = table.placements[index];
                // Placement offsets count from the record's data, EXTSST offsets from its header,
                // hence the 4. A string at offset 20 of a record at 1000 needs 1024 here and 24 in
                // the record.
                EXPECT_EQ(at, sstRecords[p.segment] + 4 + p.offset) << "bucket " << bucket;
                EXPECT_EQ(inRecord, 4 + p.offset) << "bucket " << bucket;
            }
        }
    }
    if (tabIds) {
        EXPECT_EQ(*tabIds, sheets.size()) << "TABID counts the sheets";
    }
    if (selfSheets) {
        EXPECT_EQ(*selfSheets, sheets.size()) << "the workbook's own SUPBOOK counts the sheets";
    }
    for (uint32_t offset : sheets) {
        ASSERT_EQ(idAt(stream, offset), 0x0809) << "BOUNDSHEET points at the sheet's BOF";
        for (const auto& r : substream(stream, offset)) {
            if (r.id == 0x020B && r.data.size() >= 16) {
                const uint32_t defColWidth = getU32(r.data.data() + 12);
                // Zero means that the INDEX names no DEFCOLWIDTH position.
                if (defColWidth) {
                    EXPECT_EQ(idAt(stream, defColWidth), 0x0055) << "INDEX points at DEFCOLWIDTH";
                }
                for (size_t k = 16; k + 4 <= r.data.size(); k += 4) {
                    const uint32_t dbCell = getU32(r.data.data() + k);
                    ASSERT_EQ(idAt(stream, dbCell), 0x00D7) << "INDEX points at a DBCELL";
                    const uint32_t back = getU32(&stream[dbCell + 4]);
                    // The DBCELL stores a distance backwards, not a position. One larger than
                    // `dbCell` wraps to a huge unsigned value, which `idAt` answers with 0xFFFF.
                    EXPECT_EQ(idAt(stream, dbCell - back), 0x0208) << "DBCELL points back at a ROW";
                }
            }
        }
    }
}

// Every stream of a compound file by its path, and the root's class id.
inline void collectStreams(GsfInfile* dir, const std::string& prefix,
                           std::map<std::string, Bytes>& out) {
    const int n = gsf_infile_num_children(dir);
    for (int i = 0; i < n; ++i) {
        GsfInput* child = gsf_infile_child_by_index(dir, i);
        const std::string name = prefix + gsf_infile_name_by_index(dir, i);
        // libgsf reports a negative child count for a plain stream, so an empty storage still
        // counts as a folder and keeps its class id in the map.
        if (GSF_IS_INFILE(child) && gsf_infile_num_children(GSF_INFILE(child)) >= 0) {
            guint8 id[16] = {};
            gsf_infile_msole_get_class_id(GSF_INFILE_MSOLE(child), id);
            out[name + "/ (class id)"] = Bytes(id, id + 16);
            collectStreams(GSF_INFILE(child), name + "/", out);
        } else {
            Bytes bytes(static_cast<size_t>(gsf_input_size(child)));
            // An empty stream is not read, but it still gets an entry, so its disappearance would
            // show in a comparison.
            if (!bytes.empty()) gsf_input_read(child, bytes.size(), bytes.data());
            out[name] = std::move(bytes);
        }
        g_object_unref(child);
    }
}

inline std::map<std::string, Bytes> streamsOf(const fs::path& file) {
    gsf_init();
    std::map<std::string, Bytes> out;
    GsfInput* input = gsf_input_stdio_new(file.c_str(), nullptr);
    EXPECT_NE(input, nullptr);
    if (!input) return out;
    GsfInfile* ole = gsf_infile_msole_new(input, nullptr);
    EXPECT_NE(ole, nullptr);
    if (ole) {
        guint8 id[16] = {};
        gsf_infile_msole_get_class_id(GSF_INFILE_MSOLE(ole), id);
        out["(root class id)"] = Bytes(id, id + 16);
        collectStreams(ole, "", out);
        g_object_unref(ole);
    }
    // The compound file object holds its own reference to the input, so this function releases
    // both.
    g_object_unref(input);
    return out;
}

}  // namespace varnel::xls::test
