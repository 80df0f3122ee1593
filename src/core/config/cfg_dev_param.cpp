/*
 * Maps a station's settings to slash-separated keys under "DevList/D<station>" and reads or stores
 * them through the typed getters and setters of CCfgXml. Channel values go one level deeper, under
 * "Chs/CH<n>", so channels of one station never share a key. Setters change only the document in
 * memory, so a caller sets what it needs and then calls Save once.
 */
#include "core/config/cfg_dev_param.h"

#include <QDir>

namespace {

QString dev_key(const QString &dev, const char *leaf)
{
    return QStringLiteral("DevList/D") + dev + QStringLiteral("/") + QLatin1String(leaf);
}

// Station "12", channel 3 and leaf "Gain" give "DevList/D12/Chs/CH3/Gain". Getter and setter must
// both build the key here, or a stored value is not found again.
QString ch_key(const QString &dev, int ch, const char *leaf)
{
    return QStringLiteral("DevList/D%1/Chs/CH%2/").arg(dev).arg(ch) + QLatin1String(leaf);
}

}  // namespace

QString CfgDevDirPath(const QString &name)
{
    const QString path = QStringLiteral("./config/") + name;
    QDir().mkpath(path);
    return path;
}

CCfgDevParam::CCfgDevParam(const QString &file_name) : CCfgXml(file_name) {}

int CCfgDevParam::GetChGain(const QString &dev, int ch)
{
    return GetInt(ch_key(dev, ch, "Gain"), CFG_DEV_GAIN_DEFAULT);
}

void CCfgDevParam::SetChGain(const QString &dev, int ch, int gain)
{
    SetInt(ch_key(dev, ch, "Gain"), gain);
}

bool CCfgDevParam::GetChValid(const QString &dev, int ch)
{
    return GetBool(ch_key(dev, ch, "Valid"), CFG_DEV_VALID_DEFAULT);
}

void CCfgDevParam::SetChValid(const QString &dev, int ch, bool valid)
{
    SetBool(ch_key(dev, ch, "Valid"), valid);
}

void CCfgDevParam::SetChParam(const QString &dev, int ch, int gain, bool valid)
{
    SetChGain(dev, ch, gain);
    SetChValid(dev, ch, valid);
}

float CCfgDevParam::GetC(const QString &dev)
{
    return static_cast<float>(GetDouble(dev_key(dev, "C"), CFG_DEV_C_DEFAULT));
}

float CCfgDevParam::GetMN(const QString &dev)
{
    return static_cast<float>(GetDouble(dev_key(dev, "MN"), CFG_DEV_MN_DEFAULT));
}

float CCfgDevParam::GetY(const QString &dev)
{
    return static_cast<float>(GetDouble(dev_key(dev, "Y"), CFG_DEV_Y_DEFAULT));
}

// SetFloat picks a text that still gives the same float after the getters' reading as a double and
// narrowing.
void CCfgDevParam::SetDevReals(const QString &dev, float c, float mn, float y)
{
    SetFloat(dev_key(dev, "C"), c);
    SetFloat(dev_key(dev, "MN"), mn);
    SetFloat(dev_key(dev, "Y"), y);
}
