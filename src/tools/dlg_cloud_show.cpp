/*
 * Shows the stations a cloud proxy lists and connects the ticked ones through its job. SetProxy
 * rebuilds the rows from the proxy; the model and the connect command both work on the same
 * pointer vector, m_vt_items, while m_items owns the rows behind it. Changes to the rows are
 * therefore bracketed by the model's BeginChange and EndChange. After a connect the flags are read
 * again from the address layer, and that reading decides whether a failure is reported.
 */
#include "tools/dlg_cloud_show.h"

#include "ui_dlg_cloud_show.h"

#include "core/job.h"
#include "tools/model_station_in_cloud.h"
#include "ui/ui_cursor.h"
#include "ui/ui_modal.h"

DlgCloudShow::DlgCloudShow(CCloudProxy *proxy, QWidget *parent)
    : QDialog(parent), ui(new Ui::DlgCloudShow), m_proxy(proxy), m_model(new CModelStationInCloud(this))
{
    ui->setupUi(this);
    // The model gets the address of the vector, so later code refills that vector in place instead
    // of handing over a new one.
    m_model->SetStList(&m_vt_items);
    ui->tbStationList->setModel(m_model);
    if (m_proxy != nullptr)
        SetTitle();
    connect(ui->btnConnectStation, &QPushButton::clicked, this, &DlgCloudShow::onBtnConnectStation);
    connect(ui->btnQuit, &QPushButton::clicked, this, &DlgCloudShow::onBtnQuit);
}

DlgCloudShow::~DlgCloudShow()
{
    delete ui;
}

// Needs a non-null m_proxy; both callers check it first.
void DlgCloudShow::SetTitle()
{
    setWindowTitle(tr("云平台%1").arg(QString::fromStdString(m_proxy->GetServer())));
}

void DlgCloudShow::SetProxy(CCloudProxy *proxy)
{
    // Set before the calls below, which read it. A null proxy leaves the table empty and the title
    // unchanged.
    m_proxy = proxy;
    BuildStItems();
    if (m_proxy != nullptr)
        SetTitle();
    ui->tbStationList->resizeColumnsToContents();
}

void DlgCloudShow::BuildStItems()
{
    m_model->BeginChange();
    // The borrowed pointers go before the rows they point to, so the vector never holds a dangling
    // pointer.
    m_vt_items.clear();
    m_items.clear();
    const int n = m_proxy != nullptr ? m_proxy->GetStCount() : 0;
    for (int i = 0; i < n; ++i) {
        const StInfo &info = m_proxy->GetStInfo(i);
        auto item = std::make_unique<StationInCloud>();
        item->name = QString::fromStdString(st_info_name(info));
        item->ticked = 0;
        // Only a power value of exactly 1 counts as powered; any other becomes 0.
        item->powered = st_info_power(info) == 1 ? 1 : 0;
        item->connected = IsStConnected(item->name) ? 1 : 0;
        item->online_time = st_info_online_time(info);
        item->text = QString::fromStdString(st_info_text(info));
        // The raw pointer is taken before the move empties item; the row itself stays at the same
        // address when m_items grows.
        m_vt_items.push_back(item.get());
        m_items.push_back(std::move(item));
    }
    m_model->EndChange();
}

bool DlgCloudShow::IsStConnected(const QString &name) { return cloud_is_st_connected(name); }

bool DlgCloudShow::IsAllCheckedConnected() const
{
    // Unticked rows are ignored, so with no row ticked, or no rows at all, the answer is true.
    for (const StationInCloud *st : m_vt_items)
        if (st->ticked && !st->connected)
            return false;
    return true;
}

void DlgCloudShow::RefreshConnected()
{
    for (StationInCloud *st : m_vt_items)
        st->connected = IsStConnected(st->name) ? 1 : 0;
}

void DlgCloudShow::onBtnConnectStation()
{
    // Also the way out when nothing is ticked: no command is sent and no message appears.
    if (IsAllCheckedConnected())
        return;
    CUiCursorGuard cursor;
    // The reply writes the rows' flags on the command thread while this thread waits: the model is
    // reset around the whole exchange.
    m_model->BeginChange();
    if (m_proxy != nullptr && m_proxy->GetDevAddr() != nullptr && m_proxy->GetJob() != nullptr) {
        auto cmd = std::make_shared<CCmdTxCloudConnectSt>(m_proxy->GetDevAddr(), &m_vt_items);
        job_run_cmd(m_proxy->GetJob(), cmd);
    }
    // The reply drops every earlier alias of the relay, so rows connected by an earlier request may
    // no longer be: every row is asked again, not only those the reply marked.
    RefreshConnected();
    m_model->EndChange();
    ui->tbStationList->resizeColumnsToContents();
    // The normal cursor is put back before the message box, not when the guard leaves scope after
    // it.
    cursor.Restore();
    if (!IsAllCheckedConnected())
        UiMessage(this, tr("部分设备连接失败！"));
}

void DlgCloudShow::onBtnQuit()
{
    close();
}
