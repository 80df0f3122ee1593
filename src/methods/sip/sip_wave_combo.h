// The wave combo of the SIP parameter pages (array and single station): the list's waves, and after
// them, while the block holds one the list lacks, an item of its own for that wave.
#ifndef VEXA_METHODS_SIP_SIP_WAVE_COMBO_H
#define VEXA_METHODS_SIP_SIP_WAVE_COMBO_H

#include <QComboBox>
#include <QVariant>
#include <QVariantList>

#include "core/acq/sip_tables.h"

// Shows item idx of a combo whose first listed items are the list's: an idx past them shows held
// (the block's wave the list lacks, SipWaveTypeHeld) as an item of its own, kept in the item so
// that a save writes it back unchanged; the held item of an earlier load goes.
inline void SipWaveComboShow(QComboBox *cmb, int listed, int idx, const SipWaveType &held)
{
    while (cmb->count() > listed)
        cmb->removeItem(cmb->count() - 1);
    if (idx >= listed && held.harm_num > 0) {
        cmb->addItem(held.name, QVariantList{held.waveform, held.harm_num});
        idx = listed;
    }
    cmb->setCurrentIndex(idx);
}

// The held wave the combo shows after the list's items; one without harmonics when it shows none.
inline SipWaveType SipWaveComboHeld(const QComboBox *cmb, int listed)
{
    const QVariantList d = cmb->count() > listed ? cmb->itemData(listed).toList() : QVariantList();
    if (d.size() != 2)
        return SipWaveType();
    return {cmb->itemText(listed), d[0].toInt(), d[1].toInt()};
}

#endif
