// What the view tests share: synthetic mouse events and the English texts of the centre's translation
// source (the translation is built into the app library, which views never link). Header-only.
#pragma once

#include <QApplication>
#include <QFile>
#include <QHash>
#include <QMouseEvent>
#include <QTranslator>
#include <QXmlStreamReader>

#include <gtest/gtest.h>

#include "widget_shot.h"

namespace views_test {

// The English of src/app/language_zh_EN.ts, read as the source says it.
class EnglishTexts : public QTranslator {
public:
    EnglishTexts()
    {
        const QString ts = QStringLiteral(VEXA_APP_TS_FILE);
        QFile f(ts);
        EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << ts.toStdString();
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
        EXPECT_FALSE(xml.hasError());
    }
    bool isEmpty() const override { return m_texts.isEmpty(); }
    QString translate(const char *context, const char *source, const char * = nullptr, int = -1) const override
    {
        return m_texts.value(QString::fromUtf8(context) + QLatin1Char('\n') + QString::fromUtf8(source));
    }

private:
    QHash<QString, QString> m_texts;
};

// Installs the English texts while it lives.
class English {
public:
    English() { QApplication::installTranslator(&m_tr); }
    ~English() { QApplication::removeTranslator(&m_tr); }

private:
    EnglishTexts m_tr;
};

// A mouse event at pos in w's coordinates, with button as the one that changed and buttons held.
inline void SendMouse(QWidget *w, QEvent::Type type, Qt::MouseButton button, Qt::MouseButtons buttons, QPoint pos)
{
    QMouseEvent e(type, QPointF(pos), QPointF(w->mapToGlobal(pos)), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

} // namespace views_test
