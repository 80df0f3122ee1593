#include "processing/format_convert.h"

#include "processing/format.h"

FormatConvertResult FormatConvertToTxt(CFormat &fmt, const std::string &path, std::string *out)
{
    const std::string txt = fmt.GetExportPath(path);
    if (out)
        *out = txt;
    if (!fmt.Open(path.c_str()))
        return FORMAT_CONVERT_READ_FAILED;
    if (!fmt.ExportToFile(txt.c_str()))
        return FORMAT_CONVERT_WRITE_FAILED;
    return FORMAT_CONVERT_OK;
}
