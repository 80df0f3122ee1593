// The ADC boards a station may carry, as the centre knows them: channel count, gain and
// attenuation choices, gain stages and the base sample rate the DSP table divides. A station makes
// one description per fitted board; its acquisition objects share it.
#ifndef VEXA_CORE_STATION_BOARD_H
#define VEXA_CORE_STATION_BOARD_H

#include <atomic>
#include <cstdint>
#include <vector>

// Board types: the configuration block's board mask has bit n set when board type n is fitted.
enum BoardType : uint8_t {
    BOARD_TYPE_AD1282 = 0, // "1KHz板卡"
    BOARD_TYPE_AK5576 = 1, // "10KHz板卡"
    BOARD_TYPE_NUM = 2,
};

class CBoard {
public:
    CBoard() = default;
    virtual ~CBoard() = default;
    CBoard(const CBoard &) = delete;
    CBoard &operator=(const CBoard &) = delete;

    virtual int GetChCnt() const { return kChCnt; }
    // 1, then the attenuation of the device ini when one was reported and it is not 1.
    virtual std::vector<uint8_t> GetAttList() const;
    virtual uint8_t GetBoardType() const = 0;
    virtual int GetGainStageCnt() const = 0;
    // Hz.
    virtual uint32_t GetBaseRate() const = 0;
    virtual std::vector<uint8_t> GetGainList() const = 0;
    // Ratio between successive electric-channel gain choices.
    virtual int GetBoardCode() const = 0;

    // Stores the attenuation the "get device ini" reply reports and marks the device ini received
    // ("Cmd_Recv"); the mode switch reads them on the GUI thread. A null pointer is ignored.
    void SetIniAtt(const uint8_t *att);
    uint8_t GetIniAtt() const { return m_ini_att; }
    bool HasIniAtt() const { return m_has_ini != 0; }
    // Stands for the device ini's attenuation until one is reported.
    uint8_t GetDefaultAtt() const { return kDefaultAtt; }

private:
    static constexpr int kChCnt = 6;
    static constexpr uint8_t kDefaultAtt = 1;

    std::atomic<uint8_t> m_ini_att{kDefaultAtt};
    std::atomic<uint8_t> m_has_ini{0};
};

// The "1KHz板卡".
class CBoardAd1282 : public CBoard {
public:
    uint8_t GetBoardType() const override { return BOARD_TYPE_AD1282; }
    int GetGainStageCnt() const override { return 1; }
    uint32_t GetBaseRate() const override { return 4800; }
    std::vector<uint8_t> GetGainList() const override { return {1, 2, 4, 8, 16, 32, 64}; }
    int GetBoardCode() const override { return 4; }
};

// The "10KHz板卡".
class CBoardAk5576 : public CBoard {
public:
    uint8_t GetBoardType() const override { return BOARD_TYPE_AK5576; }
    int GetGainStageCnt() const override { return 2; }
    uint32_t GetBaseRate() const override { return 48000; }
    std::vector<uint8_t> GetGainList() const override { return {1, 3, 5, 9}; }
    int GetBoardCode() const override { return 3; }
};

#endif
