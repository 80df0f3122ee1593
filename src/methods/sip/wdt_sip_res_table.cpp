#include "methods/sip/wdt_sip_res_table.h"

#include <algorithm>

#include <QComboBox>
#include <QEvent>
#include <QResizeEvent>
#include <QFontMetrics>
#include <QtMath>
#include <QAbstractItemDelegate>
#include <QHeaderView>
#include <QLineEdit>
#include <QStyle>
#include <QStyleOption>
#include <QTextBoundaryFinder>
#include <QTableView>

#include "core/meas/geo_meas_sip.h"
#include "processing/sip_res_view.h"
#include "ui_wdt_sip_res_table.h"
#include "views/model_res.h"

CWdtSipResTable::CWdtSipResTable(QWidget *parent) : QWidget(parent), ui(new Ui::CWdtSipResTable)
{
    ui->setupUi(this);
    connect(ui->cmbFreq, QOverload<int>::of(&QComboBox::currentIndexChanged), this, &CWdtSipResTable::onUpdateResList);
}

CWdtSipResTable::~CWdtSipResTable() { delete ui; }

QComboBox *CWdtSipResTable::GetCmbFreq() const { return ui->cmbFreq; }
QLineEdit *CWdtSipResTable::GetEdtSigCAmp() const { return ui->edtSigCAmp; }
QLineEdit *CWdtSipResTable::GetEdtSigCAmpStd() const { return ui->edtSigCAmpStd; }
QLineEdit *CWdtSipResTable::GetEdtCurrent() const { return ui->edtCurrent; }
QTableView *CWdtSipResTable::GetTbRes() const { return ui->tbRes; }

void CWdtSipResTable::InitModel(DataLimit *limit)
{
    m_model = new ModelRes(this);
    m_model->SetDisplayItems(ModelRes::SipDisplayItems());
    ui->tbRes->setModel(m_model);
    m_model->SetDataLimit(limit);
    m_model->SetGeoMeas(m_geo_meas);
    QHeaderView *header = ui->tbRes->horizontalHeader();
    // Every column at least as wide as its widest value and its longest unbreakable piece of title
    // (MeasureColumns), so no value is cut; the titles wrap in their columns, and their tooltips
    // carry them whole as well.
    header->setSectionResizeMode(QHeaderView::Interactive);
    header->setStretchLastSection(false);
    header->setDefaultAlignment(Qt::Alignment(QFlag(int(Qt::AlignCenter) | int(Qt::TextWordWrap))));
    connect(header, &QHeaderView::sectionResized, this, &CWdtSipResTable::onSectionResized);
    ui->tbRes->viewport()->installEventFilter(this);
    ui->tbRes->setStyleSheet(QStringLiteral("QTableView { alignment: center; }"));
    FitColumns();
}

namespace {

// The width a header section asks for title, as the header itself sizes a section from its contents,
// and the section's frame on either side (a title sized without it is drawn cut).
int HeaderWidth(const QHeaderView *header, const QString &title)
{
    constexpr int kFrame = 2;
    QStyleOptionHeader opt;
    opt.initFrom(header);
    opt.text = title;
    return header->style()->sizeFromContents(QStyle::CT_HeaderSection, &opt, QSize(), header).width() + 2 * kFrame;
}

// The widest piece of a title that a wrap cannot break (a word, or one character of Chinese). The
// blanks some titles start with stay on their first line: they belong to the first word.
QString LongestUnbroken(const QFontMetrics &fm, const QString &text)
{
    QTextBoundaryFinder lines(QTextBoundaryFinder::Line, text);
    QString widest;
    int from = 0;
    while (lines.toNextBoundary() >= 0) {
        const int to = lines.position();
        QString piece = text.mid(from, to - from);
        if (piece.trimmed().isEmpty())
            continue;
        while (piece.endsWith(QLatin1Char(' ')))
            piece.chop(1);
        if (fm.horizontalAdvance(piece) > fm.horizontalAdvance(widest))
            widest = piece;
        from = to;
    }
    return widest;
}

// What the view's delegate is asked for a cell's size with.
QStyleOptionViewItem CellOption(const QTableView *view)
{
    QStyleOptionViewItem opt;
    opt.initFrom(view);
    opt.font = view->font();
    opt.fontMetrics = view->fontMetrics();
    opt.displayAlignment = Qt::AlignCenter;
    return opt;
}

}  // namespace

