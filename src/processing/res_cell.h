// The cells of the result tables: which statistic of a result item each column id shows, in which
// unit and with how many digits, and which error columns the SIP data limits judge. Plain functions
// without Qt, formatted the same way in every locale (a '.' as the decimal mark, an exponent of at
// least two digits); the table model adds the headers, the colours and the progress text.
#pragma once

#include <string>

struct ResChInfo;
struct ResItem;
class DataLimit;

// The column ids of the result tables.
enum ResItemId {
    RES_ID_NAME = 0,      // station name and channel
    RES_ID_CH_ID = 1,     // "ex<site>", "hy" or "invalid"
    RES_ID_M_POS = 2,     // M position (m)
    RES_ID_PROGRESS = 3,  // the measurement's progress text
    RES_ID_E_AMP = 4,     // electric amplitude (mV)
    RES_ID_E_AMP_ERR = 5,
    RES_ID_E_PH = 6,      // electric phase (degrees)
    RES_ID_E_PH_ERR = 7,
    RES_ID_APP = 8,       // apparent resistivity (ohm-m)
    RES_ID_APP_ERR = 9,   // its err2 in percent of the value
    RES_ID_APP_PH = 10,   // impedance phase (degrees)
    RES_ID_APP_PH_ERR = 11,
    RES_ID_H_AMP = 12,    // magnetic amplitude (mV)
    RES_ID_H_AMP_ERR = 13,
    RES_ID_H_PH = 14,     // magnetic phase (degrees)
    RES_ID_H_PH_ERR = 15,
    RES_ID_I_AMP = 16,    // current amplitude (A)
    RES_ID_I_AMP_ERR = 17,
    RES_ID_I_PH = 18,     // current phase (degrees)
    RES_ID_I_PH_ERR = 19,
    RES_ID_CP = 20,       // phase relation (mrad)
    RES_ID_CP_ERR = 21,
    RES_ID_FS = 22,       // frequency effect (percent)
    RES_ID_FS_ERR = 23,
    RES_ID_NUM = 24,
};

// The text of column id for a channel and its item. Ids 0 to 3 show whatever the item's sample
// count; a value cell needs a count other than 0 and an error cell a count of at least 2, else the
// text is empty. id 3 shows progress. An id outside the table gives an empty text.
std::string ResCellText(int id, const ResChInfo &ch, const ResItem &item, const std::string &progress);

// Whether the cell of column id breaks the data limits: id 9 judges limit item 1 against the
// apparent resistivity, id 21 item 2 against CP, id 23 item 3 against FS. No limits, another id or
// a passed check: false.
bool ResCellOverLimit(int id, const ResItem &item, const DataLimit *limit);
