// What the refused-answer attacks on the SIP dialogs share: boxes answered and noted, and the
// single-station page typed whole. Header-only; widget tests.
#pragma once

#include "sip_ways_in.h"

namespace sip_refusal_attack {

using sip_ways_in::Child;

// Answers every box with Ok (Yes where offered) and keeps its text; wait windows never block.
struct Boxes {
    QStringList told;
    Boxes()
    {
        UiSetModalHook([this](QDialog *d) {
            auto *box = qobject_cast<QMessageBox *>(d);
            if (!box)
                return int(QDialog::Rejected);
            told << box->text();
            return (box->standardButtons() & QMessageBox::Yes) ? int(QMessageBox::Yes) : int(QMessageBox::Ok);
        });
        UiSetWaitHook([](CUiWaitWindow *, uint64_t) { return false; });
    }
    ~Boxes()
    {
        UiSetModalHook(nullptr);
        UiSetWaitHook(nullptr);
    }
    std::string Said() const { return told.join(QLatin1Char('|')).toStdString(); }
};

// Types every field the single-station page shows and chooses each of its lists; A and B 50 m off
// the line.
inline void TypeDaxPageWhole(QWidget &dlg)
{
    auto type = [&](const char *name, const QString &text) {
        auto *e = Child<QLineEdit>(dlg, name);
        e->selectAll();
        QTest::keyClicks(e, text);
    };
    auto choose = [&](const char *name, int index) {
        auto *c = Child<QComboBox>(dlg, name);
        c->setCurrentIndex(index);
        emit c->activated(index);
    };
    choose("cmbSigType", 0);
    choose("cmbSigBaseFreq", 2);
    choose("cmbDaxChnnel", 0);
    type("edtProjName", QStringLiteral("P118"));
    type("edtCurrValue", QStringLiteral("2.5"));
    type("edtPosAx", QStringLiteral("-1000"));
    type("edtPosBx", QStringLiteral("3000"));
    type("edtLineNo", QStringLiteral("606"));
    type("edtMN", QStringLiteral("40"));
    type("edtPosFirstPole", QStringLiteral("520"));
    type("edtDistLine2AB", QStringLiteral("0"));
    // Open to typing only while a reply stands refused: A's and B's distances off the line.
    type("edtPosAy", QStringLiteral("50"));
    type("edtPosBy", QStringLiteral("50"));
}

} // namespace sip_refusal_attack
