/*
 * Accounts for the rows of two tables by key. runReconciliation builds a Reconciler, whose run
 * turns each row's key columns into bytes and a hash (Keys), then lets match pair table one's rows
 * with table two's through a KeyIndex. The outcome is one class per row plus a partner for paired
 * rows, and the later steps work from those arrays: nearMisses looks again at the rows left as
 * kOnly, and send walks the classes to emit rows. The order is fixed: both key sets before match,
 * match before nearMisses, and all three before the sink hears anything. The ReconcileRows methods
 * at the end are how a sink reads cells back.
 */
#include "engine/memory/Reconciliation.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <functional>
#include <system_error>
#include <thread>
#include <unordered_map>

#include "engine/Values.h"
#include "engine/memory/HeldTables.h"

namespace varnel::engine {
namespace {

// Marks "no row" and "no distinct key" in the 32-bit arrays below, so no real row number may reach
// it; run turns away tables that large before any array is built.
constexpr std::uint32_t kNone = 0xFFFFFFFFu;

using Cells = std::vector<std::optional<std::string_view>>;

// Every cell of a row (the identity column's spelled into `room`).
void loadRow(const ReconcileRows::Table& t, std::size_t row, Cells& cells, std::string& room) {
    // Stored cells fill places 0 to width - 1 and the identity, when there is one, takes the place
    // after them, so a column place can index `cells` directly. That last cell is a view into
    // `room`: it holds only until `room` is changed or destroyed, which is why callers keep one
    // room per row they have loaded.
    const std::size_t width = t.rows->width();
    cells.resize(width + (t.rows->hasIdentity() ? 1 : 0));
    std::size_t c = 0;
    t.rows->eachCell(row, [&](std::optional<std::string_view> cell) { cells[c++] = cell; });
    if (t.rows->hasIdentity()) {
        room = std::to_string(t.rows->identityOf(row));
        cells[width] = std::string_view(room);
    }
}

// Strips blanks only. A trailing tab or line break stays part of the text, although isEmptyCell
// counts a cell made of nothing else as empty.
std::string_view trimRight(std::string_view s) {
    while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
    return s;
}

// NULL, "" and whitespace-only cells are one and the same here, so NULL against "  " is not a
// difference.
bool isEmptyCell(std::optional<std::string_view> c) {
    if (!c) return true;
    for (char ch : *c)
        if (ch != ' ' && ch != '\t' && ch != '\r' && ch != '\n') return false;
    return true;
}

// Reads the whole text as one finite number or gives nothing. Text left over after the number
// makes it no number: "12 kg" stops at the blank and "1,000" at the comma.
std::optional<double> numberOf(std::string_view s) {
    while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
    s = trimRight(s);
    // std::from_chars does not accept a leading plus sign, so "+5" has to lose it first.
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    if (s.empty()) return std::nullopt;
    const char f = s.front();
    // Keeps out words from_chars would read as numbers, such as "inf" and "nan". "-inf" gets past
    // this test and is stopped by the isfinite check below.
    if (!(f == '-' || f == '.' || (f >= '0' && f <= '9'))) return std::nullopt;
    double d = 0;
    const auto r = std::from_chars(s.data(), s.data() + s.size(), d);
    if (r.ec != std::errc() || r.ptr != s.data() + s.size() || !std::isfinite(d))
        return std::nullopt;
    return d;
}

// Counts digits anywhere in the text, so leading zeros, decimals and exponent digits count too:
// "-0.50" gives 3.
std::size_t digitCount(std::string_view s) {
    std::size_t n = 0;
    for (char c : s) n += c >= '0' && c <= '9';
    return n;
}

// Drops the time only when it is exactly midnight. Any other time stays, so a date and the same
// date at 08:30:00 remain different.
std::string_view dateOnly(std::string_view s) {
    if (s.size() == 19 && s.substr(10) == " 00:00:00") return s.substr(0, 10);
    return s;
}

// The key of one row: its columns' forms; "" for an empty key.
void makeKey(const Cells& cells, const std::vector<int>& key, unsigned rules, std::string& out,
             std::string& part, std::string& scratch) {
    out.clear();
    // A single key column uses its form as it is, with no joining. Both tables must have the same
    // number of key columns, or their keys would be built in different ways and not meet.
    if (key.size() == 1) {
        const auto& c = cells[static_cast<std::size_t>(key[0])];
        if (c) keyFormInto(*c, rules, out, scratch);
        return;
    }
    bool any = false;
    for (int k : key) {
        const auto& c = cells[static_cast<std::size_t>(k)];
        // A NULL cell writes nothing into `part`, so without this it would take over the previous
        // column's form.
        part.clear();
        if (c) keyFormInto(*c, rules, part, scratch);
        any = any || !part.empty();
        // Empty parts are appended too, which keeps each column's place in the joined key. `any`
        // remembers whether some part had content, because the joined text may be non-empty even
        // when no part was.
        appendKeyPart(out, part);
    }
    if (!any) out.clear();
}

// The keys of one table: each row's key's bytes in one run, and its hash.
struct Keys {
    std::string bytes;
    std::vector<std::uint64_t> at;  // where each row's key starts; its end is the next's start
    std::vector<std::uint64_t> hash;

