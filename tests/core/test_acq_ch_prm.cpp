// The channel and self-check parameter records: defaults, the gain layout, the file name limit,
// channels and stages out of range (reported, never written past an array), and the ownership of
// the self-check's attenuation list through set, free and copy.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/station/acq_ch_prm.h"
#include "foundation/clog.h"
#include "test_util.h"

namespace {

// Copies n bytes out of a raw array so that a whole array is compared in one check and a mismatch
// prints both sides. The caller answers for n: nothing here knows the array's real length.
std::vector<uint8_t> bytes(const uint8_t *p, size_t n)
{
    return std::vector<uint8_t>(p, p + n);
}

TEST(AcqChPrm, NewRecordDefaultsAndTheGainLayout)
{
    // Unequal counts, so that a gain layout with channel and stage swapped gives other indexes: 6
    // x 2 makes 12 gains.
    AcqChPrm *p = AcqChPrmNew(6, 2);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->ch_num, 6);
    EXPECT_EQ(p->stage_num, 2);
    EXPECT_EQ(bytes(p->input, 6), std::vector<uint8_t>(6, 0));
    EXPECT_EQ(bytes(p->att, 6), std::vector<uint8_t>(6, 1));
    EXPECT_EQ(bytes(p->gain, 12), std::vector<uint8_t>(12, 1));
    EXPECT_EQ(bytes(p->extra, 6), std::vector<uint8_t>(6, 1));
    EXPECT_EQ(p->base_rate, 0u);
    EXPECT_EQ(p->sample_rate, 0u);
    // The OR is 0 only if all four flags are 0.
    EXPECT_EQ(p->timed | p->save | p->dsp_notch | p->extra_present, 0);
    EXPECT_EQ(p->start_time, 0);
    EXPECT_EQ(p->end_time, 0);
    EXPECT_EQ(p->cal_freq, 0.0f);
    EXPECT_STREQ(p->file_name, "");

    // Channel c of stage s at s x n + c.
    p->gain[8] = 7;
    // 1 x 6 + 2 = 8. The getter is checked against a direct write and the setter below against a
    // direct read, so the same wrong index in both could not cancel out.
    EXPECT_EQ(AcqChPrmGetGain(p, 2, 1), 7);
    // 1 x 6 + 5 = 11, the last gain of the array.
    AcqChPrmSetGain(p, 5, 1, 9);
    EXPECT_EQ(p->gain[11], 9);
    AcqChPrmSetGain(p, 5, 0, 4);
    EXPECT_EQ(p->gain[5], 4);

    AcqChPrmSetInput(p, 3, 1);
    AcqChPrmSetAtt(p, 0, 8);
    AcqChPrmSetExtra(p, 5, 0);
    EXPECT_EQ(AcqChPrmGetInput(p, 3), 1);
    EXPECT_EQ(AcqChPrmGetAtt(p, 0), 8);
    EXPECT_EQ(AcqChPrmGetExtra(p, 5), 0);
    // Whole arrays are compared, so a set that also touched a neighbouring channel would show.
    EXPECT_EQ(bytes(p->input, 6), (std::vector<uint8_t>{0, 0, 0, 1, 0, 0}));
    EXPECT_EQ(bytes(p->att, 6), (std::vector<uint8_t>{8, 1, 1, 1, 1, 1}));
    EXPECT_EQ(bytes(p->extra, 6), (std::vector<uint8_t>{1, 1, 1, 1, 1, 0}));
    AcqChPrmFree(p);
    AcqChPrmFree(nullptr);
}

TEST(AcqChPrm, TheFileNameIsCutTo255Bytes)
{
    AcqChPrm *p = AcqChPrmNew(1, 1);
    struct Row {
        std::string in, want;
    };
    // The rows share one record and go from long to short: without its own terminator, "a.dat"
    // would read on into the y's of the row before.
    const Row rows[] = {
        {std::string(300, 'x'), std::string(255, 'x')},
        {std::string(255, 'y'), std::string(255, 'y')},
        {"a.dat", "a.dat"},
        {"", ""},
    };
    for (const Row &r : rows) {
        AcqChPrmSetName(p, r.in.c_str());
        EXPECT_EQ(std::string(p->file_name), r.want) << r.in.size();
    }
    // The last row left the name empty, so a name is needed here to show that null clears it.
    AcqChPrmSetName(p, "keep");
    AcqChPrmSetName(p, nullptr);
    EXPECT_STREQ(p->file_name, "");
    AcqChPrmFree(p);
}

