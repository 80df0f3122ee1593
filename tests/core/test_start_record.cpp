// The centre's record of a measurement's last start in its working folder: read back as written, and
// no evidence at all where it is missing, damaged, too large, the other measurement's, or written for
// another folder.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "core/meas/start_record.h"
#include "test_util.h"

namespace {

// Binary mode keeps the bytes as they lie on disk. A file that cannot be opened gives an empty
// string, not an error, so callers must check for that.
std::string ReadAll(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// A record chosen for its awkward values: a negative start time, a sending time too large for 32
// bits, and station names with a space or non-ASCII bytes. SIP-1 is listed but not acked, so the
// two lists cannot be swapped unnoticed. The repeats field is left at its default, which the first
// test expects to be false.
AttribStartRecord Sample()
{
    AttribStartRecord rec;
    rec.file_name = "LINE 1\n\x01\xE5\xA4\xA7";  // any byte of a name survives, a line end too
    rec.start_time = -26;
    rec.sent_ms = 1766000000123;
    rec.answered = true;
    rec.acked = {"SIP-2", "SIP 3", "\xE7\xAB\x99"};
    rec.listed = {"SIP-1", "SIP-2", "SIP 3", "\xE7\xAB\x99"};
    return rec;
}

TEST(StartRecord, ReadsBackWhatWasWrittenForItsFolderAndMeasurement)
{
    test_util::TempDir dir("vexa_start_record");
    // The second argument picks the measurement: false for the survey, true for the single-station
    // one. An absent file is an empty optional.
    EXPECT_FALSE(start_record_read(dir.dir(), false).has_value()) << "none written";
    const AttribStartRecord rec = Sample();
    ASSERT_TRUE(start_record_write(dir.dir(), rec));
    std::optional<AttribStartRecord> back = start_record_read(dir.dir(), false);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->file_name, rec.file_name);
    EXPECT_EQ(back->start_time, rec.start_time);
    EXPECT_EQ(back->sent_ms, rec.sent_ms);
    EXPECT_TRUE(back->answered);
    EXPECT_EQ(back->acked, rec.acked);
    EXPECT_EQ(back->listed, rec.listed);
    EXPECT_FALSE(back->repeats);
    EXPECT_FALSE(start_record_read(dir.dir(), true).has_value()) << "the single-station one has none";
    // The same folder by another path is the same folder.
    back = start_record_read(dir.dir() + "/./", false);
    EXPECT_TRUE(back.has_value());

    // The opposite case in the flags: no answers seen, which goes with an empty acked list, and
    // repeats set. The listed stations are still kept.
    AttribStartRecord unseen = rec;
    unseen.single = true;
    unseen.answered = false;
    unseen.acked.clear();
    unseen.repeats = true;
    ASSERT_TRUE(start_record_write(dir.dir(), unseen));
    back = start_record_read(dir.dir(), true);
    ASSERT_TRUE(back.has_value());
    EXPECT_FALSE(back->answered);
    EXPECT_TRUE(back->acked.empty());
    EXPECT_TRUE(back->repeats);
    EXPECT_EQ(back->listed, rec.listed);
    // Writing the single-station record must leave the survey's in place, since both lie in the
    // same folder.
    EXPECT_TRUE(start_record_read(dir.dir(), false).has_value()) << "each measurement has its own";
    start_record_remove(dir.dir(), true);
    EXPECT_FALSE(start_record_read(dir.dir(), true).has_value());
}

// A copy in another folder (a working folder copied or restored elsewhere) and every damage of the
// file give no record: the resume then goes by the stations' records.
TEST(StartRecord, ARecordDamagedOrOfAnotherFolderIsNoEvidence)
{
    test_util::TempDir dir("vexa_start_record");
    test_util::TempDir other("vexa_start_record_other");
    ASSERT_TRUE(start_record_write(dir.dir(), Sample()));
    const std::string path = start_record_path(dir.dir(), false);
    // The intact text is the base of every damaged row below. It must not be empty, or the size()
    // - 2 in the table would wrap around.
    const std::string good = ReadAll(path);
    ASSERT_FALSE(good.empty());
    // The name written here has to be the one start_record_path gives for the survey. Otherwise
    // the read would find no file and the check would pass without testing the folder.
    other.write("sip_last_start.txt", good);
    EXPECT_FALSE(start_record_read(other.dir(), false).has_value()) << "copied into another folder";

    // Changes the first occurrence in a fresh copy of the good text, so damages never add up. When
    // the text sought is gone, say after a format change, the expectation fails and names it, and
    // the copy comes back unchanged instead of replace throwing.
    auto replace = [&](const std::string &from, const std::string &to) {
        std::string s = good;
        const size_t at = s.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        return at == std::string::npos ? s : s.replace(at, from.size(), to);
    };
    // Names are stored as hex: 5349502d32 is "SIP-2" and 5349502d31 is "SIP-1". Acknowledged
    // stations stand on "station" lines, the others asked for on "listed" lines. The start time
    // 4294967296 is 2^32, which would become 0 if it were cut to 32 bits instead of refused.
    const struct {
        const char *what;
        std::string bytes;
    } damaged[] = {
        {"empty", ""},
        {"cut short inside a line", good.substr(0, good.size() - 2)},
        {"cut short before its end", good.substr(0, good.find("station "))},
        {"another kind of file", replace("VEXA SIP LAST START 1", "VEXA SIP LAST START 2")},
        {"the other measurement's", replace("measurement survey", "measurement single")},
        {"a start time that is no number", replace("start_time -26", "start_time -26x")},
        {"a start time past its field", replace("start_time -26", "start_time 4294967296")},
        {"a negative sending time", replace("sent_ms 1766000000123", "sent_ms -1")},
        {"an odd hex name", replace("station 5349502d32", "station 5349502d3")},
        {"a hex name with no hex", replace("station 5349502d32", "station 5349502d3g")},
        {"an empty name", replace("station 5349502d32", "station ")},
        {"names for answers never seen", replace("answers seen", "answers unseen")},
        {"answers neither seen nor unseen", replace("answers seen", "answers maybe")},
        {"a line after its end", good + "station 41\n"},
        {"no word on the start before", replace("repeats no\n", "")},
        {"a word on the start before neither yes nor no", replace("repeats no", "repeats 1")},
        {"an empty listed name", replace("listed 5349502d31", "listed ")},
        {"stations before the listed ones", replace("repeats no\n", "repeats no\nstation 5349502d32\n")},
        {"a field missing", replace("sent_ms 1766000000123\n", "")},
        {"too large", good.substr(0, good.find("end\n")) +
                          [] {
                              // The added lines alone reach the limit, so the whole file is past
                              // it however long the good part is. The end line is put back so that
                              // the text does not also look cut short.
                              std::string many;
                              while (many.size() < START_RECORD_BYTES_MAX)
                                  many += "station 41\n";
                              return many;
                          }() +
                          "end\n"},
    };
    for (const auto &d : damaged) {
        SCOPED_TRACE(d.what);
        // Each row overwrites the same file, so the folder matches and only the bytes differ from
        // a valid record.
        dir.write("sip_last_start.txt", d.bytes);
        EXPECT_FALSE(start_record_read(dir.dir(), false).has_value());
    }
    // Not a file at all.
    ::remove(path.c_str());
    // The file left by the last row has to be removed first, because mkdir fails on a name already
    // taken.
    ASSERT_EQ(::mkdir(path.c_str(), 0700), 0);
    EXPECT_FALSE(start_record_read(dir.dir(), false).has_value());
    // The write must report the failure through its result, as the caller would otherwise believe
    // the start was recorded.
    EXPECT_FALSE(start_record_write(dir.dir(), Sample())) << "a folder holds its name";
}

}  // namespace
