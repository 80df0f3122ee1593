// Calibration files picked on the CSAMT parameter page that end inside a record: a copy cut short
// or a file with bytes after its last record. Such a file is no whole calibration: it is refused
// ("导入标定文件失败！") and the page keeps the calibrations it held, never one with its last
// frequencies left out.
#include "methods/csamt/wdt_csamt_param.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include <QFileDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>

#include "core/clx_files.h"
#include "csamt_page_fixture.h"
#include "test_util.h"
#include "views/modal_answers.h"

namespace {

using view_test::Dialogs;

TEST(CsamtClcImportAttack, AFileEndingInsideARecordIsRefused)
{
    test_util::TempDir dir("vexa_csamt_clc_attack");
    const std::string whole =
        clx_test::File(true, {{0, 10.0f, {{1.0f, 0.0f}}}, {0, 100.0f, {{2.0f, 0.5f}}}, {0, 1000.0f, {{3.0f, 1.0f}}}});
    const size_t rec = CLX_RECORD_HEAD_SIZE + CLX_CHANNEL_BLOCK_SIZE;
    ASSERT_EQ(whole.size(), CLX_HEADER_SIZE + 3 * rec);
    const struct {
        const char *name;
        std::string bytes;
        bool taken;
    } rows[] = {
        {"whole", whole, true},
        {"cut one byte into the last record", whole.substr(0, CLX_HEADER_SIZE + 2 * rec + 1), false},
        {"cut inside the last record's values", whole.substr(0, CLX_HEADER_SIZE + 2 * rec + 20), false},
        {"cut one byte before its end", whole.substr(0, whole.size() - 1), false},
        {"cut inside the first record", whole.substr(0, CLX_HEADER_SIZE + 9), false},
        {"five bytes after its last record", whole + std::string("\r\n\x1a\0\0", 5), false},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.name);
        csamt_page_test::Survey s({"csamt-a"});
        WdtCsamtParam w(&s.meas);
        auto *count = w.findChild<QLabel *>(QStringLiteral("lbClcNum"));
        ASSERT_NE(count, nullptr);
        ASSERT_EQ(count->text(), QStringLiteral("0"));
        const std::string path = dir.write("K7.CLC", r.bytes);
        Dialogs d;
        d.answers = {Dialogs::Choose(path), Dialogs::Return(QMessageBox::Ok)};
        w.findChild<QPushButton *>(QStringLiteral("btnAddClc"))->click();
        if (r.taken) {
            EXPECT_EQ(d.seen.size(), 1u);
            EXPECT_EQ(count->text(), QStringLiteral("1"));
            continue;
        }
        d.answers.clear();
        if (d.seen.size() != 2u) {
            ADD_FAILURE() << "taken without a word; calibrations held: " << count->text().toStdString();
            continue;
        }
        EXPECT_TRUE(d.seen[1].text.startsWith(QString::fromUtf8("导入标定文件失败！"))) << d.seen[1].text.toStdString();
        EXPECT_EQ(count->text(), QStringLiteral("0")) << "part of the file was taken";
    }
}

} // namespace
