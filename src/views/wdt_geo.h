// The base of the device pages: a widget bound to one station's acquisition object, told in a fixed
// order that it has been bound (its lists first, then the record shown, then the control state), and
// a container page that passes the same calls on to the pages it groups.
//
// GUI thread only. The page holds a share of the object it was given, so a station that rebuilds its
// objects never leaves a page on a freed one; the page follows the new object when its owner binds
// it again.
#ifndef VEXA_VIEWS_WDT_GEO_H
#define VEXA_VIEWS_WDT_GEO_H

#include <ctime>

#include <QStringList>
#include <QVector>
#include <QWidget>

#include "core/acq/geo_acq.h"

class CWdtGeo : public QWidget {
    Q_OBJECT
public:
    explicit CWdtGeo(QWidget *parent = nullptr);
    ~CWdtGeo() override;

    // Stores acq (empty allowed), then OnGeoAcqChanged, UpdateParam(false) and UpdateCtrlState.
    void SetGeoAcq(const CGeoAcqPtr &acq);
    const CGeoAcqPtr &GetGeoAcq() const { return m_geo_acq; }

    // save: the widgets into the bound object's record; else the record into the widgets. Sends
    // nothing: the owner sends the record afterwards.
    virtual void UpdateParam(bool save);
    // Enables, disables or marks the controls from the current choices.
    virtual void UpdateCtrlState();

protected:
    // Just bound: rebind the models and refill the lists that depend on the object.
    virtual void OnGeoAcqChanged();
    // Whether the bound object has a board and therefore a test record: without them a page has
    // nothing to show and leaves its widgets and models as they are. The board is asked first,
    // since the record is made with it.
    bool HasTestPrm() const;
    // The next whole minute after the bound station's GPS clock, on the computer's clock (see
    // NextMinutePlus8h); false without a record or station.
    bool NextGpsMinute(time_t *t) const;
    // The calibration-signal frequencies the test pages offer, as their items read.
    static QStringList CalFreqItems();

    CGeoAcqPtr m_geo_acq;
};

// Groups device pages on one object. The children belong to their Qt parents, not to the list.
class CWdtGeoMain : public CWdtGeo {
    Q_OBJECT
public:
    explicit CWdtGeoMain(QWidget *parent = nullptr);

    void AddChild(CWdtGeo *child);
    // This page first, then every child in the order added, each with the object this page holds.
    void SetGeoAcqAll(const CGeoAcqPtr &acq);
    void UpdateParamAll(bool save);
    void UpdateCtrlStateAll();

private:
    QVector<CWdtGeo *> m_children;
};

#endif
