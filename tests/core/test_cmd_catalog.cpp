// Command catalogue: the table's invariants (wire range, one row per code), the method code triples
// the acquisition objects rely on, and the lookups.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

#include "core/cmd_catalog.h"
#include "core/cmd_tx.h"

namespace {

TEST(CmdCatalogTest, EveryCodeFitsTheWireOnce)
{
    size_t n = 0;
    const CmdCatalogEntry *rows = cmd_catalog(&n);
    ASSERT_GT(n, 30u);
    std::set<int> codes;
    int by_creator = 0;
    for (size_t i = 0; i < n; ++i) {
        const CmdCatalogEntry &e = rows[i];
        ASSERT_NE(e.cls, nullptr);
        EXPECT_EQ(std::strncmp(e.cls, "CCmdTx", 6), 0) << e.cls;
        if (e.code == CMD_CODE_FROM_CREATOR) {
            ++by_creator;
            continue;
        }
        EXPECT_GE(e.code, int(CMD_CODE_WIRE_MIN)) << e.cls;
        EXPECT_LE(e.code, int(CMD_CODE_WIRE_MAX)) << e.cls;
        EXPECT_TRUE(codes.insert(e.code).second) << "code " << e.code << " twice";
        EXPECT_EQ(cmd_catalog_find(e.code), &e);
        // Only the backup request has no creator in the program, and so no log name or job.
        EXPECT_EQ(e.job == nullptr, e.code == CMD_CODE_FILE_BACKUP) << e.code;
        EXPECT_EQ(e.log_name == nullptr, e.code == CMD_CODE_FILE_BACKUP) << e.code;
        // Only the download's time-out follows its chunk.
        EXPECT_EQ(e.timeout_by_chunk, e.code == CMD_CODE_FILE_DOWNLOAD) << e.code;
    }
    EXPECT_EQ(by_creator, 1);
}

TEST(CmdCatalogTest, MethodCodesComeInThrees)
{
    struct Row {
        const char *method;
        int get, set, start;
    } rows[] = {
        {"KEL", CMD_CODE_KEL_GET_PARAM, CMD_CODE_KEL_SET_PARAM, CMD_CODE_KEL_START_TS},
        {"CSAMT", CMD_CODE_CSAMT_GET_PARAM, CMD_CODE_CSAMT_SET_PARAM, CMD_CODE_CSAMT_START},
        {"SIP", CMD_CODE_SIP_GET_PARAM, CMD_CODE_SIP_SET_PARAM, CMD_CODE_SIP_START},
    };
    const int expect[][3] = {{63, 62, 66}, {80, 81, 82}, {90, 91, 92}};
    for (size_t i = 0; i < sizeof(rows) / sizeof(rows[0]); ++i) {
        const Row &r = rows[i];
        EXPECT_EQ(r.get, expect[i][0]) << r.method;
        EXPECT_EQ(r.set, expect[i][1]) << r.method;
        EXPECT_EQ(r.start, expect[i][2]) << r.method;
        struct {
            int code;
            const char *cls, *log;
        } parts[] = {{r.get, "CCmdTxAcqGetParam", "get param"},
                     {r.set, "CCmdTxAcqSetParam", "set param"},
                     {r.start, nullptr, "start acq"}};
        for (const auto &p : parts) {
            const CmdCatalogEntry *e = cmd_catalog_find(p.code);
            ASSERT_NE(e, nullptr) << r.method << " " << p.code;
            if (p.cls) {
                EXPECT_STREQ(e->cls, p.cls) << p.code;
            }
            EXPECT_STREQ(e->log_name, p.log) << p.code;
            EXPECT_STREQ(e->job, "geo acq") << p.code;
        }
    }
}

TEST(CmdCatalogTest, Lookups)
{
    struct Row {
        int code;
        const char *log;
        const char *job;
    } rows[] = {
        {CMD_CODE_GET_INFO, "get info", "get info"},
        {CMD_CODE_SWITCH_BOARD, "switch board", "get info"},
        {CMD_CODE_TASK_STOP, "stop acq", "geo acq"},
        {CMD_CODE_KEL_GET_INFO, "Get KEL info", "geo acq"},
        {CMD_CODE_CLOUD_PWD_MGR, "get st list", "get info"},  // the station list's label
        {CMD_CODE_FILE_SEND_CONTENT, "send file", "config dev"},
        {CMD_CODE_FILE_DOWNLOAD, "download files", "download job"},
    };
    for (const Row &r : rows) {
        const CmdCatalogEntry *e = cmd_catalog_find(r.code);
        ASSERT_NE(e, nullptr) << r.code;
        EXPECT_STREQ(cmd_catalog_log_name(r.code), r.log) << r.code;
        EXPECT_STREQ(e->job, r.job) << r.code;
    }
    EXPECT_STREQ(cmd_catalog_find(CMD_CODE_GET_INFO)->job2, "until-idle timer job");
    // The KEL parameter page sends it on "geo acq", before the parameters it goes with.
    EXPECT_STREQ(cmd_catalog_find(CMD_CODE_CONFIG_DEV)->job2, "geo acq");
    EXPECT_STREQ(cmd_catalog_find(CMD_CODE_SWITCH_BOARD)->cls, "CCmdTx");

    // Codes the centre never sends: the remote console (sent without a command object), gaps,
    // the local code, and the creator's placeholder.
    for (int code : {0, 1, 64, 127, 128, 1000, int(CMD_CODE_FROM_CREATOR)}) {
        EXPECT_EQ(cmd_catalog_find(code), nullptr) << code;
        EXPECT_STREQ(cmd_catalog_log_name(code), "") << code;
    }
    EXPECT_STREQ(cmd_catalog_log_name(CMD_CODE_FILE_BACKUP), "");
}

TEST(CmdCatalogTest, PlainRequestWaitsSixtySeconds)
{
    CCmdTx c(QStringLiteral("st"), nullptr, CMD_CODE_SWITCH_BOARD,
             QString::fromLatin1(cmd_catalog_log_name(CMD_CODE_SWITCH_BOARD)));
    EXPECT_EQ(c.GetTimeoutMs(), 60000u);
    EXPECT_EQ(c.GetCode(), 50);
    EXPECT_EQ(c.GetLogName(), QStringLiteral("switch board"));
}

}  // namespace
