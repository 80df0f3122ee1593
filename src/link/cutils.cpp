/*
 * Brings the library's modules up and down in a fixed order and answers for its version, build
 * time and names. The version and the two owner texts live in static buffers whose addresses the
 * getters hand out.
 */
#include "link/cutils.h"

#include <cstdio>

#include "foundation/cli.h"
#include "foundation/clog.h"
#include "foundation/err.h"
#include "foundation/ex_time.h"
#include "foundation/led.h"
#include "foundation/thread.h"
#include "link/cmd_routine.h"
#include "link/dev_addr.h"
#include "link/sock.h"

namespace {

char g_version[16];
char g_owner_text1[CUTILS_OWNER_TEXT_SIZE];
char g_owner_text2[CUTILS_OWNER_TEXT_SIZE];

} // namespace

void cutils_init(uint8_t with_std)
{
    snprintf(g_version, sizeof(g_version), "%d.%d.%d", CUTILS_VER_MAJOR, CUTILS_VER_MINOR, CUTILS_VER_PATCH);
    clog_init(with_std != 0);
    cli_init();
    thread_init();
    ex_err_init();
    dev_addr_init();
    cmd_init();
    socket_init();
    led_init();
    clog_cli_init();
}

void cutils_deinit()
{
    // The connections' callbacks point at address items that dev_addr_deinit frees: the loop that
    // runs them ends first.
    thread_stop("Sock Recv");
    cmd_deinit();
    dev_addr_deinit();
    thread_deinit();
    cli_deinit();
    clog_deinit();
}

const char *cutils_version() { return g_version; }

// The two macros expand when this source is compiled, so the result dates from its last
// compilation and not from a later link of the program.
time_t cutils_build_time() { return ex_build_time_parse(__DATE__, __TIME__); }

const char *cutils_kind() { return "Kernel"; }

const char *cutils_name() { return "cutils"; }

const char *cutils_tag() { return "CUT"; }

char *cutils_owner_text1() { return g_owner_text1; }

char *cutils_owner_text2() { return g_owner_text2; }