    // For the keys "A1", "" and "B22", `at` is 0, 2, 2, 5: row 1 is empty because its start equals
    // the next one's, and row 2 is the 3 bytes from 2 on. The view points into `bytes` and ends
    // with any change to it.
    std::string_view of(std::size_t row) const {
        return std::string_view(bytes).substr(at[row], at[row + 1] - at[row]);
    }
    bool empty(std::size_t row) const { return at[row + 1] == at[row]; }
};

// Fills `keys` in one pass over the table. It writes only to `keys` and its own locals, which lets
// run call it for both tables at the same time with a separate Keys for each.
void makeKeys(const ReconcileRows::Table& t, unsigned rules, Keys& keys) {
    const std::size_t n = t.rows->rows();
    keys.at.resize(n + 1);
    keys.hash.resize(n);
    keys.bytes.reserve(n * 12);  // grown past it as the keys need
    Cells cells;
    std::string room, key, part, scratch;
    const std::hash<std::string_view> hasher;
    for (std::size_t r = 0; r < n; ++r) {
        loadRow(t, r, cells, room);
        makeKey(cells, t.key, rules, key, part, scratch);
        keys.at[r] = keys.bytes.size();
        keys.bytes += key;
        keys.hash[r] = hasher(key);
    }
    // The closing entry gives the last row an end; of() and empty() read at[row + 1] for it.
    keys.at[n] = keys.bytes.size();
}

// Table two's keys, each once, with the rows holding it in stored order.
class KeyIndex {
  public:
    // Builds a hash table with linear probing whose slots hold distinct-key numbers, and chains
    // the rows of each key through `next`. With rows 2, 5 and 9 sharing a key, first is 2, next[2]
    // is 5, next[5] is 9, next[9] is kNone and last is 9. `keys` is held by reference and must
    // outlive the index.
    explicit KeyIndex(const Keys& keys, std::size_t rows) : keys_(keys) {
        // The size is a power of two, so that `hash & mask_` can stand in for a remainder, and at
        // least twice the row count: 10 rows give 32 slots. At least half the slots therefore stay
        // free, and the probing loops end because they always reach a free one.
        std::size_t size = 16;
        while (size < rows * 2) size <<= 1;
        slots_.assign(size, kNone);
        mask_ = size - 1;
        next.assign(rows, kNone);
        distinctOf.assign(rows, kNone);
        for (std::size_t r = 0; r < rows; ++r) {
            // Empty keys never enter the index, so they cannot pair with each other; their
            // distinctOf stays kNone.
            if (keys.empty(r)) continue;
            const std::uint32_t d = findOrAdd(r);
            distinctOf[r] = d;
            // findOrAdd has just made this row the head of a new chain. Linking it as well would
            // point the row at itself.
            if (first[d] == static_cast<std::uint32_t>(r)) continue;
            next[last[d]] = static_cast<std::uint32_t>(r);
            last[d] = static_cast<std::uint32_t>(r);
        }
        // Each cursor starts at its key's first row; match moves it along the chain as rows are
        // taken, while `first` must stay put because find compares against it.
        cursor = first;
    }

