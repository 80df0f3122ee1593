// The station position view with stations at known positions: the reference and the GPS map's
// bounds from the checked stations only, the map ranges and name rotation of a wide and a tall
// spread, identical positions, a check box change redrawing both maps, the design map's pole lines
// and stars (a misnamed pole at the origin), a station without a usable GPS position, the table
// under QAbstractItemModelTester, the per-map name switches, the two bare forms and pictures in
// Chinese and English. Positions come from geodesy_expected.py (tests/processing).
#include "views/wdt_gps_pos.h"

#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QAction>
#include <QPushButton>
#include <QSignalSpy>
#include <QSplitter>
#include <QTableView>

#include <cmath>
#include <cstring>
#include <memory>

#include "plot_fixture.h"
#include "processing/geodesy.h"
#include "views/custom_plot.h"
#include "views/dlg_station.h"
#include "views/wdt_station_pos.h"

namespace {

// Offsets of 1 m in NMEA minutes at 30 deg N, 120 deg E.
constexpr double kMinPerMetreEast = 1.0 / 1604.961522674762;
constexpr double kMinPerMetreNorth = 1.0 / 1853.249941118552;
// A station at the reference's own position plus one arc-second north and east, at 30 deg N.
constexpr double kOneSecEast = 26.749358807354565;
constexpr double kOneSecNorth = 30.887578809276842;

SipPwPoint Point(const char *name, float x, float y)
{
    SipPwPoint p{};
    std::strncpy(p.name, name, sizeof p.name - 1);
    p.x = x;
    p.y = y;
    return p;
}

CItemGpsPos::ChLayout Poles(const char *a, const char *b)
{
    CItemGpsPos::ChLayout rec{};
    std::memcpy(rec.m_name, a, std::strlen(a));
    std::memcpy(rec.n_name, b, std::strlen(b));
    return rec;
}

struct Mark {
    double x, y;
};

// The one point of a marker graph; NaN when the plot refused it.
Mark PointOf(const QCPGraph *g)
{
    if (g->data()->isEmpty())
        return {NAN, NAN};
    return {g->data()->at(0)->key, g->data()->at(0)->value};
}

QStringList Names(const QList<QCPItemText *> &labels)
{
    QStringList names;
    for (const QCPItemText *l : labels)
        names << l->text();
    return names;
}

class GpsPosTest : public ::testing::Test {
protected:
    CItemGpsPos *Add(const QString &name, double lat, double lon, double x = 0, double y = 0)
    {
        owned.push_back(std::make_unique<CItemGpsPos>(name));
        CItemGpsPos *it = owned.back().get();
        it->m_lat = lat;
        it->m_lon = lon;
        it->m_x = x;
        it->m_y = y;
        items.push_back(it);
        return it;
    }
    void Show()
    {
        view.SetItems(&items);
        view.UpdateShow(true);
    }
    CCustomPlot *Gps() const { return view.GetMap(CWdtGpsPos::MAP_GPS); }
    CCustomPlot *Design() const { return view.GetMap(CWdtGpsPos::MAP_DESIGN); }
    // Station marker i of the GPS map, in list order of the drawn stations.
    Mark GpsMark(int i) const { return PointOf(Gps()->graph(i)); }

