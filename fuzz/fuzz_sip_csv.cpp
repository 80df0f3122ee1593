// The arbitrary array's layout files: arbitrary bytes through the bounded line split and the four
// readers. Every text lands NUL-terminated in its field, a pair or point comes only from a line of
// three fields or more (or none at all where a name does not fit its field), and a table is either
// rows of exactly its column count or nothing.
// Run: ./fuzz_sip_csv [corpus dir]
#include <cstddef>
#include <cstdint>
#include <cstring>

#include <QByteArray>
#include <QStringList>

#include "core/acq/sip_page.h"
#include "core/cli_script.h"
#include "core/text_forms.h"

namespace {

void CheckField(const char *field, size_t size)
{
    if (std::memchr(field, '\0', size) == nullptr)
        __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    QStringList lines;
    if (cli_script_lines(QByteArray::fromRawData(reinterpret_cast<const char *>(data), int(size)), &lines,
                         SIP_CSV_MAX_BYTES, SIP_CSV_MAX_LINES) != CLI_SCRIPT_OK)
        return 0;
    int usable = 0;
    for (const QString &line : lines) {
        if (SipCsvFields(line).size() >= 3)
            ++usable;
    }
    QVector<SipPwCfg> pw;
    QStringList names;
    // A name its field does not take whole refuses the file, and nothing is taken.
    const QString pw_refused = SipCsvPwCfg(lines, &pw, &names);
    if (pw_refused.isEmpty() ? pw.size() != usable || names.size() != usable : !pw.isEmpty() || !names.isEmpty())
        __builtin_trap();
    for (const SipPwCfg &c : pw) {
        CheckField(c.pw_name, sizeof c.pw_name);
        CheckField(c.a_name, sizeof c.a_name);
        CheckField(c.b_name, sizeof c.b_name);
    }
    // Points: every usable line but a first one whose coordinates are both words (the heading),
    // or nothing at all when a coordinate is no number.
    int heading = 0;
    for (const QString &line : lines) {
        const QStringList f = SipCsvFields(line);
        if (f.size() < 3)
            continue;
        float x = 0.0f, y = 0.0f;
        heading = !TextToFloat(f[1], &x) && !TextToFloat(f[2], &y) ? 1 : 0;
        break;
    }
    QVector<SipPolePoint> pts;
    const QString refused = SipCsvPoints(lines, &pts);
    if (refused.isEmpty() ? pts.size() != usable - heading : !pts.isEmpty())
        __builtin_trap();
    for (const SipPolePoint &p : pts)
        CheckField(p.name, sizeof p.name);
    for (int cols : {3, 4}) {
        QVector<QStringList> rows;
        if (SipCsvTable(lines, cols, &rows)) {
            if (rows.size() != lines.size())
                __builtin_trap();
            for (const QStringList &r : rows) {
                if (r.size() != cols)
                    __builtin_trap();
                if (cols == 4) {
                    const SipChPoleCfg c = SipChPoleCfgOf(r);
                    CheckField(c.dev_name, sizeof c.dev_name);
                    CheckField(c.n_name, sizeof c.n_name);
                } else {
                    const SipPolePoint p = SipPolePointOf(r);
                    CheckField(p.name, sizeof p.name);
                }
            }
        } else if (!rows.isEmpty()) {
            __builtin_trap();
        }
    }
    return 0;
}
