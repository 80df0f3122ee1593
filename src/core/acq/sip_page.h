// What the array SIP parameter page does with the station records and the measurement block,
// apart from its widgets: the values it shows, the data file name it proposes, the default current
// electrode positions of an array, the electrode numbering and line geometry it writes into the
// records, the warning for a current electrode on a measuring one, and the rows of the channel
// layout table (the current-measuring station hidden) with the site numbers typed into it.
//
// The records are the page's own copies of the stations' records (CGeoAcqSip::GetParamDev); these
// functions edit the copies only, the page's save hands them back. Plain functions; GUI thread,
// like the page.
#ifndef VEXA_CORE_ACQ_SIP_PAGE_H
#define VEXA_CORE_ACQ_SIP_PAGE_H

#include <QString>
#include <QVector>

#include "core/acq/sip_tables.h"
#include "processing/sip_prm.h"

enum : int {
    SIP_PAGE_CH_ROWS = MAX_CH_NUM, // rows of one station in the layout table
    // Site numbers an operator may type: what site_no holds, counted from 1.
    SIP_PAGE_SITE_MIN = 1,
    SIP_PAGE_SITE_MAX = 32768,
};

// The page's values as its widgets show them: numbers as texts in the general format, the choices
// as item indexes of the page's lists (item 0 for a base frequency or ratio none of them offers). A
// wave the list lacks is kept: wave_idx is then the item after the list's (SipWaveTypeList().size()),
// and wave_held that wave (SipWaveTypeHeld); wave_held has no harmonics otherwise.
struct SipPageValues {
    int layout_type = 0;
    QString ax, bx, ay, by;
    QString proj_name;
    QString line_no;
    int wave_idx = 0;
    SipWaveType wave_held;
    int base_freq_idx = 0;
    QString file_name;
    QString mn;
    QString first_pole;
    bool curr_by_station = false;
    int ui_ratio_idx = 0;
    QString curr_station;
    QString curr_value;
};

// The block as the page shows it; a layout type outside the four arrays shows the first.
SipPageValues SipPageLoadValues(const SipPrmMeas &prm);

// Whether a typed line (or block) number is a whole number (TextToInt): only such a line is stored,
// or proposed in a file name.
bool SipPageLineIsNumber(const QString &line);

// The data file name: project, line, "F<1/f>" below 1 Hz or "H<f>", "P<p>" or "N<-p>" for the
// position p (the first electrode for the mid-gradient array, else A), rounded half up, and "S1".
QString SipPageFileName(const QString &proj, const QString &line, float base_freq, int layout_type,
                        float first_pole, float ax);

// Default A and B after the array changed: A at the line's distance d from the line, B a million
// metres on (and for the three-electrode array a million metres off the line as well). The
// arbitrary array takes both from its current-point pair instead; only ay and bx apply to it.
struct SipAbDefault {
    float ay = 0.0f;
    float bx = 0.0f;
    float by = 0.0f;
};
SipAbDefault SipPageDefaultAb(int layout_type, float dist_ab, float ax);

// Numbers the electric channels of all records in order from 0 and places every channel of every
// record on the line from first_pole at spacing mn; the others keep their numbers.
void SipPageNumberElectrodes(QVector<SipPrmCh> *recs, float first_pole, float mn);
// The line parameters: with is_dist_ab every record's distance from the AB line, else every
// record's positions along the line.
void SipPageApplyLineParam(QVector<SipPrmCh> *recs, bool is_dist_ab, float first_pole, float mn, float dist_ab);
// Whether a current electrode at x lies within 1 mm of an electric channel's M or N.
bool SipPageIsOnElectrode(const QVector<SipPrmCh> &recs, float x);

// --- the channel layout table: six rows per station, the current-measuring one left out ---
// curr_idx: that station's index, -1 for none.
int SipPageRowCount(int stations, int curr_idx);
// The station a row shows; -1 past the last.
int SipPageStationOfRow(int row, int stations, int curr_idx);
// Whether another electric channel of any record (the hidden one too) has the site number of
// channel ch of record idx.
bool SipPageIsSiteNoDuplicated(const QVector<SipPrmCh> &recs, int idx, int ch);

enum SipSiteStore {
    SIP_SITE_SAME,    // the number shown: nothing stored
    SIP_SITE_STORED,  // site number, M and N stored
    SIP_SITE_REFUSED, // outside what site_no holds: nothing stored
};
// A site number typed into the table for channel ch (counted from 1); M and N follow it on the
// line from first_pole at spacing mn.
SipSiteStore SipPageStoreSiteNo(SipPrmCh *rec, int ch, int typed, float first_pole, float mn);

