/*
 * Draws the checked stations of a borrowed list on two maps, one from latitude and longitude and
 * one from design coordinates. Ticks in the table and SetItems renew the reference point; the GPS
 * map measures its offsets from it, so it has to be current before a drawing starts. Each drawing
 * clears its map, adds markers and names through AddMarker, and ends in FinishMap, which applies
 * the name switches and replots. The name labels belong to the plots, and m_labels only remembers
 * them until the next clear.
 */
#include "views/wdt_gps_pos.h"

#include <QAction>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QShowEvent>
#include <QTableView>
#include <QVBoxLayout>

#include <cmath>

#include "processing/geodesy.h"
#include "processing/plot_data.h"
#include "views/custom_plot.h"

namespace {

constexpr int TABLE_GROUP_MAX_WIDTH = 300;
constexpr int CH_COLORS = 6;
const QColor CH_COLOR[CH_COLORS] = {QColor(252, 10, 87), QColor(0, 0, 0),    QColor(163, 5, 255),
                                    QColor(5, 38, 255),  QColor(6, 243, 255), QColor(6, 255, 64)};
const QColor STATION_COLOR(0, 0, 255);
const QColor POLE_COLOR(255, 0, 0);
constexpr double MARK_SIZE = 6;
// Every axis of the GPS map spans at least twice this (m); wider spreads get the rescale margin.
constexpr double GPS_MIN_HALF_SPAN = 105;
constexpr double GPS_MARGIN_FROM = 100;
constexpr double NAME_ROTATION = -90;

QColor ChannelColor(int ch)
{
    // Only six colours exist, so a seventh channel and those beyond it are drawn black, the same
    // as the second channel.
    return ch >= 0 && ch < CH_COLORS ? CH_COLOR[ch] : QColor(0, 0, 0);
}

bool Drawable(double x, double y)
{
    return PlotValueAccepted(x) && PlotValueAccepted(y);
}

bool HasGpsPosition(const CItemGpsPos &item)
{
    // One NaN or infinite coordinate is enough to rule the item out, for the reference as well as
    // for its offsets.
    return std::isfinite(item.m_lat) && std::isfinite(item.m_lon);
}

} // namespace

CWdtGpsPos::CWdtGpsPos(QWidget *parent) : QWidget(parent)
{
    m_model.SetColShown(ST_POS_COL_X, false);
    m_model.SetColShown(ST_POS_COL_Y, false);

    auto *grp_table = new QGroupBox(tr("位置信息"), this);
    grp_table->setMaximumWidth(TABLE_GROUP_MAX_WIDTH);
    m_table = new QTableView(grp_table);
    m_table->setModel(&m_model);
    auto *table_layout = new QVBoxLayout(grp_table);
    table_layout->addWidget(m_table);

    auto *grp_maps = new QGroupBox(tr("分布图"), this);
    auto *maps_layout = new QVBoxLayout(grp_maps);
    for (int map = 0; map < MAP_NUM; ++map) {
        m_plot[map] = new CCustomPlot(grp_maps);
        maps_layout->addWidget(m_plot[map]);
        // Both maps share one slot per switch, but each has its own checkable action, so names can
        // be hidden on one map and shown on the other.
        m_act_hide[map] = m_plot[map]->m_menu->addAction(tr("隐藏点号"), this, &CWdtGpsPos::onShowHideName);
        m_act_hide[map]->setCheckable(true);
        m_act_rotate[map] = m_plot[map]->m_menu->addAction(tr("旋转点号"), this, &CWdtGpsPos::onRotateName);
        m_act_rotate[map]->setCheckable(true);
    }

    auto *top = new QHBoxLayout;
    top->addWidget(grp_table);
    top->addWidget(grp_maps);

    auto *bottom = new QHBoxLayout;
    bottom->addStretch();
    // The legend takes its colours from the table the channel lines use and counts from 1: channel
    // index 0 reads as channel 1.
    for (int ch = 0; ch < CH_COLORS; ++ch) {
        auto *legend = new QLabel(tr("----%1通道 ").arg(ch + 1), this);
        const QColor c = CH_COLOR[ch];
        legend->setStyleSheet(QStringLiteral("color: rgb(%1, %2, %3);").arg(c.red()).arg(c.green()).arg(c.blue()));
        bottom->addWidget(legend);
    }
    auto *btn_close = new QPushButton(tr("关 闭"), this);
    bottom->addWidget(btn_close);

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addLayout(bottom);

    connect(btn_close, &QPushButton::clicked, this, &CWdtGpsPos::onBtnClose);
    connect(&m_model, &CModelStPos::checkChanged, this, &CWdtGpsPos::onItemChecked);
}

