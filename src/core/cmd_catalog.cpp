/*
 * Holds the fixed table that ties a command code to the class that builds the request, its log
 * name and the jobs that send it, and answers lookups in it. A caller either walks the whole array
 * with its length or asks for one code; the log-name lookup goes through the row lookup and turns
 * a missing row or name into an empty string. The table is constant and lives as long as the
 * program, so returned pointers stay valid and readers need no lock.
 */
#include "core/cmd_catalog.h"

namespace {

// Columns follow the field order of CmdCatalogEntry. A code may stand in one row only, since the
// lookup returns the first match, while a class may serve several codes: 60, 61, 67, 82 and 92
// share CCmdTxAcqStart. Code 35 has no row of its own, so a lookup of it finds nothing.
const CmdCatalogEntry kCatalog[] = {
    {CMD_CODE_FROM_CREATOR, "CCmdTxTransFileDeal", CMD_LOG_FILE_DEAL, CMD_JOB_FILE_OP, nullptr, false},
    {CMD_CODE_FILE_CNT, "CCmdTxTransFilecnt", CMD_LOG_GET_FILE_CNT, CMD_JOB_FILE_LIST, nullptr, false},
    {CMD_CODE_FILE_INFO, "CCmdTxTransFileinfo", CMD_LOG_GET_FILE_INFO, CMD_JOB_FILE_LIST, nullptr, false},
    {CMD_CODE_FILE_DOWNLOAD, "CCmdTxTransDownloadContent", CMD_LOG_DOWNLOAD_FILES, CMD_JOB_DOWNLOAD, nullptr, true},
    {CMD_CODE_FILE_BACKUP, "CCmdTxTransBackup", nullptr, nullptr, nullptr, false},
    {CMD_CODE_SWITCH_BOARD, "CCmdTx", CMD_LOG_SWITCH_BOARD, CMD_JOB_GET_INFO, nullptr, false},
    {CMD_CODE_TASK_STOP, "CCmdTxTaskStop", CMD_LOG_STOP_ACQ, CMD_JOB_GEO_ACQ, nullptr, false},
    {CMD_CODE_ACQ_GET_RAW, "CCmdTxAcqGetRaw", CMD_LOG_GET_TS, CMD_JOB_GEO_ACQ, nullptr, false},
    {CMD_CODE_GET_INFO, "CCmdTxGetInfo", CMD_LOG_GET_INFO, CMD_JOB_GET_INFO, CMD_JOB_UNTIL_IDLE, false},
    {CMD_CODE_CONFIG_DEV, "CCmdTxConfigDev", CMD_LOG_CONFIG_DEV, CMD_JOB_CONFIG_DEV, CMD_JOB_GEO_ACQ, false},
    {CMD_CODE_ACQ_START_TEST, "CCmdTxAcqStartTest", CMD_LOG_START_ACQ, CMD_JOB_GEO_ACQ, nullptr, false},
    {CMD_CODE_GET_DEVICE_INI, "CCmdTxGetDeviceIni", CMD_LOG_GET_DEVICE_INI, CMD_JOB_GET_INFO, nullptr, false},
    {CMD_CODE_ACQ_START_SELF_CHECK, "CCmdTxAcqStartSelfCheck", CMD_LOG_START_ACQ, CMD_JOB_GEO_ACQ, nullptr, false},
    {CMD_CODE_ACQ_GET_RET, "CCmdTxAcqGetRet", CMD_LOG_GET_RET, CMD_JOB_GEO_ACQ, nullptr, false},
    {CMD_CODE_ACQ_GET_SPECT, "CCmdTxAcqGetSpect", CMD_LOG_GET_SPECT, CMD_JOB_GEO_ACQ, nullptr, false},
    {CMD_CODE_ACQ_START_GROUND_RES, "CCmdTxAcqStart", CMD_LOG_START_ACQ, CMD_JOB_GEO_ACQ, nullptr, false},
    {CMD_CODE_ACQ_START_SELF_POTENTIAL, "CCmdTxAcqStart", CMD_LOG_START_ACQ, CMD_JOB_GEO_ACQ, nullptr, false},
    {CMD_CODE_KEL_SET_PARAM, "CCmdTxAcqSetParam", CMD_LOG_SET_PARAM, CMD_JOB_GEO_ACQ, nullptr, false},
    {CMD_CODE_KEL_GET_PARAM, "CCmdTxAcqGetParam", CMD_LOG_GET_PARAM, CMD_JOB_GEO_ACQ, nullptr, false},
    {CMD_CODE_KEL_START_TS, "CCmdTxAcqStartKelTs", CMD_LOG_START_ACQ, CMD_JOB_GEO_ACQ, nullptr, false},
    {CMD_CODE_KEL_START_CAL_BOX, "CCmdTxAcqStart", CMD_LOG_START_ACQ, CMD_JOB_GEO_ACQ, nullptr, false},
    {CMD_CODE_KEL_START_CAL_COIL, "CCmdTxAcqStartKelCalCoil", CMD_LOG_START_ACQ, CMD_JOB_GEO_ACQ, nullptr, false},
    {CMD_CODE_KEL_GET_INFO, "CCmdTxKelGetInfo", CMD_LOG_GET_KEL_INFO, CMD_JOB_GEO_ACQ, nullptr, false},
    {CMD_CODE_CSAMT_GET_PARAM, "CCmdTxAcqGetParam", CMD_LOG_GET_PARAM, CMD_JOB_GEO_ACQ, nullptr, false},
    {CMD_CODE_CSAMT_SET_PARAM, "CCmdTxAcqSetParam", CMD_LOG_SET_PARAM, CMD_JOB_GEO_ACQ, nullptr, false},
    {CMD_CODE_CSAMT_START, "CCmdTxAcqStart", CMD_LOG_START_ACQ, CMD_JOB_GEO_ACQ, nullptr, false},
    {CMD_CODE_SIP_GET_PARAM, "CCmdTxAcqGetParam", CMD_LOG_GET_PARAM, CMD_JOB_GEO_ACQ, nullptr, false},
    {CMD_CODE_SIP_SET_PARAM, "CCmdTxAcqSetParam", CMD_LOG_SET_PARAM, CMD_JOB_GEO_ACQ, nullptr, false},
    {CMD_CODE_SIP_START, "CCmdTxAcqStart", CMD_LOG_START_ACQ, CMD_JOB_GEO_ACQ, nullptr, false},
    {CMD_CODE_SELF_CHECK_GET_FUN, "CCmdTxSelfCheckGetFunStatus", CMD_LOG_GET_SELFCHECK, CMD_JOB_GEO_ACQ, nullptr,
     false},
    {CMD_CODE_CLOUD_CONNECT_ST, "CCmdTxCloudConnectSt", CMD_LOG_CONNECT_ST, CMD_JOB_GET_INFO, nullptr, false},
    {CMD_CODE_CLOUD_GET_ST_LIST, "CCmdTxCloudGetStList", CMD_LOG_GET_ST_LIST, CMD_JOB_GET_INFO, nullptr, false},
    {CMD_CODE_CLOUD_PWD_MGR, "CCmdTxCloudPwdMgr", CMD_LOG_GET_ST_LIST, CMD_JOB_GET_INFO, nullptr, false},
    {CMD_CODE_FILE_SEND_CONTENT, "CCmdTxTransSendContent", CMD_LOG_SEND_FILE, CMD_JOB_CONFIG_DEV, nullptr, false},
};

}  // namespace

const CmdCatalogEntry *cmd_catalog(size_t *count)
{
    // A caller that needs only the rows may pass null; the length comes from the array itself, so
    // an added row is counted without further change.
    if (count)
        *count = sizeof(kCatalog) / sizeof(kCatalog[0]);
    return kCatalog;
}

const CmdCatalogEntry *cmd_catalog_find(int code)
{
    // The first row carries this placeholder, -1, as its code, so without the check the loop would
    // return that row as if -1 were a real command.
    if (code == CMD_CODE_FROM_CREATOR)
        return nullptr;
    for (const CmdCatalogEntry &e : kCatalog) {
        if (e.code == code)
            return &e;
    }
    return nullptr;
}

const char *cmd_catalog_log_name(int code)
{
    const CmdCatalogEntry *e = cmd_catalog_find(code);
    // Both nulls end as an empty string: code 1 has no row, and code 31 has a row without a log
    // name.
    return e && e->log_name ? e->log_name : "";
}
