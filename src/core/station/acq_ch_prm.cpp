/*
 * Creates, reads, changes and frees the parameter records of an acquisition and of a self-check.
 * The per-channel accessors go through one range check, so a bad channel or stage is reported and
 * never used as an index. The self-check functions keep att_list and att_num in step: a record has
 * both a list and its length, or neither. SelfCheckPrmInit must come first on a new record, since
 * the other self-check functions that change a record read or free the list it holds.
 */
#include "core/station/acq_ch_prm.h"

#include <cstring>

#include "foundation/clog.h"
#include "foundation/ex_file.h"
#include "foundation/ex_mem.h"

namespace {

constexpr uint8_t kDefaultAtt = 1;
constexpr uint8_t kDefaultGain = 1;
constexpr uint8_t kDefaultSave = 1;

uint8_t *NewBytes(size_t n, uint8_t value)
{
    uint8_t *p = static_cast<uint8_t *>(ex_malloc(n));
    std::memset(p, value, n);
    return p;
}

// The callers pass a channel below n and a stage below m; anything else would reach past an array.
bool ChOk(const AcqChPrm *prm, uint8_t ch, int line)
{
    // Channels are unsigned, so one comparison is enough; a record with 0 channels refuses every
    // channel. The line comes from the accessor, so the report points there and not here.
    if (ch < prm->ch_num)
        return true;
    ex_assert_report("ch < prm->ch_num", clog_src_name(__FILE__), line);
    CLOG_ERR("channel %u out of range (%u channels)", unsigned(ch), unsigned(prm->ch_num));
    return false;
}

// Both indices need their own check: with 6 channels, channel 6 of stage 0 would otherwise land on
// channel 0 of stage 1.
bool GainOk(const AcqChPrm *prm, uint8_t ch, uint8_t stage, int line)
{
    if (!ChOk(prm, ch, line))
        return false;
    if (stage < prm->stage_num)
        return true;
    ex_assert_report("stage < prm->stage_num", clog_src_name(__FILE__), line);
    CLOG_ERR("gain stage %u out of range (%u stages)", unsigned(stage), unsigned(prm->stage_num));
    return false;
}

size_t GainAt(const AcqChPrm *prm, uint8_t ch, uint8_t stage)
{
    // Gains lie stage by stage. With 6 channels, channel 2 of stage 1 is at 1 * 6 + 2 = 8.
    return size_t(stage) * prm->ch_num + ch;
}

}  // namespace

AcqChPrm *AcqChPrmNew(uint8_t ch_num, uint8_t stage_num)
{
    AcqChPrm *prm = static_cast<AcqChPrm *>(ex_malloc(sizeof(AcqChPrm)));
    prm->ch_num = ch_num;
    prm->stage_num = stage_num;
    prm->input = NewBytes(ch_num, 0);
    prm->att = NewBytes(ch_num, kDefaultAtt);
    prm->gain = NewBytes(size_t(ch_num) * stage_num, kDefaultGain);
    prm->extra = NewBytes(ch_num, kDefaultSave);
    return prm;
}

void AcqChPrmFree(AcqChPrm *prm)
{
    if (!prm)
        return;
    // The arrays go first, as their pointers are lost with the record.
    ex_free(prm->input);
    ex_free(prm->att);
    ex_free(prm->gain);
    ex_free(prm->extra);
    ex_free(prm);
}

uint8_t AcqChPrmGetInput(const AcqChPrm *prm, uint8_t ch)
{
    return ChOk(prm, ch, __LINE__) ? prm->input[ch] : 0;
}

void AcqChPrmSetInput(AcqChPrm *prm, uint8_t ch, uint8_t value)
{
    if (ChOk(prm, ch, __LINE__))
        prm->input[ch] = value;
}

uint8_t AcqChPrmGetAtt(const AcqChPrm *prm, uint8_t ch)
{
    return ChOk(prm, ch, __LINE__) ? prm->att[ch] : 0;
}

void AcqChPrmSetAtt(AcqChPrm *prm, uint8_t ch, uint8_t value)
{
    if (ChOk(prm, ch, __LINE__))
        prm->att[ch] = value;
}

uint8_t AcqChPrmGetGain(const AcqChPrm *prm, uint8_t ch, uint8_t stage)
{
    return GainOk(prm, ch, stage, __LINE__) ? prm->gain[GainAt(prm, ch, stage)] : 0;
}

void AcqChPrmSetGain(AcqChPrm *prm, uint8_t ch, uint8_t stage, uint8_t value)
{
    if (GainOk(prm, ch, stage, __LINE__))
        prm->gain[GainAt(prm, ch, stage)] = value;
}

uint8_t AcqChPrmGetExtra(const AcqChPrm *prm, uint8_t ch)
{
    return ChOk(prm, ch, __LINE__) ? prm->extra[ch] : 0;
}

void AcqChPrmSetExtra(AcqChPrm *prm, uint8_t ch, uint8_t value)
{
    if (ChOk(prm, ch, __LINE__))
        prm->extra[ch] = value;
}

void AcqChPrmSetName(AcqChPrm *prm, const char *name)
{
    // At most 255, so the terminator below stays inside the array; a null name gives 0 and skips
    // the copy.
    const size_t n = name ? strnlen(name, ACQ_CH_PRM_NAME_SIZE - 1) : 0;
    if (n)
        std::memcpy(prm->file_name, name, n);
    prm->file_name[n] = '\0';
}

void SelfCheckPrmInit(SelfCheckPrm *prm)
{
    prm->input_mode = SELF_CHECK_NONE;
    prm->noise_check = 0;
    prm->cal_freq = 20.0f;
    prm->cal_check = 0;
    prm->gain_check = 0;
    prm->att_num = 0;
    prm->att_list = nullptr;
    prm->ext_freq = 20.0f;
    prm->ext_amp = 100.0f;
    prm->att_check = 0;
    prm->thd_check = 0;
    prm->crosstalk_check = 0;
    prm->crosstalk_ch = 5;
    prm->ext_res = 500.0f;
}

int SelfCheckPrmSetList(SelfCheckPrm *prm, uint8_t n, const uint8_t *bytes)
{
    // A record without a list (freed, or count 0) gets a new one even for the same count.
    if (n != prm->att_num || !prm->att_list) {
        // Also sets the count to 0, so n = 0 ends with no list.
        SelfCheckPrmFree(prm);
        if (n != 0)
            prm->att_list = NewBytes(n, 0);
        prm->att_num = n;
    }
    // Without bytes, a new list stays zero and a kept one retains its values. When the list is
    // replaced, bytes must not point into the old one, which is already freed.
    if (n != 0 && bytes)
        std::memcpy(prm->att_list, bytes, n);
    return n;
}

void SelfCheckPrmFree(SelfCheckPrm *prm)
{
    ex_free(prm->att_list);
    prm->att_list = nullptr;
    prm->att_num = 0;
}

void SelfCheckPrmCopy(const SelfCheckPrm *src, SelfCheckPrm *dst)
{
    // Copying a record onto itself would free the list before it is read.
    if (src == dst)
        return;
    // Must precede the assignment, which overwrites the only pointer to dst's list.
    SelfCheckPrmFree(dst);
    *dst = *src;
    // The assignment copied src's pointer; it is dropped so that the two records never own the
    // same list.
    dst->att_list = nullptr;
    if (src->att_num != 0 && src->att_list) {
        dst->att_list = NewBytes(src->att_num, 0);
        std::memcpy(dst->att_list, src->att_list, src->att_num);
    } else {
        // Covers a source with a count but no list, so dst does not claim bytes it lacks.
        dst->att_num = 0;
    }
}