CWdtGpsPos::~CWdtGpsPos() = default;

// The list is stored first because CalcReference reads it through CheckedItems. Nothing is redrawn
// here; the maps follow with UpdateShow, UpdatePlots or the next show event.
void CWdtGpsPos::SetItems(std::vector<CItem *> *items)
{
    m_items = items;
    CalcReference();
    m_model.SetItems(items);
}

// Does not renew the reference: after positions were edited in place, the GPS map still measures
// from the old one until SetItems or a tick.
void CWdtGpsPos::UpdateShow(bool rescale)
{
    emit m_model.layoutChanged();
    m_table->resizeColumnsToContents();
    UpdatePlots(rescale);
}

void CWdtGpsPos::UpdatePlots(bool rescale)
{
    onUpdatePlotGps(rescale);
    onUpdatePlotUser(rescale);
}

void CWdtGpsPos::showEvent(QShowEvent *event)
{
    if (event->type() == QEvent::Show)
        UpdateShow(true);
    QWidget::showEvent(event);
}

void CWdtGpsPos::onBtnClose()
{
    close();
}

// The items passed in are not needed, since the reference is worked out again from all checked
// stations. It must precede the drawing, which measures from it.
void CWdtGpsPos::onItemChecked(QVector<CItem *>)
{
    CalcReference();
    UpdatePlots(true);
}

// The reference lies one arc-second south and west of the southern- and western-most checked
// station, so that every station has positive east and north offsets and the projection stays out
// of its near case. A station without a usable position would make the reference, and so every
// offset, NaN: it is left out.
void CWdtGpsPos::CalcReference()
{
    m_has_ref = false;
    for (const CItemGpsPos *item : CheckedItems()) {
        if (!HasGpsPosition(*item))
            continue;
        if (!m_has_ref) {
            // The first usable station is copied whole, then latitude and longitude are lowered
            // independently, so the corner may match no station: (30, 110) and (31, 109) give (30,
            // 109).
            m_ref = *item;
            m_has_ref = true;
        } else {
            m_ref.m_lat = std::min(m_ref.m_lat, item->m_lat);
            m_ref.m_lon = std::min(m_ref.m_lon, item->m_lon);
        }
    }
    if (m_has_ref) {
        // Shifted once, after the loop; shifting inside it would add up with the number of
        // stations.
        m_ref.ShiftLat(-GEO_ARC_SECOND);
        m_ref.ShiftLon(-GEO_ARC_SECOND);
    }
}

std::vector<const CItemGpsPos *> CWdtGpsPos::CheckedItems() const
{
    std::vector<const CItemGpsPos *> checked;
    if (m_items == nullptr)
        return checked;
    for (CItem *it : *m_items) {
        // The list holds base pointers; an entry of another type or a null one casts to null and
        // is skipped.
        const auto *item = qobject_cast<const CItemGpsPos *>(it);
        if (item != nullptr && item->GetChecked() != 0)
            checked.push_back(item);
    }
    return checked;
}