    // The distinct key of table two equal to `key` (hash `hash`), or kNone.
    std::uint32_t find(std::string_view key, std::uint64_t hash) const {
        for (std::size_t s = hash & mask_;; s = (s + 1) & mask_) {
            const std::uint32_t d = slots_[s];
            if (d == kNone) return kNone;
            // The hash is compared first as the cheap test, but different keys can share a hash,
            // so the bytes decide.
            if (keys_.hash[first[d]] == hash && keys_.of(first[d]) == key) return d;
        }
    }

    std::vector<std::uint32_t> first, last, cursor;  // per distinct key
    std::vector<std::uint32_t> next;                 // per row: the next with its key
    std::vector<std::uint32_t> distinctOf;           // per row

  private:
    std::uint32_t findOrAdd(std::size_t row) {
        const std::uint64_t hash = keys_.hash[row];
        const std::string_view key = keys_.of(row);
        for (std::size_t s = hash & mask_;; s = (s + 1) & mask_) {
            const std::uint32_t d = slots_[s];
            if (d == kNone) {
                const auto added = static_cast<std::uint32_t>(first.size());
                slots_[s] = added;
                first.push_back(static_cast<std::uint32_t>(row));
                last.push_back(static_cast<std::uint32_t>(row));
                return added;
            }
            if (keys_.hash[first[d]] == hash && keys_.of(first[d]) == key) return d;
        }
    }

    const Keys& keys_;
    std::vector<std::uint32_t> slots_;
    std::size_t mask_ = 0;
};

// One row's outcome. kOnly is also the starting value in match, where in table two it means "not
// taken so far" until the final pass settles it.
enum Class : std::uint8_t { kEqual, kChanged, kOnly, kRepeated, kEmpty };

struct NearMiss {
    // A row of the other table, not of the table whose map holds this entry.
    std::uint32_t row;
    NearMissKind kind;
    std::string reason;
};

// Runs `work` on a thread of its own when one can be started, else at once.
void startThread(std::thread& thread, const std::function<void()>& work) {
    try {
        thread = std::thread(work);
    } catch (const std::system_error&) {
        // The thread object is left empty in this case, so the caller must test joinable() before
        // joining.
        work();
    }
}

// Does one reconciliation and keeps its working state. The counts add up in members that are not
// reset, so an object serves for one run.
class Reconciler {
  public:
    Reconciler(std::shared_ptr<ReconcileRows::Table> one, std::shared_ptr<ReconcileRows::Table> two,
               const ReconcileRequest& request)
        : one_(*one), two_(*two), request_(request), rows_(std::move(one), std::move(two)) {
        // The sign of a given tolerance is ignored: -0.5 works as 0.5.
        tolerance_ = request.tolerance ? std::fabs(*request.tolerance) : 0.0;
    }

    Status run(ReconcileSink& sink) {
        const std::size_t n1 = one_.rows->rows(), n2 = two_.rows->rows();
        if (n1 >= kNone || n2 >= kNone)
            return Status::error(ErrorKind::Invalid, "表的行数超过了核对的上限（约 42 亿行）。");
        try {
            std::thread other;
            startThread(other, [&] { makeKeys(two_, request_.keyRules, keys2_); });
            makeKeys(one_, request_.keyRules, keys1_);
            // match reads keys2_, so the thread filling it has to be finished first.
            if (other.joinable()) other.join();
            match(n1, n2);
            nearMisses(n1, n2);
        } catch (const std::bad_alloc&) {
            return Status::error(ErrorKind::Invalid,
                                 "内存不够，无法核对这两个表。请关闭其他程序后再试。");
        }
        // Counts go out even when rows are not wanted. A failed status from the sink ends the run
        // at once, and end is then not called.
        if (Status s = sink.counts(counts_, rows_); !s) return s;
        if (request_.sendRows)
            if (Status s = send(sink, n1, n2); !s) return s;
        return sink.end(rows_);
    }

