/*
 * Swaps the calling thread's locale for a copy with C numbers and back again, so nested scopes
 * must end in reverse order.
 */
#include "platform/plat_locale.h"

#include <locale.h>

PlatCNumericScope::PlatCNumericScope()
{
    locale_t prev = uselocale(static_cast<locale_t>(0));
    locale_t base = duplocale(prev);
    if (base == static_cast<locale_t>(0))
        return;
    locale_t c = newlocale(LC_NUMERIC_MASK, "C", base);
    if (c == static_cast<locale_t>(0)) {
        // newlocale takes base over only when it succeeds.
        freelocale(base);
        return;
    }
    m_prev = prev;
    m_c = c;
    uselocale(c);
}

PlatCNumericScope::~PlatCNumericScope()
{
    if (!m_c)
        return;
    uselocale(static_cast<locale_t>(m_prev));
    freelocale(static_cast<locale_t>(m_c));
}
