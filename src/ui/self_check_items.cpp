/*
 * Links a self-check form's widgets to the self-check rules. The input radios give a mode, the
 * mode decides which item boxes are ticked, and a signal number is read only after its text has
 * passed PageCheckFields. Nothing but the widget pointers is kept, so each call works on the form
 * as it stands at that moment.
 */
#include "ui/self_check_items.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QRadioButton>

#include "core/acq/page_check.h"
#include "core/station/acq_ch_prm.h"
#include "core/text_forms.h"

namespace {

// Each signal number must be above 0: the one check of the typed text and of what is stored.
PageField SignalField(const std::pair<const QLabel *, const QLineEdit *> &f)
{
    PageField field{f.first->text(), f.second->text()};
    field.above_zero = true;
    return field;
}

} // namespace

uint32_t CSelfCheckItems::InputMode() const
{
    return m_w.radio_short->isChecked()  ? SELF_CHECK_SHORTED
           : m_w.radio_open->isChecked() ? SELF_CHECK_OPEN
           : m_w.radio_sig->isChecked()  ? SELF_CHECK_EXT_SIGNAL
                                         : SELF_CHECK_NONE;
}

bool CSelfCheckItems::HasCheckedItem() const
{
    SelfCheckItems checked{};
    for (size_t i = 0; i < checked.size(); ++i)
        checked[i] = m_w.chk[i]->isChecked();
    return SelfCheckHasItem(InputMode(), checked);
}

void CSelfCheckItems::CheckItemsOfInput() const
{
    const uint32_t mode = InputMode();
    for (int i = 0; i < SELF_CHECK_TYPE_NUM; ++i) {
        const bool of_mode = SelfCheckItemMode(i) == mode;
        if (i != SELF_CHECK_TYPE_CROSS_TALK)
            m_w.chk[size_t(i)]->setChecked(of_mode);
        else if (!of_mode)
            m_w.chk[size_t(i)]->setChecked(false);
    }
}

void CSelfCheckItems::OnThdOrAttrClicked(const QCheckBox *box) const
{
    // Unticking leaves the cross-talk item and its details as they are.
    if (box->isChecked()) {
        m_w.chk[SELF_CHECK_TYPE_CROSS_TALK]->setChecked(false);
        SetCrossTalkPrmEnabled(false);
    }
}

void CSelfCheckItems::OnCrossTalkClicked() const
{
    const bool on = m_w.chk[SELF_CHECK_TYPE_CROSS_TALK]->isChecked();
    // Runs for an untick too, so the details follow the box both ways.
    SetCrossTalkPrmEnabled(on);
    if (on) {
        // setChecked emits toggled but not clicked, so the slots connected to clicked do not run
        // again from here.
        m_w.chk[SELF_CHECK_TYPE_THD]->setChecked(false);
        m_w.chk[SELF_CHECK_TYPE_ATTR_GAIN]->setChecked(false);
    }
}

void CSelfCheckItems::SetCrossTalkPrmEnabled(bool on) const
{
    for (QWidget *w : m_w.cross_prm)
        w->setEnabled(on);
}

void CSelfCheckItems::ShowMeasChs() const
{
    // The entries are channels 1 to count, so with 4 entries index 1 is channel 2 and channels 1,
    // 3 and 4 are measured.
    m_w.meas_chs->setText(SelfCheckMeasChsText(m_w.sig_ch->count(), m_w.sig_ch->currentIndex()));
}

// isVisibleTo also accepts a field while root itself is not yet shown, which isVisible would not.
QString CSelfCheckItems::SignalRefusal(const QWidget *root) const
{
    QVector<PageField> fields;
    for (const auto &f : m_w.signal) {
        // A field of another input mode, or of a function the station lacks, cannot be typed into:
        // it holds what was loaded.
        if (f.second->isEnabled() && f.second->isVisibleTo(root))
            fields.append(SignalField(f));
    }
    return PageCheckFields(fields);
}

bool CSelfCheckItems::ReadSignal(SelfCheckSignalField field, float *held) const
{
    const auto &f = m_w.signal[size_t(field)];
    // Parsed into a local so that a failed conversion cannot touch *held. Unlike SignalRefusal, a
    // disabled or hidden field is checked here as well.
    float v = 0.0f;
    if (!PageCheckFields({SignalField(f)}).isEmpty() || !TextToFloat(f.second->text(), &v))
        return false;
    *held = v;
    return true;
}
