// Every import the SIP parameter pages offer (the SPM file, the four CSV layouts of the arbitrary
// array) fed a good file and then that file with each of its numbers in turn made NaN, infinite or
// outside its range, and each layout file with each kind of line it cannot take, which must be
// refused in a box naming the file and the key (or the line and column, or the name the file lacks),
// with nothing sent, nothing stored and the page as it was; each layout file also as a crew writes it
// (every field quoted, tab-separated, under a heading in either language, GB18030 names), taken as
// the file it stands for; and what the pages export imports again.
#include <QTextCodec>

#include "sip_ways_in.h"

namespace {

const auto *g_env = ::testing::AddGlobalTestEnvironment(new core_test::GlobalJobsEnv);

using namespace sip_ways_in;

// Every import of the array page, mid-gradient (the SPM file) and arbitrary (the SPM file and the
// four CSV layouts, whose bad lines are tried too: each file is taken whole or refused by the line,
// the column or the name it cannot give), over three idle stations.
TEST(SipImports, EveryImportRefusesAValueThatDoesNotFitByTheFileAndItsKey)
{
    std::set<QString> buttons;
    for (const bool arb : {false, true}) {
        SCOPED_TRACE(arb ? "arbitrary" : "mid-gradient");
        sip_test::ThreeStations three(arb ? "sipimparb" : "sipimp");
        ASSERT_TRUE(three.Found());
        test_util::TempDir tmp("vexa_sip_import_sweep");
        DlgSipMain dlg;
        dlg.SetGeoMeas(&three.meas);
        auto *param = dlg.findChild<WdtSipParam *>();
        ASSERT_NE(param, nullptr);
        std::vector<std::shared_ptr<CGeoAcqSip>> acqs;
        for (auto &st : three.s)
            acqs.push_back(st.acq);
        ArbCsv csv;
        csv.channels = QByteArray::fromStdString(sip_refusal_test::ChannelFile(
            {three.s[0].dev->m_name, three.s[1].dev->m_name, three.s[2].dev->m_name},
            {{three.s[0].dev->m_name + ",CH2", "E2,E3"}, {three.s[1].dev->m_name + ",CH1", "E1,E3"}}, "E1,E2"));
        {
            YesToAll yes;
            TypeMidGradient(*param);
            if (arb)
                Child<QComboBox>(*param, "cmbSipLayout")->setCurrentIndex(SIP_ALL_GRADIENT);
        }
        field_sweep::ImportPage page;
        page.root = param;
        if (arb) {
            // The tables an import of the arbitrary array needs first, imported again before each
            // trial: the current-point pairs before the points, the channels and the electrodes.
            page.setup = {{Child<QPushButton>(*param, "btnImportPw"), csv.pw},
                          {Child<QPushButton>(*param, "btnImportPwPoint"), csv.points},
                          {Child<QPushButton>(*param, "btnImportDevChannelCfg"), csv.channels},
                          {Child<QPushButton>(*param, "btnImportChannelPoleCfg"), csv.poles}};
        }
        // The baseline every trial starts from: the page saved once its tables are in.
        QByteArray baseline;
        std::vector<SipPrmCh> records;
        std::vector<std::vector<SipPolePoint>> points;
        std::vector<SipPolePoint> names;
        page.before = [&] {
            if (baseline.isEmpty())
                return;
            memcpy(three.meas.GetParamMeasSip(), baseline.constData(), sizeof(SipPrmMeas));
            for (size_t i = 0; i < acqs.size(); ++i) {
                acqs[i]->SetParamDev(records[i]);
                acqs[i]->CopyParamMeas(*three.meas.GetParamMeasSip());
                acqs[i]->SetPolePoints(points[i]);
            }
            three.meas.SetNameList(names);
            param->UpdateParam(false);
        };
        {
            YesToAll yes;
            if (arb) {
                view_test::Dialogs d;
                for (const auto &s : page.setup) {
                    d.answers = {view_test::Dialogs::Choose(tmp.write("setup.csv", s.second.toStdString())),
                                 view_test::Dialogs::Return(QMessageBox::Ok)};
                    s.first->click();
                }
                UiSetModalHook(nullptr);
            }
            ASSERT_TRUE(param->CheckParam().isEmpty()) << param->CheckParam().toStdString();
            param->UpdateParam(true);
        }
        baseline = Bytes(three.meas.GetParamMeasSip(), sizeof(SipPrmMeas));
        for (const auto &acq : acqs) {
            records.push_back(acq->GetParamDev());
            points.push_back(acq->GetPolePoints());
        }
        names = three.meas.GetNameList();
        page.state = [&] { return SipState(three.meas, acqs); };
        page.sent = [&] {
            size_t n = 0;
            for (auto &st : three.s)
                n += Sent(st);
            return n;
        };
        page.dir = QString::fromStdString(tmp.dir());
        page.files[QStringLiteral("SPM")] = {{SpmOf(three.meas, tmp)}, param_files::SpmBad};
        page.files[QStringLiteral("CSV")] = {{csv.points, csv.poles, csv.pw, csv.channels}, field_sweep::CsvNumbersBad};
        if (arb) {
            // Each layout file, its numbers and its lines made bad: every line is read, and a file
            // with one it cannot take is refused by its line, or by the name it lacks.
            auto kind = [](const QByteArray &sample, const field_sweep::CsvShape &shape) {
                return field_sweep::FileKind{{sample}, [shape](const QByteArray &good) {
                                                 std::vector<field_sweep::BadFile> bad = field_sweep::CsvNumbersBad(good);
                                                 const std::vector<field_sweep::BadFile> lines = field_sweep::CsvLinesBad(good, shape);
                                                 bad.insert(bad.end(), lines.begin(), lines.end());
                                                 return bad;
                                             }};
            };
            const auto by_name = [](const QStringList &cells) { return QStringList{cells.value(0).trimmed()}; };
            const QString xy[] = {QStringLiteral("X(m)"), QStringLiteral("Y(m)")};
            page.by_button[QStringLiteral("btnImportPw")] =
                kind(csv.pw, {{QString::fromUtf8("供电点"), QString::fromUtf8("A电极"), QString::fromUtf8("B电极")}, false, 0, {}, nullptr});
            page.by_button[QStringLiteral("btnImportPwPoint")] =
                kind(csv.points, {{QString::fromUtf8("供电点"), xy[0], xy[1]}, false, 0, {}, by_name});
            page.by_button[QStringLiteral("btnImportDevChannelCfg")] = kind(
                csv.channels,
                {{QString::fromUtf8("仪器号"), QString::fromUtf8("通道号"), QString::fromUtf8("M电极"), QString::fromUtf8("N电极")},
                 false,
                 1,
                 {{0, QStringLiteral("SIP-9")}, {1, QStringLiteral("CH9")}},
                 [](const QStringList &cells) { return QStringList{cells.value(0).trimmed(), cells.value(1).trimmed()}; }});
            page.by_button[QStringLiteral("btnImportChannelPoleCfg")] =
                kind(csv.poles, {{QString::fromUtf8("电极"), xy[0], xy[1]}, false, 0, {}, by_name});
            // Each layout file as a crew's spreadsheet or editor writes it: every field quoted,
            // separated by tabs, under a heading in either language, and in GB18030 with a line of
            // names whose bytes are also UTF-8. Each is taken as the file it stands for.
            const struct {
                const char *button;
                QByteArray file;
                std::vector<const char *> headings;
                QString gb;  // a file of Chinese names, UTF-8 here; "" for none
            } crews[] = {
                {"btnImportPw", csv.pw, {"Pair,A,B", "\"Pair\",\"A\",\"B\"", "Current point,A electrode,B electrode", "供电点,A电极,B电极"},
                 QString::fromUtf8("瓠腑,A1,B1\n皓北,A1,B1\n供电点3,A1,B1\n")},
                {"btnImportPwPoint", csv.points, {"Current point,X(m),Y(m)", "供电点,X(m),Y(m)"}, QString()},
                {"btnImportDevChannelCfg", csv.channels, {"Instrument,Channel,M electrode,N electrode", "仪器号,通道号,M电极,N电极"},
                 QString()},
                {"btnImportChannelPoleCfg", csv.poles, {"Electrode,X(m),Y(m)", "电极,X(m),Y(m)"},
                 QString::fromUtf8("E1,0,0\nE2,20,0.5\nE3,40,1\n瓠腑,60,0\n电极5,80,0\n")},
            };
            for (const auto &c : crews) {
                std::vector<field_sweep::SameFile> &same = page.same[QString::fromLatin1(c.button)];
                const QStringList lines = QString::fromUtf8(c.file).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
                QStringList quoted, tabbed;
                for (const QString &l : lines) {
                    QStringList q;
                    for (QString f : l.split(QLatin1Char(',')))
                        q << QLatin1Char('"') + f.replace(QLatin1Char('"'), QStringLiteral("\"\"")) + QLatin1Char('"');
                    quoted << q.join(QLatin1Char(','));
                    tabbed << QString(l).replace(QLatin1Char(','), QLatin1Char('\t'));
                }
                same.push_back({QStringLiteral("every field quoted, CR LF"), (quoted.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")).toUtf8(), c.file});
                same.push_back({QStringLiteral("tab-separated"), (tabbed.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8(), c.file});
                for (const char *h : c.headings)
                    same.push_back({QStringLiteral("under the heading ") + QString::fromUtf8(h), QByteArray(h) + "\n" + c.file, c.file});
                if (!c.gb.isEmpty())
                    same.push_back({QStringLiteral("GB18030 with a line of UTF-8 bytes"),
                                    QTextCodec::codecForName("GB18030")->fromUnicode(c.gb), c.gb.toUtf8()});
            }
            // The pairs and the points held are the page's own lists: the list of pairs stands for them.
            page.state = [&] {
                QByteArray b = SipState(three.meas, acqs);
                auto *pw = Child<QComboBox>(*param, "cmbSipPw");
                for (int i = 0; i < pw->count(); ++i)
                    b += pw->itemText(i).toUtf8() + '\n';
                return b;
            };
        }
        const std::vector<field_sweep::ImportOutcome> outcomes = field_sweep::ImportSweep(page);
        ExpectImportsPass(outcomes, arb ? "array SIP, arbitrary" : "array SIP", &buttons);
        size_t valid = 0, fed = 0;
        for (const auto &s : page.same)
            valid += s.second.size();
        for (const field_sweep::ImportOutcome &o : outcomes)
            fed += o.note.startsWith(QLatin1String("a valid file"));
        EXPECT_EQ(fed, valid) << "every valid file is fed to its import";
        dlg.reject();
    }
    for (const char *b : {"btnImportPrm", "btnImportPw", "btnImportPwPoint", "btnImportDevChannelCfg",
                          "btnImportChannelPoleCfg"})
        EXPECT_EQ(buttons.count(QString::fromLatin1(b)), 1u) << b;
}

// The refusal of an SPM file whose electrode spacing is NaN, as the operator sees it in Chinese and
// in English: the file, the key and the value.
TEST(SipImports, PicturesOfAnImportRefusedByItsKey)
{
    sip_test::ThreeStations three("sipshot");
    ASSERT_TRUE(three.Found());
    test_util::TempDir tmp("vexa_sip_import_shot");
    DlgSipMain dlg;
    dlg.SetGeoMeas(&three.meas);
    auto *param = dlg.findChild<WdtSipParam *>();
    ASSERT_NE(param, nullptr);
    QByteArray bad;
    for (const field_sweep::BadFile &b : param_files::SpmBad(SpmOf(three.meas, tmp))) {
        if (b.key == QLatin1String("mn") && b.value == QLatin1String("nan"))
            bad = b.bytes;
    }
    ASSERT_FALSE(bad.isEmpty());
    const std::string path = tmp.write("survey.SPM", bad.toStdString());
    const SipPrmMeas before = *three.meas.GetParamMeasSip();
    for (const bool english : {false, true}) {
        std::unique_ptr<views_test::English> en;
        if (english)
            en = std::make_unique<views_test::English>();
        view_test::Dialogs d;
        QString text;
        d.answers = {view_test::Dialogs::Choose(path), [&](QDialog *box) {
                         text = qobject_cast<QMessageBox *>(box)->text();
                         box->adjustSize();
                         test_util::SaveWidgetShot(*box, QStringLiteral("sip_spm_refused_%1.png").arg(english ? "en" : "zh"));
                         return int(QMessageBox::Ok);
                     }};
        Child<QPushButton>(*param, "btnImportPrm")->click();
        ASSERT_TRUE(d.answers.empty());
        const QString file = QString::fromStdString(path);
        EXPECT_EQ(text.toStdString(),
                  (english ? QStringLiteral("The value \"nan\" of mn is out of range!\nFile: %1").arg(file)
                           : QString::fromUtf8("mn的值“nan”超出范围！\n文件：%1").arg(file))
                      .toStdString());
    }
    EXPECT_EQ(memcmp(three.meas.GetParamMeasSip(), &before, sizeof before), 0);
    dlg.reject();
}

// A parameter file of another crew's stations (none of the names the survey lists) goes by position,
// and the box says so, in Chinese and in English; each station keeps its name and takes the record
// in its position.
TEST(SipImports, AFileOfOtherStationsIsTakenByPositionAndSaysSo)
{
    sip_test::ThreeStations other("spmcrew");
    ASSERT_TRUE(other.Found());
    sip_test::ThreeStations three("spmpos");
    ASSERT_TRUE(three.Found());
    test_util::TempDir tmp("vexa_sip_spm_position");
    for (int i = 0; i < 3; ++i) {
        SipPrmCh rec = other.s[i].acq->GetParamDev();
        rec.vd2ab = 10.0f * float(i + 1);
        other.s[i].acq->SetParamDev(rec);
    }
    const std::string path = tmp.write("crew.SPM", SpmOf(other.meas, tmp).toStdString());
    DlgSipMain dlg;
    dlg.SetGeoMeas(&three.meas);
    auto *param = dlg.findChild<WdtSipParam *>();
    ASSERT_NE(param, nullptr);
    for (const bool english : {false, true}) {
        std::unique_ptr<views_test::English> en;
        if (english)
            en = std::make_unique<views_test::English>();
        view_test::Dialogs d;
        QString text;
        d.answers = {view_test::Dialogs::Choose(path), [&](QDialog *box) {
                         text = qobject_cast<QMessageBox *>(box)->text();
                         // Shown, as the operator sees it: the box lays its lines out then.
                         box->show();
                         test_util::SaveWidgetShot(*box, QStringLiteral("sip_spm_by_position_%1.png").arg(english ? "en" : "zh"));
                         box->hide();
                         return int(QMessageBox::Ok);
                     }};
        Child<QPushButton>(*param, "btnImportPrm")->click();
        ASSERT_TRUE(d.answers.empty());
        EXPECT_EQ(text.toStdString(),
                  english ? std::string("Parameters imported!\nThe file names none of this survey's stations: each "
                                        "station took the file's record in its own position.")
                          : std::string("参数导入成功！\n文件中没有本测量的采集站名：各采集站按顺序取用了文件中的记录。"));
    }
    for (int i = 0; i < 3; ++i) {
        const SipPrmCh rec = three.s[i].acq->GetParamDev();
        EXPECT_EQ(rec.vd2ab, 10.0f * float(i + 1)) << i;
        EXPECT_STREQ(rec.name, three.s[i].dev->m_name.c_str());
    }
    dlg.reject();
}

// The refusal of a layout file by its line, as the operator sees it in Chinese and in English: a
// channel file naming a station the survey lacks, and a current-point file whose line is short. The
// page keeps showing what it held: the channel table and A and B.
TEST(SipImports, PicturesOfALayoutFileRefusedByItsLine)
{
    sip_test::ThreeStations three("siplineshot");
    ASSERT_TRUE(three.Found());
    test_util::TempDir tmp("vexa_sip_line_shot");
    DlgSipMain dlg;
    dlg.SetGeoMeas(&three.meas);
    dlg.resize(1280, 760);
    auto *param = dlg.findChild<WdtSipParam *>();
    ASSERT_NE(param, nullptr);
    const std::vector<std::string> names = {three.s[0].dev->m_name, three.s[1].dev->m_name, three.s[2].dev->m_name};
    ArbCsv csv;
    csv.channels = QByteArray::fromStdString(sip_refusal_test::ChannelFile(names, {}, "E1,E2"));
    {
        YesToAll yes;
        TypeMidGradient(*param);
        Child<QComboBox>(*param, "cmbSipLayout")->setCurrentIndex(SIP_ALL_GRADIENT);
        view_test::Dialogs d;
        const std::pair<const char *, QByteArray> imports[] = {{"btnImportPw", csv.pw},
                                                               {"btnImportPwPoint", csv.points},
                                                               {"btnImportDevChannelCfg", csv.channels},
                                                               {"btnImportChannelPoleCfg", csv.poles}};
        for (const auto &imp : imports) {
            d.answers = {view_test::Dialogs::Choose(tmp.write("good.csv", imp.second.toStdString())),
                         view_test::Dialogs::Return(QMessageBox::Ok)};
            Child<QPushButton>(*param, imp.first)->click();
            ASSERT_TRUE(d.answers.empty()) << imp.first;
        }
        UiSetModalHook(nullptr);
    }
    dlg.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
    const std::string channels = tmp.write("channels.csv", sip_refusal_test::ChannelFile(names, {}, "E1,E2") + "SIP-9,CH1,E1,E2\n");
    const std::string points = tmp.write("points.csv", "A1,-100.5\nB1,1000,-2.5\n");
    for (const bool english : {false, true}) {
        std::unique_ptr<views_test::English> en;
        if (english)
            en = std::make_unique<views_test::English>();
        const char *lang = english ? "en" : "zh";
        const QByteArray shown = field_sweep::PageShown(param);
        const struct {
            const char *button;
            const std::string &path;
            const char *shot;
            const char *zh;
            const char *en;
        } cases[] = {
            {"btnImportDevChannelCfg", channels, "sip_channel_line_refused",
             "配置文件错误，导入失败！\n仪器通道电极配置第19行的仪器号：“SIP-9”不是本测量的采集站！\n文件：%1",
             "Configuration file error: import failed!\nInstrument channel electrodes, row 19, Instrument: \"SIP-9\" is no station of this survey!\nFile: %1"},
            {"btnImportPwPoint", points, "sip_point_line_refused",
             "配置文件错误，导入失败！\n供电点坐标配置第1行的Y(m)为空！\n文件：%1",
             "Configuration file error: import failed!\nCurrent-point coordinates, row 1, Y(m) is empty!\nFile: %1"},
        };
        for (const auto &c : cases) {
            view_test::Dialogs d;
            QString text;
            d.answers = {view_test::Dialogs::Choose(c.path), [&](QDialog *box) {
                             text = qobject_cast<QMessageBox *>(box)->text();
                             // Shown, as the operator sees it: the box lays its lines out then.
                             box->show();
                             test_util::SaveWidgetShot(*box, QStringLiteral("%1_%2.png").arg(QLatin1String(c.shot), QLatin1String(lang)));
                             box->hide();
                             return int(QMessageBox::Ok);
                         }};
            Child<QPushButton>(*param, c.button)->click();
            ASSERT_TRUE(d.answers.empty()) << c.button;
            EXPECT_EQ(text.toStdString(),
                      QString::fromUtf8(english ? c.en : c.zh).arg(QString::fromStdString(c.path)).toStdString());
            EXPECT_EQ(field_sweep::PageShown(param), shown) << c.button << ": the page shows what it held";
        }
        test_util::SaveWidgetShot(*param, QStringLiteral("sip_page_after_refusals_%1.png").arg(QLatin1String(lang)));
    }
    dlg.reject();
}

// A parameter file's value that the page offers no choice for (a base frequency or a voltage to
// current ratio off its lists) is either refused by its key, or kept: the page never shows another
// item for it and then stores that item at the next save or start.
TEST(SipImports, AnImportedValueOffThePagesListsIsRefusedOrKept)
{
    const struct {
        const char *key;
        float SipPrmMeas::*field;
        float v;
    } rows[] = {{"base_freq", &SipPrmMeas::base_freq, 3.0f}, {"volt_to_curr", &SipPrmMeas::volt_to_curr, 0.3f}};
    for (const auto &row : rows) {
        SCOPED_TRACE(std::string(row.key) + " " + std::to_string(row.v));
        sip_test::ThreeStations three("sipofflist");
        ASSERT_TRUE(three.Found());
        test_util::TempDir tmp("vexa_sip_off_list");
        DlgSipMain dlg;
        dlg.SetGeoMeas(&three.meas);
        auto *param = dlg.findChild<WdtSipParam *>();
        ASSERT_NE(param, nullptr);
        YesToAll yes;
        TypeMidGradient(*param);
        param->UpdateParam(true);
        SipPrmMeas *prm = three.meas.GetParamMeasSip();
        const SipPrmMeas held = *prm;
        prm->*row.field = row.v;
        const QByteArray file = SpmOf(three.meas, tmp);
        *prm = held;
        const std::string path = tmp.write("off.SPM", file.toStdString());
        FILE *f = std::fopen(path.c_str(), "rb");
        ASSERT_NE(f, nullptr);
        std::string key, value;
        const bool taken = three.meas.ImportParamFile(f, &key, &value);
        std::fclose(f);
        if (!taken) {
            EXPECT_EQ(key, row.key);
            continue;
        }
        // What the import button and then a start do with the page.
        param->UpdateParam(false);
        param->UpdateParam(true);
        EXPECT_EQ(three.meas.GetParamMeasSip()->*row.field, row.v) << "the file's value became another";
        dlg.reject();
    }
}

// A parameter file that names as the current station one that is not in the survey (a file of
// another crew's stations, with the same count), imported by the page's button: it is refused by its
// key, the block and the stations keeping theirs, or the page keeps the name and the stations'
// channels as the file holds them. (Seen: it is taken, the page shows the survey's first station as
// the current one, and the next save stores that station's name and turns its six electric channels
// into one current channel and five unused ones, which nobody chose.)
TEST(SipImports, AnImportedCurrentStationNotInTheSurveyIsRefusedOrKept)
{
    sip_test::ThreeStations three("sipcurrname");
    ASSERT_TRUE(three.Found());
    test_util::TempDir tmp("vexa_sip_curr_name");
    DlgSipMain dlg;
    dlg.SetGeoMeas(&three.meas);
    auto *param = dlg.findChild<WdtSipParam *>();
    ASSERT_NE(param, nullptr);
    std::vector<QString> boxes;
    {
        YesToAll yes;
        TypeMidGradient(*param);
        param->UpdateParam(true);
    }
    SipPrmMeas *prm = three.meas.GetParamMeasSip();
    ASSERT_EQ(prm->curr_by_station, 0);
    const SipPrmMeas held = *prm;
    prm->curr_by_station = 1;
    snprintf(prm->curr_station, sizeof prm->curr_station, "%s", "ZZZ");
    const QByteArray file = SpmOf(three.meas, tmp);
    *prm = held;
    const std::string path = tmp.write("curr.SPM", file.toStdString());
    std::vector<SipPrmCh> before;
    for (int i = 0; i < 3; ++i)
        before.push_back(three.s[i].acq->GetParamDev());
    UiSetModalHook([&](QDialog *d) {
        if (auto *fd = qobject_cast<QFileDialog *>(d)) {
            fd->selectFile(QString::fromStdString(path));
            return int(QDialog::Accepted);
        }
        auto *box = qobject_cast<QMessageBox *>(d);
        boxes.push_back(box ? box->text() : d->windowTitle());
        return int(QMessageBox::Ok);
    });
    Child<QPushButton>(*param, "btnImportPrm")->click();
    UiSetModalHook(nullptr);
    ASSERT_EQ(boxes.size(), 1u);
    if (boxes[0].contains(QLatin1String("curr_station"))) {
        EXPECT_TRUE(boxes[0].contains(QLatin1String("ZZZ"))) << boxes[0].toStdString();
        EXPECT_EQ(memcmp(three.meas.GetParamMeasSip(), &held, sizeof held), 0) << "the refused file changed the block";
        for (int i = 0; i < 3; ++i) {
            const SipPrmCh now = three.s[i].acq->GetParamDev();
            EXPECT_EQ(memcmp(&now, &before[size_t(i)], sizeof now), 0) << "station " << i + 1;
        }
        dlg.reject();
        return;
    }
    // Taken: what a start then does with the page.
    YesToAll yes;
    param->UpdateParam(true);
    EXPECT_STREQ(three.meas.GetParamMeasSip()->curr_station, "ZZZ") << "the file's current station became another";
    const SipPrmCh first_after = three.s[0].acq->GetParamDev();
    for (int c = 0; c < MAX_CH_NUM; ++c)
        EXPECT_EQ(first_after.ch_type[c], before[0].ch_type[c]) << "channel " << c + 1 << " of the first station";
    dlg.reject();
}

// Electrode names longer than their field (255 bytes and the NUL), imported by the arbitrary array's
// electrode and channel tables: three names that differ only in their last character, past the
// field's end. The operator imports the four tables and types nothing. Each import refuses such a
// name by its table, or the names are kept whole; either way no electrode may take another's
// position. (Seen: all four imports say they succeeded, every name is cut to the same 255 bytes,
// and the next save places CH1's N and both electrodes of CH2 at E1's (0, 0) in the station's
// record; the start then refuses CH1 for having no geometric factor, naming neither the table nor
// the name that was cut.)
TEST(SipImports, ElectrodeNamesLongerThanTheirFieldAreRefusedNotCut)
{
    sip_test::ThreeStations three("siplongpole");
    ASSERT_TRUE(three.Found());
    test_util::TempDir tmp("vexa_sip_long_pole");
    DlgSipMain dlg;
    dlg.SetGeoMeas(&three.meas);
    auto *param = dlg.findChild<WdtSipParam *>();
    ASSERT_NE(param, nullptr);
    const std::string stem(SIP_PRM_TEXT_SIZE - 1, 'E');
    const std::string e1 = stem + "1", e2 = stem + "2", e3 = stem + "3";
    const std::string dev = three.s[0].dev->m_name;
    ArbCsv csv;
    csv.channels = QByteArray::fromStdString(sip_refusal_test::ChannelFile(
        {dev, three.s[1].dev->m_name, three.s[2].dev->m_name}, {{dev + ",CH1", e1 + "," + e2}, {dev + ",CH2", e2 + "," + e3}},
        e1 + "," + e2));
    csv.poles = QByteArray::fromStdString(e1 + ",0,0\n" + e2 + ",20,0.5\n" + e3 + ",40,1\n");
    std::vector<QString> boxes;
    {
        YesToAll yes;
        TypeMidGradient(*param);
        Child<QComboBox>(*param, "cmbSipLayout")->setCurrentIndex(SIP_ALL_GRADIENT);
    }
    const SipPrmCh before = three.s[0].acq->GetParamDev();
    const std::pair<const char *, QByteArray> imports[] = {{"btnImportPw", csv.pw},
                                                           {"btnImportPwPoint", csv.points},
                                                           {"btnImportDevChannelCfg", csv.channels},
                                                           {"btnImportChannelPoleCfg", csv.poles}};
    for (const auto &imp : imports) {
        const std::string path = tmp.write("in.csv", imp.second.toStdString());
        UiSetModalHook([&](QDialog *d) {
            if (auto *fd = qobject_cast<QFileDialog *>(d)) {
                fd->selectFile(QString::fromStdString(path));
                return int(QDialog::Accepted);
            }
            auto *box = qobject_cast<QMessageBox *>(d);
            boxes.push_back(QString::fromLatin1(imp.first) + ": " + (box ? box->text() : d->windowTitle()));
            return int(QMessageBox::Ok);
        });
        Child<QPushButton>(*param, imp.first)->click();
        UiSetModalHook(nullptr);
    }
    {
        YesToAll yes;
        param->UpdateParam(true);
    }
    const SipPrmCh rec = three.s[0].acq->GetParamDev();
    std::string said;
    for (const QString &b : boxes)
        said += "\n  " + b.left(160).toStdString();
    if (memcmp(&rec, &before, sizeof rec) == 0)
        return;  // refused: the record kept what it held
    ASSERT_EQ(rec.use_coord, 1) << said;
    const struct {
        const char *what;
        float got, want;
    } electrodes[] = {
        {"CH1 M x", rec.mx[0], 0.0f},  {"CH1 N x", rec.nx[0], 20.0f}, {"CH1 N y", rec.ny[0], 0.5f},
        {"CH2 M x", rec.mx[1], 20.0f}, {"CH2 N x", rec.nx[1], 40.0f}, {"CH2 N y", rec.ny[1], 1.0f},
    };
    for (const auto &e : electrodes)
        EXPECT_EQ(e.got, e.want) << e.what << " of " << dev << " is another electrode's; the imports said:" << said;
    dlg.reject();
}

// What the page lets through its export is what its import takes back: with a station measuring
// the current, its channels keep the site numbers they had, and a spacing whose electric channels
// all lie within a float places that station's unused electrodes past it; a spacing that the float
// of a far first electrode cannot hold gives channels the import refuses for want of a factor. The
// export either refuses the page by name or writes a file that the same page imports again.
TEST(SipImports, AnExportedParameterFileImportsAgain)
{
    const struct {
        int curr;
        const char *mn;
        const char *first;
    } rows[] = {{2, "2.5e37", "0"}, {2, "2e37", "1e37"}, {2, "0.1", "3456789"}};
    for (const auto &row : rows) {
        SCOPED_TRACE(std::string("current station ") + std::to_string(row.curr) + ", spacing " + row.mn +
                     ", first electrode " + row.first);
        sip_test::ThreeStations three("sipexpimp");
        ASSERT_TRUE(three.Found());
        test_util::TempDir tmp("vexa_sip_export_import");
        const std::string path = tmp.path("page.SPM");
        DlgSipMain dlg;
        dlg.SetGeoMeas(&three.meas);
        auto *param = dlg.findChild<WdtSipParam *>();
        ASSERT_NE(param, nullptr);
        std::vector<QString> exported;
        {
            FileAndBoxes answers(path);
            TypeMidGradient(*param);
            // The stations' electrodes numbered on from one another, then the last measuring the
            // current: its channels keep the numbers past the others'.
            emit Child<QTableView>(*param, "tbDevLay")->horizontalHeader()->sectionClicked(SIP_LAY_COL_SITE);
            Child<QRadioButton>(*param, "rdCurrStationName")->click();
            Child<QComboBox>(*param, "cmbCurrStationName")->setCurrentIndex(row.curr);
            Type(Child<QLineEdit>(*param, "edtPosFirstPole"), QString::fromLatin1(row.first));
            Type(Child<QLineEdit>(*param, "edtMN"), QString::fromLatin1(row.mn));
            answers.boxes.clear();
            Child<QPushButton>(*param, "btnOutputPrm")->click();
            exported = answers.boxes;
        }
        ASSERT_EQ(exported.size(), 1u);
        FILE *f = std::fopen(path.c_str(), "rb");
        if (!f) {
            // Refused before a file was chosen: by name, not as an export that succeeded.
            EXPECT_NE(exported[0], QStringLiteral("参数导出成功！"));
            continue;
        }
        EXPECT_EQ(exported[0], QStringLiteral("参数导出成功！"));
        std::string key, value;
        EXPECT_TRUE(three.meas.ImportParamFile(f, &key, &value)) << "the page's own export refused: " << key << " = "
                                                                 << value;
        std::fclose(f);
        dlg.reject();
    }
}

// The operator imports a parameter file written for a survey of another station count (one station
// here, three in the survey): the import says it failed ("参数导入失败！请检查采集站数量是否匹配！"),
// so the page must show and hold what it held, and a start send that. (Seen: the file's measurement
// block is taken all the same; the page then shows its A position, project and line, and the next
// save or start sends them, though the operator was told nothing was imported.)
TEST(SipImports, AParameterFileOfAnotherStationCountChangesNothing)
{
    test_util::TempDir tmp("vexa_sip_count");
    sim::SipParams other_own;
    sip_test::SipStation other("sipcountone", other_own);
    ASSERT_TRUE(other.found());
    CGeoMeasSip one;
    one.AddGeoAcq(other.acq);
    ASSERT_EQ(one.GetParamAll(true), 0);
    one.LoadParamFromGeoAcq();
    one.GetParamMeasSip()->ax = -777.0f;
    one.GetParamMeasSip()->line_no = 999;
    snprintf(one.GetParamMeasSip()->project_name, sizeof one.GetParamMeasSip()->project_name, "%s", "OTHER");
    const std::string path = tmp.write("one.SPM", SpmOf(one, tmp).toStdString());
    one.ClearGeoAcqs();

    sip_test::ThreeStations three("sipcountthree");
    ASSERT_TRUE(three.Found());
    DlgSipMain dlg;
    dlg.SetGeoMeas(&three.meas);
    auto *param = dlg.findChild<WdtSipParam *>();
    ASSERT_NE(param, nullptr);
    {
        YesToAll yes;
        TypeMidGradient(*param);
        param->UpdateParam(true);
    }
    const SipPrmMeas held = *three.meas.GetParamMeasSip();
    const QString ax_shown = Child<QLineEdit>(*param, "edtPosAx")->text();
    std::vector<QString> boxes;
    {
        FileAndBoxes files(path);
        Child<QPushButton>(*param, "btnImportPrm")->click();
        boxes = files.boxes;
    }
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], QString::fromUtf8("参数导入失败！请检查采集站数量是否匹配！"));
    EXPECT_EQ(Child<QLineEdit>(*param, "edtPosAx")->text(), ax_shown) << "the page shows the refused file's A";
    EXPECT_EQ(three.meas.GetParamMeasSip()->ax, held.ax) << "held " << three.meas.GetParamMeasSip()->ax;
    EXPECT_EQ(three.meas.GetParamMeasSip()->line_no, held.line_no);
    EXPECT_STREQ(three.meas.GetParamMeasSip()->project_name, held.project_name);
    dlg.reject();
}

}  // namespace
