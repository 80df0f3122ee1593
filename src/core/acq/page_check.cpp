#include "core/acq/page_check.h"

#include <QCoreApplication>

#include "core/text_forms.h"

namespace {

QString Tr(const char *text)
{
    return QCoreApplication::translate("QObject", text);
}

} // namespace

QString PageFieldName(const QString &label)
{
    QString name = label.trimmed();
    while (name.endsWith(QLatin1Char(':')) || name.endsWith(QChar(0xFF1A)))
        name.chop(1);
    return name.trimmed();
}

QString PageCheckFields(const QVector<PageField> &fields)
{
    for (const PageField &f : fields) {
        float v = 0.0f;
        if (!TextToFloat(f.text, &v))
            return Tr("%1：“%2”不是有效的数字！").arg(PageFieldName(f.label), f.text);
        if (f.above_zero && !(v > 0.0f))
            return Tr("%1必须大于0！").arg(PageFieldName(f.label));
    }
    return QString();
}
