#include "methods/csamt/model_csamt_dev_lay.h"

#include <climits>

#include <QBrush>
#include <QStringList>

#include "core/acq/geo_acq_csamt.h"
#include "core/acq/page_check.h"
#include "core/meas/geo_meas_csamt.h"
#include "core/station/dev.h"
#include "core/text_forms.h"
#include "methods/csamt/csamt_model_colors.h"
#include "processing/pub_define.h"

namespace {

// The kinds a channel may be given, in the order of their codes.
const char *const kTypeNames[] = {
    QT_TRANSLATE_NOOP("ModelCsamtDevLay", "无效"),
    QT_TRANSLATE_NOOP("ModelCsamtDevLay", "电道"),
    QT_TRANSLATE_NOOP("ModelCsamtDevLay", "磁道"),
    QT_TRANSLATE_NOOP("ModelCsamtDevLay", "电流"),
};
constexpr int kTypeNum = int(sizeof(kTypeNames) / sizeof(kTypeNames[0]));

QString TypeText(int type)
{
    // A station may report a kind the centre does not name: its number, never an assertion.
    if (type < 0 || type >= kTypeNum)
        return QString::number(type);
    return ModelCsamtDevLay::tr(kTypeNames[type]);
}

// The kind of a chosen text, shown or as the station's record names it; -1 for text that names no
// kind (stored as 0, it would turn a channel off that nobody turned off).
int TypeOfText(const QString &text)
{
    for (int k = 0; k < kTypeNum; ++k) {
        if (text == ModelCsamtDevLay::tr(kTypeNames[k]) || text == QString::fromUtf8(PubChTypeName(k)))
            return k;
    }
    return -1;
}

QString CoilText(const char *field)
{
    return FieldToText(field, CSAMT_COIL_NAME_SIZE);
}

// Sites as the column shows them, counted from 1: what the 16-bit site_no holds from 0.
constexpr int kSiteMin = 1;
constexpr int kSiteMax = SHRT_MAX + 1;

} // namespace

ModelCsamtDevLay::ModelCsamtDevLay(CGeoMeasCsamt *meas, QObject *parent) : QAbstractTableModel(parent), m_meas(meas) {}

ModelCsamtDevLay::~ModelCsamtDevLay() = default;

void ModelCsamtDevLay::Refresh()
{
    beginResetModel();
    endResetModel();
}

const QString *ModelCsamtDevLay::TypedSite(int row) const
{
    const auto acq = m_meas->GetGeoAcqCsamt(row / MAX_CH_NUM);
    if (!acq || acq->GetPrmCh().ch_type[row % MAX_CH_NUM] != CSAMT_CH_E)
        return nullptr;
    const auto it = m_typed_sites.find({acq.get(), row % MAX_CH_NUM});
    return it == m_typed_sites.end() ? nullptr : &it->second;
}

QString ModelCsamtDevLay::CheckSites() const
{
    for (int row = 0; row < rowCount(); ++row) {
        const QString *typed = TypedSite(row);
        if (!typed)
            continue;
        const QString name = tr("电道编号（第%1行，%2 CH%3）")
                                 .arg(row + 1)
                                 .arg(data(index(row, COL_DEV)).toString())
                                 .arg(row % MAX_CH_NUM + 1);
        return PageCheckFields({PageIntField(name, *typed, kSiteMin, kSiteMax)});
    }
    return QString();
}

void ModelCsamtDevLay::ForgetTypedSites()
{
    m_typed_sites.clear();
    Refresh();
}

void ModelCsamtDevLay::NoteColumnTyped(int col)
{
    for (int i = 0; i < m_meas->GetGeoAcqCnt(); ++i) {
        const auto acq = m_meas->GetGeoAcqCsamt(i);
        if (!acq)
            continue;
        const CsamtPrmCh prm = acq->GetPrmCh();
        for (int ch = 0; ch < MAX_CH_NUM; ++ch) {
            if (prm.ch_type[ch] == CSAMT_CH_E)
                m_typed.insert({acq.get(), ch, col});
        }
        LiftWhenTypedWhole(*acq);
    }
}