void CWdtGpsPos::ClearMap(int map, const QString &title, const QString &x_label, const QString &y_label)
{
    CCustomPlot *plot = m_plot[map];
    // removeItem deletes the label, so the remembered pointers are dead after this loop and the
    // list has to be emptied before anything walks it again.
    for (QCPItemText *label : m_labels[map])
        plot->removeItem(label);
    m_labels[map].clear();
    plot->clearGraphs();
    plot->SetTitle(title);
    plot->xAxis->setLabel(x_label);
    plot->yAxis->setLabel(y_label);
}

bool CWdtGpsPos::AddMarker(int map, const CItemGpsPos &item, int kind, double *x, double *y)
{
    if (map == MAP_GPS) {
        if (m_has_ref && HasGpsPosition(item)) {
            item.GetRelPos(m_ref, x, y);
        } else {
            *x = NAN;
            *y = NAN;
        }
    } else {
        *x = item.m_x;
        *y = item.m_y;
    }
    const bool station = kind == MARK_STATION;
    const QPen pen(station ? STATION_COLOR : POLE_COLOR);
    const QCPScatterStyle scatter(station ? QCPScatterStyle::ssTriangle : QCPScatterStyle::ssStar, MARK_SIZE);
    // Named after the item, so that the plot reports a position it refuses once per item.
    m_plot[map]->AddGraph({*x}, {*y}, item.GetName(), pen, QCPGraph::lsNone, scatter);
    // Tested after AddGraph, so the plot has been handed the point even when no name follows. The
    // false result lets the GPS map leave the position out of its ranges.
    if (!Drawable(*x, *y))
        return false;
    // The plot takes ownership of the label on construction; m_labels keeps the pointer for the
    // switches and for ClearMap.
    auto *label = new QCPItemText(m_plot[map]);
    label->position->setCoords(*x, *y);
    label->setPositionAlignment(Qt::AlignHCenter | Qt::AlignBottom);
    label->setText(item.GetName());
    m_labels[map].append(label);
    return true;
}

void CWdtGpsPos::onUpdatePlotGps(bool rescale)
{
    ClearMap(MAP_GPS, tr("GPS位置分布图"), tr("东相对坐标(m)"), tr("北相对坐标(m)"));
    bool any = false;
    double xmin = 0, xmax = 0, ymin = 0, ymax = 0;
    for (const CItemGpsPos *item : CheckedItems()) {
        double x = 0, y = 0;
        if (!AddMarker(MAP_GPS, *item, MARK_STATION, &x, &y))
            continue;
        // The first drawable station sets all four limits. Starting from the zeros instead would
        // stretch the ranges to the reference point.
        if (!any) {
            xmin = xmax = x;
            ymin = ymax = y;
            any = true;
        } else {
            xmin = std::min(xmin, x);
            xmax = std::max(xmax, x);
            ymin = std::min(ymin, y);
            ymax = std::max(ymax, y);
        }
    }
    // Without a station to place, the map keeps the ranges it had.
    if (any)
        SetGpsRanges(xmin, xmax, ymin, ymax);
    FinishMap(MAP_GPS, rescale);
}

void CWdtGpsPos::SetGpsRanges(double xmin, double xmax, double ymin, double ymax)
{
    const double xc = (xmin + xmax) * 0.5, yc = (ymin + ymax) * 0.5;
    const double ex = (xmax - xmin) * 0.5, ey = (ymax - ymin) * 0.5;
    // Stations spread east-west get upright names, which then overlap less.
    m_act_rotate[MAP_GPS]->setChecked(ex > ey);
    ApplyRotate(MAP_GPS);
    // Stations 40 m apart have a half spread of 20 m and get 105 m either side of the centre. At
    // exactly 100 m the fixed 105 m still applies; above that the half spread is multiplied by the
    // rescale factor. Each axis is decided on its own.
    const auto half = [](double e) { return e > GPS_MARGIN_FROM ? e * PLOT_RESCALE_FACTOR : GPS_MIN_HALF_SPAN; };
    CCustomPlot *plot = m_plot[MAP_GPS];
    plot->SetAxisRangeFixed(CCustomPlot::AXIS_X, true);
    plot->SetAxisRange(CCustomPlot::AXIS_X, xc - half(ex), xc + half(ex));
    plot->SetAxisRangeFixed(CCustomPlot::AXIS_Y, true);
    plot->SetAxisRange(CCustomPlot::AXIS_Y, yc - half(ey), yc + half(ey));
}

