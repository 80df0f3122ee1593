// Arbitrary bytes as a station-name file through its reader, and as one line through the line
// parser. Names never hold white space, and each comes once.
// Run: ./fuzz_dev_file [corpus dir]
#include <cstdint>
#include <cstdio>
#include <string>
#include <unistd.h>

#include <QSet>
#include <QString>
#include <QStringList>

#include "core/station/dev_mgr.h"
#include "foundation/clog.h"
#include "input_file.h"

namespace {

void check(const QStringList &names)
{
    QSet<QString> seen;
    for (const QString &n : names) {
        for (const QChar c : n) {
            if (c == QLatin1Char(' ') || (c.unicode() >= 0x09 && c.unicode() <= 0x0D))
                __builtin_trap();
        }
        if (seen.contains(n))
            __builtin_trap();
        seen.insert(n);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const bool quiet = (clog_set_level(CLOG_LV_ERR + 1), true);
    (void)quiet;
    static const std::string path = fuzz_input_path("fuzz_dev_file", ".txt");
    if (!fuzz_input_to_file(path, data, size))
        return 0;
    check(CDevMgr::ReadDevFile(QString::fromStdString(path)));
    std::remove(path.c_str()); // nothing of a run stays behind, however it ends
    check(CDevMgr::ParseDevLine(QString::fromUtf8(reinterpret_cast<const char *>(data), int(size))));
    return 0;
}
