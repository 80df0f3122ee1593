// The centre's own version and build texts, for the about line and the log.
#ifndef VEXA_CORE_APP_VERSION_H
#define VEXA_CORE_APP_VERSION_H

#include <QString>

#include "foundation/version.h"

struct AppVersion {
    int m_major = VEXA_VERSION_MAJOR;
    int m_minor = VEXA_VERSION_MINOR;
    int m_patch = VEXA_VERSION_PATCH;

    // "V%d.%d.%d".
    QString Text() const;
    // major x 10000 + minor x 100 + patch.
    int Number() const;
};

// The text of the default AppVersion.
QString AppVersionText();
// The compiler's date and time of this build, "Mmm dd yyyy hh:mm:ss".
QString BuildDateText();
// prefix, " 版本:", the version text, " 构建日期:", the build date text.
QString VersionBanner(const QString &prefix);

#endif
