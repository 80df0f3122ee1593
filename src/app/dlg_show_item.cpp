/*
 * Keeps the set of shown column ids in the model; the five maps only mirror it to set the tick
 * marks. A tick travels from a list's itemChecked to onItemChecked, which edits the model's ids
 * and refreshes the preview. ApplyShowCols works the other way, from a given id set to maps,
 * ticks, model and preview, and serves both the opening state and the restore button. The main
 * table's own onRefresh is called by OK and Cancel alone.
 */
#include "app/dlg_show_item.h"

#include "core/config/cfg_xml.h"
#include "ui/table_dev_mgr.h"
#include "ui_dlg_show_item.h"

namespace {

using Col = ModelDevMgr::ColItem;

// The offered columns of each group; the others (the check column, most versions, PCBs, the
// configuration) stay as the setting has them.
const Col kBaseCols[] = {ModelDevMgr::COL_NAME, ModelDevMgr::COL_ALARM, ModelDevMgr::COL_GEO_TYPE,
                         ModelDevMgr::COL_TASK_STATE, ModelDevMgr::COL_ERR_CODE};
const Col kGpsCols[] = {ModelDevMgr::COL_GPS_LOCK, ModelDevMgr::COL_GPS_LEAP, ModelDevMgr::COL_GPS_TIME,
                        ModelDevMgr::COL_GPS_SAT,  ModelDevMgr::COL_LONGITUDE, ModelDevMgr::COL_LATITUDE};
const Col kVerCols[] = {ModelDevMgr::COL_VER_CTRL, ModelDevMgr::COL_BUILD_CTRL};
const Col kSysCols[] = {ModelDevMgr::COL_VOLTAGE,  ModelDevMgr::COL_TEMPERATURE, ModelDevMgr::COL_MEM_FREE,
                        ModelDevMgr::COL_MEM_TOTAL, ModelDevMgr::COL_DISK_FREE,  ModelDevMgr::COL_DISK_TOTAL};
const Col kNetCols[] = {ModelDevMgr::COL_NET_TYPE, ModelDevMgr::COL_IP};

template <size_t N>
void Fill(QMap<Col, bool> *map, const Col (&cols)[N])
{
    for (Col c : cols)
        map->insert(c, false);
}

} // namespace

DlgShowItem::DlgShowItem(TableDevMgr *table, QWidget *parent)
    : QDialog(parent), ui(new Ui::DlgShowItem), m_table(table), m_model(table->GetModel())
{
    ui->setupUi(this);
    setWindowTitle(tr("设置显示项"));
    // A copy by value: GetShowCols points at the model's live set, which changes with each tick,
    // while Cancel needs the opening one.
    m_saved = *m_model->GetShowCols();
    ui->tableDevShow->SetModel(m_model);
    InitItems();
    ApplyShowCols(m_saved);
    for (CListShowItem *list : {ui->listBaseInfo, ui->listVerInfo, ui->listSysInfo, ui->listGpsInfo, ui->listNetInfo})
        connect(list, &CListShowItem::itemChecked, this, &DlgShowItem::onItemChecked);
}

DlgShowItem::~DlgShowItem()
{
    delete ui;
}

void DlgShowItem::InitItems()
{
    // The maps are filled before SetItems, which makes rows only for the ids it finds at that
    // moment.
    Fill(&m_base_info, kBaseCols);
    Fill(&m_ver_info, kVerCols);
    Fill(&m_sys_info, kSysCols);
    Fill(&m_gps_info, kGpsCols);
    Fill(&m_net_info, kNetCols);
    ui->listBaseInfo->SetItems(&m_base_info);
    ui->listVerInfo->SetItems(&m_ver_info);
    ui->listSysInfo->SetItems(&m_sys_info);
    ui->listGpsInfo->SetItems(&m_gps_info);
    ui->listNetInfo->SetItems(&m_net_info);
}

void DlgShowItem::MarkShown(ColMap *map, const QVector<int> &ids)
{
    for (auto it = map->begin(); it != map->end(); ++it)
        it.value() = ids.contains(int(it.key()));
}

void DlgShowItem::RefreshPreview()
{
    ui->tableDevShow->onRefresh();
}

void DlgShowItem::ApplyShowCols(const QVector<int> &ids)
{
    for (ColMap *map : {&m_base_info, &m_ver_info, &m_sys_info, &m_gps_info, &m_net_info})
        MarkShown(map, ids);
    for (CListShowItem *list : {ui->listBaseInfo, ui->listVerInfo, ui->listSysInfo, ui->listGpsInfo, ui->listNetInfo})
        list->UpdateChecks();
    // The whole id set goes to the model, including ids that none of the five maps offers, so
    // those columns stay shown.
    m_model->SetShowCols(ids);
    RefreshPreview();
}

void DlgShowItem::onItemChecked(ModelDevMgr::ColItem item, bool checked)
{
    QVector<int> ids = *m_model->GetShowCols();
    if (checked) {
        // A click reports even when the state did not change, so the test keeps an id from
        // entering twice. A new id goes to the end: ticking 2 with {1, 4} shown gives {1, 4, 2}.
        if (!ids.contains(int(item)))
            ids.push_back(int(item));
    } else {
        ids.removeOne(int(item));
    }
    m_model->SetShowCols(ids);
    RefreshPreview();
}

void DlgShowItem::on_btnOk_clicked()
{
    m_table->onRefresh();
    m_model->SaveShowCols(GetCfgCenter(), QString::fromLatin1(CFG_KEY_DEV_MGR_COLS));
    accept();
}

void DlgShowItem::on_btnCancel_clicked()
{
    m_model->SetShowCols(m_saved);
    m_table->onRefresh();
    reject();
}

void DlgShowItem::on_btnRestore_clicked()
{
    ApplyShowCols(DefaultDevMgrCols());
}