void ModelCsamtDevLay::LiftWhenTypedWhole(CGeoAcqCsamt &acq) const
{
    // One cell typed leaves the others as the centre's defaults, which the start would send as the
    // station's own layout.
    const CsamtPrmCh prm = acq.GetPrmCh();
    auto typed = [&](int ch, int col) { return m_typed.count({&acq, ch, col}) != 0; };
    for (int ch = 0; ch < MAX_CH_NUM; ++ch) {
        if (!typed(ch, COL_TYPE))
            return;
        if (prm.ch_type[ch] == CSAMT_CH_E && !(typed(ch, COL_SITE) && typed(ch, COL_CAL_COIL)))
            return;
        if (prm.ch_type[ch] == CSAMT_CH_H && !typed(ch, COL_COIL))
            return;
    }
    acq.ClearReplyRefused();
}

int ModelCsamtDevLay::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_meas->GetGeoAcqCnt() * MAX_CH_NUM;
}

int ModelCsamtDevLay::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : COL_NUM;
}

bool ModelCsamtDevLay::IsEditable(const QModelIndex &index) const
{
    if (!index.isValid())
        return false;
    const auto acq = m_meas->GetGeoAcqCsamt(index.row() / MAX_CH_NUM);
    if (!acq)
        return false;
    const int type = acq->GetPrmCh().ch_type[index.row() % MAX_CH_NUM];
    switch (index.column()) {
    case COL_TYPE:
        return true;
    case COL_SITE:
    case COL_CAL_COIL:
        return type == CSAMT_CH_E;
    case COL_COIL:
        return type == CSAMT_CH_H;
    default:
        return false;
    }
}

QVariant ModelCsamtDevLay::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return QVariant();
    const int dev = index.row() / MAX_CH_NUM;
    const int ch = index.row() % MAX_CH_NUM;
    const int col = index.column();
    if (role == Qt::TextAlignmentRole)
        return int(Qt::AlignCenter);
    if (role == Qt::BackgroundRole)
        return IsEditable(index) ? QVariant() : QVariant(QBrush(CsamtFixedCellColor()));

    const auto acq = m_meas->GetGeoAcqCsamt(dev);
    if (role == Qt::DisplayRole || role == Qt::EditRole) {
        if (col == COL_DEV) {
            const CGeoAcqPtr any = m_meas->GetGeoAcq(dev);
            const CDevPtr d = any ? any->GetDev() : nullptr;
            return d ? QString::fromStdString(d->m_name) : QString();
        }
        if (col == COL_CH)
            return QStringLiteral("CH%1").arg(ch + 1);
        if (!acq)
            return QVariant();
        const CsamtPrmCh prm = acq->GetPrmCh();
        const int type = prm.ch_type[ch];
        switch (col) {
        case COL_TYPE:
            return TypeText(type);
        case COL_SITE:
            if (type != CSAMT_CH_E)
                return QVariant();
            if (const QString *typed = TypedSite(index.row()))
                return *typed;
            return QString::number(int(prm.site_no[ch]) + 1);
        case COL_COIL:
            return type == CSAMT_CH_H ? QVariant(CoilText(prm.coil_name[ch])) : QVariant();
        case COL_CAL_COIL:
            return type == CSAMT_CH_E ? QVariant(CoilText(prm.cal_coil_name[ch])) : QVariant();
        case COL_M_POS: {
            if (type != CSAMT_CH_E)
                return QVariant();
            const CsamtPrmMeas *m = m_meas->GetParamMeasEdit();
            return FloatToText(m->first_pole + m->mn * float(prm.site_no[ch]));
        }
        default:
            return QVariant();
        }
    }
    if (role == Qt::ForegroundRole && acq) {
        const CsamtPrmCh prm = acq->GetPrmCh();
        const int type = prm.ch_type[ch];
        if (col == COL_COIL && type == CSAMT_CH_H && !m_meas->HasClx(CoilText(prm.coil_name[ch])))
            return QBrush(CsamtWarnColor());
        if (col == COL_CAL_COIL && type == CSAMT_CH_E && !m_meas->HasCoilName(CoilText(prm.cal_coil_name[ch])))
            return QBrush(CsamtWarnColor());
        if (col == COL_SITE && TypedSite(index.row()))
            return QBrush(CsamtWarnColor());
        return QVariant();
    }
    if (role == Qt::UserRole && col == COL_TYPE && acq) {
        const int type = acq->GetPrmCh().ch_type[ch];
        return QStringList{TypeText(type), TypeText(CSAMT_CH_E), TypeText(CSAMT_CH_H), TypeText(CSAMT_CH_NONE)};
    }
    return QVariant();
}

