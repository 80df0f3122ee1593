// The outcomes of a field sweep, one line a field: the texts tried, the buttons pressed, and which
// texts went wrong. Printed by the page tests so that a run shows what each field was tried with.
// Header-only.
#pragma once

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include <QString>
#include <QStringList>

#include "ui/field_sweep.h"

namespace field_sweep {

inline void PrintSummary(const char *page, const std::vector<Outcome> &outcomes)
{
    struct Row {
        QString label;
        QStringList texts;
        QStringList failed;
        bool allowed = false;
    };
    std::map<QString, Row> rows;
    std::vector<QString> order;
    for (const Outcome &o : outcomes) {
        auto it = rows.find(o.field);
        if (it == rows.end()) {
            order.push_back(o.field);
            it = rows.emplace(o.field, Row{o.label, {}, {}, false}).first;
        }
        const QString shown = QStringLiteral("\"%1\"").arg(o.text);
        if (!it->second.texts.contains(shown))
            it->second.texts << shown;
        it->second.allowed = it->second.allowed || o.allowed;
        if (!o.ok && !it->second.failed.contains(shown))
            it->second.failed << shown;
    }
    for (const QString &field : order) {
        const Row &r = rows[field];
        const QString result = !r.failed.isEmpty() ? QStringLiteral("FAILED for ") + r.failed.join(QStringLiteral(","))
                               : r.allowed         ? QStringLiteral("allowed (free text or fixed choice)")
                                                   : QStringLiteral("refused by name, nothing sent");
        std::printf("sweep | %s | %s (%s) | %s | %s\n", page, field.toUtf8().constData(), r.label.toUtf8().constData(),
                    r.texts.join(QStringLiteral(",")).toUtf8().constData(), result.toUtf8().constData());
    }
}

} // namespace field_sweep
