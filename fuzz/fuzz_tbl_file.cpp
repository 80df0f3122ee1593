// Arbitrary bytes as a TBL file: the table read from them, every group reader and the coil type run
// on it, and the blocks read written back and saved. Nothing may stop the program or read past a
// record; a table of more than 300 records is refused and leaves the default table. The parameter
// page's import runs on the same bytes: it changes the parameters only when it takes the file whole.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "processing/csamt_prm.h"
#include "processing/tbl_file.h"

namespace {

// The bytes as a read-only stream; an empty input as a stream already at its end.
FILE *OpenBytes(const uint8_t *data, size_t size)
{
    FILE *f = fmemopen(const_cast<uint8_t *>(data), size ? size : 1, "rb");
    if (f && size == 0)
        fgetc(f);
    return f;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FILE *in = OpenBytes(data, size);
    if (!in)
        return 0;
    CTblFile t;
    t.Init(size % 2 == 0);
    const int n = t.ReadStream(in);
    fclose(in);
    if (n > TBL_MAX_RECORDS || (n < 0 && t.Count() != TBL_TEMPLATE_RECORDS))
        abort();
    if (n >= 0 && (n != t.Count() || static_cast<size_t>(n) * TBL_RECORD_SIZE > size))
        abort();

    bool auth, aumt;
    float time = 0;
    KelSurveyBlock sv = {};
    KelTimeBlock tm = {};
    KelGainBlock gn = {};
    KelFilterBlock fl = {};
    t.ReadAuthGroup(&auth, &aumt, &time);
    t.ReadSurveyGroup(&sv);
    t.ReadTimeGroup(&tm);
    t.ReadGainGroup(&gn);
    t.ReadFilterGroup(&fl);
    const int coil = t.GetCoilId();
    if (coil < 0 || coil > PUB_COIL_PRESET_NONE)
        abort();
    for (const char *s : {sv.SRVY, sv.SITE, sv.FILE, sv.HXSN, sv.HYSN, sv.HZSN})
        if (s[KEL_STR_SIZE - 1] != '\0')
            abort();

    t.WriteSurveyGroup(sv);
    t.WriteTimeGroup(tm);
    t.WriteGainGroup(gn);
    t.WriteFilterGroup(fl);
    char *buf = nullptr;
    size_t len = 0;
    FILE *out = open_memstream(&buf, &len);
    if (out) {
        const bool ok = t.WriteStream(out);
        fclose(out);
        if (ok && len != static_cast<size_t>(t.Count()) * TBL_RECORD_SIZE)
            abort();
        free(buf);
    }

    FILE *again = OpenBytes(data, size);
    if (!again)
        return 0;
    KelParam prm;
    KelParamInitDefault(&prm, size % 2 == 0);
    const KelParam before = prm;
    const int m = KelParamReadTblStream(again, &prm);
    fclose(again);
    // The import reads the same records, or refuses them all: none is of the table's keys, the file
    // is cut inside a record, a key is there twice or missing, or a name or value the groups take
    // does not fit its field.
    const bool foreign = m < 0 && n > 0 && !t.HasTableRecord();
    const bool refused = m <= TBL_READ_BAD_VALUE && m >= TBL_READ_TOO_LONG;
    if ((m != n && !foreign && !refused) || (m <= 0 && memcmp(&prm, &before, sizeof(prm)) != 0))
        abort();
    for (const char *s : {prm.survey.SRVY, prm.survey.SITE, prm.survey.FILE, prm.survey.HXSN,
                          prm.survey.HYSN, prm.survey.HZSN})
        if (s[KEL_STR_SIZE - 1] != '\0')
            abort();
    return 0;
}
