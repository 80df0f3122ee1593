/*
 * Turns the station records into an editable grid with one row per channel. A row is first mapped
 * to its station, then its remainder by SIP_PAGE_CH_ROWS picks the channel inside that record;
 * reading, editing and the cell flags share this path, so they agree on what a row means.
 * Electrode positions come either from the record or from the first electrode and the MN spacing,
 * as the record's use_coord says.
 */
#include "methods/sip/model_sip_dev_lay.h"

#include <climits>

#include <QColor>
#include <QStringList>

#include "core/acq/sip_page.h"
#include "core/text_forms.h"
#include "processing/pub_define.h"

namespace {

const QColor kGreyCell(240, 240, 240);
const QColor kDuplicate(176, 23, 31);

} // namespace

ModelSipDevLay::ModelSipDevLay(QVector<SipPrmCh> *stations, QObject *parent)
    : QAbstractTableModel(parent), m_stations(stations)
{
}

int ModelSipDevLay::StationOfRow(int row) const
{
    // A negative result means no station stands behind the row, which GetPrmChOfRow() turns into
    // null. rowCount() passes the same current station, or rows and records would fall out of
    // step.
    return SipPageStationOfRow(row, m_stations->size(), m_curr_dev_idx);
}

SipPrmCh *ModelSipDevLay::GetPrmChOfRow(int row) const
{
    // The pointer leads into the owner's vector itself, so it holds only until that vector is
    // resized or reassigned.
    const int s = StationOfRow(row);
    return s < 0 ? nullptr : &(*m_stations)[s];
}

float ModelSipDevLay::PolePos(int site_no) const
{
    return PubGetPolePos(m_first_pole_pos, m_dist_mn, site_no);
}

QString ModelSipDevLay::ChTypeName(int ch_type)
{
    if (ch_type < SIP_CH_NONE || ch_type > SIP_CH_CURRENT)
        return QString();
    return tr(PubChTypeName(ch_type));
}

bool ModelSipDevLay::IsSiteNoDuplicated(const SipPrmCh *rec, int ch) const
{
    // The index comes from pointer subtraction, so rec has to be an element of the owner's vector;
    // a copied record would give a meaningless index.
    const int idx = int(rec - m_stations->constData());
    return SipPageIsSiteNoDuplicated(*m_stations, idx, ch);
}

int ModelSipDevLay::rowCount(const QModelIndex &parent) const
{
    // Table cells have no children, so a valid parent gets no rows.
    if (parent.isValid())
        return 0;
    return SipPageRowCount(m_stations->size(), m_curr_dev_idx);
}

int ModelSipDevLay::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : SIP_LAY_COLS;
}

QVariant ModelSipDevLay::data(const QModelIndex &index, int role) const
{
    if (!index.isValid())
        return QVariant();
    const SipPrmCh *rec = GetPrmChOfRow(index.row());
    if (!rec)
        return QVariant();
    // A station fills a whole block of six rows, so row 8 gives ch 2, shown as CH3.
    const int ch = index.row() % SIP_PAGE_CH_ROWS;
    const int col = index.column();
    const bool electric = rec->ch_type[ch] == SIP_CH_ELECTRIC;
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
        switch (col) {
        case SIP_LAY_COL_DEV:
            // The length is bounded by the array, so a name that fills it without a terminator is
            // not read past its end.
            return QString::fromUtf8(rec->name, int(qstrnlen(rec->name, sizeof rec->name)));
        case SIP_LAY_COL_CH:
            return QStringLiteral("CH%1").arg(ch + 1);
        case SIP_LAY_COL_TYPE:
            return ChTypeName(rec->ch_type[ch]);
        case SIP_LAY_COL_SITE:
            // Site numbers are stored from zero and shown from one: a stored 4 reads 5.
            return electric ? QVariant(rec->site_no[ch] + 1) : QVariant(QString());
        case SIP_LAY_COL_M:
            if (!electric)
                return QString();
            return FloatToText(rec->use_coord ? rec->mx[ch] : PolePos(rec->site_no[ch]));
        case SIP_LAY_COL_N:
            if (!electric)
                return QString();
            // Without coordinates N lies one spacing beyond M: with M at 40 and a spacing of 10, N
            // shows 50.
            return FloatToText(rec->use_coord ? rec->nx[ch] : PolePos(rec->site_no[ch]) + m_dist_mn);
        case SIP_LAY_COL_DIST_AB:
            return FloatToText(rec->vd2ab);
        default:
            return QVariant();
        }
    case Qt::TextAlignmentRole:
        return int(Qt::AlignCenter);
    case Qt::BackgroundRole:
        // Grey is taken from flags(), so switching the model to read-only greys the whole table.
        if (!(flags(index) & Qt::ItemIsEditable))
            return kGreyCell;
        return QVariant();
    case Qt::ForegroundRole:
        if (col >= SIP_LAY_COL_SITE && col <= SIP_LAY_COL_N && IsSiteNoDuplicated(rec, ch))
            return kDuplicate;
        return QVariant();
    case Qt::UserRole:
        // The channel's present kind comes first, so that a kind which is neither electric nor
        // none still has its text among the choices.
        if (col == SIP_LAY_COL_TYPE)
            return QStringList{ChTypeName(rec->ch_type[ch]), ChTypeName(SIP_CH_ELECTRIC), ChTypeName(SIP_CH_NONE)};
        return QStringList();
    default:
        return QVariant();
    }
}

