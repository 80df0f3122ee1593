/*
 * Turns one column id, a channel and its result item into the text of a table cell, and tells
 * whether an error cell breaks the data limits. ResCellText answers the channel columns itself and
 * sends the statistic columns to StatText, which looks up the field, notation and digits in
 * kStatCells. The unit conversion is left to the functions of result.h, so the table holds no
 * scale factors. ResCellOverLimit works from the stored statistics and not from the text.
 */
#include "processing/res_cell.h"

#include <cctype>
#include <charconv>
#include <cmath>

#include "processing/data_limit.h"
#include "processing/result.h"

namespace {

// How a statistic becomes a cell: its field and the digits. The unit is the one every form shows
// (ResValueToShow, ResErrToShow).
enum class Field { Value, Err, Err2 };
enum class Form { Fixed, Exp };

struct StatCell {
    int type;
    Field field;
    Form form;
    int digits;
};

// Large enough for any float in fixed notation.
constexpr size_t kNumberChars = 64;
constexpr int kPercentDigits = 2;
// Channel types as the result records carry them.
constexpr int kChElectric = 1;
constexpr int kChMagnetic = 2;
// Error cells rest on a spread, hence on two samples at least.
constexpr unsigned kErrMinCount = 2;

// Ids 4 to 23, in order; id 9 is worked out on its own.
const StatCell kStatCells[] = {
    {RES_E_AMP, Field::Value, Form::Fixed, 3},  // 4
    {RES_E_AMP, Field::Err, Form::Fixed, 3},    // 5
    {RES_E_PH, Field::Value, Form::Fixed, 3},   // 6
    {RES_E_PH, Field::Err, Form::Fixed, 3},     // 7
    {RES_APP, Field::Value, Form::Exp, 3},      // 8
    {RES_APP, Field::Err2, Form::Fixed, 2},     // 9
    {RES_APP_PH, Field::Value, Form::Fixed, 2}, // 10
    {RES_APP_PH, Field::Err2, Form::Fixed, 2},  // 11
    {RES_H_AMP, Field::Value, Form::Fixed, 3},  // 12
    {RES_H_AMP, Field::Err, Form::Fixed, 3},    // 13
    {RES_H_PH, Field::Value, Form::Fixed, 2},   // 14
    {RES_H_PH, Field::Err, Form::Fixed, 2},     // 15
    {RES_I_AMP, Field::Value, Form::Fixed, 3},  // 16
    {RES_I_AMP, Field::Err, Form::Fixed, 3},    // 17
    {RES_I_PH, Field::Value, Form::Fixed, 2},   // 18
    {RES_I_PH, Field::Err, Form::Fixed, 2},     // 19
    {RES_CP, Field::Value, Form::Fixed, 2},     // 20
    {RES_CP, Field::Err2, Form::Fixed, 2},      // 21
    {RES_FS, Field::Value, Form::Fixed, 2},     // 22
    {RES_FS, Field::Err2, Form::Fixed, 2},      // 23
};
// The table is indexed by id - 4, so id 8 takes row 4. A new statistic id needs its row at the
// same place as in ResItemId.
constexpr int kFirstStatId = RES_ID_E_AMP;

// printf's "%.<digits>f" or "%.<digits>E" in the C locale.
std::string Number(double v, Form form, int digits)
{
    char buf[kNumberChars];
    const std::to_chars_result r = std::to_chars(
        buf, buf + sizeof buf, v, form == Form::Exp ? std::chars_format::scientific : std::chars_format::fixed, digits);
    if (r.ec != std::errc())
        return std::string();
    std::string s(buf, r.ptr);
    // 123.4 with three digits comes out as 1.234e+02 and is raised to 1.234E+02; inf and nan stay
    // in lower case.
    if (form == Form::Exp && std::isfinite(v)) {
        for (char &c : s)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return s;
}

std::string StatText(int id, const ResItem &item)
{
    const StatCell &cell = kStatCells[id - kFirstStatId];
    const StatValue &s = item.stat[cell.type];
    // Taken as unsigned, a negative count passes as a large one; only 0, or 0 and 1 for errors,
    // leaves the cell empty.
    const unsigned count = static_cast<unsigned>(s.count);
    if (cell.field == Field::Value ? count == 0 : count < kErrMinCount)
        return std::string();
    // The percentage needs the value as well as err2, which the general path does not pass on. The
    // table row of this id still decides the count test above.
    if (id == RES_ID_APP_ERR)
        return Number(ResAppErrToShow(s), Form::Fixed, kPercentDigits);
    if (cell.field == Field::Value)
        return Number(ResValueToShow(s.value, cell.type), cell.form, cell.digits);
    return Number(ResErrToShow(cell.field == Field::Err ? s.err : s.err2, cell.type), cell.form, cell.digits);
}

} // namespace

std::string ResCellText(int id, const ResChInfo &ch, const ResItem &item, const std::string &progress)
{
    switch (id) {
    case RES_ID_NAME:
        // Channels are stored from 0 and shown from 1, as are the sites below: site_no 0 reads
        // ex1.
        return ch.name + "_" + std::to_string(ch.idx_dev_ch + 1);
    case RES_ID_CH_ID:
        if (ch.ch_type == kChElectric)
            return "ex" + std::to_string(ch.site_no + 1);
        return ch.ch_type == kChMagnetic ? "hy" : "invalid";
    case RES_ID_M_POS:
        return Number(ch.m_pos, Form::Fixed, 1);
    case RES_ID_PROGRESS:
        return progress;
    default:
        break;
    }
    // StatText indexes its table without a check of its own, so this range test must come first.
    if (id < kFirstStatId || id >= RES_ID_NUM)
        return std::string();
    return StatText(id, item);
}

bool ResCellOverLimit(int id, const ResItem &item, const DataLimit *limit)
{
    if (limit == nullptr)
        return false;
    // CheckValue gets the whole statistic in its stored unit, and its false means over the limit.
    // The other error columns are never marked.
    switch (id) {
    case RES_ID_APP_ERR:
        return !limit->CheckValue(item.stat[RES_APP], DATA_LIMIT_APP);
    case RES_ID_CP_ERR:
        return !limit->CheckValue(item.stat[RES_CP], DATA_LIMIT_CP);
    case RES_ID_FS_ERR:
        return !limit->CheckValue(item.stat[RES_FS], DATA_LIMIT_FS);
    default:
        return false;
    }
}
