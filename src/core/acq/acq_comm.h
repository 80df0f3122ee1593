// The common results a station keeps: the self-check figures, the ac and dc voltages of the
// self-potential measurement and the ground resistances, as 32-bit words with a mask per part; the
// two kinds a measurement starts, and the masks a get-results request asks for.
#ifndef VEXA_CORE_ACQ_ACQ_COMM_H
#define VEXA_CORE_ACQ_ACQ_COMM_H

#include <cstdint>

// Words of the common results.
enum AcqCommResWord : int {
    ACQ_RES_SELF_CHECK_MASK = 0,  // bit n: self-check result n present
    ACQ_RES_SELF_CHECK = 1,       // 1-6: result n at 1 + n (integers)
    ACQ_RES_VOLT_MASK = 7,        // bit ch: ac and dc values of channel ch present
    ACQ_RES_AC = 8,               // 8-13: ac voltage of channel ch, float volts
    ACQ_RES_DC = 14,              // 14-19: dc voltage, float volts
    ACQ_RES_GROUND_MASK = 20,     // bit ch: ground resistance of channel ch present
    ACQ_RES_GROUND = 21,          // 21-26: ground resistance, float ohms
    ACQ_RES_WORD_NUM = 27,
    ACQ_RES_VALUE_NUM = 6,        // values behind each mask (bits 0-5)
};

// The two kinds of common results a measurement starts: ground resistance (words 20-26) and self
// potential, the ac and dc voltages (words 7-19).
enum AcqCommKind : int {
    ACQ_COMM_GROUND = 0,
    ACQ_COMM_VOLT = 1,
    ACQ_COMM_KIND_NUM = 2,
};

// Where a kind of common results lies among the words: its mask, then its value rows (ground
// resistance one row, self potential the ac and the dc row).
struct AcqCommWords {
    int mask;
    int first;
    int rows;
};

inline AcqCommWords AcqCommWordsOf(AcqCommKind kind)
{
    return kind == ACQ_COMM_GROUND ? AcqCommWords{ACQ_RES_GROUND_MASK, ACQ_RES_GROUND, 1}
                                   : AcqCommWords{ACQ_RES_VOLT_MASK, ACQ_RES_AC, 2};
}

// The masks of a get-results request, in its tag order.
enum : int {
    ACQ_RET_ASK_SELF_CHECK = 0,
    ACQ_RET_ASK_VOLT = 1,
    ACQ_RET_ASK_GROUND = 2,
    ACQ_RET_ASK_NUM = 3,
};

// The common results as the station delivered them, 32-bit words (floats as their bits).
struct AcqCommRes {
    uint32_t words[ACQ_RES_WORD_NUM] = {};
    float Float(int word) const;
};

#endif
