// Stacking weights of a spectrum array: the coherence of each stack block's harmonics with the same
// block of a reference channel (the transmitted current), and the weight curve that turns it into how
// far the block can be trusted when the SIP processing stacks the blocks.
//
// The passes run on the caller's thread (the GUI thread for SIP) and hold the arrays' locks for the
// whole pass, the processed array's before the reference's, while "Cmd_Recv" keeps storing blocks.
#pragma once

#include <vector>

#include "foundation/algo.h"

class CSpectArray;

// coh_sp of a block the coherence pass could not rate (a harmonic of it or of the reference block
// has not arrived). A reset item's coherence of 0 is a real coherence, so the mark lies outside
// [0, 1]; the weight pass gives such blocks weight 0 in every stacking type.
constexpr float SPECT_COH_NOT_RATED = -1.0f;

// Stacking types of the weight pass.
enum SpectWeightType {
    SPECT_WEIGHT_PLAIN = 0,  // every block 1.0 ("平均法")
    SPECT_WEIGHT_COH_SP = 1, // from the spectral coherence ("相关加权法")
    SPECT_WEIGHT_COH_TS = 2, // from the time-series coherence
};

// Holds a processed array's lock and then a reference's for a scope, in the order spect_array.h sets;
// a reference that is none or the processed array itself is locked once.
class SpectLockPair {
public:
    SpectLockPair(CSpectArray *cal, CSpectArray *ref);
    ~SpectLockPair();
    SpectLockPair(const SpectLockPair &) = delete;
    SpectLockPair &operator=(const SpectLockPair &) = delete;

private:
    CSpectArray *m_cal;
    CSpectArray *m_ref;
};

// The weight curve: 2e-10 up to 0.01, 2e-8 c up to 0.5, 10^(7.5 c - 11.75) up to 0.9, 10^(50 c - 50)
// above; 1e-8 for a coherence that is not a number. The pieces meet without jumps.
float SpectWeightOfCoh(float coh);

// |sum X conj(Y)|^2 / (sum |X|^2 sum |Y|^2) of two series of equal length (asserts both given and
// equal in length), their parts rounded to float first: 1 for proportional series, 0 for an empty
// pair, not a number for zero series.
float SpectAlgoCoherence(const std::vector<complex_t> *vt_cal, const std::vector<complex_t> *vt_ref);

// Rates the stack blocks of spect_cal from idx_cal_start: every block below both arrays' used counts
// whose harmonics have all arrived, in spect_cal's channel and in the reference's channel idx_ch_ref,
// gets in coh_sp of each harmonic item the coherence of its harmonics with the reference's.
// Every other block from the start to spect_cal's last used block is marked SPECT_COH_NOT_RATED, so
// a block that arrives late is rated by a later pass and one that never arrives holds up nothing.
// Returns the first block at or after the start that is not rated: the next pass's start. Rating a
// block again gives the same values. The reference must hold at least spect_cal's frequencies and
// harmonics and must not be spect_cal (asserted).
int SpectAlgoCohWithRef(CSpectArray *spect_cal, CSpectArray *spect_ref, int idx_ch_ref, int idx_cal_start);

// Sets the weight of every item of stack blocks idx_cal_start to idx_cal_end (none when the end lies
// below the start) by the stacking type (SpectWeightType; another type asserts); blocks the coherence
// pass marked get 0. Asserts the end lies below the array's used count. Returns idx_cal_end + 1.
int SpectAlgoWeight(CSpectArray *spect_cal, int idx_cal_start, int idx_cal_end, int type);