  private:
    // Sets `differs` by position in the compared list, not by column place. It does not stop at
    // the first difference, because match counts changes per column and send hands the flags on.
    bool comparePair(std::size_t r1, std::size_t r2, std::vector<bool>& differs) {
        loadRow(one_, r1, cells1_, room1_);
        loadRow(two_, r2, cells2_, room2_);
        bool same = true;
        differs.assign(one_.compared.size(), false);
        for (std::size_t c = 0; c < one_.compared.size(); ++c) {
            const int a = one_.compared[c], b = two_.compared[c];
            if (!reconcileCellsEqual(cells1_[static_cast<std::size_t>(a)],
                                     one_.columns[static_cast<std::size_t>(a)].type,
                                     cells2_[static_cast<std::size_t>(b)],
                                     two_.columns[static_cast<std::size_t>(b)].type, tolerance_)) {
                differs[c] = true;
                same = false;
            }
        }
        return same;
    }

    // Goes through table one and lets each row take the next free partner, then classifies what is
    // left of table two. With keys A, A, B against A, C: the first A pairs, the second A is
    // repeated, B is only in table one and C only in table two.
    void match(std::size_t n1, std::size_t n2) {
        KeyIndex index(keys2_, n2);
        class1_.assign(n1, kOnly);
        class2_.assign(n2, kOnly);
        partner1_.assign(n1, kNone);
        std::vector<std::uint8_t> seenInOne(index.first.size(), 0);
        std::vector<std::uint8_t> leftOver1(index.first.size(), 0);
        counts_.rows1 = static_cast<long long>(n1);
        counts_.rows2 = static_cast<long long>(n2);
        counts_.changedCells.assign(one_.compared.size(), 0);
        std::vector<bool> differs;
        for (std::size_t r = 0; r < n1; ++r) {
            if (keys1_.empty(r)) {
                class1_[r] = kEmpty;
                ++counts_.empty1;
                continue;
            }
            const std::uint32_t d = index.find(keys1_.of(r), keys1_.hash[r]);
            if (d == kNone) {
                ++counts_.only1;
                continue;
            }
            // Set whether or not a partner is still free; the second pass uses it to tell a
            // repeated row of table two from one whose key table one lacks.
            seenInOne[d] = 1;
            const std::uint32_t partner = index.cursor[d];
            if (partner == kNone) {
                class1_[r] = kRepeated;
                ++counts_.repeatedRows1;
                // The key is counted once and its rows one by one: three rows left over for one
                // key add 1 to repeatedKeys1 and 3 to repeatedRows1.
                if (!leftOver1[d]) ++counts_.repeatedKeys1;
                leftOver1[d] = 1;
                continue;
            }
            // Moving the cursor is what takes the partner, so no later row can pair with it again.
            index.cursor[d] = index.next[partner];
            partner1_[r] = partner;
            // Marks the partner as taken. The second pass depends on it no longer being kOnly;
            // whether it is equal or changed is settled just below.
            class2_[partner] = kEqual;
            if (comparePair(r, partner, differs)) {
                class1_[r] = kEqual;
                ++counts_.equal;
            } else {
                class1_[r] = kChanged;
                class2_[partner] = kChanged;
                ++counts_.changed;
                for (std::size_t c = 0; c < differs.size(); ++c)
                    if (differs[c]) ++counts_.changedCells[c];
            }
        }
        std::vector<std::uint8_t> leftOver2(index.first.size(), 0);
        for (std::size_t r = 0; r < n2; ++r) {
            if (keys2_.empty(r)) {
                class2_[r] = kEmpty;
                ++counts_.empty2;
                continue;
            }
            if (class2_[r] != kOnly) continue;
            // distinctOf holds a real number here, since rows with an empty key have already been
            // dealt with.
            const std::uint32_t d = index.distinctOf[r];
            if (seenInOne[d]) {
                class2_[r] = kRepeated;
                ++counts_.repeatedRows2;
                if (!leftOver2[d]) ++counts_.repeatedKeys2;
                leftOver2[d] = 1;
            } else {
                ++counts_.only2;
            }
        }
    }

