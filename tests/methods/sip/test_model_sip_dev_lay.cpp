// The channel layout table over the page's record copies: the current-measuring station left out,
// texts and colours per channel kind, duplicate electrodes in dark red, what each kind lets the
// operator edit, and what typed values store (site numbers beyond the 16-bit field refused). The
// model runs under QAbstractItemModelTester in Fatal mode; a change of shape is announced with a
// reset. The kind cell through the page's list editor keeps a kind the list lacks.
#include "methods/sip/model_sip_dev_lay.h"

#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QColor>
#include <QSignalSpy>

#include <cstdio>
#include <vector>

#include <QTableView>

#include "ui/cell_editor.h"
#include "ui/item_delegates.h"
#include "views/res_fixture.h"

namespace {

using Model = views_test::Resettable<ModelSipDevLay>;

SipPrmCh Rec(const char *name, std::vector<int> types)
{
    SipPrmCh r;
    SipPubInitPrmCh(&r);
    std::snprintf(r.name, sizeof r.name, "%s", name);
    r.use_coord = 0;
    for (int c = 0; c < MAX_CH_NUM; ++c) {
        r.ch_type[c] = types[size_t(c)];
        r.site_no[c] = int16_t(c);
    }
    return r;
}

// Stations S0 (six electric channels), S1 (the current station) and S2 (one of each kind, an
// unknown kind 7 and two unused), the model with S1 hidden, first electrode 0 and MN 20.
struct Fixture {
    Fixture()
        : recs{Rec("S0", {1, 1, 1, 1, 1, 1}), Rec("S1", {0, 0, 0, 3, 0, 0}), Rec("S2", {1, 2, 3, 7, 0, 0})},
          model(&recs), tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal)
    {
        model.Reset([&] {
            model.SetCurrDevIdx(1);
            model.SetDistMN(20.0f);
            model.SetFirstPolePos(0.0f);
        });
    }
    QVariant Cell(int row, int col, int role = Qt::DisplayRole) const { return model.data(model.index(row, col), role); }
    bool Set(int row, int col, const QVariant &v) { return model.setData(model.index(row, col), v, Qt::EditRole); }

    QVector<SipPrmCh> recs;
    Model model;
    QAbstractItemModelTester tester;
};

TEST(ModelSipDevLay, RowsSkipTheCurrentStation)
{
    Fixture f;
    EXPECT_EQ(f.model.rowCount(), 12);
    EXPECT_EQ(f.model.columnCount(), 7);
    const char *heads[] = {"采集站", "通道号", "通道类型", "电道编号", "M坐标(m)", "N坐标(m)", "A点垂距"};
    for (int c = 0; c < 7; ++c)
        EXPECT_EQ(f.model.headerData(c, Qt::Horizontal).toString(), QString::fromUtf8(heads[c]));
    EXPECT_FALSE(f.model.headerData(0, Qt::Vertical).isValid());
    for (int r = 0; r < 12; ++r) {
        EXPECT_EQ(f.model.GetPrmChOfRow(r), &f.recs[r < 6 ? 0 : 2]) << r;
        EXPECT_EQ(f.Cell(r, 0).toString(), QString::fromLatin1(r < 6 ? "S0" : "S2"));
        EXPECT_EQ(f.Cell(r, 1).toString(), QStringLiteral("CH%1").arg(r % 6 + 1));
        EXPECT_EQ(f.Cell(r, 3, Qt::TextAlignmentRole).toInt(), int(Qt::AlignCenter));
    }
    EXPECT_EQ(f.model.GetPrmChOfRow(12), nullptr);

    f.model.Reset([&] { f.model.SetCurrDevIdx(-1); });
    EXPECT_EQ(f.model.rowCount(), 18);
    EXPECT_EQ(f.Cell(6, 0).toString(), QStringLiteral("S1"));
    f.model.Reset([&] { f.recs.clear(); });
    EXPECT_EQ(f.model.rowCount(), 0);
}

