// Stations for the device table tests without sockets: each is a core_test::FakeDev (a device entry
// on the fake transport, switched online and offline with fake::Addr::set_connected) added to a
// station manager of the test's own, with its information blocks written through the CDevInfo
// setters. Header-only.
//
//   ui_test::Stations st;                 // an empty manager
//   CDevPtr a = st.add("a");              // online, a new station
//   ui_test::SetVoltage(*a, 12.5f);  st.set_online(a, false);
#pragma once

#include <map>
#include <memory>
#include <string>

#include "core/station/dev.h"
#include "core/station/dev_info.h"
#include "core/station/dev_mgr.h"
#include "core/fake_addr_dev.h"
#include "foundation/byte_order.h"
#include "ui/qt_print.h"

namespace ui_test {

// An IEEE float at off of a block, little-endian as the instrument sends it.
inline void PutFloat(uint8_t *bytes, size_t off, float v)
{
    byte_order::put_le32(bytes + off, byte_order::float_bits(v));
}

inline void SetVoltage(const CDev &dev, float volts)
{
    DevSysInfo sys = dev.m_info->GetSysInfo();
    PutFloat(sys.bytes, 20, volts);
    dev.m_info->SetSysInfo(sys);
}

inline void SetGpsFlags(const CDev &dev, uint8_t flags)
{
    DevGpsInfo gps = dev.m_info->GetGpsInfo();
    gps.bytes[20] = flags;
    dev.m_info->SetGpsInfo(gps);
}

inline void SetStatus(const CDev &dev, int alarm, uint16_t err_code, int method = GEO_METHOD_UNSET)
{
    dev.m_info->UpdateStatus([&](DevStatus &st) {
        uint32_t word = 0;
        SetAlarmBit(&word, alarm, true);
        st.SetAlarmWord(word);
        st.SetErrCode(err_code);
        st.SetMethod(method);
    });
}

// The stations of one test and the manager that lists them.
class Stations {
public:
    Stations() { core_test::start_library(); }

    // A station named "<base>-<n>", online; it joins the manager's list in use.
    CDevPtr add(const std::string &base)
    {
        auto fake = std::make_unique<core_test::FakeDev>(base);
        CDevPtr dev = mgr.AddDev(QString::fromStdString(fake->name()));
        m_fakes[dev.get()] = std::move(fake);
        return dev;
    }
    void set_online(const CDevPtr &dev, bool online) { m_fakes.at(dev.get())->addr().set_connected(online); }
    core_test::FakeDev &fake(const CDevPtr &dev) { return *m_fakes.at(dev.get()); }

    CDevMgr mgr;

private:
    std::map<const CDev *, std::unique_ptr<core_test::FakeDev>> m_fakes;
};

} // namespace ui_test
