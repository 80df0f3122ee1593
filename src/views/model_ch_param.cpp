/*
 * Presents the channel record of a shared acquisition object as an editable table and keeps no
 * copy of its values. Every access to the record locks the object, fetches the record afresh and
 * unlocks when done. data and setData first pass IsCell, which tests the index against the current
 * shape; that also ensures a bound object for CellValue and Choices, which use m_geo_acq
 * unchecked. The texts made by InputText and AttText are the ones setData parses back.
 */
#include "views/model_ch_param.h"

#include <cstdint>

#include "core/station/acq_ch_prm.h"
#include "core/station/board.h"
#include "core/text_forms.h"

namespace {

// The "1/" of an attenuation text such as "1/8".
constexpr int kAttPrefixLen = 2;
// Divisor 1 is shown as plain "1"; it is also the smallest value setData accepts, so 0 is refused.
constexpr uint8_t kAttNone = 1;

}  // namespace

CModelChParam::CModelChParam(QObject *parent) : QAbstractTableModel(parent)
{
}

CModelChParam::~CModelChParam() = default;

void CModelChParam::SetGeoAcq(const CGeoAcqPtr &acq)
{
    m_geo_acq = acq;
}

// A value outside the two known ones gives an empty text, which setData refuses, so it cannot be
// written back.
QString CModelChParam::InputText(uint8_t input)
{
    switch (input) {
    case INPUT_EXTERNAL:
        return tr("外部输入");
    case INPUT_CALIBRATION:
        return tr("内部标定");
    default:
        return QString();
    }
}

QString CModelChParam::AttText(uint8_t att)
{
    return att == kAttNone ? QStringLiteral("1") : QStringLiteral("1/%1").arg(att);
}

CModelChParam::Shape CModelChParam::GetShape() const
{
    Shape shape;
    // The record is made with the board: without one there is none to lock for.
    if (!m_geo_acq || !m_geo_acq->GetBoard())
        return shape;
    m_geo_acq->Lock();
    if (const AcqChPrm *prm = m_geo_acq->GetTestPrm()) {
        shape.has_prm = true;
        shape.ch_num = prm->ch_num;
        shape.stage_num = prm->stage_num;
    }
    m_geo_acq->Unlock();
    return shape;
}

// Without a record the shape has 0 channels, so no index passes. An index made before the record
// shrank fails here too.
bool CModelChParam::IsCell(const QModelIndex &index, Shape *shape) const
{
    *shape = GetShape();
    return index.isValid() && !index.parent().isValid() && index.row() >= 0 && index.row() < shape->ch_num &&
           index.column() >= 0 && index.column() < COL_GAIN + shape->stage_num;
}

int CModelChParam::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : GetShape().ch_num;
}

int CModelChParam::columnCount(const QModelIndex &parent) const
{
    if (parent.isValid())
        return 0;
    const Shape shape = GetShape();
    // Without this test a missing record would still report the 2 columns before the gains. With 3
    // gain stages the result is 5.
    return shape.has_prm ? COL_GAIN + shape.stage_num : 0;
}

QVariant CModelChParam::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole)
        return QVariant();
    if (orientation == Qt::Vertical)
        return tr("通道%1").arg(section + 1);
    if (section == COL_INPUT)
        return tr("输入");
    if (section == COL_ATT)
        return tr("衰减");
    // Stages count from 0 in the columns and from 1 in the text: column 2 is "增益1".
    return tr("增益%1").arg(section - COL_GAIN + 1);
}

Qt::ItemFlags CModelChParam::flags(const QModelIndex &index) const
{
    // The root is no cell.
    if (!index.isValid())
        return QAbstractTableModel::flags(index);
    return QAbstractTableModel::flags(index) | Qt::ItemIsEditable;
}

