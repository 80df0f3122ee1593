// What the refused-start tests of the array SIP and DAX dialogs share: the rows of texts no station
// can measure with, each typed into its field of a page whose other fields can, the start pressed,
// one box saying why and nothing sent; and the picture of such a box. Header-only; widget tests.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include <QLineEdit>
#include <QMessageBox>
#include <QString>
#include <QTest>

#include <gtest/gtest.h>

#include "views/modal_answers.h"
#include "widget_shot.h"

namespace sip_refusal_test {

// A channel file of the arbitrary array, which must give every channel CH1 to CH6 of each station:
// a channel named in given ("<station>,CH<n>" to "M,N") between those electrodes, the others
// between fill.
inline std::string ChannelFile(const std::vector<std::string> &stations, const std::map<std::string, std::string> &given,
                               const std::string &fill)
{
    std::string f;
    for (const std::string &s : stations) {
        for (int c = 1; c <= 6; ++c) {
            const std::string key = s + ",CH" + std::to_string(c);
            const auto at = given.find(key);
            f += key + "," + (at == given.end() ? fill : at->second) + "\n";
        }
    }
    return f;
}

struct Row {
    const char *edit;
    const char *text;
    QString says;
};

// The refusal texts of a field.
inline QString NotNumber(const QString &field, const char *text)
{
    return QString::fromUtf8("%1：“%2”不是有效的数字！").arg(field, QString::fromLatin1(text));
}
inline QString NotAboveZero(const QString &field)
{
    return QString::fromUtf8("%1必须大于0！").arg(field);
}

// The rows of a typed current (field cur, edit edtCurrValue) that no station can measure with.
inline std::vector<Row> CurrentRows(const QString &cur)
{
    std::vector<Row> rows;
    for (const char *text : {"nan", "inf", "1e39", "abc", "-3x"})
        rows.push_back({"edtCurrValue", text, NotNumber(cur, text)});
    for (const char *text : {"0", "-3"})
        rows.push_back({"edtCurrValue", text, NotAboveZero(cur)});
    return rows;
}

// Replaces an edit's text as typing does (textEdited and textChanged per key).
inline void Type(QLineEdit *e, const QString &text)
{
    e->selectAll();
    QTest::keyClick(e, Qt::Key_Delete);
    QTest::keyClicks(e, text);
}

// For each row: good() types fields that can measure, the row's text is typed into its field, the
// start pressed; exactly one box comes, saying the row's text, and sent() stays 0. With shows_typed,
// the field still shows the text typed.
inline void ExpectRefused(const std::vector<Row> &rows, const std::function<QLineEdit *(const char *)> &edit,
                          const std::function<void()> &good, const std::function<void()> &press,
                          const std::function<size_t()> &sent, view_test::Dialogs &boxes, bool shows_typed = false)
{
    for (const Row &row : rows) {
        SCOPED_TRACE(std::string(row.edit) + " " + row.text);
        good();
        Type(edit(row.edit), QString::fromLatin1(row.text));
        boxes.answers.push_back(view_test::Dialogs::Return(QMessageBox::Ok));
        const size_t seen = boxes.seen.size();
        press();
        ASSERT_EQ(boxes.seen.size(), seen + 1);
        EXPECT_EQ(boxes.seen.back().text.toStdString(), row.says.toStdString());
        EXPECT_EQ(boxes.seen.back().title, QString::fromUtf8("提示"));
        EXPECT_EQ(sent(), 0u);
        if (shows_typed) {
            EXPECT_EQ(edit(row.edit)->text().toStdString(), row.text);
        }
    }
}

// The box the press shows, saved as a picture named name; its text.
inline QString ShotOfRefusal(view_test::Dialogs &boxes, const std::function<void()> &press, const QString &name)
{
    QString text;
    boxes.answers.push_back([&](QDialog *d) {
        text = qobject_cast<QMessageBox *>(d)->text();
        d->adjustSize();
        test_util::SaveWidgetShot(*d, name);
        return int(QMessageBox::Ok);
    });
    press();
    return text;
}

} // namespace sip_refusal_test
