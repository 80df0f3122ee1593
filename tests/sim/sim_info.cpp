/*
 * Turns the named fields of the information blocks into little-endian bytes and reads the version
 * and status blocks back. Each bytes() pushes its fields through a Writer in wire order, so the
 * order of the calls is the layout, and take() then holds the total against the block's size
 * constant. parse() walks the same order with a Reader that keeps a running position.
 * status_busy_then_idle uses StatusBlock::bytes to build the blocks of successive replies.
 */
#include "sim/sim_info.h"

#include <cstdlib>
#include <cstring>

namespace sim {

namespace {

// Appends fields in little-endian order; the block is checked against its size at the end.
class Writer {
public:
    void u8(uint8_t v) { m_b.push_back(v); }
    void u16(uint16_t v) { put(v, 2); }
    void u32(uint32_t v) { put(v, 4); }
    void f32(float v)
    {
        uint32_t u;
        std::memcpy(&u, &v, sizeof u);
        put(u, 4);
    }
    void f64(double v)
    {
        uint64_t u;
        std::memcpy(&u, &v, sizeof u);
        put(u, 8);
    }
    void bytes3(const std::array<uint8_t, 3> &a) { m_b.insert(m_b.end(), a.begin(), a.end()); }
    std::vector<uint8_t> take(size_t size)
    {
        // A layout written wrong here would hide the very faults these blocks are for.
        if (m_b.size() != size)
            std::abort();
        // Gives the buffer away, so take() has to be the last call on a Writer.
        return std::move(m_b);
    }

private:
    // Appends the low n bytes of v, lowest first: put(0x0102, 2) adds 02, then 01.
    void put(uint64_t v, size_t n)
    {
        for (size_t i = 0; i < n; ++i)
            m_b.push_back(static_cast<uint8_t>(v >> (8 * i)));
    }
    std::vector<uint8_t> m_b;
};

// Reads fields in little-endian order; bytes past the end read as 0.
class Reader {
public:
    explicit Reader(const std::vector<uint8_t> &b) : m_b(b) {}
    uint8_t u8() { return static_cast<uint8_t>(get(1)); }
    uint16_t u16() { return static_cast<uint16_t>(get(2)); }
    uint32_t u32() { return static_cast<uint32_t>(get(4)); }
    // Braces evaluate their elements left to right, so the three calls read consecutive bytes in
    // order.
    std::array<uint8_t, 3> bytes3() { return {{u8(), u8(), u8()}}; }

private:
    uint64_t get(size_t n)
    {
        uint64_t v = 0;
        // The position moves on even past the end. A field cut short keeps the bytes it has and
        // gets zeros above them: a u32 with AA BB left reads as 0xBBAA.
        for (size_t i = 0; i < n; ++i, ++m_at) {
            if (m_at < m_b.size())
                v |= static_cast<uint64_t>(m_b[m_at]) << (8 * i);
        }
        return v;
    }
    // A reference, so the vector must outlive the Reader.
    const std::vector<uint8_t> &m_b;
    size_t m_at = 0;
};

} // namespace

std::vector<uint8_t> VerBlock::bytes() const
{
    Writer w;
    w.u16(proto);
    w.bytes3(soft);
    w.bytes3(kernel);
    w.bytes3(dsp);
    w.u8(arm_pcb_year);
    w.u8(static_cast<uint8_t>(arm_pcb_rev));
    w.u8(acq_pcb_year);
    w.u8(static_cast<uint8_t>(acq_pcb_rev));
    w.u32(build_time);
    return w.take(kInfoVerSize);
}

VerBlock VerBlock::parse(const std::vector<uint8_t> &b)
{
    Reader r(b);
    VerBlock v;
    v.proto = r.u16();
    v.soft = r.bytes3();
    v.kernel = r.bytes3();
    v.dsp = r.bytes3();
    v.arm_pcb_year = r.u8();
    v.arm_pcb_rev = static_cast<char>(r.u8());
    v.acq_pcb_year = r.u8();
    v.acq_pcb_rev = static_cast<char>(r.u8());
    v.build_time = r.u32();
    return v;
}

std::vector<uint8_t> SysBlock::bytes() const
{
    Writer w;
    for (float f : {mem_total, mem_free, unused, disk_total, disk_free, voltage, current, temperature, humidity})
        w.f32(f);
    return w.take(kInfoSysSize);
}

std::vector<uint8_t> GpsBlock::bytes() const
{
    Writer w;
    w.f64(latitude);
    w.f64(longitude);
    w.f32(height);
    w.u8(flags);
    w.u32(time);
    return w.take(kInfoGpsSize);
}

std::vector<uint8_t> StatusBlock::bytes() const
{
    Writer w;
    w.u32(alarm);
    // The signed value travels as its two's complement bits: -1 goes out as FF FF FF FF, and the
    // cast in parse() restores it.
    w.u32(static_cast<uint32_t>(method));
    w.u32(task_type);
    w.u32(board);
    w.u32(dsp);
    w.u8(job_state);
    w.u16(error);
    w.u32(task_time);
    w.u32(self_check_mask);
    w.u32(volt_mask);
    w.u32(ground_mask);
    return w.take(kInfoStatusSize);
}

StatusBlock StatusBlock::parse(const std::vector<uint8_t> &b)
{
    Reader r(b);
    StatusBlock s;
    s.alarm = r.u32();
    s.method = static_cast<int32_t>(r.u32());
    s.task_type = r.u32();
    s.board = r.u32();
    s.dsp = r.u32();
    s.job_state = r.u8();
    s.error = r.u16();
    s.task_time = r.u32();
    s.self_check_mask = r.u32();
    s.volt_mask = r.u32();
    s.ground_mask = r.u32();
    return s;
}

std::vector<uint8_t> CfgBlock::bytes() const
{
    Writer w;
    w.u8(gps_internal);
    w.u32(default_method);
    w.u8(acq_at_power_on);
    w.u8(reserved6);
    w.u8(reserved7);
    w.u8(reserved8);
    w.u32(reserved9);
    w.u32(board_mask);
    w.u32(method_mask);
    w.u32(reserved21);
    w.u8(reserved25);
    return w.take(kInfoCfgSize);
}

// base is a copy, so the caller's block keeps its job state. The script is never empty: with busy
// at 0 it holds the idle block alone.
std::vector<std::vector<uint8_t>> status_busy_then_idle(StatusBlock base, size_t busy)
{
    std::vector<std::vector<uint8_t>> script;
    base.job_state = 2;
    for (size_t i = 0; i < busy; ++i)
        script.push_back(base.bytes());
    base.job_state = 0;
    script.push_back(base.bytes());
    return script;
}

} // namespace sim