bool ModelCsamtDevLay::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (role != Qt::EditRole || !IsEditable(index) || index.row() >= rowCount())
        return false;
    const auto acq = m_meas->GetGeoAcqCsamt(index.row() / MAX_CH_NUM);
    const int ch = index.row() % MAX_CH_NUM;
    CsamtPrmCh prm = acq->GetPrmCh();
    // A name is compared as the cell showed it: a station's name may carry blanks of its own.
    const QString shown = value.toString();
    const QString text = shown.trimmed();
    switch (index.column()) {
    case COL_TYPE: {
        const int type = TypeOfText(text);
        if (type < 0)
            return false;
        prm.ch_type[ch] = type;
        break;
    }
    case COL_SITE: {
        int site = 0;
        if (!TextToInt(text, kSiteMin, kSiteMax, &site)) {
            // Kept as typed for the start to refuse by row: stored, it would go out as a site nobody
            // typed.
            m_typed_sites[{acq.get(), ch}] = value.toString();
            emit QAbstractItemModel::dataChanged(index, index);
            return true;
        }
        m_typed_sites.erase({acq.get(), ch});
        prm.site_no[ch] = int16_t(site - 1);
        break;
    }
    // A name longer than the record holds would be cut to another name, perhaps another coil's whose
    // calibration the results would then take: refused, the cell keeps its name.
    // (A name left as the cell showed it stays as the record holds it.)
    case COL_COIL:
        if (shown == FieldToText(prm.coil_name[ch], CSAMT_COIL_NAME_SIZE))
            break;
        if (text.toUtf8().size() > CSAMT_COIL_NAME_LIMIT)
            return false;
        StoreFieldText(prm.coil_name[ch], CSAMT_COIL_NAME_SIZE, text);
        break;
    case COL_CAL_COIL:
        if (shown == FieldToText(prm.cal_coil_name[ch], CSAMT_COIL_NAME_SIZE))
            break;
        if (text.toUtf8().size() > CSAMT_COIL_NAME_LIMIT)
            return false;
        StoreFieldText(prm.cal_coil_name[ch], CSAMT_COIL_NAME_SIZE, text);
        break;
    default:
        return false;
    }
    acq->SetPrmCh(prm);
    m_typed.insert({acq.get(), ch, index.column()});
    LiftWhenTypedWhole(*acq);
    // A coil name or a kind changes the colours and cells of other rows too.
    emit QAbstractItemModel::dataChanged(this->index(0, 0), this->index(rowCount() - 1, COL_NUM - 1));
    emit dataChanged();
    return true;
}

QVariant ModelCsamtDevLay::headerData(int section, Qt::Orientation orientation, int role) const
{
    static const char *const kHeaders[COL_NUM] = {
        QT_TR_NOOP("采集站"), QT_TR_NOOP("通道号"), QT_TR_NOOP("通道类型"), QT_TR_NOOP("电道编号"),
        QT_TR_NOOP("外接磁棒"), QT_TR_NOOP("计算磁棒"), QT_TR_NOOP("电道M位置"),
    };
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < COL_NUM)
        return tr(kHeaders[section]);
    return QAbstractTableModel::headerData(section, orientation, role);
}

Qt::ItemFlags ModelCsamtDevLay::flags(const QModelIndex &index) const
{
    const Qt::ItemFlags f = QAbstractTableModel::flags(index);
    return IsEditable(index) ? f | Qt::ItemIsEditable : f;
}
