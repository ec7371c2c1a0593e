/* Loading and checking the satellite and station databases. */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <unistd.h>
#include <vector>

#include "asserty.h"
#include "child.h"
#include "driver.h"
#include "fixture.h"
#include "keplr.h"
#include "loaders.h"
#include "run.h"
#include "vxfiles.h"

namespace {

// IEEE 754 patterns for doubles. With all exponent bits set, a nonzero fraction is a NaN and a
// zero fraction an infinity; the top fraction bit marks a NaN as quiet. They are kept as integers
// because some hosts turn a signalling NaN into a quiet one when it passes through a
// floating-point register.
constexpr uint64_t QUIET_NAN_BITS = 0x7FF8000000000000ULL;
constexpr uint64_t SIGNALLING_NAN_BITS = 0x7FF0000000000001ULL;
constexpr uint64_t PLUS_INF_BITS = 0x7FF0000000000000ULL;
constexpr uint64_t SIGN_BIT = 0x8000000000000000ULL;

// The texts include the bell and the line ends, since expect_fatal compares the start of the error
// output byte for byte.
const std::string ORB_CORRUPT = "VX.ORB file appears to be corrupt.\n\a\n";
const std::string ORB_VERSION_MSG = "VX.ORB file is from a different version of Vantorix.\n\a\n";
const std::string ORB_MISSING = "Can't find the VX.ORB file.\n\a\n";
const std::string QTH_CORRUPT = "VX.QTH file appears to be corrupt.\n\a\n";
const std::string QTH_VERSION_MSG = "VX.QTH file is from a different version of Vantorix.\n\a\n";

/* ---- byte edits of file images (little-endian, whatever the host) ---- */

void put_le(std::string &b, size_t off, uint64_t v, int size)
{
    // Writes the lowest byte first and drops the bits above the given size, so 0xFC18 with size 2
    // is stored as 18 FC. The string must already reach that far, as nothing is appended.
    for (int i = 0; i < size; ++i) b[off + static_cast<size_t>(i)] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

// A slot equal to the number of records gives the offset just past the last one, so the truncation
// tests also use this as a file length. Example: orb_at(2, 40) is 5 + 2 * 174 + 40 = 393.
size_t orb_at(int slot, int field) { return 5 + static_cast<size_t>(slot) * ORB_RECORD_SIZE + static_cast<size_t>(field); }
size_t qth_at(int slot, int field) { return 5 + static_cast<size_t>(slot) * QTH_RECORD_SIZE + static_cast<size_t>(field); }

double from_bits(uint64_t u)
{
    double d;
    // Copies the bits without converting the number, which is how the NaN patterns become doubles.
    memcpy(&d, &u, sizeof d);
    return d;
}

/* The run ended through fatal_error with `message` first. */
void expect_fatal(const run_result &r, const std::string &message, const std::string &what)
{
    EXPECT_EQ(r.status, 1) << what << "\n" << r.err;
    // Compares just the start, because the usage text follows the message in the same output.
    EXPECT_EQ(r.err.substr(0, message.size()), message) << what;
    EXPECT_NE(r.err.find("Usage:"), std::string::npos) << what;
}

// The expected content of a slot that the file did not fill. Its att_lat is 32767, not 0, so it
// can be told from a record of zeros.
sat_record cleared_sat()
{
    sat_record s;
    clear_sat(&s);
    return s;
}

/* Every byte of the working part of a loaded slot is zero. */
bool working_part_zero(const sat_record &s)
{
    // Takes everything from sm_axis to the end of the struct, padding included. A working field
    // placed before sm_axis would not be looked at.
    const unsigned char *p = reinterpret_cast<const unsigned char *>(&s.sm_axis);
    const unsigned char *end = reinterpret_cast<const unsigned char *>(&s) + sizeof s;
    for (; p < end; ++p)
        if (*p != 0) return false;
    return true;
}

sat_record sample_sat(const std::string &name, double epoch, const std::string &group = "ab")
{
    // Just the name, epoch and group vary between samples. The angles are given in degrees here,
    // while the record holds radians, as the inclination check in the first loader test shows.
    return make_sat(name, {epoch, 15.5, 51.6, 0.0007, 90.0, 200.0, 10.0, 1.5e-4f}, group);
}

/* A sound current-layout file with satellites in slots 2..4. */
std::string sound_orb()
{
    // Slots 0, 1 and 199 get no satellite, so tests that edit them show that the checks cover
    // unoccupied slots as well.
    return orb_file(std::vector<sat_record>{sample_sat("ALPHA", 60000.5), sample_sat("BETA", 60001.25, "b"),
                                            sample_sat("GAMMA", 59999.0, "")});
}

} // namespace

/* ---- VX.ORB, current layout ---- */

TEST(OrbLoader, CurrentLayoutLoadsEverySlotAsStored)
{
    std::vector<std::pair<int, sat_record>> slots;
    // Takes in the first and last slots and derives each epoch from the slot number, so a record
    // loaded into the wrong place would not compare equal.
    for (int slot : {0, 1, 2, 100, 199})
        slots.emplace_back(slot, sample_sat("SAT" + std::to_string(slot), 50000.0 + slot, "xyz"));
    std::string file = orb_file(slots);
    ASSERT_EQ(file.size(), static_cast<size_t>(ORB_FILE_SIZE));
    /* bytes the program does not interpret travel unchanged */
    file[orb_at(2, 40)] = 0x7E;  /* after the name's NUL */
    file[orb_at(2, 59)] = 0x01;
    for (int i = 0; i < 4; ++i) {
        file[orb_at(2, ORB_OFF_RESERVED_116 + i)] = static_cast<char>(0xA0 + i);
        file[orb_at(2, ORB_OFF_RESERVED_124 + i)] = static_cast<char>(0xB0 + i);
    }
    put_le(file, orb_at(2, ORB_OFF_EPOCH_ORBIT), 0x89ABCDEF, 4);
    put_le(file, orb_at(2, ORB_OFF_ATT_LAT), 0xFC18, 2);  /* -1000 */
    put_le(file, orb_at(2, ORB_OFF_ATT_LON), 1799, 2);
    put_le(file, orb_at(2, ORB_OFF_KIND), 2, 2);
    for (int i = 0; i < 12; ++i) {
        file[orb_at(2, ORB_OFF_PAIR_KEY + i)] = static_cast<char>(i);
        file[orb_at(2, ORB_OFF_PAIR_VALUE + i)] = static_cast<char>(0xF0 + i);
    }
    // The low byte comes first, so 0x12 lands at offset 172 and 0x34 at 173, the order checked
    // after the load.
    put_le(file, orb_at(2, ORB_OFF_RESERVED_172), 0x3412, 2);
    /* an all-zero record: no satellite, and no longer the cleared 32767 */
    std::fill(file.begin() + static_cast<long>(orb_at(5, 0)), file.begin() + static_cast<long>(orb_at(6, 0)), '\0');

    orb_load l = load_orb(file);
    ASSERT_EQ(l.run.status, 0) << l.run.err;
    ASSERT_EQ(l.table.size(), static_cast<size_t>(MAXSAT));
    // Each slot is checked in two halves: the stored part must equal the bytes of the file, and
    // the working part, which has no place in the file, must be zero.
    for (int i = 0; i < MAXSAT; ++i) {
        EXPECT_EQ(record_bytes(l.table[static_cast<size_t>(i)]), file.substr(orb_at(i, 0), ORB_RECORD_SIZE)) << "slot " << i;
        EXPECT_TRUE(working_part_zero(l.table[static_cast<size_t>(i)])) << "slot " << i;
    }
    const sat_record &s = l.table[2];
    EXPECT_STREQ(s.name, "SAT2");
    EXPECT_EQ(s.name[40], 0x7E);
    EXPECT_EQ(s.epoch, 50002.0);
    EXPECT_EQ(s.mean_motion, 15.5);
    EXPECT_EQ(s.eccentricity, 0.0007);
    EXPECT_EQ(s.inclination, 51.6 * DEG);
    EXPECT_EQ(s.decay, 1.5e-4f);
    // The top bit is set, so the stored pattern must come back as the negative number -1985229329
    // and not be clipped or widened.
    EXPECT_EQ(s.epoch_orbit, static_cast<int32_t>(0x89ABCDEFu));
    EXPECT_EQ(s.att_lat, -1000);
    EXPECT_EQ(s.att_lon, 1799);
    EXPECT_EQ(s.kind, 2);
    EXPECT_EQ(s.pair_key[11], 11);
    EXPECT_EQ(s.pair_value[0], 0xF0);
    EXPECT_STREQ(s.group, "xyz");
    EXPECT_EQ(s.reserved_172[0], 0x12);
    EXPECT_EQ(s.reserved_172[1], 0x34);
    // Slot 5 took its zeros from the file, while slot 6 was not edited and still holds the cleared
    // pattern. The loader must not turn one kind of empty slot into the other.
    EXPECT_EQ(l.table[5].att_lat, 0);
    EXPECT_EQ(l.table[6].att_lat, 32767);
    EXPECT_EQ(l.table[6].name[0], '\0');
}

/* A file may end at any record boundary: the slots it holds are the
 * file's, the others stay cleared. One that ends inside a record is
 * damaged, wherever the cut falls. */
TEST(OrbLoader, TruncatedCurrentFile)
{
    std::vector<std::pair<int, sat_record>> slots;
    // Filling every third slot makes the cuts below fall after used as well as unused records.
    for (int slot = 0; slot < MAXSAT; slot += 3) slots.emplace_back(slot, sample_sat("S" + std::to_string(slot), 51000.0 + slot));
    const std::string full = orb_file(slots);
    const std::string cleared = record_bytes(cleared_sat());
    // Runs from 0, where just the version field is left, up to the complete file.
    for (int records = 0; records <= MAXSAT; ++records) {
        // Keeps the version field and the first records: for 3 records the length is 5 + 3 * 174 =
        // 527, which fills slots 0 to 2.
        orb_load l = load_orb(full.substr(0, orb_at(records, 0)));
        ASSERT_EQ(l.run.status, 0) << records << " records\n" << l.run.err;
        for (int i = 0; i < MAXSAT; ++i) {
            std::string want = i < records ? full.substr(orb_at(i, 0), ORB_RECORD_SIZE) : cleared;
            ASSERT_EQ(record_bytes(l.table[static_cast<size_t>(i)]), want) << records << " records, slot " << i;
        }
    }
    // The cuts run from one byte into the first record to one byte short of the whole file, with
    // several in the middle of a record.
    const size_t inside[] = {5 + 1, 5 + 3, orb_at(3, 64), orb_at(3, 100), orb_at(3, 140), orb_at(6, 1),
                             orb_at(199, 173), full.size() - 1};
    for (size_t cut : inside) expect_fatal(load_orb(full.substr(0, cut)).run, ORB_CORRUPT, "cut " + std::to_string(cut));
}

/* ---- VX.ORB, old layout ---- */

TEST(OrbLoader, OldLayoutIsConverted)
{
    const unsigned char keys[6] = {1, 2, 3, 4, 5, 6};
    const unsigned char values[6] = {10, 11, 12, 13, 14, 15};
    const unsigned char zeros[6] = {};
    struct row {
        int16_t lat_in, lon_in, lat_out, lon_out;
    };
    // The expected values are the inputs times ten in 16 bits. 4000 gives 40000, which wraps to
    // 40000 - 65536 = -25536, and -3277 gives -32770, which wraps to 32766. A latitude of 32766 or
    // 32767 exempts the longitude too, so -7 stays -7 and does not become -70.
    const row att[] = {
        {45, -10, 450, -100},
        {32766, 5, 32766, 5},     /* no attitude: unchanged */
        {32767, -7, 32767, -7},   /* no attitude: unchanged */
        {4000, -3277, -25536, 32766},  /* 16-bit arithmetic wraps */
        {0, 0, 0, 0},
        {-90, 180, -900, 1800},
    };
    std::vector<std::string> recs;
    for (size_t i = 0; i < std::size(att); ++i) {
        sat_record s = sample_sat("OLD" + std::to_string(i), 45000.0 + static_cast<double>(i));
        s.reserved_116[1] = 0x5A;
        s.name[50] = 'z';
        // Cycles through 0, 1 and 2, the kinds that pass the loader's check.
        s.kind = static_cast<int16_t>(i % 3);
        // Row 4 has all-zero pair tables, and row 1 fills all nine bytes of the old group field,
        // leaving no room for a NUL in the old record.
        recs.push_back(old_orb_record(s, att[i].lat_in, att[i].lon_in, i == 4 ? zeros : keys, i == 4 ? zeros : values,
                                  i == 1 ? "abcdefghi" : "gr\0\0\0\0\0\0\0"));
    }
    std::string file = old_orb_file(recs);
    // Six records were given, yet the file has its full size; the remaining slots are records of
    // zeros.
    ASSERT_EQ(file.size(), static_cast<size_t>(OLD_ORB_FILE_SIZE));
    orb_load l = load_orb(file);
    ASSERT_EQ(l.run.status, 0) << l.run.err;
    for (size_t i = 0; i < std::size(att); ++i) {
        const sat_record &s = l.table[i];
        std::string got = record_bytes(s);
        /* name, elements, reserved bytes, revolution number and kind
         * keep their place */
        EXPECT_EQ(got.substr(0, 132), recs[i].substr(0, 132)) << "slot " << i;
        // Offsets 132 to 135 are left out of the byte comparison because they hold the attitude,
        // which the conversion changes; it is checked by value below.
        EXPECT_EQ(got.substr(136, 2), recs[i].substr(136, 2)) << "slot " << i;
        EXPECT_EQ(s.att_lat, att[i].lat_out) << "slot " << i;
        EXPECT_EQ(s.att_lon, att[i].lon_out) << "slot " << i;
        const unsigned char *k = i == 4 ? zeros : keys;
        const unsigned char *v = i == 4 ? zeros : values;
        for (int e = 0; e < 12; ++e) {
            // Six old pairs become twelve. The added keys are 0xFF and the added values repeat the
            // first one, so 10..15 is followed by six times 10.
            EXPECT_EQ(s.pair_key[e], e < 6 ? k[e] : 0xFF) << "slot " << i << " key " << e;
            EXPECT_EQ(s.pair_value[e], e < 6 ? v[e] : v[0]) << "slot " << i << " value " << e;
        }
        // Compares all ten bytes instead of stopping at the first NUL, so it also proves that the
        // added tenth byte is zero, even after nine letters.
        EXPECT_EQ(std::string(s.group, 10), i == 1 ? std::string("abcdefghi\0", 10) : std::string("gr\0\0\0\0\0\0\0\0", 10))
            << "slot " << i;
        // A new record is 174 - 159 = 15 bytes longer: six keys, six values, one group byte and
        // these two, which have no source in the old file and must be zero.
        EXPECT_EQ(s.reserved_172[0], 0);
        EXPECT_EQ(s.reserved_172[1], 0);
        EXPECT_TRUE(working_part_zero(s));
    }
    EXPECT_EQ(l.table[1].name[50], 'z');
    EXPECT_EQ(l.table[1].reserved_116[1], 0x5A);
    /* records of all zeros become empty slots with empty pair tables */
    const sat_record &empty = l.table[199];
    // Zero times ten is still zero, so a converted empty record does not get the 32767 of a
    // cleared slot.
    EXPECT_EQ(empty.att_lat, 0);
    EXPECT_EQ(empty.pair_key[0], 0);
    // Keys 0 to 5 come from the file as zeros; the 0xFF filling begins at key 6.
    EXPECT_EQ(empty.pair_key[6], 0xFF);
    EXPECT_EQ(empty.name[0], '\0');
}

/* The old layout likewise: whole records are converted, a record cut
 * short makes the file damaged. */
TEST(OrbLoader, TruncatedOldFile)
{
    const unsigned char keys[6] = {1, 2, 3, 4, 5, 6};
    std::vector<std::string> recs;
    for (int i = 0; i < MAXSAT; ++i)
        recs.push_back(old_orb_record(sample_sat("OLD" + std::to_string(i), 45000.0), 1, 2, keys, keys, "g\0\0\0\0\0\0\0\0"));
    const std::string full = old_orb_file(recs);
    const std::string cleared = record_bytes(cleared_sat());
    for (int records = 0; records <= MAXSAT; ++records) {
        orb_load l = load_orb(full.substr(0, 5 + static_cast<size_t>(records) * OLD_ORB_RECORD_SIZE));
        ASSERT_EQ(l.run.status, 0) << records << " records\n" << l.run.err;
        for (int i = 0; i < MAXSAT; ++i) {
            if (i < records) {
                ASSERT_STREQ(l.table[static_cast<size_t>(i)].name, ("OLD" + std::to_string(i)).c_str());
                // The stored latitude was 1, so 10 proves that the record was converted and not
                // merely copied.
                ASSERT_EQ(l.table[static_cast<size_t>(i)].att_lat, 10);
            } else {
                ASSERT_EQ(record_bytes(l.table[static_cast<size_t>(i)]), cleared) << records << " records, slot " << i;
            }
        }
    }
    // Old records are 159 bytes long. The second cut falls inside the third record and the third
    // one byte before its end.
    const size_t inside[] = {5 + 1, 5 + 159 * 2 + 100, 5 + 159 * 3 - 1, full.size() - 1};
    for (size_t cut : inside) expect_fatal(load_orb(full.substr(0, cut)).run, ORB_CORRUPT, "cut " + std::to_string(cut));
    // With four bytes there is no complete version field, so the version message is expected here,
    // not the one for a corrupt file.
    expect_fatal(load_orb(full.substr(0, 4)).run, ORB_VERSION_MSG, "old version field cut short");
}

/* ---- VX.ORB checks ---- */

TEST(OrbLoader, EachCorruptionInAnySlotFailsTheWholeFile)
{
    // An edit of one field: its offset within the record, the value as raw bits, and how many low
    // bytes of it are written.
    struct mutation {
        const char *what;
        int field;
        uint64_t value;
        int size;
    };
    // A kind outside 0 to 2, an epoch that is negative or not a number, and a nonzero last group
    // byte at offset 171 must each be refused. SIGN_BIT | 1 is the negative number closest to
    // zero, so even the smallest step below zero fails.
    const mutation mutations[] = {
        {"kind 3", ORB_OFF_KIND, 3, 2},
        {"kind -1", ORB_OFF_KIND, 0xFFFF, 2},
        {"kind 32767", ORB_OFF_KIND, 0x7FFF, 2},
        {"epoch -1.0", ORB_OFF_EPOCH, double_bits(-1.0), 8},
        {"epoch -tiny", ORB_OFF_EPOCH, SIGN_BIT | 1, 8},
        {"epoch -inf", ORB_OFF_EPOCH, SIGN_BIT | PLUS_INF_BITS, 8},
        {"epoch NaN", ORB_OFF_EPOCH, QUIET_NAN_BITS, 8},
        {"epoch -NaN", ORB_OFF_EPOCH, SIGN_BIT | QUIET_NAN_BITS, 8},
        {"epoch signalling NaN", ORB_OFF_EPOCH, SIGNALLING_NAN_BITS, 8},
        {"epoch -signalling NaN", ORB_OFF_EPOCH, SIGN_BIT | SIGNALLING_NAN_BITS, 8},
        {"byte 171 set", 171, 'x', 1},
        {"byte 171 high", 171, 0x80, 1},
    };
    const std::string base = sound_orb();
    // The unedited file must load first; otherwise the failures below would not prove that the
    // edit caused them.
    ASSERT_EQ(load_orb(base).run.status, 0);
    for (const mutation &m : mutations) {
        for (int slot : {0, 1, 2, 199}) {
            std::string file = base;
            put_le(file, orb_at(slot, m.field), m.value, m.size);
            expect_fatal(load_orb(file).run, ORB_CORRUPT, std::string(m.what) + " in slot " + std::to_string(slot));
        }
    }
}

TEST(OrbLoader, SoundValuesAtTheCheckEdgesPass)
{
    struct mutation {
        const char *what;
        int field;
        uint64_t value;
        int size;
    };
    // Negative zero passes because it compares equal to zero, and the pattern 1 is the smallest
    // positive double. The group literal puts the letters b to i in bytes 162 to 169. Byte 170 may
    // hold a letter, since the terminator at 171 is still zero.
    const mutation mutations[] = {
        {"kind 0", ORB_OFF_KIND, 0, 2},
        {"kind 2", ORB_OFF_KIND, 2, 2},
        {"epoch 0.0", ORB_OFF_EPOCH, 0, 8},
        {"epoch -0.0", ORB_OFF_EPOCH, SIGN_BIT, 8},
        {"epoch smallest", ORB_OFF_EPOCH, 1, 8},
        {"nine group letters", 162, 0x6968676665646362ULL, 8},
        {"byte 170 set", 170, 'q', 1},
    };
    for (const mutation &m : mutations) {
        std::string file = sound_orb();
        // Edits the last and the first slot of the same file, so one load tests both ends of the
        // table.
        put_le(file, orb_at(199, m.field), m.value, m.size);
        put_le(file, orb_at(0, m.field), m.value, m.size);
        orb_load l = load_orb(file);
        EXPECT_EQ(l.run.status, 0) << m.what << "\n" << l.run.err;
    }
}

TEST(OrbLoader, OldLayoutRecordsAreCheckedToo)
{
    const unsigned char keys[6] = {1, 2, 3, 4, 5, 6};
    sat_record bad_kind = sample_sat("K", 45000.0);
    bad_kind.kind = 3;
    sat_record bad_epoch = sample_sat("E", 45000.0);
    bad_epoch.epoch = from_bits(SIGNALLING_NAN_BITS);
    for (const sat_record &bad : {bad_kind, bad_epoch}) {
        // The other records are all zeros, which load without error, so a failure can come just
        // from slot 199.
        std::vector<std::string> recs(MAXSAT, std::string(OLD_ORB_RECORD_SIZE, '\0'));
        recs[199] = old_orb_record(bad, 1, 1, keys, keys, "abc\0\0\0\0\0\0");
        expect_fatal(load_orb(old_orb_file(recs)).run, ORB_CORRUPT, bad.name);
    }
}

TEST(OrbLoader, VersionField)
{
    // Cuts off the version field so that each row can put its own in front of records known to be
    // sound.
    const std::string records = sound_orb().substr(5);
    struct row {
        std::string version;
        bool loads;
    };
    // The match is exact, down to letter case and the fifth character. The version that VX.QTH
    // uses is refused here as well; its length is given explicitly so that the final NUL is kept.
    const row rows[] = {
        {"1.01a", true},
        {"1.01A", false}, {"0.85B", false}, {"1.01b", false}, {"1.00a", false},
        {"1.01 ", false}, {std::string("0.80\0", 5), false},
    };
    for (const row &r : rows) {
        orb_load l = load_orb(r.version + records);
        if (r.loads) EXPECT_EQ(l.run.status, 0) << r.version << l.run.err;
        else expect_fatal(l.run, ORB_VERSION_MSG, r.version);
    }
    /* files too short to hold a version field */
    for (const std::string &shortfile : {std::string(""), std::string("1.0"), std::string("1.01")})
        expect_fatal(load_orb(shortfile).run, ORB_VERSION_MSG, "file of " + std::to_string(shortfile.size()) + " bytes");
    /* the version field alone: every slot stays cleared */
    orb_load bare = load_orb(std::string(ORB_VERSION));
    ASSERT_EQ(bare.run.status, 0) << bare.run.err;
    // With no records to read, the table must still have been cleared, not left as zeros.
    for (const sat_record &s : bare.table) EXPECT_EQ(record_bytes(s), record_bytes(cleared_sat()));
}

TEST(OrbLoader, MissingFile)
{
    expect_fatal(load_orb(nullptr).run, ORB_MISSING, "no VX.ORB");
}

/* ---- VX.QTH ---- */

namespace {

/* A station at (lat, lon) radians and alt km with its derived fields. */
station_record station_at(const char *name, double lat, double lon, double alt)
{
    station_record st;
    // Zeroes the whole record first, padding included, because these records are later compared
    // byte by byte. It also supplies the NUL that strncpy leaves out when a name fills its limit.
    memset(&st, 0, sizeof st);
    strncpy(st.name, name, sizeof st.name - 1);
    st.lat = lat;
    st.lon = lon;
    st.alt = alt;
    // Must come after the position is set, since the derived fields are computed from it.
    process_1_station(&st);
    return st;
}

/* The station table as init_station_table leaves it. */
std::vector<station_record> initial_stations()
{
    // Works on the global table sta of this process and returns a copy, so later changes to the
    // table do not affect the expected values.
    init_station_table();
    return std::vector<station_record>(sta, sta + MAXSTABOTH);
}

std::vector<station_record> some_stations(int count)
{
    std::vector<station_record> v;
    // The steps keep fifty stations within range: number 49 lies at latitude 62.5 and longitude
    // 173 degrees.
    for (int i = 0; i < count; ++i)
        v.push_back(make_station("ST" + std::to_string(i), -60.0 + 2.5 * i, -170.0 + 7.0 * i, 0.01 * i));
    return v;
}

} // namespace

TEST(QthLoader, WithoutTheFileTheDefaultStationStands)
{
    qth_load l = load_qth(nullptr);
    ASSERT_EQ(l.run.status, 0) << l.run.err;
    const station_record &d = l.table[0];
    EXPECT_STREQ(d.name, "MYQTH");
    EXPECT_EQ(d.lat, DEFAULT_STATION_LAT);
    EXPECT_EQ(d.lon, DEFAULT_STATION_LON);
    EXPECT_EQ(d.alt, DEFAULT_STATION_ALT);
    // Covers the derived fields too: the default station must equal one computed afresh from the
    // same position.
    EXPECT_EQ(record_bytes(d), record_bytes(station_at("MYQTH", DEFAULT_STATION_LAT, DEFAULT_STATION_LON, DEFAULT_STATION_ALT)));
    /* a real place on the ellipsoid */
    EXPECT_EQ(d.cos_lat, std::cos(DEFAULT_STATION_LAT));
    EXPECT_EQ(d.sin_lat, std::sin(DEFAULT_STATION_LAT));
    // The bounds lie just outside the Earth's polar and equatorial radii, about 6356.8 and 6378.1
    // km. A result in metres, or one left at zero, would fail.
    EXPECT_GT(d.plane_dist, 6356.0);
    EXPECT_LT(d.plane_dist, 6379.0);
    EXPECT_NEAR(std::hypot(d.xy_radius, d.z_coord), 6365.0, 10.0);
    const std::string zeros(QTH_RECORD_SIZE, '\0');
    for (int i = 1; i < MAXSTABOTH; ++i) EXPECT_EQ(record_bytes(l.table[static_cast<size_t>(i)]), zeros) << "slot " << i;
}

TEST(QthLoader, FileRecordsReplaceTheTable)
{
    std::vector<station_record> st = some_stations(MAXSTA);
    st[0] = make_station("HOME", 48.2, 16.37, 0.2);
    // This field and ijk are not among those the loader checks, so NaN and infinity in them must
    // not make the file fail. They must also arrive with their bits unchanged, as the byte
    // comparison below shows.
    st[3].reserved_44 = std::numeric_limits<double>::quiet_NaN();  /* never read */
    st[4].ijk[0] = std::numeric_limits<double>::infinity();         /* recomputed before use */
    st[4].ijk[2] = from_bits(SIGNALLING_NAN_BITS);
    std::string file = qth_file(st);
    ASSERT_EQ(file.size(), static_cast<size_t>(QTH_FILE_SIZE));
    file[qth_at(1, 15)] = 0x55;  /* after the name's NUL: carried */
    qth_load l = load_qth(file);
    ASSERT_EQ(l.run.status, 0) << l.run.err;
    EXPECT_STREQ(l.table[0].name, "HOME");
    for (int i = 0; i < MAXSTA; ++i)
        EXPECT_EQ(record_bytes(l.table[static_cast<size_t>(i)]), file.substr(qth_at(i, 0), QTH_RECORD_SIZE)) << "slot " << i;
    const std::string zeros(QTH_RECORD_SIZE, '\0');
    // The table is longer than the file: slots from MAXSTA on have no record there and must stay
    // zero.
    for (int i = MAXSTA; i < MAXSTABOTH; ++i) EXPECT_EQ(record_bytes(l.table[static_cast<size_t>(i)]), zeros);
    /* also found under its mixed-case name */
    qth_load mixed = load_qth(&file, "VX.qth");
    ASSERT_EQ(mixed.run.status, 0) << mixed.run.err;
    EXPECT_STREQ(mixed.table[0].name, "HOME");
}

/* A station file may end at any record boundary: the later slots keep
 * what the table held (the default station in slot 0, zeros elsewhere).
 * One that ends inside a record is damaged. */
TEST(QthLoader, TruncatedFile)
{
    const std::string full = qth_file(some_stations(MAXSTA));
    const std::vector<station_record> before = initial_stations();
    for (int records = 0; records <= MAXSTA; ++records) {
        qth_load l = load_qth(full.substr(0, qth_at(records, 0)));
        ASSERT_EQ(l.run.status, 0) << records << " records\n" << l.run.err;
        for (int i = 0; i < MAXSTABOTH; ++i) {
            // Unlike the satellite table, the part that was not read keeps its initial content, so
            // with 0 records slot 0 is still the default station.
            std::string want = i < records ? full.substr(qth_at(i, 0), QTH_RECORD_SIZE) : record_bytes(before[static_cast<size_t>(i)]);
            ASSERT_EQ(record_bytes(l.table[static_cast<size_t>(i)]), want) << records << " records, slot " << i;
        }
    }
    const size_t inside[] = {qth_at(0, 2), qth_at(0, 10), qth_at(0, 44), qth_at(3, 52), qth_at(49, 92), full.size() - 1};
    for (size_t cut : inside) expect_fatal(load_qth(full.substr(0, cut)).run, QTH_CORRUPT, "cut " + std::to_string(cut));
}

TEST(QthLoader, BoundaryValuesPass)
{
    struct row {
        const char *what;
        station_record st;
    };
    std::vector<row> rows = {
        {"lat +pi/2", station_at("N", HALF_PI, 0.0, 0.0)},
        {"lat -pi/2", station_at("S", -HALF_PI, 0.0, 0.0)},
        {"lon -pi", station_at("W", 0.3, -PI, 0.0)},
        {"lon +pi", station_at("E", 0.3, PI, 0.0)},
        {"alt -1000", station_at("LOW", 0.3, 0.2, -1000.0)},
        {"alt high", station_at("HIGH", 0.3, 0.2, 40000.0)},
    };
    // Starts from a valid station and overwrites derived fields. At latitude 0 a sine of -1 is not
    // the true value, yet the file must load: the range is checked, not the agreement between
    // fields.
    station_record unit = station_at("U", 0.0, 0.0, 0.0);
    unit.sin_lat = -1.0;
    unit.cos_lat = 1.0;
    rows.push_back({"sin -1, cos 1", unit});
    station_record flat = station_at("P", 0.0, 0.0, 0.0);
    flat.plane_dist = 0.0;
    rows.push_back({"plane_dist 0", flat});
    // Negative zero is not less than zero, so it passes like plain zero.
    flat.plane_dist = -0.0;
    rows.push_back({"plane_dist -0", flat});
    // Pins both limits to their exact double values, so that the rows test the very edge and not a
    // rounded neighbour.
    ASSERT_EQ(rows[0].st.lat, 1.5707963267948966);
    ASSERT_EQ(rows[2].st.lon, -3.141592653589793);
    for (const row &r : rows) {
        for (int slot : {0, 49}) {
            std::vector<station_record> st = some_stations(MAXSTA);
            st[static_cast<size_t>(slot)] = r.st;
            qth_load l = load_qth(qth_file(st));
            EXPECT_EQ(l.run.status, 0) << r.what << " in slot " << slot << "\n" << l.run.err;
        }
    }
}

TEST(QthLoader, UnsoundStationsFailTheWholeFile)
{
    struct field {
        const char *name;
        // A pointer to member lets one loop put bad values into each field in turn.
        double station_record::*member;
    };
    /* every field the orbit model computes with */
    const field used[] = {
        {"lat", &station_record::lat},           {"lon", &station_record::lon},
        {"alt", &station_record::alt},           {"xy_radius", &station_record::xy_radius},
        {"z_coord", &station_record::z_coord},   {"plane_dist", &station_record::plane_dist},
        {"cos_lat", &station_record::cos_lat},   {"sin_lat", &station_record::sin_lat},
    };
    struct row {
        std::string what;
        station_record st;
    };
    std::vector<row> rows;
    const station_record base = station_at("B", 0.5, 1.0, 0.1);
    // Changes one field of a sound station and leaves the rest, derived fields included, so the
    // refusal can be due to that field alone.
    auto with = [&](const char *what, double station_record::*m, double v) {
        station_record s = base;
        s.*m = v;
        rows.push_back({what, s});
    };
    rows.push_back({"alt -1000.5", station_at("LOW", 0.3, 0.2, -1000.5)});
    // nextafter gives the neighbouring double, so this and the rows below go past a limit by the
    // smallest possible step. Together with the boundary test they fix where each check turns from
    // pass to fail.
    with("alt just below -1000", &station_record::alt, std::nextafter(-1000.0, -2000.0));
    with("lat past +pi/2", &station_record::lat, std::nextafter(HALF_PI, 2.0));
    with("lat past -pi/2", &station_record::lat, std::nextafter(-HALF_PI, -2.0));
    with("lon past +pi", &station_record::lon, std::nextafter(PI, 4.0));
    with("lon past -pi", &station_record::lon, std::nextafter(-PI, -4.0));
    with("sin_lat past 1", &station_record::sin_lat, std::nextafter(1.0, 2.0));
    with("cos_lat past -1", &station_record::cos_lat, std::nextafter(-1.0, -2.0));
    with("plane_dist -0.001", &station_record::plane_dist, -0.001);
    for (const field &f : used) {
        // Eight fields times five patterns add 40 rows. A NaN fails every ordered comparison, so a
        // check written merely as "too small or too large" would let it through.
        for (uint64_t bits : {QUIET_NAN_BITS, SIGN_BIT | QUIET_NAN_BITS, SIGNALLING_NAN_BITS, PLUS_INF_BITS,
                              SIGN_BIT | PLUS_INF_BITS}) {
            station_record s = base;
            s.*f.member = from_bits(bits);
            char what[80];
            // The bits are printed in hex because the sign and kind of a NaN are not reliably
            // visible when it is printed as a number. The buffer is used again for each row; the
            // row keeps its own string.
            snprintf(what, sizeof what, "%s bits %016llx", f.name, static_cast<unsigned long long>(bits));
            rows.push_back({what, s});
        }
    }
    for (const row &r : rows) {
        for (int slot : {0, 1, 49}) {
            std::vector<station_record> st = some_stations(MAXSTA);
            st[static_cast<size_t>(slot)] = r.st;
            expect_fatal(load_qth(qth_file(st)).run, QTH_CORRUPT, r.what + " in slot " + std::to_string(slot));
        }
    }
}

TEST(QthLoader, VersionField)
{
    const std::string records = qth_file(some_stations(3)).substr(5);
    // The fifth byte must be NUL: a space, a newline or a letter there is refused, and so is the
    // version that VX.ORB uses. Strings with a NUL inside need the explicit length, or they would
    // end at it.
    for (const std::string &v : {std::string("0.80x"), std::string("0.8\0\0", 5), std::string("0.81\0", 5),
                                 std::string("1.01a"), std::string("0.80 ", 5), std::string("0.80\n", 5)})
        expect_fatal(load_qth(v + records).run, QTH_VERSION_MSG, "version " + v);
    for (const std::string &shortfile : {std::string(""), std::string("0.8"), std::string("0.80")})
        expect_fatal(load_qth(shortfile).run, QTH_VERSION_MSG, "file of " + std::to_string(shortfile.size()) + " bytes");
    /* the version field alone: the default station stays */
    qth_load bare = load_qth(std::string("0.80\0", 5));
    // No station record follows, and this is not an error; a file cut at a record boundary is
    // treated the same way.
    ASSERT_EQ(bare.run.status, 0) << bare.run.err;
    EXPECT_STREQ(bare.table[0].name, "MYQTH");
}

/* ---- through the program ---- */

namespace {

/* Runs zorvex with a data directory of these files; the flags are never
 * reached when a data file is bad. */
run_result run_zorvex_on(const std::string &orb, const std::string &qth)
{
    std::string dir = make_data_dir(orb, qth);
    // The VANTORIX variable leads the program to the files just written, and the fixed time zone
    // keeps the host's setting out of the run.
    return run_program({ZORVEX_EXE, "-x", "ALPHA"}, {"VANTORIX=" + dir, "TZ=UTC0"}, make_temp_dir());
}

// Without a newline, find returns npos and the whole text is returned.
std::string first_line(const std::string &s) { return s.substr(0, s.find('\n')); }

} // namespace

// Repeats some of the loader failures through the real program. In each row one file is bad or
// absent and the other sound, so the first error line shows which file ended the run.
TEST(LoadersEndToEnd, DataFileErrorsEndTheRunBeforeTheFlags)
{
    const std::string good_orb = sound_orb();
    const std::string good_qth = qth_file(some_stations(2));
    std::string snan_orb = good_orb;
    put_le(snan_orb, orb_at(3, ORB_OFF_EPOCH), SIGNALLING_NAN_BITS, 8);
    std::string kind_orb = good_orb;
    put_le(kind_orb, orb_at(0, ORB_OFF_KIND), 3, 2);
    std::string nan_qth = good_qth;
    put_le(nan_qth, qth_at(1, QTH_OFF_COS_LAT), SIGNALLING_NAN_BITS, 8);
    std::string inf_qth = good_qth;
    // The file was built from two stations, so slot 49 is unused, but its contents are checked all
    // the same.
    put_le(inf_qth, qth_at(49, QTH_OFF_XY_RADIUS), PLUS_INF_BITS, 8);
    std::string old_qth = good_qth;
    // Replaces the NUL that ends the version field, which makes it "0.80x".
    old_qth[4] = 'x';
    struct row {
        const char *what;
        std::string orb, qth, first;
    };
    const row rows[] = {
        {"no VX.ORB", "", good_qth, "Can't find the VX.ORB file."},
        {"signalling NaN epoch", snan_orb, good_qth, "VX.ORB file appears to be corrupt."},
        {"kind 3 in slot 0", kind_orb, good_qth, "VX.ORB file appears to be corrupt."},
        {"foreign VX.ORB", "1.01A" + good_orb.substr(5), good_qth, "VX.ORB file is from a different version of Vantorix."},
        {"signalling NaN cos_lat", good_orb, nan_qth, "VX.QTH file appears to be corrupt."},
        {"infinite xy_radius in slot 49", good_orb, inf_qth, "VX.QTH file appears to be corrupt."},
        {"foreign VX.QTH", good_orb, old_qth, "VX.QTH file is from a different version of Vantorix."},
    };
    for (const row &r : rows) {
        run_result res = run_zorvex_on(r.orb, r.qth);
        EXPECT_EQ(res.status, 1) << r.what << "\n" << res.err;
        EXPECT_EQ(first_line(res.err), r.first) << r.what;
        // After the first line the bell must follow directly, so no other text may come between
        // the message and its end.
        EXPECT_EQ(res.err.substr(r.first.size(), 3), "\n\a\n") << r.what;
        // Nothing may reach standard output, which shows that the run ended before any results
        // were printed.
        EXPECT_EQ(res.out, "") << r.what;
    }
}
