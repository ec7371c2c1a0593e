/* Record layouts of the data files and their coding. */
#include <gtest/gtest.h>

#include <cstring>

#include "fixture.h"
#include "vxfiles.h"

// Pins the sizes and byte positions of the data files. The size constants are checked against what
// the fixture builders produce when given no records: 5 bytes of version plus 200 records of 174
// bytes make 34805. One record is then encoded, read back at its offsets, decoded and encoded
// again.
TEST(Layout, FileSizes)
{
    EXPECT_EQ(ORB_FILE_SIZE, 34805);
    EXPECT_EQ(OLD_ORB_FILE_SIZE, 31805);
    EXPECT_EQ(QTH_FILE_SIZE, 5805);
    EXPECT_EQ(orb_file(std::vector<sat_record>{}).size(), 34805u);
    EXPECT_EQ(qth_file({}).size(), 5805u);
}

TEST(Layout, SatelliteFieldsSitAtTheirOffsets)
{
    sat_record s;
    clear_sat(&s);
    strcpy(s.name, "X");
    s.epoch = 1.5;
    s.mean_motion = -2.0;
    s.decay = 0.25f;
    s.epoch_orbit = 0x01020304;
    s.att_lat = -2;
    s.kind = 2;
    s.group[0] = 'q';
    s.reserved_172[1] = 0x5A;
    unsigned char b[ORB_RECORD_SIZE];
    encode_sat_stored(&s, b);
    double d;
    memcpy(&d, b + ORB_OFF_EPOCH, 8);
    EXPECT_EQ(d, 1.5);
    memcpy(&d, b + ORB_OFF_MEAN_MOTION, 8);
    EXPECT_EQ(d, -2.0);
    float f;
    memcpy(&f, b + ORB_OFF_DECAY, 4);
    EXPECT_EQ(f, 0.25f);
    // The four bytes of 0x01020304 all differ, so these two checks prove that the low byte is
    // stored first.
    EXPECT_EQ(b[ORB_OFF_EPOCH_ORBIT], 0x04);
    EXPECT_EQ(b[ORB_OFF_EPOCH_ORBIT + 3], 0x01);
    EXPECT_EQ(b[ORB_OFF_ATT_LAT], 0xFE);
    EXPECT_EQ(b[ORB_OFF_ATT_LAT + 1], 0xFF);
    EXPECT_EQ(b[ORB_OFF_KIND], 2);
    EXPECT_EQ(b[ORB_OFF_GROUP], 'q');
    EXPECT_EQ(b[173], 0x5A);
    // The second encoding must match the first, which also covers the fields not read by offset
    // above.
    sat_record back;
    clear_sat(&back);
    decode_sat_stored(b, &back);
    unsigned char again[ORB_RECORD_SIZE];
    encode_sat_stored(&back, again);
    EXPECT_EQ(memcmp(b, again, sizeof b), 0);
}