// --- the save: the page's values into the block, then into the stations ---
// The start time of a SIP acquisition: the latest GPS time of the stations plus two seconds a
// station and twenty, raised to the next whole period below 1 Hz so that every station starts at
// the same phase of the signal. It may lie past what the instruments' seconds hold (StartTimeFits):
// a save then keeps the block's, and SipPageCheckStartTime refuses the start.
int64_t SipPageStartTime(uint32_t max_gps, int stations, float base_freq);
// The refusal of a SIP start whose start time (SipPageStartTime) the instruments' signed seconds
// cannot hold, naming the start time and the time it would be; empty when it fits.
QString SipPageCheckStartTime(uint32_t max_gps, int stations, float base_freq);
// Whether a typed current gives results with the page's choices (item indexes of the SIP lists, as
// SipPageStoreValues takes them): every harmonic of the synthetic current it stands for, which each
// quotient of a voltage is divided by, is a number with a finite reciprocal.
bool SipPageCurrentDivides(float current, int wave_idx, int base_freq_idx, int ui_ratio_idx,
                           const SipWaveType &wave_held = SipWaveType());
// The wave a wave item stands for: the list's item wave_idx, the held wave for the item after the
// list's when it has harmonics, else the list's first.
SipWaveType SipPageWaveOf(int wave_idx, const SipWaveType &wave_held);
// Sample rate and cycles per stack block of a base frequency: the rate from 16 x f, the cycles to
// span at least 32, 8 or 1 s with it.
struct SipRateCycle {
    int32_t samplerate = 0;
    int32_t cycle_num = 0;
};
SipRateCycle SipPageRateCycle(float base_freq);
// The page's values into the block, start time aside: the project and file names when their fields
// take them whole (FieldTakesText; a longer one keeps the block's, as PageNameField refuses it), the
// current station's name cut to its field on a character boundary, numbers as TextToFloat reads
// them (a text that is no number, or a spacing or current that is not above 0 as PageNumberFits
// finds it, keeps the block's value), the line number when it is a whole number (else the block's
// stays), ay and by as the array asks (the line's distance from AB for the mid-gradient array),
// first_pole as typed (SipPageSyncLayout corrects it for the arbitrary array), and the base frequency
// and sensor ratio of the items chosen, or the block's own where the item is the one shown for it
// (SipListValueKeeping).
void SipPageStoreValues(const SipPageValues &v, const QString &dist_ab, SipPrmMeas *prm);
// The current-measuring station switched to k (-1: none): the one the page switched last gets six
// measuring channels back, k measures the current on curr_ch only.
void SipPageSwitchCurrStation(QVector<SipPrmCh> *recs, int k, int curr_ch, int *idx_curr_last);
// A record's M and N coordinates from the channel electrode rows naming its station (the first six)
// and the electrode points; a name no point has gives 0, 0. A record so placed uses its coordinates.
// Nothing when either list is empty.
void SipPageFillChPolePos(SipPrmCh *rec, const QVector<SipChPoleCfg> &ch_pole, const QVector<SipPolePoint> &points);
// The arbitrary array's layouts into the records and the block: no line distance, M and N from the
// tables, the first electrode at the first point's x (0 without points).
void SipPageSyncLayout(SipPrmMeas *prm, QVector<SipPrmCh> *recs, const QVector<SipChPoleCfg> &ch_pole,
                       const QVector<SipPolePoint> &points);

// What keeps a start from giving a result, the first field in the page's order first: a project or
// file name longer than its field of held, the block saved into (PageNameField: a name the field
// still reads as passes), a line (or block) number that is no whole number, a typed current (when
// the current is typed) or an electrode spacing that is no number above 0 or too small to divide by
// (a typed current also as SipPageCurrentDivides finds it), a position or distance of the array that
// is no number (TextToFloat), then an electric channel of recs whose position or distance from AB is
// no finite number, naming its station and channel, then for the line arrays an electric channel
// whose electrodes give no geometric factor with the typed A and B (SipPubCheckGeo), naming its
// station and channel. Empty when all can be sent. dist_ab: the line's distance from AB as typed.
// for_ip false (a ground-resistance or self-potential start, which computes no apparent
// resistivity) leaves out what only the IP results use: the current's quotient and the factor.
QString SipPageCheckValues(const SipPageValues &v, const QString &dist_ab, const QVector<SipPrmCh> &recs,
                           const SipPrmMeas &held, bool for_ip = true);

// What the arbitrary array still lacks before a start, the first missing configuration first, then
// electrode names no point has, then a measuring channel of recs whose electrodes, placed from the
// tables, give no geometric factor with meas's A and B; empty when complete or for the other arrays.
QString SipPageCheckParam(const SipPrmMeas &meas, const QVector<SipPrmCh> &recs, const QVector<SipPwCfg> &pw_cfg,
                          const QVector<SipPolePoint> &pw_point, const QVector<SipPolePoint> &pole_point,
                          const QVector<SipChPoleCfg> &ch_pole);