TEST(AcqChPrm, AChannelOrStageOutOfRangeIsReportedAndIgnored)
{
    test_util::TempDir dir("vexa_acq_ch_prm");
    clog_set_dir(dir.dir().c_str());
    const std::string report = dir.path("assert.txt");

    AcqChPrm *p = AcqChPrmNew(2, 1);
    // With two channels and one stage, the valid indexes are channels 0 and 1 and stage 0.
    const std::vector<uint8_t> gain_before = bytes(p->gain, 2);
    struct Row {
        const char *call;
        int got; // -1 for a write
        const char *expression;
    };
    size_t reports = 0;
    // The accessor has already run when check is entered: a getter while its Row is built, a
    // setter on the line before. Each call must therefore have added exactly one report.
    auto check = [&](const Row &r) {
        if (r.got >= 0) {
            EXPECT_EQ(r.got, 0) << r.call;
        }
        const std::string text = test_util::TempDir::read(report);
        // Fatal, since without a report rfind finds nothing and substr would throw. It leaves only
        // this lambda, so the later calls are still checked.
        ASSERT_EQ(test_util::count_of(text, "ASSERT INFO"), ++reports) << r.call;
        // Only the newest report is searched: several calls fail on the same expression, and an
        // earlier report would match too.
        const std::string last = text.substr(text.rfind("ASSERT INFO"));
        EXPECT_NE(last.find(r.expression), std::string::npos) << r.call << last;
    };
    // Channel 2 is the first one past the end, which a check written with <= would let through.
    check({"GetInput(2)", AcqChPrmGetInput(p, 2), "ch < prm->ch_num"});
    check({"GetAtt(200)", AcqChPrmGetAtt(p, 200), "ch < prm->ch_num"});
    check({"GetExtra(2)", AcqChPrmGetExtra(p, 2), "ch < prm->ch_num"});
    check({"GetGain(2, 0)", AcqChPrmGetGain(p, 2, 0), "ch < prm->ch_num"});
    // The channel is valid here, so the stage check alone has to report.
    check({"GetGain(0, 1)", AcqChPrmGetGain(p, 0, 1), "stage < prm->stage_num"});
    AcqChPrmSetInput(p, 2, 9);
    check({"SetInput(2)", -1, "ch < prm->ch_num"});
    AcqChPrmSetAtt(p, 2, 9);
    check({"SetAtt(2)", -1, "ch < prm->ch_num"});
    AcqChPrmSetExtra(p, 255, 9);
    check({"SetExtra(255)", -1, "ch < prm->ch_num"});
    // Stage 1 of channel 0 would be index 2, past the gain array of 2 x 1.
    AcqChPrmSetGain(p, 0, 1, 9);
    check({"SetGain(0, 1)", -1, "stage < prm->stage_num"});
    EXPECT_EQ(bytes(p->gain, 2), gain_before);
    AcqChPrmFree(p);

    // The log directory outlives the test, while the temporary one goes out of scope here.
    clog_set_dir(CLOG_DEFAULT_DIR);
}

TEST(SelfCheckPrm, DefaultsAreModeNoneWithNoList)
{
    SelfCheckPrm s;
    // Filled with junk, so a field that Init forgets cannot pass by happening to be 0. The list
    // pointer is junk too, so Init must overwrite it without freeing it.
    std::memset(&s, 0xA5, sizeof(s));
    SelfCheckPrmInit(&s);
    EXPECT_EQ(s.input_mode, uint32_t(SELF_CHECK_NONE));
    // Pins the number as well: renumbering the enum would still pass the check above.
    EXPECT_EQ(s.input_mode, 3u);
    EXPECT_EQ(s.noise_check, 0);
    EXPECT_EQ(s.cal_freq, 20.0f);
    EXPECT_EQ(s.cal_check | s.gain_check | s.att_check | s.thd_check | s.crosstalk_check, 0);
    EXPECT_EQ(s.att_num, 0);
    EXPECT_EQ(s.att_list, nullptr);
    EXPECT_EQ(s.ext_freq, 20.0f);
    EXPECT_EQ(s.ext_amp, 100.0f);
    EXPECT_EQ(s.crosstalk_ch, 5);
    EXPECT_EQ(s.ext_res, 500.0f);
    SelfCheckPrmFree(&s);
}