    // The returned views point into the table's cells and into `room`, so the caller has to keep
    // `cells` and `room` alive while using them. A NULL key cell becomes "".
    std::vector<std::string_view> keyCells(const ReconcileRows::Table& t, std::size_t row,
                                           Cells& cells, std::string& room) const {
        loadRow(t, row, cells, room);
        std::vector<std::string_view> key;
        for (int k : t.key) key.push_back(cells[static_cast<std::size_t>(k)].value_or(""));
        return key;
    }

    // Records that `row` of `side` missed `near` of the other side.
    void noteNearMiss(int side, std::uint32_t row, std::uint32_t near, NearMissKind kind) {
        auto& map = side == 0 ? near1_ : near2_;
        // The first reason recorded for a row stands, so the order in which rules are tried is
        // their order of precedence.
        if (map.count(row)) return;
        const auto& self = side == 0 ? one_ : two_;
        const auto& other = side == 0 ? two_ : one_;
        Cells a, b;
        std::string ra, rb;
        const std::vector<std::string_view> key = keyCells(self, row, a, ra);
        const std::vector<std::string_view> nearKey = keyCells(other, near, b, rb);
        map.emplace(row, NearMiss{near, kind, nearMissReason(kind, key, nearKey)});
    }

    // Uses cells1_ as scratch space, and an identity cell left there points into the local `room`.
    // Nothing may read cells1_ after this call without loading a row again.
    std::string formOf(const ReconcileRows::Table& t, std::size_t row, unsigned rules) {
        std::string key, part, scratch, room;
        loadRow(t, row, cells1_, room);
        makeKey(cells1_, t.key, rules, key, part, scratch);
        return key;
    }

    void nearMisses(std::size_t n1, std::size_t n2) {
        std::vector<std::uint32_t> only1, only2;
        for (std::size_t r = 0; r < n1; ++r)
            if (class1_[r] == kOnly) only1.push_back(static_cast<std::uint32_t>(r));
        for (std::size_t r = 0; r < n2; ++r)
            if (class2_[r] == kOnly) only2.push_back(static_cast<std::uint32_t>(r));
        // A near miss needs an unmatched row on both sides; with one side empty the near-miss
        // counts stay 0.
        if (only1.empty() || only2.empty()) return;
        std::vector<std::string> forms[2];
        for (const KeyRule rule : kNearMissRules) {
            if (request_.keyRules & rule) continue;
            // Each rule is tried alone on top of the chosen ones, not added to the rules tried
            // before it, so a reason names the single rule that would have made the keys meet.
            const unsigned rules = request_.keyRules | rule;
            // Two keys that differ now can only meet under the rule when it
            // changes one of them: a rule that changes none is passed over.
            bool changes = false;
            for (int side = 0; side < 2; ++side) {
                const auto& t = side == 0 ? one_ : two_;
                const auto& only = side == 0 ? only1 : only2;
                const Keys& keys = side == 0 ? keys1_ : keys2_;
                forms[side].resize(only.size());
                for (std::size_t i = 0; i < only.size(); ++i) {
                    forms[side][i] = formOf(t, only[i], rules);
                    changes = changes || forms[side][i] != keys.of(only[i]);
                }
            }
            if (!changes) continue;
            for (int side = 0; side < 2; ++side) {
                const auto& mine = side == 0 ? only1 : only2;
                const auto& theirs = side == 0 ? only2 : only1;
                std::unordered_map<std::string_view, std::uint32_t> index;
                index.reserve(theirs.size());
                // emplace keeps the entry already there, so when several rows share a form the
                // first in stored order becomes the near row. Empty forms are left out, or keys
                // cleaned down to nothing would meet each other. The index holds views into
                // `forms`, which must not change while it lives.
                for (std::size_t i = 0; i < theirs.size(); ++i)
                    if (!forms[1 - side][i].empty()) index.emplace(forms[1 - side][i], theirs[i]);
                auto& map = side == 0 ? near1_ : near2_;
                for (std::size_t i = 0; i < mine.size(); ++i) {
                    if (map.count(mine[i])) continue;
                    const auto it = index.find(forms[side][i]);
                    if (it != index.end())
                        noteNearMiss(side, mine[i], it->second, nearMissKindOf(rule));
                }
            }
        }
        // Runs after the rules so that a row already explained by one keeps that reason, and
        // before the map sizes are taken as counts.
        damagedIds(only1, only2);
        counts_.nearMiss1 = static_cast<long long>(near1_.size());
        counts_.nearMiss2 = static_cast<long long>(near2_.size());
    }

