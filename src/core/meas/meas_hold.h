// A measurement's results held still while another thread reads them (a save over many stations):
// the stations' new blocks are noted instead of computed, and computed when the hold ends. GUI
// thread, as the computation.
#ifndef VEXA_CORE_MEAS_MEAS_HOLD_H
#define VEXA_CORE_MEAS_MEAS_HOLD_H

class CGeoAcq;
class CGeoMeas;

// While it lives, meas computes no new block; its end computes those that came meanwhile (and
// announces resultUpdated once when a result changed).
class CMeasResultHold {
public:
    explicit CMeasResultHold(CGeoMeas *meas);
    ~CMeasResultHold();
    CMeasResultHold(const CMeasResultHold &) = delete;
    CMeasResultHold &operator=(const CMeasResultHold &) = delete;

private:
    CGeoMeas *m_meas;
};

// For the measurement: true when meas is held, geo_acq then noted for the end of the hold.
bool MeasResultHeld(const CGeoMeas *meas, CGeoAcq *geo_acq);

#endif
