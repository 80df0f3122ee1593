// What the single-station SIP (DAX) parameter page does apart from its widgets: the values it shows
// of the measurement's block and of its station's record, the save of those values into the block
// and the station (one station measures around one point, on channel 2 and in dual mode on channel
// 3 as well, the current typed in), the data file name it proposes, the next and previous measuring
// point, and the channel selection of the station's ground-resistance measurement.
//
// The records are the page's own copies of the stations' records (CGeoAcqSip::GetParamDev); a load
// takes fresh copies, a save edits the copies and hands them back. Plain functions; GUI thread, like
// the page.
#ifndef VEXA_CORE_ACQ_DAX_PAGE_H
#define VEXA_CORE_ACQ_DAX_PAGE_H

#include <QString>
#include <QVector>

#include "core/acq/sip_tables.h"
#include "processing/sip_prm.h"

class CGeoAcq;
class CGeoMeasSip;

enum : int {
    DAX_CH_SINGLE = 0, // channel 2 only
    DAX_CH_DUAL = 1,   // channels 2 and 3
    // The instrument channels the point is measured on.
    DAX_MEAS_CH = 2,
    DAX_SECOND_CH = 3,
};

// The page's values as its widgets show them: numbers as texts in the general format, the choices as
// item indexes of the SIP lists (item 0 for a base frequency none of them offers). A wave the list
// lacks is kept as SipPageValues keeps it: the item after the list's, with wave_held that wave.
struct DaxPageValues {
    QString proj_name;
    int wave_idx = 0;
    SipWaveType wave_held;
    int base_freq_idx = SIP_BASE_FREQ_START;
    QString curr_value;
    QString ax, bx;
    // A's and B's distances off the line. The page takes them only while a station's reply stands
    // refused (off_line_open): its block then holds the centre's, which no station gave; otherwise
    // they stay as loaded, whatever the texts.
    QString ay, by;
    bool off_line_open = false;
    QString line_no;
    QString mn;
    // The measuring point: M of channel 2.
    QString point;
    QString file_name;
    // Taken from station 0 at a load; a measurement without a station leaves them unloaded.
    bool has_station = false;
    QString dist_ab;
    int ch_mode = DAX_CH_SINGLE;
};

// The block and the first station's record as the page shows them; *recs becomes fresh copies of
// the stations' records (a default record for a station slot without an object).
DaxPageValues DaxPageLoad(CGeoMeasSip *meas, QVector<SipPrmCh> *recs);

// The page's values into the block and the stations: the start time after the stations' latest GPS
// time, the signal with its sample rate and cycles, the mid-gradient layout with A and B on the line
// (ay and by as they were, or as typed while open to typing), the first electrode two spacings before the point, the current typed in
// with station 0 named, every record laid out around the point, then each station given the block,
// its record (as DAX's, CGeoAcqSip::SetParamDevDax) and the DAX channel selection. A project or
// file name its field does not take whole (FieldTakesText), a number that does not parse
// (TextToFloat), a spacing or current that is not above 0 (PageNumberFits) and a line that is no
// whole number keep the block's (and the records') values. A point and spacing whose first
// electrode the block cannot hold (past a float, or too coarse to give the point back) keep the
// block's spacing and first electrode; so does a pair that places an electrode of the layout
// (SipPrmChInitSingle) past a float; false then. A start time past what the instruments' seconds
// hold (StartTimeFits) keeps the block's. Records are taken afresh when the station count changed.
bool DaxPageSave(CGeoMeasSip *meas, const DaxPageValues &v, QVector<SipPrmCh> *recs);

// What keeps a SIP start from giving a result, in the page's order: a project name longer than its
// field (PageNameField, against meas's block: a name its field still reads as passes), a line that
// is no whole number (TextToInt), the typed current or the electrode spacing not a number above 0
// (or too small to divide by, the current as SipPageCurrentDivides finds it), a position or
// distance that is no number (TextToFloat), a file name longer than its field, naming the field;
// then, with meas, a point that cannot be stored with the spacing (see DaxPageSave) unless it is
// the point the block holds, and any point whose layout places an electrode past a float; then a
// measuring channel whose electrodes give no geometric factor with the typed A and B
// (SipPubCheckGeo), naming station 0 and the channel. Empty when all can be sent. for_ip false (a
// ground-resistance or self-potential start) leaves out the current's quotient and the factor,
// which only the IP results use.
QString DaxPageCheckValues(const DaxPageValues &v, CGeoMeasSip *meas = nullptr, bool for_ip = true);

// The ground-resistance and self-potential measurements of the station on the DAX channels only:
// the single-station mode with channel 2, and in dual mode channel 3, selected.
void DaxPageSetCommChannels(CGeoAcq *acq, int ch_mode);

// The data file name: project, line, "F<1/f>" below 1 Hz or "H<f>", "P<p>" or "N<-p>" for the
// measuring point p, rounded half up, and "S1".
QString DaxPageFileName(const QString &proj, const QString &line, float base_freq, float point);

// The measuring point one spacing on (step 1) or back (step -1), in the general format, into *next.
// The refusal of a point that is no number or a spacing that is no number above 0 (or a step past
// the float's range, or to a point the block cannot hold as DaxPageSave finds it), naming the field
// and the text, with *next untouched; empty when it stepped.
QString DaxPageStepPoint(const QString &point, const QString &mn, int step, QString *next);

#endif