    // Rows whose key column holds an ID a spreadsheet turned into a number,
    // and the other table's rows holding the ID.
    void damagedIds(const std::vector<std::uint32_t>& only1,
                    const std::vector<std::uint32_t>& only2) {
        const unsigned rules = request_.keyRules;
        // Tries each key column in turn as the damaged one, in both directions, since either table
        // may hold the damaged numbers.
        for (std::size_t p = 0; p < one_.key.size(); ++p) {
            for (int side = 0; side < 2; ++side) {
                const auto& self = side == 0 ? one_ : two_;
                const auto& other = side == 0 ? two_ : one_;
                const auto& mine = side == 0 ? only1 : only2;
                const auto& theirs = side == 0 ? only2 : only1;
                // The other table's rows by their other key columns and the
                // first five digits of their ID.
                auto lookupKey = [&](const ReconcileRows::Table& t, const Cells& cells,
                                     std::string_view digits) {
                    std::string key, part, scratch;
                    for (std::size_t k = 0; k < t.key.size(); ++k) {
                        part.clear();
                        const auto& c = cells[static_cast<std::size_t>(t.key[k])];
                        // The column under test adds an empty part, as its two spellings cannot be
                        // equal; the other key columns still have to agree under the chosen rules.
                        if (k != p && c) keyFormInto(*c, rules, part, scratch);
                        appendKeyPart(key, part);
                    }
                    return key + std::string(digits.substr(0, 5));
                };
                std::unordered_map<std::string, std::vector<std::uint32_t>> ids;
                Cells cells;
                std::string room;
                for (std::uint32_t r : theirs) {
                    loadRow(other, r, cells, room);
                    const auto& c = cells[static_cast<std::size_t>(other.key[p])];
                    if (!c) continue;
                    const std::string_view id = trimRight(*c);
                    // The length is tested first so that id[17] exists. An ID ending in X is not
                    // all digits, so it could not have been read as a number.
                    if (id.size() != 18 || !isEighteenDigitId(id) || id[17] == 'X' || id[17] == 'x')
                        continue;
                    ids[lookupKey(other, cells, id)].push_back(r);
                }
                if (ids.empty()) continue;
                for (std::uint32_t r : mine) {
                    loadRow(self, r, cells, room);
                    const auto& c = cells[static_cast<std::size_t>(self.key[p])];
                    if (!c) continue;
                    const std::optional<std::string> digits = damagedIdDigits(*c);
                    // The lookup uses five leading digits, so a shorter run could not find its
                    // group.
                    if (!digits || digits->size() < 5) continue;
                    const auto it = ids.find(lookupKey(self, cells, *digits));
                    if (it == ids.end()) continue;
                    // The group only narrows the search: digits starting 51032 bring up the IDs
                    // starting 51032, and idRoundsTo then decides. The first that fits, in stored
                    // order, is taken.
                    for (std::uint32_t candidate : it->second) {
                        Cells theirCells;
                        std::string theirRoom;
                        loadRow(other, candidate, theirCells, theirRoom);
                        const std::string_view id =
                            trimRight(*theirCells[static_cast<std::size_t>(other.key[p])]);
                        if (!idRoundsTo(id, *digits)) continue;
                        noteNearMiss(side, r, candidate, NearMissKind::DamagedId);
                        // Gives the row holding the ID the same explanation. When several damaged
                        // rows fit one ID, it keeps the first of them.
                        noteNearMiss(1 - side, candidate, r, NearMissKind::DamagedId);
                        break;
                    }
                }
            }
        }
    }

