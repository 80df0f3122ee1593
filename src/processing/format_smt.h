// The SMT file: the SIP time series of one station, read whole into memory or, for recordings too long
// to hold, a run of rows at a time (OpenRows, ReadRows). Version 1 starts with the
// measurement parameters; from version 2 the marker "##" and an int32 version come first and the six
// channel gains follow the station's channel record; version 3 adds the station's GPS position, its
// self-potential and grounding-resistance values and the start time. Then rows of six float32
// samples (channel 1 to 6) to the end of the file. This program writes version 2.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "processing/format.h"
#include "processing/sip_prm.h"

enum {
    SMT_FILE_VER = 2,     // the version Write writes
    SMT_FILE_VER_MAX = 3, // newer versions are read as this one
    // Rows a file may bring into memory: about 7.8 hours at 2400 Hz, 1.5 GiB of samples. A larger file
    // is refused rather than sized into an allocation that may not be there.
    SMT_MAX_ROWS = 1 << 26,
    // Rows moved per read or write: about 1 MiB, large enough that a read costs what the copy costs.
    SMT_CHUNK_ROWS = (1 << 20) / (MAX_CH_NUM * 4),
};

// The station values of a version-3 file; all 0 for older files.
struct SmtStationValues {
    double gps_lon;
    double gps_lat;
    float gps_alt;
    int32_t mask_sp;       // bit i: channel i + 1 has self-potential values
    int32_t mask_groud_r;  // bit i: channel i + 1 has a grounding resistance
    float sp_ac[MAX_CH_NUM]; // V
    float sp_dc[MAX_CH_NUM]; // V
    float groud_r[MAX_CH_NUM]; // ohm
    int32_t start_time;    // seconds of the C time scale
};

class CFormatSmt : public CFormat {
public:
    CFormatSmt();
    ~CFormatSmt() override;

    std::string GetExtension() const override { return "SMT"; }
    // Starts from no rows, gains of 1.0 and zero station values. Fails at a short header, a gain of
    // 0 or below (nothing could be divided by it), or more rows than SMT_MAX_ROWS (both refused with
    // a log line); a short row part keeps the rows read whole. The rows are counted from the bytes
    // present on f itself, so a Read without Open counts right.
    bool Read(FILE *f) override;
    bool Write(FILE *f) override;
    bool Export(FILE *f) override;

    // out[k] = sample idx_begin_rows + k of channel idx_ch / its gain. The channel and the range
    // must lie within the rows held (asserts). Always true.
    bool GetChData(int idx_ch, int idx_begin_rows, int rows_num, float *out);
    // Whether a row of the range is over range for the channel (same preconditions); a sample that
    // is not a number counts as over range.
    bool IsOverRange(int idx_ch, int idx_begin_rows, int rows_num);
    // Releases the samples.
    void FreeRows();

    // Block reading: OpenRows reads the header of the file at path as Read does, with the same
    // refusals, and counts its rows (GetRowsInFile) without bringing them in; the rows held by an
    // earlier Read are dropped, their storage kept. ReadRows then brings the file's next rows_num rows
    // into rows (rows_num x MAX_CH_NUM values, the file's order); false when they are not all there
    // (past the rows counted, or the file failed or shrank), the position then undefined. CloseRows
    // closes the file (also done by the next OpenRows, Read and the destructor).
    bool OpenRows(const char *path);
    int GetRowsInFile() const { return m_file_rows; }
    bool ReadRows(int rows_num, float *rows);
    void CloseRows();
    // GetChData and IsOverRange on rows_num rows in the file's order (as ReadRows gives them).
    void GetChDataOf(const float *rows, int idx_ch, int rows_num, float *out) const;
    static bool IsOverRangeOf(const float *rows, int idx_ch, int rows_num);

    SipPrmMeas &GetPrmMeas() { return m_prm_meas; }
    SipPrmCh &GetPrmCh() { return m_prm_ch; }
    float GetGain(int idx_ch) const { return m_gain[idx_ch]; }
    int GetRows() const { return m_data_rows; }
    const SmtStationValues &GetStation() const { return m_station; }

private:
    struct FileCloser {
        void operator()(FILE *f) const { fclose(f); }
    };

    // The header up to the first row: resets the rows held and the values of a newer version, and
    // gives the number of whole rows from the file's size (refused past SMT_MAX_ROWS).
    bool ReadHead(FILE *f, int64_t *rows);
    // Room for rows, keeping the storage of an earlier file of a similar size (a fresh block of
    // hundreds of megabytes costs more to map than to fill); false when it cannot be had.
    bool Reserve(int64_t rows);

    SipPrmCh m_prm_ch;
    SipPrmMeas m_prm_meas;
    float m_gain[MAX_CH_NUM];
    int m_data_rows = 0;
    // Row r, channel c at m_rows[r * MAX_CH_NUM + c]: the file's order, so rows read and write in
    // large blocks.
    std::unique_ptr<float[]> m_rows;
    int64_t m_capacity = 0; // rows m_rows has room for
    SmtStationValues m_station;
    std::unique_ptr<FILE, FileCloser> m_stream; // the file OpenRows opened
    int m_file_rows = 0;                         // its rows
    int m_stream_left = 0;                       // of them not yet read
};
