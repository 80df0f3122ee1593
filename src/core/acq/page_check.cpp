#include "core/acq/page_check.h"

#include <QCoreApplication>

#include <climits>
#include <cmath>
#include <ctime>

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

PageField PageNameField(const QString &label, const QString &text, const char *field, size_t cap)
{
    PageField f{label, text, false, PageFieldKind::Name, 0, cap > 0 ? int(cap - 1) : 0};
    f.name_fits = FieldTakesText(field, cap, text);
    return f;
}

namespace {

// The refusal of one field, as PageCheckFields tells it; empty when the field can be sent.
QString CheckField(const PageField &f)
{
    const QString name = PageFieldName(f.label);
    if (f.kind == PageFieldKind::Time) {
        time_t t = 0;
        if (!TextToTimeChecked(f.text, &t))
            return Tr("%1：“%2”不是有效的时间！").arg(name, f.text);
        return QString();
    }
    if (f.kind == PageFieldKind::Name) {
        // Cut to its field it would go out as a name nobody typed.
        if (!f.name_fits)
            return Tr("%1：“%2”超过%3个字节！").arg(name, f.text).arg(f.hi);
        return QString();
    }
    if (f.kind == PageFieldKind::Integer) {
        int n = 0;
        if (TextToInt(f.text, f.lo, f.hi, &n))
            return QString();
        // A whole number out of the page's range is told apart from text that is none.
        if (TextToInt(f.text, INT_MIN, INT_MAX, &n))
            return Tr("%1：“%2”超出范围%3～%4！").arg(name, f.text).arg(f.lo).arg(f.hi);
        return Tr("%1：“%2”不是有效的整数！").arg(name, f.text);
    }
    float v = 0.0f;
    if (!TextToFloat(f.text, &v))
        return Tr("%1：“%2”不是有效的数字！").arg(name, f.text);
    if (f.above_zero && !(v > 0.0f))
        return Tr("%1必须大于0！").arg(name);
    // What must be above 0 is divided by: one so small that its reciprocal is past a float
    // gives no result either.
    if (f.above_zero && !std::isfinite(1.0f / v))
        return PageValueRefused(name, f.text);
    return QString();
}

} // namespace

QString PageCheckFields(const QVector<PageField> &fields)
{
    for (const PageField &f : fields) {
        const QString refused = CheckField(f);
        if (!refused.isEmpty())
            return refused;
    }
    return QString();
}

bool PageNumberFits(const QString &text, bool above_zero, float *v)
{
    float typed = 0.0f;
    if (!CheckField({QString(), text, above_zero}).isEmpty() || !TextToFloat(text, &typed))
        return false;
    *v = typed;
    return true;
}

// The file's line comes last: a long path that cannot wrap is cut at the box's edge, and what was
// refused must stay in sight.
QString PageValueRefused(const QString &key, const QString &value)
{
    return Tr("%1的值“%2”超出范围！").arg(key, value);
}

QString PageFileValueRefused(const QString &path, const QString &key, const QString &value)
{
    return PageFileRefused(path, PageValueRefused(key, value));
}

QString PageFileRefused(const QString &path, const QString &refusal)
{
    return refusal + QLatin1Char('\n') + Tr("文件：%1").arg(path);
}