TEST(ModelSipDevLay, CellsPerChannelKind)
{
    Fixture f;
    f.recs[2].vd2ab = 12.5f;
    const QColor grey(240, 240, 240);
    const struct {
        int row;
        const char *type;
        bool electric;
        std::vector<int> editable; // columns
    } rows[] = {
        {6, "电道", true, {2, 3, 4, 5, 6}},
        {7, "磁道", false, {2, 3, 4, 5, 6}},
        {8, "电流", false, {2, 3, 4, 5, 6}},
        {9, "", false, {2, 3, 4, 5, 6}}, // kind 7 from a station: no text, nothing asserts
        {10, "无效", false, {2}},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.row);
        EXPECT_EQ(f.Cell(r.row, 2).toString(), QString::fromUtf8(r.type));
        EXPECT_EQ(f.Cell(r.row, 2, Qt::UserRole).toStringList(),
                  (QStringList{QString::fromUtf8(r.type), QString::fromUtf8("电道"), QString::fromUtf8("无效")}));
        EXPECT_TRUE(f.Cell(r.row, 3, Qt::UserRole).toStringList().isEmpty());
        if (r.electric) {
            EXPECT_EQ(f.Cell(r.row, 3).toInt(), 1);
            EXPECT_EQ(f.Cell(r.row, 4).toString(), QStringLiteral("0"));
            EXPECT_EQ(f.Cell(r.row, 5).toString(), QStringLiteral("20"));
        } else {
            for (int c = 3; c <= 5; ++c)
                EXPECT_EQ(f.Cell(r.row, c).toString(), QString()) << c;
        }
        EXPECT_EQ(f.Cell(r.row, 6).toString(), QStringLiteral("12.5"));
        for (int c = 0; c < 7; ++c) {
            const bool edit = std::find(r.editable.begin(), r.editable.end(), c) != r.editable.end();
            EXPECT_EQ(bool(f.model.flags(f.model.index(r.row, c)) & Qt::ItemIsEditable), edit) << c;
            EXPECT_EQ(f.Cell(r.row, c, Qt::BackgroundRole).value<QColor>(), edit ? QColor() : grey) << c;
        }
    }
    // A record with coordinates shows its own; one without shows the line's.
    f.recs[2].mx[0] = 33.0f;
    f.recs[2].nx[0] = 44.0f;
    EXPECT_EQ(f.Cell(6, 4).toString(), QStringLiteral("0"));
    f.recs[2].use_coord = 1;
    EXPECT_EQ(f.Cell(6, 4).toString(), QStringLiteral("33"));
    EXPECT_EQ(f.Cell(6, 5).toString(), QStringLiteral("44"));

    // Locked while a station is busy: nothing editable, every cell grey.
    f.model.SetEditable(false);
    for (int r = 0; r < 12; ++r) {
        for (int c = 0; c < 7; ++c) {
            EXPECT_FALSE(f.model.flags(f.model.index(r, c)) & Qt::ItemIsEditable) << r << " " << c;
            EXPECT_EQ(f.Cell(r, c, Qt::BackgroundRole).value<QColor>(), grey);
        }
    }
}

TEST(ModelSipDevLay, DuplicateSitesShowDarkRed)
{
    Fixture f;
    const QColor red(176, 23, 31);
    auto fg = [&](int row, int col) { return f.Cell(row, col, Qt::ForegroundRole).value<QColor>(); };
    EXPECT_EQ(fg(6, 3), red) << "S2 CH1 and S0 CH1 share site 0";
    EXPECT_EQ(fg(0, 4), red);
    EXPECT_EQ(fg(0, 5), red);
    EXPECT_EQ(fg(0, 2), QColor()) << "the type column never";
    EXPECT_EQ(fg(2, 3), QColor()) << "S0 CH3's site 2 is S2's current channel only";
    f.recs[2].site_no[0] = 40;
    EXPECT_EQ(fg(0, 3), QColor());
    EXPECT_EQ(fg(6, 3), QColor());
    f.recs[0].site_no[5] = 1; // within one station
    EXPECT_EQ(fg(1, 3), red);
    EXPECT_EQ(fg(5, 3), red);
}