void CWdtSipResTable::FitColumns()
{
    MeasureColumns();
    LayoutColumns();
}

void CWdtSipResTable::MeasureColumns()
{
    if (!m_model)
        return;
    QTableView *view = ui->tbRes;
    QHeaderView *header = view->horizontalHeader();
    const QFontMetrics fm(header->font());
    // What the view's delegate asks for a cell (its text and margins), and the grid's pixel.
    const QStyleOptionViewItem opt = CellOption(view);
    const int n = m_model->columnCount();
    const int rows = m_model->rowCount();
    m_need.assign(size_t(n), 0);
    m_cell_pad = 0;
    for (int c = 0; c < n; ++c) {
        int widest = HeaderWidth(header, LongestUnbroken(fm, m_model->headerData(c, Qt::Horizontal).toString()));
        for (int r = 0; r < rows; ++r) {
            const QModelIndex at = m_model->index(r, c);
            const int width = view->itemDelegate()->sizeHint(opt, at).width() + 1;
            // The largest room beside a text: with it, a text whose advances fit its column's need
            // is whole without asking the delegate.
            m_cell_pad = std::max(m_cell_pad, width - TextAdvance(at.data().toString()));
            widest = std::max(widest, width);
        }
        m_need[size_t(c)] = widest;
    }
    m_fit_rows = rows;
    m_fit_cols = n;
}

void CWdtSipResTable::LayoutColumns()
{
    if (!m_model)
        return;
    const int n = m_model->columnCount();
    if (int(m_need.size()) != n)
        MeasureColumns();
    QTableView *view = ui->tbRes;
    QHeaderView *header = view->horizontalHeader();
    int sum = 0;
    for (int need : m_need)
        sum += need;
    // The room left is shared out; without room the table scrolls rather than cut a value.
    const int extra = n > 0 ? std::max(0, view->viewport()->width() - sum) : 0;
    // Each section's resize would wrap every title again: the header is fitted once, after them.
    m_laying_out = true;
    for (int c = 0; c < n; ++c)
        header->resizeSection(c, m_need[size_t(c)] + extra / n + (c == n - 1 ? extra % n : 0));
    m_laying_out = false;
    m_title_height.assign(size_t(n), 0);
    for (int c = 0; c < n; ++c)
        m_title_height[size_t(c)] = TitleHeight(c);
    FitHeaderHeight();
}

bool CWdtSipResTable::ValuesOutgrow()
{
    QTableView *view = ui->tbRes;
    const int n = m_model->columnCount();
    if (int(m_need.size()) != n)
        return true;
    const int rows = m_model->rowCount();
    const QStyleOptionViewItem opt = CellOption(view);
    bool grown = false;
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < n; ++c) {
            const QModelIndex at = m_model->index(r, c);
            if (TextAdvance(at.data().toString()) + m_cell_pad <= m_need[size_t(c)])
                continue;
            // Near or past the column's edge: the delegate decides, as it did at the fit.
            const int width = view->itemDelegate()->sizeHint(opt, at).width() + 1;
            if (width > m_need[size_t(c)]) {
                m_need[size_t(c)] = width;
                grown = true;
            }
        }
    return grown;
}

int CWdtSipResTable::TextAdvance(const QString &text)
{
    // Fractional advances, summed before rounding up as a laid-out line is: values of one format
    // then come out exactly as wide as the delegate measured them.
    qreal width = 0;
    for (const QChar ch : text) {
        auto it = m_char_px.constFind(ch);
        if (it == m_char_px.constEnd())
            it = m_char_px.insert(ch, QFontMetricsF(ui->tbRes->font()).horizontalAdvance(ch));
        width += it.value();
    }
    return qCeil(width);
}

bool CWdtSipResTable::eventFilter(QObject *watched, QEvent *event)
{
    // Only another width shares out other room: a header grown for a narrowed column's title makes
    // the viewport lower, which must not undo the operator's narrowing.
    if (watched == ui->tbRes->viewport() && event->type() == QEvent::Resize &&
        static_cast<QResizeEvent *>(event)->size().width() != static_cast<QResizeEvent *>(event)->oldSize().width())
        LayoutColumns();
    return QWidget::eventFilter(watched, event);
}