TEST(SelfCheckPrm, TheListIsReusedForTheSameCountAndReplacedForAnother)
{
    SelfCheckPrm s;
    SelfCheckPrmInit(&s);
    const uint8_t a[] = {1, 8}, b[] = {1, 4}, c[] = {1, 2, 4};
    EXPECT_EQ(SelfCheckPrmSetList(&s, 2, a), 2);
    const uint8_t *first = s.att_list;
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(SelfCheckPrmSetList(&s, 2, b), 2);
    EXPECT_EQ(s.att_list, first) << "same count: only the bytes are copied";
    EXPECT_EQ(bytes(s.att_list, 2), (std::vector<uint8_t>{1, 4}));
    EXPECT_EQ(SelfCheckPrmSetList(&s, 3, c), 3);
    EXPECT_EQ(s.att_num, 3);
    // Only count and contents are checked: the allocator may hand out the old address again, so
    // comparing pointers would prove nothing.
    EXPECT_EQ(bytes(s.att_list, 3), (std::vector<uint8_t>{1, 2, 4}));

    // A freed record holds no list, so the same count again gets a fresh one.
    SelfCheckPrmFree(&s);
    EXPECT_EQ(s.att_list, nullptr);
    // A count left at 3 would make the next set of 3 look like a reuse, with no list behind it.
    EXPECT_EQ(s.att_num, 0);
    EXPECT_EQ(SelfCheckPrmSetList(&s, 3, c), 3);
    ASSERT_NE(s.att_list, nullptr);
    EXPECT_EQ(bytes(s.att_list, 3), (std::vector<uint8_t>{1, 2, 4}));

    EXPECT_EQ(SelfCheckPrmSetList(&s, 0, nullptr), 0);
    EXPECT_EQ(s.att_list, nullptr);
    SelfCheckPrmFree(&s);
}

TEST(SelfCheckPrm, ACopyOwnsItsOwnList)
{
    SelfCheckPrm src, dst;
    SelfCheckPrmInit(&src);
    SelfCheckPrmInit(&dst);
    const uint8_t l[] = {1, 8};
    SelfCheckPrmSetList(&src, 2, l);
    src.input_mode = SELF_CHECK_EXT_SIGNAL;
    src.ext_amp = 250.0f;
    src.crosstalk_ch = 2;
    const uint8_t old[] = {9, 9, 9};
    // The destination starts with a longer list, so the copy has to replace both the bytes and the
    // count, 3 to 2.
    SelfCheckPrmSetList(&dst, 3, old);

    SelfCheckPrmCopy(&src, &dst);
    EXPECT_EQ(dst.input_mode, uint32_t(SELF_CHECK_EXT_SIGNAL));
    EXPECT_EQ(dst.ext_amp, 250.0f);
    EXPECT_EQ(dst.crosstalk_ch, 2);
    ASSERT_EQ(dst.att_num, 2);
    ASSERT_NE(dst.att_list, nullptr);
    // Both records are freed at the end; a shared list would be freed twice.
    EXPECT_NE(dst.att_list, src.att_list);
    EXPECT_EQ(bytes(dst.att_list, 2), (std::vector<uint8_t>{1, 8}));

    // Source and destination are the same list here: freeing the old one before reading it would
    // lose the bytes.
    SelfCheckPrmCopy(&dst, &dst);
    EXPECT_EQ(bytes(dst.att_list, 2), (std::vector<uint8_t>{1, 8}));

    SelfCheckPrm empty;
    SelfCheckPrmInit(&empty);
    // Copying a record without a list must also drop the one the destination holds.
    SelfCheckPrmCopy(&empty, &dst);
    EXPECT_EQ(dst.att_num, 0);
    EXPECT_EQ(dst.att_list, nullptr);

    SelfCheckPrmFree(&src);
    SelfCheckPrmFree(&dst);
}

}  // namespace
