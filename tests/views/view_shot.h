// Pictures of views for a look, in Chinese and in English: grab() saved into the folder VEXA_SHOT_DIR
// names (else a temporary one), and a translator that reads the program's English translation
// straight from its .ts source, so that the views' tests need not link the application's resources.
// Header-only.
//
//   view_test::SaveShot(&page, "comm_res_zh.png");
//   { view_test::English en;  ... build the widget again ...;  view_test::SaveShot(&w, "x_en.png"); }
#pragma once

#include <memory>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QPixmap>
#include <QTranslator>
#include <QWidget>
#include <QXmlStreamReader>

#include <gtest/gtest.h>

#include "test_util.h"

namespace view_test {

// The .ts file of the program, found from this header's place in the tree. A relative __FILE__ is
// relative to the folder the test was compiled in, which is the one its program is built into.
inline QString TsPath()
{
    const QFileInfo header(QDir(QCoreApplication::applicationDirPath()), QStringLiteral(__FILE__));
    return header.absolutePath() + QStringLiteral("/../../src/app/language_zh_EN.ts");
}

class TsTranslator : public QTranslator {
public:
    bool LoadTs(const QString &path)
    {
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly))
            return false;
        QXmlStreamReader xml(&f);
        QString context, source;
        while (!xml.atEnd()) {
            xml.readNext();
            if (!xml.isStartElement())
                continue;
            if (xml.name() == QLatin1String("name"))
                context = xml.readElementText();
            else if (xml.name() == QLatin1String("source"))
                source = xml.readElementText();
            else if (xml.name() == QLatin1String("translation"))
                m_texts.insert(context + QLatin1Char('\n') + source, xml.readElementText());
        }
        return !xml.hasError() && !m_texts.isEmpty();
    }
    QString translate(const char *context, const char *source, const char *, int) const override
    {
        return m_texts.value(QString::fromUtf8(context) + QLatin1Char('\n') + QString::fromUtf8(source));
    }
    bool isEmpty() const override { return m_texts.isEmpty(); }

private:
    QHash<QString, QString> m_texts;
};

// The English translation installed for its lifetime; widgets built meanwhile take its texts.
class English {
public:
    English()
    {
        EXPECT_TRUE(m_tr.LoadTs(TsPath())) << TsPath().toStdString();
        QCoreApplication::installTranslator(&m_tr);
    }
    ~English() { QCoreApplication::removeTranslator(&m_tr); }
    English(const English &) = delete;
    English &operator=(const English &) = delete;

private:
    TsTranslator m_tr;
};

inline void SaveShot(QWidget *w, const QString &name)
{
    const QPixmap shot = w->grab();
    ASSERT_FALSE(shot.isNull());
    static test_util::TempDir *tmp = nullptr;
    QString dir = qEnvironmentVariable("VEXA_SHOT_DIR");
    if (dir.isEmpty()) {
        if (tmp == nullptr)
            tmp = new test_util::TempDir("vexa_view_shot");
        dir = QString::fromStdString(tmp->dir());
    }
    const QString file = QDir(dir).filePath(name);
    EXPECT_TRUE(shot.save(file)) << file.toStdString();
}

}  // namespace view_test