    // Emits the rows kind by kind, each with its own pass over a table's classes. One item and one
    // `differs` vector serve for all calls, so a sink that wants to keep them must copy them
    // during the call.
    Status send(ReconcileSink& sink, std::size_t n1, std::size_t n2) {
        ReconcileItem item;
        std::vector<bool> differs;
        item.differs = &differs;
        auto pairs = [&](Class wanted, ReconcileKind kind) -> Status {
            item.kind = kind;
            item.nearRow = -1;
            item.reason.clear();
            for (std::size_t r = 0; r < n1; ++r) {
                if (class1_[r] != wanted) continue;
                // match keeps no result per cell, so the pair is compared again to fill `differs`.
                // partner1_ is set for kEqual and kChanged rows, the two classes this is called
                // with.
                comparePair(r, partner1_[r], differs);
                item.row1 = static_cast<long long>(r);
                item.row2 = partner1_[r];
                if (Status s = sink.item(item, rows_); !s) return s;
            }
            return Status::ok();
        };
        auto singles = [&](int side, Class wanted, ReconcileKind kind) -> Status {
            const auto& classes = side == 0 ? class1_ : class2_;
            const auto& near = side == 0 ? near1_ : near2_;
            item.kind = kind;
            // Single rows have no compared cells; this stops them from carrying the flags of the
            // last pair.
            differs.clear();
            for (std::size_t r = 0; r < (side == 0 ? n1 : n2); ++r) {
                if (classes[r] != wanted) continue;
                item.row1 = side == 0 ? static_cast<long long>(r) : -1;
                item.row2 = side == 1 ? static_cast<long long>(r) : -1;
                // The item is reused, so a near row and reason left from the previous row must be
                // cleared before this one is looked up.
                item.nearRow = -1;
                item.reason.clear();
                if (wanted == kOnly)
                    if (const auto it = near.find(static_cast<std::uint32_t>(r));
                        it != near.end()) {
                        item.nearRow = it->second.row;
                        item.reason = it->second.reason;
                    }
                if (Status s = sink.item(item, rows_); !s) return s;
            }
            return Status::ok();
        };
        if (Status s = pairs(kChanged, ReconcileKind::Changed); !s) return s;
        if (Status s = singles(0, kOnly, ReconcileKind::OnlyOne); !s) return s;
        if (Status s = singles(1, kOnly, ReconcileKind::OnlyTwo); !s) return s;
        if (Status s = singles(0, kRepeated, ReconcileKind::RepeatedOne); !s) return s;
        if (Status s = singles(1, kRepeated, ReconcileKind::RepeatedTwo); !s) return s;
        if (Status s = singles(0, kEmpty, ReconcileKind::EmptyOne); !s) return s;
        if (Status s = singles(1, kEmpty, ReconcileKind::EmptyTwo); !s) return s;
        if (request_.sendEqual)
            if (Status s = pairs(kEqual, ReconcileKind::Equal); !s) return s;
        return Status::ok();
    }

