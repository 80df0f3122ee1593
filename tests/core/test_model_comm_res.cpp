// The common results table: rows for the electric and current channels only, the six cells of a row
// from the station's channel record and its common-result words (masks, scaling, the sign of the
// ground resistance, values as the station sent them), read afresh on every call. Runs under
// QAbstractItemModelTester in Fatal mode on fixed shapes; a change of shape is announced with a reset.
#include "core/meas/model_comm_res.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>

#include <QAbstractItemModelTester>

#include "core/fake_addr_dev.h"
#include "core/geo_acq_test.h"
#include "core/station/dev.h"
#include "ui/qt_print.h"

namespace {

using core_test::GeoAcqTest;

// Lets a test announce a change of shape as a model reset.
class ResetModel : public CModelCommRes {
public:
    void Load(const QVector<CGeoAcqPtr> &list)
    {
        beginResetModel();
        SetGeoAcqs(list);
        endResetModel();
    }
};

// Its n position 10 m past m.
AcqChInfo Record(const std::string &name, int ch, int type, int site, float m)
{
    return core_test::ch_record(name, ch, type, site, m, m + 10.0f);
}

struct St {
    explicit St(const std::string &n) : name(n)
    {
        core_test::start_library();
        dev = std::make_shared<CDev>(nullptr, n);
        acq = std::make_shared<GeoAcqTest>(dev.get());
    }
    void word(int w, uint32_t v) { core_test::set_res_word(*acq, w, v); }
    void value(int w, float v) { core_test::set_res_value(*acq, w, v); }

    std::string name;
    std::shared_ptr<CDev> dev;
    std::shared_ptr<GeoAcqTest> acq;
};

class ModelCommResTest : public ::testing::Test {
protected:
    ModelCommResTest() : a("cra"), b("crb"), tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal)
    {
        // a: electric, magnetic, electric, current, none, electric; b: magnetic only.
        a.acq->SetChRecord(0, Record("A", 0, 1, 4, 12.5f));
        a.acq->SetChRecord(1, Record("A", 1, 2, 0, 3.0f));
        a.acq->SetChRecord(2, Record("A", 2, 1, 0, 12.3456789f));
        a.acq->SetChRecord(3, Record("A", 3, 3, 0, 7.0f));
        a.acq->SetChRecord(5, Record("A", 5, 1, 9, -0.5f));
        b.acq->SetChRecord(0, Record("B", 0, 2, 0, 0.0f));
        model.Load({a.acq, b.acq});
    }
    QString cell(int row, int col) const { return model.index(row, col).data().toString(); }

    St a, b;
    ResetModel model;
    QAbstractItemModelTester tester;
};

TEST_F(ModelCommResTest, RowsForElectricAndCurrentChannelsOnly)
{
    ASSERT_EQ(model.rowCount(), 4);
    EXPECT_EQ(model.columnCount(), 6);
    const std::vector<std::pair<int, int>> rows = {{0, 0}, {0, 2}, {0, 3}, {0, 5}};
    EXPECT_EQ(model.Rows(), rows);
    const char *const headers[] = {"站点_通道", "排列编号", "M位置(m)", "直流信号(mV)", "交流信号(mV)", "接地电阻(KΩ)"};
    for (int c = 0; c < 6; ++c)
        EXPECT_EQ(model.headerData(c, Qt::Horizontal).toString(), QString::fromUtf8(headers[c])) << c;
    EXPECT_FALSE(model.headerData(0, Qt::Vertical).isValid());
    EXPECT_FALSE(model.headerData(0, Qt::Horizontal, Qt::ToolTipRole).isValid());

    const struct {
        int row;
        const char *ch, *site, *m_pos;
    } want[] = {
        {0, "A_CH1", "ex5", "12.5"},
        {1, "A_CH3", "ex1", "12.3457"},
        {2, "A_CH4", "I", ""},
        {3, "A_CH6", "ex10", "-0.5"},
    };
    for (const auto &w : want) {
        EXPECT_EQ(cell(w.row, 0), QString::fromUtf8(w.ch)) << w.row;
        EXPECT_EQ(cell(w.row, 1), QString::fromUtf8(w.site)) << w.row;
        EXPECT_EQ(cell(w.row, 2), QString::fromUtf8(w.m_pos)) << w.row;
        for (int c = 3; c < 6; ++c)
            EXPECT_EQ(cell(w.row, c), QString()) << w.row << " " << c << ": no mask bit yet";
    }
    EXPECT_FALSE(model.index(0, 0).data(Qt::EditRole).isValid());
    EXPECT_FALSE(model.index(0, 3).data(Qt::ToolTipRole).isValid());

    // Rows stay as laid out; a changed type shows only in the cells.
    a.acq->SetChRecord(3, Record("A", 3, 2, 0, 7.0f));
    a.acq->SetChRecord(5, Record("A", 5, 8, 0, 1.0f));
    EXPECT_EQ(model.rowCount(), 4);
    EXPECT_EQ(cell(2, 1), QStringLiteral("Hy"));
    EXPECT_EQ(cell(3, 1), QStringLiteral("invalid"));
    EXPECT_EQ(cell(3, 2), QString());

    model.Load({});
    EXPECT_EQ(model.rowCount(), 0);
    model.Load({b.acq});
    EXPECT_EQ(model.rowCount(), 0) << "a station without electric or current channels has no row";
}

TEST_F(ModelCommResTest, ValuesUnderTheirMasksScaledAsShown)
{
    // Mask bit 2 only: the values of channel 2's row, none of channel 0's although they are stored.
    a.word(ACQ_RES_VOLT_MASK, 1u << 2);
    a.value(ACQ_RES_DC + 0, 1.0f);
    a.value(ACQ_RES_AC + 0, 1.0f);
    a.value(ACQ_RES_DC + 2, -0.005f);
    a.value(ACQ_RES_AC + 2, 0.0125f);
    a.word(ACQ_RES_GROUND_MASK, (1u << 0) | (1u << 2) | (1u << 3) | (1u << 5));
    a.value(ACQ_RES_GROUND + 0, -25000.0f);  // far below zero: its size
    a.value(ACQ_RES_GROUND + 2, -5000.0f);   // keeps its sign
    a.value(ACQ_RES_GROUND + 3, 1234.0f);
    a.value(ACQ_RES_GROUND + 5, std::numeric_limits<float>::quiet_NaN());

    const struct {
        int row;
        const char *dc, *ac, *ground;
    } want[] = {
        {0, "", "", "25.00"},
        {1, "-5.00", "12.50", "-5.00"},
        {2, "", "", "1.23"},
        {3, "", "", "nan"},
    };
    for (const auto &w : want) {
        EXPECT_EQ(cell(w.row, 3), QString::fromUtf8(w.dc)) << w.row;
        EXPECT_EQ(cell(w.row, 4), QString::fromUtf8(w.ac)) << w.row;
        EXPECT_EQ(cell(w.row, 5), QString::fromUtf8(w.ground)) << w.row;
    }

    // Nothing cached: the next read shows what the station stored since.
    a.value(ACQ_RES_DC + 2, std::numeric_limits<float>::infinity());
    a.word(ACQ_RES_GROUND_MASK, 0);
    EXPECT_EQ(cell(1, 3), QStringLiteral("inf"));
    EXPECT_EQ(cell(0, 5), QString());
}

}  // namespace