    std::vector<std::unique_ptr<CItemGpsPos>> owned;
    std::vector<CItem *> items;
    CWdtGpsPos view;
};

TEST_F(GpsPosTest, ReferenceAndBoundsFromTheCheckedStationsOnly)
{
    Add(QStringLiteral("off"), 2000.0, 11000.0)->SetChecked(0); // far south-west, unchecked
    Add(QStringLiteral("A"), 3000.0, 12000.05);
    Add(QStringLiteral("B"), 3000.03, 12000.0);
    Show();
    ASSERT_TRUE(view.HasReference());
    EXPECT_NEAR(view.GetReference().m_lat, 2959.983333333333, 1e-9);
    EXPECT_NEAR(view.GetReference().m_lon, 11959.983333333333, 1e-9);
    EXPECT_EQ(Names(view.GetLabels(CWdtGpsPos::MAP_GPS)), QStringList({"A", "B"}));
    ASSERT_EQ(Gps()->graphCount(), 2);
    const Mark a = GpsMark(0), b = GpsMark(1);
    EXPECT_NEAR(a.x, kOneSecEast + 0.05 / kMinPerMetreEast, 0.05);
    EXPECT_NEAR(a.y, kOneSecNorth, 0.05);
    EXPECT_NEAR(b.x, kOneSecEast, 0.05);
    EXPECT_NEAR(b.y, kOneSecNorth + 0.03 / kMinPerMetreNorth, 0.05);
    // Both spreads are under 200 m: 210 m about the centre of the two stations.
    const QCPRange xr = Gps()->xAxis->range(), yr = Gps()->yAxis->range();
    EXPECT_NEAR(xr.center(), (a.x + b.x) / 2, 1e-6);
    EXPECT_NEAR(yr.center(), (a.y + b.y) / 2, 1e-6);
    EXPECT_NEAR(xr.size(), 210, 1e-6);
    EXPECT_NEAR(yr.size(), 210, 1e-6);
    // The unchecked station stays in the table.
    EXPECT_EQ(view.GetModel().rowCount(), 3);
}

TEST_F(GpsPosTest, WideSpreadsGetTheMarginAndUprightNames)
{
    const struct {
        double east, north; // of the second and third station from the first (m)
        double x_span, y_span;
        bool rotated;
    } rows[] = {
        {300, 50, 315, 210, true},
        {50, 300, 210, 315, false},
    };
    for (const auto &r : rows) {
        CWdtGpsPos v;
        owned.clear();
        items.clear();
        Add(QStringLiteral("S0"), 3000.0, 12000.0);
        Add(QStringLiteral("S1"), 3000.0, 12000.0 + r.east * kMinPerMetreEast);
        Add(QStringLiteral("S2"), 3000.0 + r.north * kMinPerMetreNorth, 12000.0);
        v.GetRotateAction(CWdtGpsPos::MAP_GPS)->setChecked(!r.rotated); // overridden by the drawing
        v.SetItems(&items);
        v.UpdateShow(true);
        CCustomPlot *gps = v.GetMap(CWdtGpsPos::MAP_GPS);
        EXPECT_NEAR(gps->xAxis->range().size(), r.x_span, 0.01) << r.east;
        EXPECT_NEAR(gps->yAxis->range().size(), r.y_span, 0.01) << r.east;
        EXPECT_EQ(v.GetRotateAction(CWdtGpsPos::MAP_GPS)->isChecked(), r.rotated);
        ASSERT_EQ(v.GetLabels(CWdtGpsPos::MAP_GPS).size(), 3);
        for (const QCPItemText *l : v.GetLabels(CWdtGpsPos::MAP_GPS))
            EXPECT_EQ(l->rotation(), r.rotated ? -90.0 : 0.0);
        // The design map has names of its own, not rotated.
        EXPECT_EQ(v.GetLabels(CWdtGpsPos::MAP_DESIGN).first()->rotation(), 0.0);
    }
}

TEST_F(GpsPosTest, IdenticalPositionsShareOnePoint)
{
    Add(QStringLiteral("A"), 3000.0, 12000.0);
    Add(QStringLiteral("B"), 3000.0, 12000.0);
    Show();
    for (int i = 0; i < 2; ++i) {
        EXPECT_NEAR(GpsMark(i).x, kOneSecEast, 1e-6);
        EXPECT_NEAR(GpsMark(i).y, kOneSecNorth, 1e-6);
    }
}

TEST_F(GpsPosTest, UncheckingAStationMovesTheReferenceAndRedrawsBothMaps)
{
    Add(QStringLiteral("A"), 3000.0, 12000.0, 0, 0);
    CItemGpsPos *south = Add(QStringLiteral("S"), 2959.0, 12000.0, 100, 0);
    Add(QStringLiteral("C"), 3000.0, 12000.2, 200, 0);
    Show();
    EXPECT_NEAR(view.GetReference().m_lat, 2958.983333333333, 1e-9);
    QSignalSpy spy(&view.GetModel(), &CModelStPos::checkChanged);
    const QModelIndex cell = view.GetModel().index(1, 0);
    ASSERT_TRUE(view.GetModel().setData(cell, Qt::Unchecked, Qt::CheckStateRole));
    ASSERT_EQ(spy.count(), 1);
    const auto changed = spy.at(0).at(0).value<QVector<CItem *>>();
    ASSERT_EQ(changed.size(), 1);
    EXPECT_EQ(changed[0], south);
    EXPECT_EQ(south->GetChecked(), 0);
    EXPECT_EQ(cell.data(Qt::CheckStateRole).toInt(), int(Qt::Unchecked));
    EXPECT_NEAR(view.GetReference().m_lat, 2959.983333333333, 1e-9);
    EXPECT_EQ(Names(view.GetLabels(CWdtGpsPos::MAP_GPS)), QStringList({"A", "C"}));
    EXPECT_EQ(Names(view.GetLabels(CWdtGpsPos::MAP_DESIGN)), QStringList({"A", "C"}));
    EXPECT_NEAR(GpsMark(0).y, kOneSecNorth, 0.05); // A is now next to the reference
    EXPECT_EQ(Design()->graphCount(), 2);

    // Nothing checked: both maps empty, their ranges kept.
    view.GetModel().setData(view.GetModel().index(0, 0), Qt::Unchecked, Qt::CheckStateRole);
    const QCPRange kept_x = Gps()->xAxis->range(), kept_y = Gps()->yAxis->range();
    view.GetModel().setData(view.GetModel().index(2, 0), Qt::Unchecked, Qt::CheckStateRole);
    EXPECT_FALSE(view.HasReference());
    EXPECT_EQ(Gps()->graphCount(), 0);
    EXPECT_EQ(Design()->graphCount(), 0);
    EXPECT_TRUE(view.GetLabels(CWdtGpsPos::MAP_GPS).isEmpty());
    EXPECT_EQ(Gps()->xAxis->range(), kept_x);
    EXPECT_EQ(Gps()->yAxis->range(), kept_y);
    // The plot's own items survive every redraw: only the view's names were removed.
    EXPECT_EQ(Gps()->itemCount(), 4);
}

TEST_F(GpsPosTest, PoleLinesInTheChannelColourToNamedOrMisnamedPoints)
{
    CItemGpsPos *st = Add(QStringLiteral("S"), 3000.0, 12000.0, 50, 20);
    st->m_vt_pole_point = {Point("A1", 10, 0), Point(" B1 ", -10, 5)};
    const struct {
        const char *a, *b;
        Mark at_a, at_b;
    } rows[] = {
        {"A1", "B1", {10, 0}, {-10, 5}},
        {"A1", "Z9", {10, 0}, {0, 0}}, // a name no point carries: drawn at the origin
    };
    for (const auto &r : rows) {
        // Channel 3 (index 2) has the poles; the first two channels name none.
        st->m_vt_ch_layout = {Poles("", ""), Poles("", ""), Poles(r.a, r.b)};
        view.SetItems(&items);
        view.UpdateShow(true);
        // Station, then per pole name its star and its line; the empty names of channels 1 and 2
        // also end at the origin.
        ASSERT_EQ(Design()->graphCount(), 1 + 3 * 2 * 2);
        const int first = 1 + 2 * 2 * 2;
        const Mark at[2] = {r.at_a, r.at_b};
        const char *names[2] = {r.a, r.b};
        for (int k = 0; k < 2; ++k) {
            const QCPGraph *star = Design()->graph(first + 2 * k);
            const QCPGraph *line = Design()->graph(first + 2 * k + 1);
            EXPECT_EQ(star->scatterStyle().shape(), QCPScatterStyle::ssStar);
            EXPECT_EQ(star->pen().color(), QColor(255, 0, 0));
            EXPECT_EQ(PointOf(star).x, at[k].x) << names[k];
            EXPECT_EQ(PointOf(star).y, at[k].y) << names[k];
            EXPECT_EQ(line->pen().style(), Qt::DashLine);
            EXPECT_EQ(line->pen().color(), QColor(163, 5, 255));
            EXPECT_EQ(line->lineStyle(), QCPGraph::lsLine);
            ASSERT_EQ(line->data()->size(), 2);
            QSet<QPair<double, double>> ends;
            for (auto it = line->data()->constBegin(); it != line->data()->constEnd(); ++it)
                ends.insert({it->key, it->value});
            EXPECT_EQ(ends, (QSet<QPair<double, double>>{{50, 20}, {at[k].x, at[k].y}})) << names[k];
        }
        const QStringList labels = Names(view.GetLabels(CWdtGpsPos::MAP_DESIGN));
        EXPECT_EQ(labels.mid(labels.size() - 2), QStringList({r.a, r.b}));
        EXPECT_EQ(Design()->graph(0)->scatterStyle().shape(), QCPScatterStyle::ssTriangle);
        EXPECT_EQ(Design()->graph(0)->pen().color(), QColor(0, 0, 255));
    }

    // Without pole points the station stands alone.
    st->m_vt_pole_point.clear();
    view.UpdateShow(true);
    EXPECT_EQ(Design()->graphCount(), 1);
}

TEST_F(GpsPosTest, StationWithoutAGpsPositionStaysOffTheMap)
{
    // Checked first, the NaN station would otherwise set the reference and void every position.
    Add(QStringLiteral("nan"), NAN, 12000.0);
    Add(QStringLiteral("A"), 3000.0, 12000.0);
    Add(QStringLiteral("inf"), 3000.0, INFINITY);
    Add(QStringLiteral("B"), 3000.03, 12000.0);
    Show();
    ASSERT_TRUE(view.HasReference());
    EXPECT_NEAR(view.GetReference().m_lat, 2959.983333333333, 1e-9);
    EXPECT_NEAR(view.GetReference().m_lon, 11959.983333333333, 1e-9);
    EXPECT_EQ(Names(view.GetLabels(CWdtGpsPos::MAP_GPS)), QStringList({"A", "B"}));
    ASSERT_EQ(Gps()->graphCount(), 4);
    EXPECT_TRUE(Gps()->graph(0)->data()->isEmpty());
    EXPECT_TRUE(Gps()->graph(2)->data()->isEmpty());
    EXPECT_NEAR(GpsMark(1).x, kOneSecEast, 1e-6);
    EXPECT_NEAR(GpsMark(3).y, kOneSecNorth + 0.03 / kMinPerMetreNorth, 0.05);
    for (const QCPRange &r : {Gps()->xAxis->range(), Gps()->yAxis->range()}) {
        EXPECT_TRUE(std::isfinite(r.lower) && std::isfinite(r.upper));
        EXPECT_NEAR(r.size(), 210, 1e-6);
    }
    // Its design position is fine: it stays on the design map.
    EXPECT_EQ(view.GetLabels(CWdtGpsPos::MAP_DESIGN).size(), 4);
}

TEST_F(GpsPosTest, TableShowsNameLongitudeLatitudeHeight)
{
    CItemGpsPos *a = Add(QStringLiteral("A"), 3030.0, 11630.0, 5, 6);
    a->m_height = 42.5;
    Add(QStringLiteral("B"), -3030.0, -11630.0)->SetChecked(0);
    Show();
    CModelStPos &m = view.GetModel();
    QAbstractItemModelTester tester(&m, QAbstractItemModelTester::FailureReportingMode::Fatal);
    ASSERT_EQ(m.columnCount(), 4);
    ASSERT_EQ(m.rowCount(), 2);
    const char *headers[] = {"", "经度°", "纬度°", "高程m"};
    for (int c = 0; c < 4; ++c)
        EXPECT_EQ(m.headerData(c, Qt::Horizontal).toString(), QString::fromUtf8(headers[c]));
    EXPECT_FALSE(m.headerData(0, Qt::Vertical).isValid());
    const QVariant want[2][4] = {{QStringLiteral("A"), 116.5, 30.5, 42.5}, {QStringLiteral("B"), -116.5, -30.5, 0.0}};
    for (int r = 0; r < 2; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_EQ(m.index(r, c).data(), want[r][c]) << r << " " << c;
    EXPECT_EQ(m.index(0, 0).data(Qt::CheckStateRole).toInt(), int(Qt::Checked));
    EXPECT_EQ(m.index(1, 0).data(Qt::CheckStateRole).toInt(), int(Qt::Unchecked));
    EXPECT_FALSE(m.index(0, 1).data(Qt::CheckStateRole).isValid());
    EXPECT_EQ(m.index(1, 2).data(Qt::TextAlignmentRole).toInt(), 129);
    EXPECT_EQ(m.index(1, 2).data(Qt::BackgroundRole).value<QColor>(), QColor(240, 240, 240));
    EXPECT_TRUE(m.flags(m.index(0, 0)) & Qt::ItemIsUserCheckable);
    EXPECT_FALSE(m.flags(m.index(0, 1)) & Qt::ItemIsUserCheckable);

    // Only the name column's check box is editable, and nothing is announced otherwise.
    QSignalSpy spy(&m, &CModelStPos::checkChanged);
    EXPECT_FALSE(m.setData(m.index(0, 1), Qt::Unchecked, Qt::CheckStateRole));
    EXPECT_FALSE(m.setData(m.index(0, 0), QStringLiteral("X"), Qt::EditRole));
    EXPECT_EQ(spy.count(), 0);
    EXPECT_EQ(a->GetChecked(), 1);

    // Showing the design columns again appends them.
    m.SetColShown(ST_POS_COL_X, true);
    m.SetColShown(ST_POS_COL_LON, true); // present already
    emit m.layoutChanged();
    EXPECT_EQ(m.GetColShown(), QVector<int>({0, 3, 4, 5, 1}));
    EXPECT_EQ(m.index(0, 4).data().toDouble(), 5.0);

    CModelStPos empty;
    EXPECT_EQ(empty.rowCount(), 0);
    EXPECT_FALSE(empty.setData(empty.index(0, 0), Qt::Checked, Qt::CheckStateRole));
}

TEST_F(GpsPosTest, NameSwitchesActOnTheirOwnMap)
{
    Add(QStringLiteral("A"), 3000.0, 12000.0);
    Add(QStringLiteral("B"), 3000.1, 12000.0); // a north-south spread: GPS names upright
    Show();
    QAction *hide = view.GetHideAction(CWdtGpsPos::MAP_DESIGN);
    ASSERT_TRUE(Design()->m_menu->actions().contains(hide));
    hide->trigger();
    for (const QCPItemText *l : view.GetLabels(CWdtGpsPos::MAP_DESIGN))
        EXPECT_FALSE(l->visible());
    for (const QCPItemText *l : view.GetLabels(CWdtGpsPos::MAP_GPS))
        EXPECT_TRUE(l->visible());
    view.GetRotateAction(CWdtGpsPos::MAP_DESIGN)->trigger();
    for (const QCPItemText *l : view.GetLabels(CWdtGpsPos::MAP_DESIGN))
        EXPECT_EQ(l->rotation(), -90.0);
    for (const QCPItemText *l : view.GetLabels(CWdtGpsPos::MAP_GPS))
        EXPECT_EQ(l->rotation(), 0.0);
    // A redraw keeps the operator's choice on the design map.
    view.UpdateShow(false);
    ASSERT_EQ(view.GetLabels(CWdtGpsPos::MAP_DESIGN).size(), 2);
    EXPECT_FALSE(view.GetLabels(CWdtGpsPos::MAP_DESIGN)[0]->visible());
    EXPECT_EQ(view.GetLabels(CWdtGpsPos::MAP_DESIGN)[0]->rotation(), -90.0);
}

TEST(StationForms, BareFormsAsDesigned)
{
    WdtStationPos w;
    EXPECT_EQ(w.objectName(), QStringLiteral("WdtStationPos"));
    EXPECT_EQ(w.size(), QSize(1323, 716));
    EXPECT_NE(w.findChild<QWidget *>(QStringLiteral("wdtGpsPos")), nullptr);
    EXPECT_NE(w.findChild<QWidget *>(QStringLiteral("wdtGpsHight")), nullptr);
    DlgStation d;
    EXPECT_EQ(d.size(), QSize(693, 483));
    auto *tables = d.findChild<QSplitter *>(QStringLiteral("splitter"));
    auto *buttons = d.findChild<QSplitter *>(QStringLiteral("splitter_2"));
    ASSERT_TRUE(tables && buttons);
    EXPECT_EQ(tables->orientation(), Qt::Horizontal);
    EXPECT_EQ(tables->count(), 2);
    EXPECT_EQ(buttons->orientation(), Qt::Vertical);
    EXPECT_FALSE(buttons->opaqueResize());
    EXPECT_EQ(buttons->handleWidth(), 20);
}

TEST(GpsPosShot, SeveralStationsWithTheirPoleLines)
{
    for (bool english : {false, true}) {
        std::unique_ptr<views_test::English> en;
        if (english)
            en = std::make_unique<views_test::English>();
        std::vector<std::unique_ptr<CItemGpsPos>> owned;
        std::vector<CItem *> items;
        for (int i = 0; i < 4; ++i) {
            auto st = std::make_unique<CItemGpsPos>(QStringLiteral("ST%1").arg(i + 1));
            st->m_lat = 3000.0 + 0.02 * (i % 2);
            st->m_lon = 12000.0 + 0.05 * i;
            st->m_height = 100 + i;
            st->m_x = 100.0 * i;
            st->m_y = 0;
            for (int p = 0; p < 3; ++p) {
                const QByteArray name = QStringLiteral("P%1%2").arg(i + 1).arg(p + 1).toLatin1();
                st->m_vt_pole_point.push_back(Point(name.constData(), float(100 * i + 30 * (p - 1)), float(40 + 20 * p)));
            }
            for (int ch = 0; ch < 2; ++ch) {
                const QByteArray a = QStringLiteral("P%1%2").arg(i + 1).arg(ch + 1).toLatin1();
                const QByteArray b = QStringLiteral("P%1%2").arg(i + 1).arg(ch + 2).toLatin1();
                st->m_vt_ch_layout.push_back(Poles(a.constData(), b.constData()));
            }
            items.push_back(st.get());
            owned.push_back(std::move(st));
        }
        owned[2]->SetChecked(0);
        CWdtGpsPos view;
        view.SetItems(&items);
        view.resize(1200, 760);
        view.show();
        EXPECT_EQ(view.findChild<QPushButton *>()->text(), english ? QStringLiteral("Close") : QString::fromUtf8("关 闭"));
        EXPECT_EQ(view.GetLabels(CWdtGpsPos::MAP_GPS).size(), 3);
        test_util::SaveWidgetShot(view, english ? QStringLiteral("gps_pos_en.png") : QStringLiteral("gps_pos_zh.png"));
        view.close();
    }
}

} // namespace
