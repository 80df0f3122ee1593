// The arbitrary array's layout files: arbitrary bytes through the bounded line split and the four
// readers. Each reader takes the whole file or nothing: a file taken gives one record a data line
// (blank lines and a heading aside), every text NUL-terminated in its field; a refused one leaves
// what the reader was handed as it was.
// Run: ./fuzz_sip_csv [corpus dir]
#include <cstddef>
#include <cstdint>
#include <cstring>

#include <QByteArray>
#include <QStringList>

#include "core/acq/sip_page.h"
#include "core/cli_script.h"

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
    // The lines that are not blank: a file taken gives a record for each, or for each but the first.
    int filled = 0;
    for (const QString &line : lines) {
        if (!SipCsvFields(line).isEmpty())
            ++filled;
    }
    auto counts = [filled](int n) { return n == filled || n == filled - 1; };

    QVector<SipPwCfg> pw(1);
    QStringList names{QStringLiteral("held")};
    const QString pw_refused = SipCsvPwCfg(lines, &pw, &names);
    if (pw_refused.isEmpty() ? !counts(pw.size()) || names.size() != pw.size() : pw.size() != 1 || names.size() != 1)
        __builtin_trap();
    for (const SipPwCfg &c : pw) {
        CheckField(c.pw_name, sizeof c.pw_name);
        CheckField(c.a_name, sizeof c.a_name);
        CheckField(c.b_name, sizeof c.b_name);
    }
    QVector<SipPolePoint> pts(1);
    const QString refused = SipCsvPoints(lines, {}, &pts);
    if (refused.isEmpty() ? !counts(pts.size()) : pts.size() != 1)
        __builtin_trap();
    for (const SipPolePoint &p : pts)
        CheckField(p.name, sizeof p.name);
    const QVector<QStringList> held{{QStringLiteral("held")}};
    QVector<QStringList> rows = held;
    if (SipCsvPoleRows(lines, {}, &rows).isEmpty()) {
        if (!counts(rows.size()))
            __builtin_trap();
        for (const QStringList &r : rows) {
            if (r.size() != 3)
                __builtin_trap();
            const SipPolePoint p = SipPolePointOf(r);
            CheckField(p.name, sizeof p.name);
        }
    } else if (rows != held) {
        __builtin_trap();
    }
    rows = held;
    if (SipCsvChannelRows(lines, {QStringLiteral("S0")}, &rows).isEmpty()) {
        if (rows.size() != MAX_CH_NUM)
            __builtin_trap();
        for (const QStringList &r : rows) {
            const SipChPoleCfg c = SipChPoleCfgOf(r);
            CheckField(c.dev_name, sizeof c.dev_name);
            CheckField(c.n_name, sizeof c.n_name);
        }
    } else if (rows != held) {
        __builtin_trap();
    }
    return 0;
}