TEST(ModelSipDevLay, TypedValues)
{
    Fixture f;
    QSignalSpy edited(&f.model, &ModelSipDevLay::dataEdited);
    SipPrmCh &s0 = f.recs[0];

    EXPECT_TRUE(f.Set(0, 3, QStringLiteral("5")));
    EXPECT_EQ(s0.site_no[0], 4);
    EXPECT_FLOAT_EQ(s0.mx[0], 80.0f);
    EXPECT_FLOAT_EQ(s0.nx[0], 100.0f);
    EXPECT_EQ(edited.count(), 1);

    // The shown number again stores nothing, yet counts as an edit.
    s0.mx[0] = 1.0f;
    EXPECT_TRUE(f.Set(0, 3, 5));
    EXPECT_EQ(s0.mx[0], 1.0f);
    EXPECT_EQ(edited.count(), 2);

    const struct {
        const char *typed;
        bool taken;
        int site;
    } sites[] = {{"32768", true, 32767}, {"32769", false, 32767}, {"40000", false, 32767},
                 {"0", false, 32767},    {"abc", false, 32767},   {"-2", false, 32767}};
    for (const auto &s : sites) {
        const int before = edited.count();
        EXPECT_EQ(f.Set(0, 3, QString::fromLatin1(s.typed)), s.taken) << s.typed;
        EXPECT_EQ(s0.site_no[0], s.site) << s.typed;
        EXPECT_EQ(f.Cell(0, 3).toInt(), 32768) << s.typed;
        EXPECT_EQ(edited.count(), before + (s.taken ? 1 : 0)) << s.typed;
    }

    EXPECT_TRUE(f.Set(1, 4, QStringLiteral("12.5")));
    EXPECT_EQ(s0.mx[1], 12.5f);
    EXPECT_TRUE(f.Set(1, 5, QStringLiteral("22.5")));
    // A position that is no number is refused: the cell keeps showing what is stored.
    for (const char *typed : {"x", "nan", "inf", "1e39", "1e400", ""}) {
        for (const int col : {4, 5, 6}) {
            const QVariant shown = f.Cell(1, col);
            const int before = edited.count();
            EXPECT_FALSE(f.Set(1, col, QString::fromLatin1(typed))) << typed << " " << col;
            EXPECT_EQ(f.Cell(1, col), shown) << typed << " " << col;
            EXPECT_EQ(edited.count(), before) << typed << " " << col;
        }
    }
    EXPECT_EQ(s0.mx[1], 12.5f);
    EXPECT_EQ(s0.nx[1], 22.5f);
    EXPECT_TRUE(f.Set(7, 6, QStringLiteral("35")));
    EXPECT_EQ(f.recs[2].vd2ab, 35.0f);
    EXPECT_EQ(f.recs[0].vd2ab, 0.0f);
    EXPECT_TRUE(f.Set(10, 2, QString::fromUtf8("电道")));
    EXPECT_EQ(f.recs[2].ch_type[4], SIP_CH_ELECTRIC);
    EXPECT_TRUE(f.Set(6, 2, QString::fromUtf8("无效")));
    EXPECT_EQ(f.recs[2].ch_type[0], SIP_CH_NONE);
    // Text that names no kind is refused: the channel keeps its kind.
    EXPECT_FALSE(f.Set(7, 2, QStringLiteral("anything")));
    EXPECT_EQ(f.recs[2].ch_type[1], SIP_CH_MAGNETIC);
    const int before = edited.count();
    EXPECT_FALSE(f.Set(0, 0, QStringLiteral("X")));
    EXPECT_FALSE(f.Set(0, 1, QStringLiteral("X")));
    EXPECT_FALSE(f.model.setData(f.model.index(0, 4), 3, Qt::DisplayRole));
    EXPECT_FALSE(f.Set(12, 4, 3));
    EXPECT_EQ(edited.count(), before);
    EXPECT_STREQ(s0.name, "S0");
}

// The kind cell as the page edits it, through the list editor of electric and unused: a kind the list
// lacks (magnetic, current, a kind the centre does not name) is shown and kept when the editor opens
// and closes or a key is typed; a text that names no kind is refused. A choice still takes.
TEST(ModelSipDevLay, TheKindCellKeepsAKindItsListLacksWhateverWayItIsEdited)
{
    using cell_test::Way;
    const int kHeld = -1;
    const struct {
        int row;  // of S2: CH1 electric, CH2 magnetic, CH3 current, CH4 kind 7
        Way way;
        const char *text;
        int stored;  // kHeld: the kind it had
        const char *shown;
    } rows[] = {
        {6, Way::OpenClose, "", kHeld, "电道"},     {7, Way::OpenClose, "", kHeld, "磁道"},
        {8, Way::OpenClose, "", kHeld, "电流"},     {9, Way::OpenClose, "", kHeld, ""},
        {8, Way::Typed, "abc", kHeld, "电流"},      {6, Way::Pasted, "abc", kHeld, ""},
        {7, Way::Pasted, "", kHeld, ""},            {8, Way::Pasted, "electric", kHeld, ""},
        {7, Way::Choose, "电道", SIP_CH_ELECTRIC, ""}, {8, Way::Pasted, "磁道", SIP_CH_MAGNETIC, ""},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(std::to_string(r.row) + " " + cell_test::WayName(r.way) + " '" + r.text + "'");
        Fixture f;
        QTableView view;
        view.setItemDelegateForColumn(SIP_LAY_COL_TYPE, new CItemCmb(&view));
        view.setModel(&f.model);
        view.show();
        const int held = f.recs[2].ch_type[r.row - 6];
        const QModelIndex cell = f.model.index(r.row, SIP_LAY_COL_TYPE);
        const cell_test::Opened o = cell_test::Edit(&view, cell, r.way, QString::fromUtf8(r.text));
        if (r.way == Way::OpenClose || r.way == Way::Typed) {
            EXPECT_TRUE(o.opened);
            EXPECT_EQ(o.shown, QString::fromUtf8(r.shown));
        }
        EXPECT_EQ(f.recs[2].ch_type[r.row - 6], r.stored == kHeld ? held : r.stored);
        EXPECT_EQ(view.indexWidget(cell), nullptr) << "the editor stayed open";
    }
}

} // namespace
