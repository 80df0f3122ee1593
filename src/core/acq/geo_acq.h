// One station's acquisition object for one survey method: the board and DSP configuration it runs
// on, the test record sized by that board and the self-check settings. A station (core/station/dev.h)
// makes one per method it offers from its configuration block and gives each the first board of the
// object's preference list that it has; the method subclasses (core/acq/geo_acq_kel.h, _sip.h,
// _csamt.h) say which boards they can use.
//
// Objects are made on "Cmd_Recv" by the get-info reply (no parent, no slots, no timers) and are read
// on the GUI thread. Lock order: the station's lock, then this object's lock, then the station
// information record's lock.
#ifndef VEXA_CORE_ACQ_GEO_ACQ_H
#define VEXA_CORE_ACQ_GEO_ACQ_H

#include <cstdint>
#include <memory>
#include <vector>

#include <QObject>

#include "core/station/acq_ch_prm.h"

class CBoard;
class CDev;
struct CSem;

enum : int {
    GEO_ACQ_DSP_TYPE_NONE = 4,  // no board attached
    GEO_ACQ_TEST_SPAN_S = 86400, // the test record's default: one day from the instrument's now
};

#define GEO_ACQ_TEST_FILE_NAME "test"

// One entry of a board preference list: a board type and the DSP type to run it with.
struct AcqBoard {
    int board_type;
    int dsp_type;
    bool operator==(const AcqBoard &o) const { return board_type == o.board_type && dsp_type == o.dsp_type; }
};

class CGeoAcq : public QObject {
    Q_OBJECT
public:
    // The owner is not owned; the station holds this object through a CGeoAcqPtr.
    explicit CGeoAcq(CDev *dev);
    ~CGeoAcq() override;

    // The boards this method can use, most preferred first; the station attaches the first it has.
    virtual const std::vector<AcqBoard> &GetAcqBoards() const = 0;

    // Attaches the board the station chose (shared: it stays valid as long as this object, also
    // after the station rebuilt its boards), makes the test record for it and takes its attenuation
    // choices into the self-check settings. Once per object: a second board breaks an invariant.
    void SetBoard(const std::shared_ptr<CBoard> &board, int dsp_type);
    // Null until a board is attached.
    std::shared_ptr<CBoard> GetBoard() const;
    // GEO_ACQ_DSP_TYPE_NONE until a board is attached.
    int GetDspType() const;
    // The board's base rate divided by each divisor of the DSP type, lowest first. Needs the board.
    std::vector<uint32_t> GetSampleRates() const;

    CDev *GetDev() const { return m_dev; }
    void Lock() const;
    void Unlock() const;

    // The test record (null before a board is attached) and the self-check settings: the caller
    // holds the lock while it reads or writes them.
    AcqChPrm *GetTestPrm() const { return m_test_prm; }
    SelfCheckPrm *GetSelfCheckPrm() { return &m_self_check; }

protected:
    // New test record sized by the board: its base rate, the first sample rate, one day from the
    // instrument's now (the wall clock 8 hours back), file name "test". Lock held.
    void InitTestPrm();
    std::vector<uint32_t> SampleRatesNoLock() const;

private:
    CDev *const m_dev;
    AcqChPrm *m_test_prm = nullptr;
    SelfCheckPrm m_self_check;
    std::shared_ptr<CBoard> m_board;
    int m_dsp_type = GEO_ACQ_DSP_TYPE_NONE;
    CSem *m_lock;
};

using CGeoAcqPtr = std::shared_ptr<CGeoAcq>;

#endif