int CWdtSipResTable::TitleHeight(int column) const
{
    QHeaderView *header = ui->tbRes->horizontalHeader();
    const QFontMetrics fm(header->font());
    // The style's room around a title: what a section asks beyond an empty title's.
    const int pad = HeaderWidth(header, QString());
    const QString title = m_model->headerData(column, Qt::Horizontal).toString();
    const int width = std::max(1, header->sectionSize(column) - pad);
    return fm.boundingRect(QRect(0, 0, width, 10000), int(Qt::AlignCenter) | int(Qt::TextWordWrap), title).height();
}

void CWdtSipResTable::onSectionResized(int column)
{
    if (m_laying_out || !m_model || column < 0 || column >= int(m_title_height.size()))
        return;
    m_title_height[size_t(column)] = TitleHeight(column);
    FitHeaderHeight();
}

void CWdtSipResTable::FitHeaderHeight()
{
    QHeaderView *header = ui->tbRes->horizontalHeader();
    const QFontMetrics fm(header->font());
    const int pad = HeaderWidth(header, QString());
    int height = fm.height();
    for (int h : m_title_height)
        height = std::max(height, h);
    if (header->minimumHeight() != height + pad)
        header->setMinimumHeight(height + pad);
}

void CWdtSipResTable::SetGeoMeas(CGeoMeas *meas)
{
    m_geo_meas = meas;
    if (m_model)
        m_model->SetGeoMeas(meas);
}

void CWdtSipResTable::UpdateFreqList()
{
    int idx = ui->cmbFreq->currentIndex();
    const bool blocked = ui->cmbFreq->blockSignals(true);
    ui->cmbFreq->clear();
    CResult *res = m_geo_meas ? m_geo_meas->GetResult() : nullptr;
    if (res && res->GetFreqNum() > 0) {
        for (int j = 0; j < res->GetHarmNum(); ++j)
            ui->cmbFreq->addItem(QStringLiteral("%1Hz").arg(double(res->GetFreq(0, j)), 0, 'g', 6));
    }
    if (idx < 0)
        idx = 0;
    ui->cmbFreq->setCurrentIndex(idx < ui->cmbFreq->count() ? idx : ui->cmbFreq->count() - 1);
    ui->cmbFreq->blockSignals(blocked);
}

void CWdtSipResTable::onUpdateResList()
{
    auto *sip = qobject_cast<CGeoMeasSip *>(m_geo_meas);
    int idx_freq = 0, idx_harm = 0;
    // A harmonic count of 0 names no frequency: the rows and fields show the first point.
    if (sip)
        SipSplitFreqIndex(ui->cmbFreq->currentIndex(), sip->GetRunParamSip()->harm_num, &idx_freq, &idx_harm);
    if (m_model) {
        m_model->SetFreqIndex(idx_freq);
        m_model->SetHarmIndex(idx_harm);
        emit m_model->layoutAboutToBeChanged();
        emit m_model->layoutChanged();
        // Measuring every cell costs far more than the rest of an update at many stations: the
        // columns are measured again only for other rows, columns or another frequency; a later
        // value only widens its column when it would not fit.
        if (m_model->rowCount() != m_fit_rows || m_model->columnCount() != m_fit_cols || idx_freq != m_fit_freq ||
            idx_harm != m_fit_harm) {
            FitColumns();
            m_fit_freq = idx_freq;
            m_fit_harm = idx_harm;
        } else if (ValuesOutgrow()) {
            LayoutColumns();
        }
    }
    SipCurrFields f;
    if (sip)
        f = SipCurrentFields(sip->GetResult(), *sip->GetRunParamSip(), sip->GetCurrCh(), idx_freq, idx_harm);
    // An edit repaints on every setText: a poll pass usually leaves these as they were.
    const auto show = [](QLineEdit *edt, double v) {
        const QString text = QString::asprintf("%.4f", v);
        if (edt->text() != text)
            edt->setText(text);
    };
    show(ui->edtSigCAmp, f.sig_amp_mv);
    show(ui->edtSigCAmpStd, f.sig_amp_std_mv);
    show(ui->edtCurrent, f.current_a);
}