bool ModelSipDevLay::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (role != Qt::EditRole || !index.isValid())
        return false;
    SipPrmCh *rec = GetPrmChOfRow(index.row());
    if (!rec)
        return false;
    const int ch = index.row() % SIP_PAGE_CH_ROWS;
    const QString text = value.toString();
    switch (index.column()) {
    case SIP_LAY_COL_TYPE: {
        // The editor offers the translated names; the record keeps the kind. Text that names no kind
        // is refused: stored as no kind, it would turn off a channel nobody turned off.
        int type = -1;
        // Both the translated and the untranslated name are accepted; type stays -1 when neither
        // matches.
        for (int t = SIP_CH_NONE; t <= SIP_CH_CURRENT; ++t) {
            if (text == ChTypeName(t) || text == QString::fromUtf8(PubChTypeName(t)))
                type = t;
        }
        if (type < 0)
            return false;
        rec->ch_type[ch] = type;
        break;
    }
    case SIP_LAY_COL_SITE: {
        int site = 0;
        // Parsing admits the full int range and leaves the limits to SipPageStoreSiteNo(); a
        // refusal returns before anything is announced.
        if (!TextToInt(text, INT_MIN, INT_MAX, &site) ||
            SipPageStoreSiteNo(rec, ch, site, m_first_pole_pos, m_dist_mn) == SIP_SITE_REFUSED)
            return false;
        break;
    }
    case SIP_LAY_COL_M:
    case SIP_LAY_COL_N:
    case SIP_LAY_COL_DIST_AB: {
        // A position that is no number is refused: the cell keeps showing the one stored.
        float v = 0.0f;
        if (!TextToFloat(text, &v))
            return false;
        if (index.column() == SIP_LAY_COL_M)
            rec->mx[ch] = v;
        else if (index.column() == SIP_LAY_COL_N)
            rec->nx[ch] = v;
        else
            rec->vd2ab = v;
        break;
    }
    default:
        return false;
    }
    // An edit can change more than its own cell: a new kind alters the texts, colours and flags of
    // the row. A listener that repaints only the edited cell would leave the others stale.
    emit dataEdited();
    return true;
}

QVariant ModelSipDevLay::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QVariant();
    switch (section) {
    case SIP_LAY_COL_DEV:
        return tr("采集站");
    case SIP_LAY_COL_CH:
        return tr("通道号");
    case SIP_LAY_COL_TYPE:
        return tr("通道类型");
    case SIP_LAY_COL_SITE:
        return tr("电道编号");
    case SIP_LAY_COL_M:
        return tr("M坐标(m)");
    case SIP_LAY_COL_N:
        return tr("N坐标(m)");
    case SIP_LAY_COL_DIST_AB:
        return tr("A点垂距");
    default:
        return QVariant();
    }
}

Qt::ItemFlags ModelSipDevLay::flags(const QModelIndex &index) const
{
    Qt::ItemFlags f = QAbstractTableModel::flags(index);
    const SipPrmCh *rec = index.isValid() ? GetPrmChOfRow(index.row()) : nullptr;
    if (!rec || !m_editable)
        return f;
    const int ch = index.row() % SIP_PAGE_CH_ROWS;
    const int col = index.column();
    // A channel of no kind opens only its type cell, the way to turn it on again; other kinds open
    // the columns from type to A distance. Station and channel number stay read-only.
    const bool edit = rec->ch_type[ch] == SIP_CH_NONE ? col == SIP_LAY_COL_TYPE
                                                      : (col >= SIP_LAY_COL_TYPE && col <= SIP_LAY_COL_DIST_AB);
    return edit ? (f | Qt::ItemIsEditable) : f;
}
