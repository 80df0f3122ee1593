// One press, one action. A dialog whose buttons start, stop or calibrate keeps one CUiPressLock,
// and each such click handler runs its whole action (the sends, their waits and the polls after
// them) inside a CUiPress:
//
//   void Dlg::on_btnStart_clicked()
//   {
//       if (m_press.IsBusy())      // a click that reached the handler during the wait
//           return;
//       {
//           CUiPress press(m_press, {m_btn_start, m_btn_other});
//           ... the action ...
//       }
//       RefreshCtrls();            // enables the buttons again, from the stations' state
//   }
//
// The buttons are disabled from the press on; at the end of the action the events queued meanwhile
// (a second click among them) are delivered while they are still disabled and the lock still held,
// so they are dropped, and only then is each button given back the enabled state it had. The
// dialog's refresh and its timers check IsBusy: nothing of the dialog acts on its stations, and no
// button is enabled, while a press runs. GUI thread only.
#ifndef VEXA_UI_UI_PRESS_H
#define VEXA_UI_UI_PRESS_H

#include <QPointer>
#include <QVector>
#include <QWidget>

#include <initializer_list>

class CUiPressLock {
public:
    bool IsBusy() const { return m_depth > 0; }

private:
    friend class CUiPress;
    int m_depth = 0;
};

class CUiPress {
public:
    CUiPress(CUiPressLock &lock, std::initializer_list<QWidget *> widgets);
    ~CUiPress();
    CUiPress(const CUiPress &) = delete;
    CUiPress &operator=(const CUiPress &) = delete;

private:
    CUiPressLock &m_lock;
    struct Held {
        QPointer<QWidget> widget;
        bool enabled;
    };
    QVector<Held> m_held;
};

#endif
