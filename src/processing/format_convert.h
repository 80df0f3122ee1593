// One data or result file turned into its text export, next to it: the conversion the file
// conversion dialog runs for each file an operator chose. No widgets; any thread.
#ifndef VEXA_PROCESSING_FORMAT_CONVERT_H
#define VEXA_PROCESSING_FORMAT_CONVERT_H

#include <string>

class CFormat;

enum FormatConvertResult {
    FORMAT_CONVERT_OK = 0,
    FORMAT_CONVERT_READ_FAILED = 1,   // the file did not open or read as fmt's kind
    FORMAT_CONVERT_WRITE_FAILED = 2,  // the text file could not be written
    FORMAT_CONVERT_NOT_REGULAR = 3,   // no regular file holds the name (a FIFO, folder, device): refused
};

// Refuses a path that holds no regular file without waiting on it; otherwise reads path into fmt (CFormat::Open) and writes its export to fmt.GetExportPath(path) (CFormat::
// ExportToFile), which out receives whatever the outcome. fmt may serve one file after another: each
// read replaces what the previous one left.
FormatConvertResult FormatConvertToTxt(CFormat &fmt, const std::string &path, std::string *out);

#endif