// --- the four CSV imports of the arbitrary array ---
enum : uint32_t {
    // Operator files of a few hundred lines; six rows per station for the channel layout.
    SIP_CSV_MAX_BYTES = 1u << 20,
    SIP_CSV_MAX_LINES = 65536,
};
// The lines of a CSV file (decoded as core/text_decode.h says), ended by a line feed, CR LF or a
// lone CR; false when it cannot be read or is over the maxima (logged), with *lines empty.
bool SipCsvReadLines(const QString &path, QStringList *lines);
// A line's fields as a spreadsheet writes them, untrimmed: split at every comma, or at every tab
// when the line has tabs and no comma outside quotes (a tab-delimited save). A field that begins
// with a quote (after blanks) is quoted: separators inside it are text, "" is one quote, and the
// quotes are not part of it. *closed, when given, is false when the line ends inside a quote.
QStringList SipCsvSplit(const QString &line, bool *closed = nullptr);
// A line's fields (SipCsvSplit), trimmed, so that two separators in a row give an empty field; the
// empty fields after the last one that holds text (a spreadsheet's trailing commas) are none. A
// line of no field is blank.
QStringList SipCsvFields(const QString &line, bool *closed = nullptr);
// Each import reads every line of its file and takes the whole file or nothing: the refusal of the
// first line it cannot take names the table, the line (counted from 1, blank lines included) and
// the column, and the outputs stay untouched; empty when the file is taken. Blank lines are
// skipped; a lone CR ends a line as a line feed does (SipCsvReadLines). The first line that is not
// blank names the columns (and is skipped) when none of the columns read holds a digit or reads as
// a number: each data line of the coordinate and channel files carries one, so that a line whose
// number was mistyped is never taken for the heading; the pair file's heading is the columns' own
// names (a pair's names need no digit). A field holding a control character (a NUL among them) or
// a byte the file's encoding does not map is refused. A line short of the columns read, or with
// one of them empty, is refused (a field left out would shift the next into its place); so is a
// name whose UTF-8 does not fit its field of SIP_PRM_TEXT_SIZE bytes besides the NUL (cut, it
// could become another's), and a name another line already gave.
// Current-point pairs (pair, A, B; further fields are not read): *out the pairs and *names each
// pair's first field as read, for the list that shows them.
QString SipCsvPwCfg(const QStringList &lines, QVector<SipPwCfg> *out, QStringList *names);
// Current points (name, x, y; further fields are not read): x and y numbers (TextToFloat), refused
// by the point, the coordinate and the text; then every point the pairs name must be given.
QString SipCsvPoints(const QStringList &lines, const QVector<SipPwCfg> &pairs, QVector<SipPolePoint> *out);
// The refusal of the first point a pair names that points lacks, naming the point, the pair and
// its column; empty when points place every pair whole.
QString SipCsvPairsPlaced(const QVector<SipPwCfg> &pairs, const QVector<SipPolePoint> &points);
// Electrode rows of exactly name, x and y (a further field holding text is refused), trimmed, in
// the file's order: x and y numbers as for the points; then every electrode a row of ch_pole names
// as its M or N must be given.
QString SipCsvPoleRows(const QStringList &lines, const QVector<SipChPoleCfg> &ch_pole, QVector<QStringList> *rows);
// Channel rows of exactly station, channel, M and N: a station of stations (the survey's, trimmed)
// and a channel CH1 to CH6, each pair of them once, every one of them given but for a station that
// measures no potential (measuring: each station's channels that do, bit c for channel c, all six
// for a station it lacks), which may be left out whole; *rows then hold them in the table's order
// (the stations' order, the channels in turn), the channel as "CH<n>".
QString SipCsvChannelRows(const QStringList &lines, const QStringList &stations, QVector<QStringList> *rows,
                          const QVector<int> &measuring = QVector<int>());
// Rows of the two tables into their records. A coordinate that is no number, and a name its field
// does not take whole, keep held's (0 and no name without one): the start refuses such a cell by
// name (SipPageCheckTableNames, SipPageCheckPoleTexts).
SipChPoleCfg SipChPoleCfgOf(const QStringList &row, const SipChPoleCfg *held = nullptr);
SipPolePoint SipPolePointOf(const QStringList &row, const SipPolePoint *held = nullptr);
// The two tables as shown (rows of station, channel, M and N; rows of name, x and y): the refusal
// of the first name its field does not take whole, by its table, row and column; empty when all fit.
QString SipPageCheckTableNames(const QVector<QStringList> &ch_rows, const QVector<QStringList> &pole_rows);
// The electrode coordinate table as shown (rows of name, x and y): the refusal of the first
// electrode a channel row names as its M or N whose x or y is no number (TextToFloat), naming the
// electrode, the coordinate and the text; empty when every such electrode can be placed. An
// electrode no channel uses places nothing and may stay without coordinates.
QString SipPageCheckPoleTexts(const QVector<QStringList> &rows, const QVector<SipChPoleCfg> &ch_pole);
// A fixed text field as trimmed text.
QString SipFieldText(const char *field, size_t size);

#endif
