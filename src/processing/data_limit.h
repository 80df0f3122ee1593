// The SIP data limits: per judged result quantity a set of four bounds, each with its own switch,
// and the judgement of one statistic against a set. Plain data without Qt: the result table colours
// its error cells with it and the SIP results page counts its qualified channels with it. Loading
// and saving under "SIPThreshold/..." belong to the SIP method.
#pragma once

#include <cstdint>
#include <vector>

struct StatValue;

// One limit set; the four pairs in this order (also the order of their bytes where they are stored).
struct DataLimitItem {
    uint8_t min_valid = 0;
    float min_value = 0.0f;   // fails when on and bound > value
    uint8_t max_valid = 0;
    float max_value = 0.0f;   // fails when on and value > bound
    uint8_t ratio_valid = 0;
    float ratio_value = 0.0f; // fails when on and value is 0 or err2 / value > bound
    uint8_t err_valid = 0;
    float err_value = 0.0f;   // fails when on and err2 > bound
};

// The items of a DataLimit; 0 and 4 judge nothing and stay off.
enum DataLimitIndex {
    DATA_LIMIT_NONE = 0,
    DATA_LIMIT_APP = 1, // apparent resistivity
    DATA_LIMIT_CP = 2,  // phase relation of two frequencies
    DATA_LIMIT_FS = 3,  // frequency effect
    DATA_LIMIT_NUM = 5,
};

// The record keeps ratios and radians; the operator types and reads percent (items 1 and 3) and
// milliradians (item 2).
constexpr float DATA_LIMIT_PERCENT = 100.0f;
constexpr float DATA_LIMIT_MILLI = 1000.0f;

// Limits of a new record, also what "restore defaults" brings back.
constexpr float DATA_LIMIT_DEF_APP_RATIO = 0.01f;
constexpr float DATA_LIMIT_DEF_CP_ERR = 0.005f;

class DataLimit {
public:
    // Every switch off and every bound 0, but item 1's ratio bound on at 0.01 and item 2's error
    // bound on at 0.005.
    DataLimit();

    // All five items cleared, then the two defaults above set.
    void SetDefault();

    // An item index outside 0 .. DATA_LIMIT_NUM - 1 is ignored by the setters and reads as off and 0.
    // Set: switch on with that bound. Clear: switch off, the bound kept.
    void SetMin(int idx, float bound);
    void ClearMin(int idx);
    void SetMax(int idx, float bound);
    void ClearMax(int idx);
    void SetRatio(int idx, float bound);
    void ClearRatio(int idx);
    void SetErr(int idx, float bound);
    void ClearErr(int idx);
    bool GetMinValid(int idx) const;
    float GetMinValue(int idx) const;
    bool GetMaxValid(int idx) const;
    float GetMaxValue(int idx) const;
    bool GetRatioValid(int idx) const;
    float GetRatioValue(int idx) const;
    bool GetErrValid(int idx) const;
    float GetErrValue(int idx) const;

    // True when no switched-on bound of item idx fails for the statistic's value and err2; err and
    // count are not looked at. A comparison with a NaN operand never fails. An index outside the
    // items passes.
    bool CheckValue(const StatValue &stat, int idx) const;

    const std::vector<DataLimitItem> &Items() const { return m_items; }

private:
    DataLimitItem *Item(int idx);
    const DataLimitItem *Item(int idx) const;

    std::vector<DataLimitItem> m_items;
};