    // The order of these members matters: one_ and two_ are bound before rows_ takes over the
    // shared pointers they are read from. rows_ then keeps the tables alive for the references,
    // and copies of it let a sink go on reading later.
    const ReconcileRows::Table& one_;
    const ReconcileRows::Table& two_;
    const ReconcileRequest& request_;
    ReconcileRows rows_;
    double tolerance_ = 0;
    Keys keys1_, keys2_;
    std::vector<std::uint8_t> class1_, class2_;
    // For each row of table one, the row of table two it took, or kNone.
    std::vector<std::uint32_t> partner1_;
    std::unordered_map<std::uint32_t, NearMiss> near1_, near2_;
    ReconcileCounts counts_;
    Cells cells1_, cells2_;
    std::string room1_, room2_;
};

}  // namespace

bool reconcileCellsEqual(std::optional<std::string_view> a, ColumnType typeA,
                         std::optional<std::string_view> b, ColumnType typeB, double tolerance) {
    const bool emptyA = isEmptyCell(a), emptyB = isEmptyCell(b);
    // An empty cell equals only another empty cell, so NULL and 0 differ whatever the tolerance.
    if (emptyA || emptyB) return emptyA && emptyB;
    const std::string_view x = trimRight(*a), y = trimRight(*b);
    if (x == y) return true;
    if (const auto n = numberOf(x))
        if (const auto m = numberOf(y)) {
            // Past 15 digits a double no longer holds every digit (18-digit
            // IDs, account numbers): such numbers compare digit by digit.
            if (digitCount(x) > 15 || digitCount(y) > 15) {
                std::string p, q;
                cleanKeyInto(x, kKeyNumbers, p);
                cleanKeyInto(y, kKeyNumbers, q);
                return p == q;
            }
            const double difference = std::fabs(*n - *m);
            // Decimal fractions are not exact in binary: a difference that is
            // the tolerance as written counts as within it.
            const double slack = 1e-9 * std::fmax(std::fabs(*n), std::fabs(*m));
            // With a tolerance of 0.1, 1.1 against 1.0 gives slightly more than 0.1 in binary; the
            // slack of 1.1e-9 lets it pass. Two numbers are settled here and never reach the date
            // rule.
            return difference <= tolerance + slack;
        }
    // A length of 19 lets a full date and time kept in a text column count as a date too. Dates
    // written with dashes do not end up in the number branch, because numberOf stops at the first
    // dash.
    if (typeA == ColumnType::Date || typeB == ColumnType::Date || x.size() == 19 || y.size() == 19)
        return dateOnly(x) == dateOnly(y);
    return false;
}

ReconcileRows::ReconcileRows(std::shared_ptr<const Table> one, std::shared_ptr<const Table> two)
    : one_(std::move(one)), two_(std::move(two)) {}
ReconcileRows::~ReconcileRows() = default;

const ReconcileRows::Table& ReconcileRows::table(ReconcileSide side) const {
    return side == ReconcileSide::One ? *one_ : *two_;
}
const std::vector<Column>& ReconcileRows::columns(ReconcileSide side) const {
    return table(side).columns;
}
const std::vector<int>& ReconcileRows::keyColumns(ReconcileSide side) const {
    return table(side).key;
}
const std::vector<int>& ReconcileRows::comparedColumns(ReconcileSide side) const {
    return table(side).compared;
}
long long ReconcileRows::rows(ReconcileSide side) const {
    return static_cast<long long>(table(side).rows->rows());
}

// Overwrites `values` and sizes it to the table's columns, so one vector can be reused from row to
// row.
void ReconcileRows::rowValues(ReconcileSide side, long long row, std::vector<Value>& values) const {
    const Table& t = table(side);
    values.resize(t.columns.size());
    std::size_t c = 0;
    t.rows->eachCell(static_cast<std::size_t>(row), [&](std::optional<std::string_view> cell) {
        values[c] = cell ? valueOfStored(*cell, t.columns[c].type) : Value::null();
        ++c;
    });
    // eachCell does not deliver the identity, so it is added after the stored cells, and only when
    // the column list has a place for it.
    if (t.rows->hasIdentity() && c < values.size())
        values[c] =
            Value::ofNumber(static_cast<double>(t.rows->identityOf(static_cast<std::size_t>(row))));
}

std::optional<std::string_view> ReconcileRows::text(ReconcileSide side, long long row, int column,
                                                    std::string& room) const {
    const Table& t = table(side);
    // The identity is not a stored cell and has to be spelled out; the returned view then lasts
    // only as long as `room` is unchanged. For other columns `room` is not touched.
    if (t.rows->isIdentity(column)) {
        room = std::to_string(t.rows->identityOf(static_cast<std::size_t>(row)));
        return std::string_view(room);
    }
    return t.rows->cell(static_cast<std::size_t>(row), static_cast<std::size_t>(column));
}

Status runReconciliation(std::shared_ptr<ReconcileRows::Table> one,
                         std::shared_ptr<ReconcileRows::Table> two, const ReconcileRequest& request,
                         ReconcileSink& sink) {
    // Both pointers must be set, as the constructor reads through them. The request is held by
    // reference for the length of this call, and the sink is called on the caller's thread before
    // it returns.
    Reconciler reconciler(std::move(one), std::move(two), request);
    return reconciler.run(sink);
}

}  // namespace varnel::engine
