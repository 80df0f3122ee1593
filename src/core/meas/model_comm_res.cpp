/*
 * Turns the stations' channel records and reported results into table text, one cell at a time.
 * SetGeoAcqs fixes the rows as pairs of station index and channel; data follows a row's pair back
 * to its station, reads the record and the result anew and formats the one value asked for. Both
 * reads go through the measurement when one is set, else to the station itself, so rows and cells
 * draw on the same source.
 */
#include "core/meas/model_comm_res.h"

#include "core/meas/geo_meas.h"

namespace {

const char *const kHeaders[CModelCommRes::COL_NUM] = {
    QT_TRANSLATE_NOOP("CModelCommRes", "站点_通道"),    QT_TRANSLATE_NOOP("CModelCommRes", "排列编号"),
    QT_TRANSLATE_NOOP("CModelCommRes", "M位置(m)"),     QT_TRANSLATE_NOOP("CModelCommRes", "直流信号(mV)"),
    QT_TRANSLATE_NOOP("CModelCommRes", "交流信号(mV)"), QT_TRANSLATE_NOOP("CModelCommRes", "接地电阻(KΩ)"),
};

constexpr float kMilli = 1000.0f;
// Below this (kΩ) a ground resistance shows by its size; above it, with its sign.
constexpr float kGroundNegatedBelowK = -10.0f;

// Bit ch of the mask tells whether the channel has a value: mask 5 (binary 101) holds channels 0
// and 2. ch must stay within 0 to 31, as a wider shift of a 32-bit value is undefined.
bool HasValue(uint32_t mask, int ch)
{
    return ((mask >> ch) & 1u) != 0;
}

// As the station sent it: a NaN or an infinity shows as its text.
QString Fixed2(float value)
{
    return QString::number(double(value), 'f', 2);
}

}  // namespace

CModelCommRes::CModelCommRes(QObject *parent) : QAbstractTableModel(parent) {}

void CModelCommRes::SetGeoAcqs(const QVector<CGeoAcqPtr> &list)
{
    m_vt_geo_acq = list;
    // The pairs index into the list just replaced, so old rows must not outlive it.
    m_rows.clear();
    for (int g = 0; g < m_vt_geo_acq.size(); ++g) {
        // A null entry gets no row but still uses up its index, which lets data dereference a
        // row's station unchecked.
        if (!m_vt_geo_acq[g])
            continue;
        for (int ch = 0; ch < GEO_ACQ_CH_NUM; ++ch) {
            const int type = ChInfo(*m_vt_geo_acq[g], ch).ch_type;
            if (type == CH_TYPE_ELECTRIC || type == CH_TYPE_CURRENT)
                m_rows.emplace_back(g, ch);
        }
    }
}

int CModelCommRes::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

int CModelCommRes::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : COL_NUM;
}

QVariant CModelCommRes::data(const QModelIndex &index, int role) const
{
    if (role != Qt::DisplayRole || !index.isValid() || index.row() >= int(m_rows.size()))
        return QVariant();
    const int g = m_rows[size_t(index.row())].first;
    const int ch = m_rows[size_t(index.row())].second;
    const CGeoAcqPtr &acq = m_vt_geo_acq[g];
    const AcqChInfo info = ChInfo(*acq, ch);
    AcqCommRes res;
    if (m_meas) {
        res = m_meas->CommResOf(*acq);
    } else {
        acq->Lock();
        res = *acq->GetCommRes();
        acq->Unlock();
    }

    const uint32_t volt_mask = res.words[ACQ_RES_VOLT_MASK];
    switch (index.column()) {
    case COL_CH:
        return tr("%1_CH%2").arg(QString::fromStdString(info.name)).arg(ch + 1);
    case COL_SITE:
        // The type is read afresh, so a row laid out as electric can turn up here as another type.
        switch (info.ch_type) {
        case CH_TYPE_ELECTRIC:
            return tr("ex%1").arg(info.site_no + 1);
        case CH_TYPE_MAGNETIC:
            return tr("Hy");
        case CH_TYPE_CURRENT:
            return tr("I");
        default:
            return tr("invalid");
        }
    case COL_M_POS:
        return info.ch_type == CH_TYPE_ELECTRIC ? tr("%1").arg(double(info.m_pos)) : QString();
    case COL_DC:
        return HasValue(volt_mask, ch) ? Fixed2(res.Float(ACQ_RES_DC + ch) * kMilli) : QString();
    case COL_AC:
        return HasValue(volt_mask, ch) ? Fixed2(res.Float(ACQ_RES_AC + ch) * kMilli) : QString();
    case COL_GROUND: {
        if (!HasValue(res.words[ACQ_RES_GROUND_MASK], ch))
            return QString();
        float k_ohm = res.Float(ACQ_RES_GROUND + ch) / kMilli;
        // -12500 gives -12.5 and shows as 12.50, while -3000 shows as -3.00; exactly -10 keeps its
        // sign. A NaN fails the comparison and passes through unchanged.
        if (k_ohm < kGroundNegatedBelowK)
            k_ohm = -k_ohm;
        return Fixed2(k_ohm);
    }
    default:
        return QVariant();
    }
}

AcqChInfo CModelCommRes::ChInfo(const CGeoAcq &acq, int ch) const
{
    return m_meas ? m_meas->ChRecordOf(acq, ch) : acq.GetChInfo(ch);
}

QVariant CModelCommRes::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= COL_NUM)
        return QVariant();
    // The table holds only marked source texts; the translation is looked up at each call.
    return tr(kHeaders[section]);
}
