/*
 * Formats the version numbers and the compile stamp into the texts and the single comparable
 * number.
 */
#include "core/app_version.h"

#include <QCoreApplication>

namespace {

constexpr int kMajorWeight = 10000;
constexpr int kMinorWeight = 100;

}  // namespace

QString AppVersion::Text() const
{
    return QStringLiteral("V%1.%2.%3").arg(m_major).arg(m_minor).arg(m_patch);
}

int AppVersion::Number() const
{
    // 1.2.3 gives 10203. Numbers order as versions do only while minor and patch stay below 100:
    // 1.0.100 and 1.1.0 both give 10100.
    return m_major * kMajorWeight + m_minor * kMinorWeight + m_patch;
}

QString AppVersionText()
{
    return AppVersion().Text();
}

QString BuildDateText()
{
    return QStringLiteral("%1 %2").arg(QLatin1String(__DATE__), QLatin1String(__TIME__));
}

QString VersionBanner(const QString &prefix)
{
    return prefix + QCoreApplication::translate("QObject", " 版本:") + AppVersionText() +
           QCoreApplication::translate("QObject", " 构建日期:") + BuildDateText();
}
