// The station position page of the SIP measurement dialog: a checkable table of the stations, a GPS
// map in metres east and north of a reference south-west of every checked station, and a design map
// with each channel's dashed lines to its two pole points. It works in place on the caller's list of
// CItemGpsPos, which it never copies, adds to or deletes from. GUI thread only.
#pragma once

#include <QList>
#include <QVector>
#include <QWidget>

#include <string>
#include <vector>

#include "core/items/item_gps_pos.h"
#include "views/model_st_pos.h"

class CCustomPlot;
class QAction;
class QCPItemText;
class QShowEvent;
class QTableView;

class CWdtGpsPos : public QWidget {
    Q_OBJECT
public:
    enum { MAP_GPS = 0, MAP_DESIGN = 1, MAP_NUM = 2 };
    enum { MARK_STATION = 1, MARK_POLE = 2 };

    explicit CWdtGpsPos(QWidget *parent = nullptr);
    ~CWdtGpsPos() override;

    // Lends the caller's list (not owned): it must outlive the view or be replaced by another call
    // after the caller rebuilt it.
    void SetItems(std::vector<CItem *> *items);
    // Refills the table, then redraws both maps.
    void UpdateShow(bool rescale);
    // Redraws both maps, the table left as it is.
    void UpdatePlots(bool rescale);

    CCustomPlot *GetMap(int map) const { return m_plot[map]; }
    // The names the last drawing put on a map.
    const QList<QCPItemText *> &GetLabels(int map) const { return m_labels[map]; }
    QAction *GetHideAction(int map) const { return m_act_hide[map]; }
    QAction *GetRotateAction(int map) const { return m_act_rotate[map]; }
    QTableView *GetTable() const { return m_table; }
    CModelStPos &GetModel() { return m_model; }
    // Meaningful only while HasReference().
    const CItemGpsPos &GetReference() const { return m_ref; }
    bool HasReference() const { return m_has_ref; }

protected:
    void showEvent(QShowEvent *event) override;

public slots:
    void onBtnClose();
    void onItemChecked(QVector<CItem *> items);
    void onUpdatePlotGps(bool rescale);
    void onUpdatePlotUser(bool rescale);
    void onShowHideName();
    void onRotateName();

private:
    // The checked position items of the list, in list order.
    std::vector<const CItemGpsPos *> CheckedItems() const;
    void CalcReference();
    // Empties the map of what the last drawing put there and titles it.
    void ClearMap(int map, const QString &title, const QString &x_label, const QString &y_label);
    // The marker and name of item on map. False when its position cannot be drawn (the plot refuses
    // the point and no name is placed); *x and *y get the position either way.
    bool AddMarker(int map, const CItemGpsPos &item, int kind, double *x, double *y);
    void DrawPolePoint(const CItemGpsPos &station, const std::string &name, int ch);
    void SetGpsRanges(double xmin, double xmax, double ymin, double ymax);
    // The name switches, the rescale when asked, and the replot that end every drawing of a map.
    void FinishMap(int map, bool rescale);
    void ApplyShowHide(int map);
    void ApplyRotate(int map);

    QList<QCPItemText *> m_labels[MAP_NUM];
    std::vector<CItem *> *m_items = nullptr;
    CItemGpsPos m_ref;
    bool m_has_ref = false;
    CCustomPlot *m_plot[MAP_NUM] = {};
    CModelStPos m_model;
    QTableView *m_table = nullptr;
    QAction *m_act_hide[MAP_NUM] = {};
    QAction *m_act_rotate[MAP_NUM] = {};
};
