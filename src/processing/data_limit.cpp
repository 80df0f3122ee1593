/*
 * Keeps one set of switchable bounds per item index and judges a statistic against one set.
 * Setters and getters reach a set through the two Item lookups, which turn a bad index into a null
 * pointer, so the range test lives only there. A switch and its bound are separate fields:
 * clearing touches the switch alone, and a bound reads back even while off.
 */
#include "processing/data_limit.h"

#include "processing/result.h"

DataLimit::DataLimit()
{
    SetDefault();
}

void DataLimit::SetDefault()
{
    // Must come before the setters: it creates the items on construction, and without them Item
    // finds nothing and the setters do nothing. On a later call it wipes every earlier bound.
    m_items.assign(DATA_LIMIT_NUM, DataLimitItem());
    SetRatio(DATA_LIMIT_APP, DATA_LIMIT_DEF_APP_RATIO);
    SetErr(DATA_LIMIT_CP, DATA_LIMIT_DEF_CP_ERR);
}

DataLimitItem *DataLimit::Item(int idx)
{
    return idx >= 0 && idx < static_cast<int>(m_items.size()) ? &m_items[idx] : nullptr;
}

const DataLimitItem *DataLimit::Item(int idx) const
{
    return idx >= 0 && idx < static_cast<int>(m_items.size()) ? &m_items[idx] : nullptr;
}

namespace {

// The member pointers choose which switch and bound of the item to write, so one body serves min,
// max, ratio and err. Both pointers must name the same pair.
void Set(DataLimitItem *item, uint8_t DataLimitItem::*valid, float DataLimitItem::*value, float bound)
{
    if (item == nullptr)
        return;
    item->*valid = 1;
    item->*value = bound;
}

void Clear(DataLimitItem *item, uint8_t DataLimitItem::*valid)
{
    if (item != nullptr)
        item->*valid = 0;
}

} // namespace

void DataLimit::SetMin(int idx, float bound) { Set(Item(idx), &DataLimitItem::min_valid, &DataLimitItem::min_value, bound); }
void DataLimit::ClearMin(int idx) { Clear(Item(idx), &DataLimitItem::min_valid); }
void DataLimit::SetMax(int idx, float bound) { Set(Item(idx), &DataLimitItem::max_valid, &DataLimitItem::max_value, bound); }
void DataLimit::ClearMax(int idx) { Clear(Item(idx), &DataLimitItem::max_valid); }
void DataLimit::SetRatio(int idx, float bound) { Set(Item(idx), &DataLimitItem::ratio_valid, &DataLimitItem::ratio_value, bound); }
void DataLimit::ClearRatio(int idx) { Clear(Item(idx), &DataLimitItem::ratio_valid); }
void DataLimit::SetErr(int idx, float bound) { Set(Item(idx), &DataLimitItem::err_valid, &DataLimitItem::err_value, bound); }
void DataLimit::ClearErr(int idx) { Clear(Item(idx), &DataLimitItem::err_valid); }

bool DataLimit::GetMinValid(int idx) const { return Item(idx) && Item(idx)->min_valid != 0; }
float DataLimit::GetMinValue(int idx) const { return Item(idx) ? Item(idx)->min_value : 0.0f; }
bool DataLimit::GetMaxValid(int idx) const { return Item(idx) && Item(idx)->max_valid != 0; }
float DataLimit::GetMaxValue(int idx) const { return Item(idx) ? Item(idx)->max_value : 0.0f; }
bool DataLimit::GetRatioValid(int idx) const { return Item(idx) && Item(idx)->ratio_valid != 0; }
float DataLimit::GetRatioValue(int idx) const { return Item(idx) ? Item(idx)->ratio_value : 0.0f; }
bool DataLimit::GetErrValid(int idx) const { return Item(idx) && Item(idx)->err_valid != 0; }
float DataLimit::GetErrValue(int idx) const { return Item(idx) ? Item(idx)->err_value : 0.0f; }

bool DataLimit::CheckValue(const StatValue &stat, int idx) const
{
    const DataLimitItem *item = Item(idx);
    // An index without a set has no bounds to break, so it passes.
    if (item == nullptr)
        return true;
    // Written as "fails when the comparison holds", so that a NaN, which makes every comparison
    // false, never fails a bound.
    if (item->min_valid != 0 && item->min_value > stat.value)
        return false;
    if (item->max_valid != 0 && stat.value > item->max_value)
        return false;
    // Zero is tested first, which fails the item whatever err2 is and avoids the division. With
    // the default 0.01 for item 1, value 100 passes with err2 0.5 (0.005) and fails with err2 2
    // (0.02).
    if (item->ratio_valid != 0 && (stat.value == 0.0f || stat.err2 / stat.value > item->ratio_value))
        return false;
    // Compares err2 itself, not relative to the value; an err2 equal to the bound passes, as
    // equality does for the other bounds.
    if (item->err_valid != 0 && stat.err2 > item->err_value)
        return false;
    return true;
}