void CWdtGpsPos::onUpdatePlotUser(bool rescale)
{
    ClearMap(MAP_DESIGN, tr("设计点位分布图"), tr("X坐标(m)"), tr("Y坐标(m)"));
    for (const CItemGpsPos *item : CheckedItems()) {
        double x = 0, y = 0;
        AddMarker(MAP_DESIGN, *item, MARK_STATION, &x, &y);
        // Without pole points or a channel layout the station keeps its marker but gets no lines.
        if (item->m_vt_pole_point.empty() || item->m_vt_ch_layout.empty())
            continue;
        // Poles are drawn per channel without merging: one that two channels of a station share is
        // marked and named twice, with a line in each channel's colour.
        for (size_t ch = 0; ch < item->m_vt_ch_layout.size(); ++ch) {
            for (int which = 0; which < GPS_POLE_NAMES; ++which)
                DrawPolePoint(*item, CItemGpsPos::PoleName(item->m_vt_ch_layout[ch], which), static_cast<int>(ch));
        }
    }
    FinishMap(MAP_DESIGN, rescale);
}

// Labels are created afresh by each drawing, visible and unrotated, so both switches have to be
// applied again before the replot shows them.
void CWdtGpsPos::FinishMap(int map, bool rescale)
{
    ApplyShowHide(map);
    ApplyRotate(map);
    if (rescale)
        m_plot[map]->RescaleAxes(PLOT_RESCALE_FACTOR);
    m_plot[map]->replot();
}

// A name that matches no pole point is drawn at (0, 0), line and all, so that the operator sees the
// misnamed pole rather than a channel without lines.
void CWdtGpsPos::DrawPolePoint(const CItemGpsPos &station, const std::string &name, int ch)
{
    // A temporary item that only carries the pole's name and coordinates into AddMarker; it never
    // enters the caller's list.
    CItemGpsPos mark(QString::fromLocal8Bit(name.data(), static_cast<int>(name.size())));
    station.FindPolePoint(name, &mark.m_x, &mark.m_y);
    double x = 0, y = 0;
    AddMarker(MAP_DESIGN, mark, MARK_POLE, &x, &y);
    QPen pen(ChannelColor(ch));
    pen.setStyle(Qt::DashLine);
    // The line is a second graph beside the pole's marker, running from the station's design
    // position to the pole and left unnamed.
    m_plot[MAP_DESIGN]->AddGraph({station.m_x, x}, {station.m_y, y}, QString(), pen, QCPGraph::lsLine, QCPScatterStyle());
}

void CWdtGpsPos::ApplyShowHide(int map)
{
    const bool visible = !m_act_hide[map]->isChecked();
    // Hidden labels stay in the list, so unticking the switch brings them back without a redraw.
    for (QCPItemText *label : m_labels[map])
        label->setVisible(visible);
}

void CWdtGpsPos::ApplyRotate(int map)
{
    const double rotation = m_act_rotate[map]->isChecked() ? NAME_ROTATION : 0;
    for (QCPItemText *label : m_labels[map])
        label->setRotation(rotation);
}

void CWdtGpsPos::onShowHideName()
{
    // Goes over both maps because the slot is not told which menu called it; a map whose switch
    // did not change comes out the same.
    for (int map = 0; map < MAP_NUM; ++map) {
        ApplyShowHide(map);
        m_plot[map]->replot();
    }
}

void CWdtGpsPos::onRotateName()
{
    for (int map = 0; map < MAP_NUM; ++map) {
        ApplyRotate(map);
        m_plot[map]->replot();
    }
}
