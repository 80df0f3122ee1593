// Per-station channel settings in a settings file of the caller's choice: the gain and the valid
// flag of each channel and three reals of the station, under "DevList/D<station>/...". The station
// text goes into the key unchanged. No setter saves; the caller saves once.
#ifndef VEXA_CORE_CONFIG_CFG_DEV_PARAM_H
#define VEXA_CORE_CONFIG_CFG_DEV_PARAM_H

#include "core/config/cfg_xml.h"

enum : int {
    CFG_DEV_GAIN_DEFAULT = 1,
};
inline constexpr bool CFG_DEV_VALID_DEFAULT = true;
inline constexpr double CFG_DEV_C_DEFAULT = 0.0;
inline constexpr double CFG_DEV_MN_DEFAULT = 5.0;
inline constexpr double CFG_DEV_Y_DEFAULT = 0.0;

// "./config/" followed by name; the folders of that path are made.
QString CfgDevDirPath(const QString &name);

class CCfgDevParam : public CCfgXml {
public:
    explicit CCfgDevParam(const QString &file_name);

    int GetChGain(const QString &dev, int ch);
    void SetChGain(const QString &dev, int ch, int gain);
    bool GetChValid(const QString &dev, int ch);
    void SetChValid(const QString &dev, int ch, bool valid);
    void SetChParam(const QString &dev, int ch, int gain, bool valid);

    float GetC(const QString &dev);
    float GetMN(const QString &dev);
    float GetY(const QString &dev);
    // The three reals at once, each as the shortest text that reads back as it.
    void SetDevReals(const QString &dev, float c, float mn, float y);
};

#endif