// The lock was released after IsCell, so the record is fetched and tested again; if it has gone,
// the value is 0.
uint8_t CModelChParam::CellValue(int row, int col) const
{
    uint8_t v = 0;
    m_geo_acq->Lock();
    if (const AcqChPrm *prm = m_geo_acq->GetTestPrm()) {
        const uint8_t ch = static_cast<uint8_t>(row);
        if (col == COL_INPUT)
            v = AcqChPrmGetInput(prm, ch);
        else if (col == COL_ATT)
            v = AcqChPrmGetAtt(prm, ch);
        else
            v = AcqChPrmGetGain(prm, ch, static_cast<uint8_t>(col - COL_GAIN));
    }
    m_geo_acq->Unlock();
    return v;
}

QString CModelChParam::CellText(int row, int col) const
{
    const uint8_t v = CellValue(row, col);
    if (col == COL_INPUT)
        return InputText(v);
    if (col == COL_ATT)
        return AttText(v);
    return QString::number(v);
}

QStringList CModelChParam::Choices(int col) const
{
    QStringList list;
    // The input choices are fixed; only the lists below come from the board.
    if (col == COL_INPUT)
        return {InputText(INPUT_EXTERNAL), InputText(INPUT_CALIBRATION)};
    const std::shared_ptr<CBoard> board = m_geo_acq->GetBoard();
    if (!board)
        return list;
    if (col == COL_ATT) {
        for (uint8_t att : board->GetAttList())
            list << AttText(att);
    } else {
        for (uint8_t gain : board->GetGainList())
            list << QString::number(gain);
    }
    return list;
}

QVariant CModelChParam::data(const QModelIndex &index, int role) const
{
    Shape shape;
    if (!IsCell(index, &shape))
        return QVariant();
    if (role == Qt::DisplayRole) {
        if (index.column() >= COL_GAIN)
            return int(CellValue(index.row(), index.column()));
        return CellText(index.row(), index.column());
    }
    // The current text comes first, even when the choices hold it too: divisor 4 with a board list
    // of 1, 2, 4 gives "1/4", "1", "1/2", "1/4".
    if (role == Qt::UserRole)
        return QStringList(CellText(index.row(), index.column())) + Choices(index.column());
    return QVariant();
}

// Input: one of the two texts. Attenuation: "1/a" or "a" stores a. Gain: the number. Any other
// text, and a number a byte does not hold, is refused: the record keeps its value rather than one
// nobody chose.
bool CModelChParam::setData(const QModelIndex &index, const QVariant &value, int role)
{
    Shape shape;
    if (role != Qt::EditRole || !IsCell(index, &shape))
        return false;
    const uint8_t ch = static_cast<uint8_t>(index.row());
    const int col = index.column();
    const QString text = value.toString();
    int v = 0;
    if (col == COL_INPUT) {
        if (text == InputText(INPUT_CALIBRATION))
            v = INPUT_CALIBRATION;
        else if (text == InputText(INPUT_EXTERNAL))
            v = INPUT_EXTERNAL;
        else
            return false;
    } else if (col == COL_ATT) {
        // "1/8" and "8" both store 8. A bare "1" lacks the slash, so it is kept whole and stores
        // 1, while "1/0" falls below the lower limit and is refused.
        const QString t = text.trimmed();
        const QString divisor = t.startsWith(QStringLiteral("1/")) ? t.mid(kAttPrefixLen) : t;
        if (!TextToInt(divisor, kAttNone, UINT8_MAX, &v))
            return false;
    } else if (!TextToInt(text, 0, UINT8_MAX, &v)) {
        return false;
    }
    // The text is parsed before locking, so the refusals above can return without an unlock.
    m_geo_acq->Lock();
    AcqChPrm *prm = m_geo_acq->GetTestPrm();
    if (prm != nullptr) {
        if (col == COL_INPUT)
            AcqChPrmSetInput(prm, ch, static_cast<uint8_t>(v));
        else if (col == COL_ATT)
            AcqChPrmSetAtt(prm, ch, static_cast<uint8_t>(v));
        else
            AcqChPrmSetGain(prm, ch, static_cast<uint8_t>(col - COL_GAIN), static_cast<uint8_t>(v));
    }
    m_geo_acq->Unlock();
    return prm != nullptr;
}
