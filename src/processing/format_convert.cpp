#include "processing/format_convert.h"

#include "platform/plat_file.h"
#include "processing/format.h"

FormatConvertResult FormatConvertToTxt(CFormat &fmt, const std::string &path, std::string *out)
{
    const std::string txt = fmt.GetExportPath(path);
    if (out)
        *out = txt;
    // Told apart from a file that does not read, so that the operator hears which name was refused.
    plat_file_t fd = PLAT_FILE_INVALID;
    const int kind = plat_file_open_regular(path.c_str(), &fd);
    if (kind == 0)
        plat_file_close(fd);
    else if (kind == PLAT_FILE_NOT_REGULAR)
        return FORMAT_CONVERT_NOT_REGULAR;
    if (!fmt.Open(path.c_str()))
        return FORMAT_CONVERT_READ_FAILED;
    if (!fmt.ExportToFile(txt.c_str()))
        return FORMAT_CONVERT_WRITE_FAILED;
    return FORMAT_CONVERT_OK;
}
