// The device families: SetupAPI battery interfaces, CreateFileW on devices, the battery and
// storage I/O controls, and the display kernel's adapter queries, checked by their byte
// layouts and error codes.
#include <cstring>

#include <QtTest>

#include "platform/win_d3dkmt.h"
#include "platform/win_files.h"
#include "platform/win_handles.h"
#include "platform/win_ioctl.h"
#include "platform/win_setupapi.h"
#include "tests/testkit/rows.h"
#include "tests/testkit/testkit.h"

namespace {

// Drives the win:: device calls against the machine that a testkit::Sandbox sets up, and checks
// answers byte by byte and failures by their error codes. The usual path is to open a device with
// open_rw, send a control code and read fields at fixed offsets; the ioctl helper wraps that for
// the battery, while the storage test calls DeviceIoControl itself to share one buffer. The
// sandbox has to exist before the first call. Several tests compare the count of open handles
// before and after, so whatever a test opens it also has to close.
const win::GUID kBattery = {0x72631E54, 0x78A4, 0x11D0, {0xBC, 0xF7, 0x00, 0xAA, 0x00, 0xB7, 0xB3, 0x2A}};
// The part in braces is kBattery in text form, so the two have to change together. The length of
// the path also sets the buffer size expected in battery_interface_list.
const char* kBatPath = "\\\\?\\acpi#pnp0c0a#1#{72631e54-78a4-11d0-bcf7-00aa00b7b32a}";

// Copies the number as it lies in memory, so on a little-endian host le32(3) is the bytes 3, 0, 0,
// 0. The results are joined to build the input of a query.
std::string le32(std::uint32_t v) {
    std::string b(4, '\0');
    std::memcpy(b.data(), &v, 4);
    return b;
}
// Copies instead of casting the pointer, since the offset need not be aligned for a 32-bit read.
// There is no bounds check: the caller makes sure that o + 4 bytes are there.
std::uint32_t at32(const std::vector<std::uint8_t>& b, std::size_t o) {
    std::uint32_t v;
    std::memcpy(&v, b.data() + o, 4);
    return v;
}

// On success error is 0 and out holds just the bytes returned. On failure out is empty and error
// holds the code.
struct Call {
    bool ok;
    win::DWORD error;
    std::vector<std::uint8_t> out;
};
Call ioctl(win::HANDLE h, win::DWORD code, const std::string& in, win::DWORD out_size) {
    // Filled with 0xEE so that a byte the call leaves alone does not pass for a zero in the
    // answer.
    std::vector<std::uint8_t> out(out_size, 0xEE);
    win::DWORD n = 12345;
    bool ok = win::DeviceIoControl(h, code, in.data(), static_cast<win::DWORD>(in.size()), out.data(),
                                   out_size, &n, nullptr);
    // The error code is read straight after the call, before another one can replace it, and only
    // on failure, as a success need not reset it.
    Call c{ok, ok ? 0u : win::GetLastError(), {}};
    if (ok) c.out.assign(out.begin(), out.begin() + n);
    return c;
}

// Gives INVALID_HANDLE_VALUE when the device does not open. The caller closes the handle.
win::HANDLE open_rw(const std::string& path) {
    return win::CreateFileW(path, win::GENERIC_READ | win::GENERIC_WRITE,
                            win::FILE_SHARE_READ | win::FILE_SHARE_WRITE, nullptr, win::OPEN_EXISTING, 0, 0);
}

}  // namespace

// Each test makes its own Sandbox, so a profile or a setting changed in one is not meant to carry
// over to the next.
class TestDevices : public QObject {
    Q_OBJECT
  private slots:
    void battery_interface_list() {
        testkit::Sandbox box;
        auto before = win::handle_counts().open();
        win::HDEVINFO list =
            win::SetupDiGetClassDevsW(&kBattery, nullptr, 0, win::DIGCF_PRESENT | win::DIGCF_DEVICEINTERFACE);
        QVERIFY(list != win::INVALID_HANDLE_VALUE && list != 0);
        // A device list counts as an open handle until it is destroyed.
        QCOMPARE(win::handle_counts().open(), before + 1);

        win::SP_DEVICE_INTERFACE_DATA data{};
        // The caller states the structure's size in cbSize before the call, and a wrong one is
        // refused before the index is looked at.
        data.cbSize = 4;  // not the structure's size
        QVERIFY(!win::SetupDiEnumDeviceInterfaces(list, nullptr, &kBattery, 0, &data));
        QCOMPARE(win::GetLastError(), win::ERROR_INVALID_USER_BUFFER);
        data.cbSize = sizeof data;
        QVERIFY(win::SetupDiEnumDeviceInterfaces(list, nullptr, &kBattery, 0, &data));
        QVERIFY(data.InterfaceClassGuid == kBattery);
        win::SP_DEVICE_INTERFACE_DATA past{};
        past.cbSize = sizeof past;
        // Index 0 was the only battery. This code is the normal end of an enumeration, which a
        // loop has to tell from a real failure.
        QVERIFY(!win::SetupDiEnumDeviceInterfaces(list, nullptr, &kBattery, 1, &past));
        QCOMPARE(win::GetLastError(), win::ERROR_NO_MORE_ITEMS);

        // The size query: no buffer, the needed size (4 + the path in UTF-16 with its NUL).
        win::DWORD need = 0;
        QVERIFY(!win::SetupDiGetDeviceInterfaceDetailW(list, &data, nullptr, 0, &need, nullptr));
        QCOMPARE(win::GetLastError(), win::ERROR_INSUFFICIENT_BUFFER);
        // The path has 57 characters, so the size is 4 + 58 * 2 = 120 bytes.
        QCOMPARE(need, win::DWORD(4 + (std::strlen(kBatPath) + 1) * 2));
        std::vector<std::uint8_t> detail(need, 0);
        win::DWORD cb = static_cast<win::DWORD>(detail.size());  // the buffer length is the wrong cbSize
        std::memcpy(detail.data(), &cb, 4);
        QVERIFY(!win::SetupDiGetDeviceInterfaceDetailW(list, &data, detail.data(), need, nullptr, nullptr));
        QCOMPARE(win::GetLastError(), win::ERROR_INVALID_USER_BUFFER);
        // The size to state is that of the fixed structure, 8, however long the buffer is.
        cb = win::SP_DEVICE_INTERFACE_DETAIL_DATA_W_SIZE;
        QCOMPARE(cb, win::DWORD(8));
        std::memcpy(detail.data(), &cb, 4);
        // With the right cbSize, a buffer one byte short still fails: the closing NUL has to fit
        // as well.
        QVERIFY(
            !win::SetupDiGetDeviceInterfaceDetailW(list, &data, detail.data(), need - 1, nullptr, nullptr));
        QCOMPARE(win::GetLastError(), win::ERROR_INSUFFICIENT_BUFFER);
        QVERIFY(win::SetupDiGetDeviceInterfaceDetailW(list, &data, detail.data(), need, nullptr, nullptr));
        std::string path;
        // The text starts at offset 4, right after the size field, although the structure's size
        // is 8. Keeping the low byte of each UTF-16 unit is enough for an ASCII path, and a unit
        // of zero ends it.
        for (std::size_t i = 4; detail[i] || detail[i + 1]; i += 2) path += static_cast<char>(detail[i]);
        QCOMPARE(path, std::string(kBatPath));

        QVERIFY(win::SetupDiDestroyDeviceInfoList(list));
        QCOMPARE(win::handle_counts().open(), before);
        // The list is gone, so a second destroy reports failure.
        QVERIFY(!win::SetupDiDestroyDeviceInfoList(list));

        // Another class has no members here; a profile whose list cannot be built fails.
        win::GUID other = kBattery;
        // One changed bit gives a class that no device here belongs to. Such a list can still be
        // made, and still has to be destroyed; it is the enumeration that finds nothing.
        other.Data1 ^= 1;
        list = win::SetupDiGetClassDevsW(&other, nullptr, 0, win::DIGCF_PRESENT | win::DIGCF_DEVICEINTERFACE);
        QVERIFY(!win::SetupDiEnumDeviceInterfaces(list, nullptr, &other, 0, &data));
        QVERIFY(win::SetupDiDestroyDeviceInfoList(list));
        // Written while the sandbox is already in use: the next call that builds a list follows
        // the new profile.
        box.write_profile("batteries.json", R"({"class_list": "fails"})");
        QCOMPARE(win::SetupDiGetClassDevsW(&kBattery, nullptr, 0, 0x12), win::INVALID_HANDLE_VALUE);
    }

    void device_opens_data() {
        QTest::addColumn<bool>("admin");
        QTest::addColumn<QString>("path");
        QTest::addColumn<uint>("access");
        QTest::addColumn<uint>("error");  // 0: opens
        const uint rw = win::GENERIC_READ | win::GENERIC_WRITE;
        testkit::row("drive 0", true, "\\\\.\\PhysicalDrive0", rw, 0u);
        testkit::row("drive 1, any case", true, "\\\\.\\physicaldrive1", rw, 0u);
        testkit::row("no drive 7", true, "\\\\.\\PhysicalDrive7", rw, uint(win::ERROR_FILE_NOT_FOUND));
        // The number has to be in its plain form: 00 does not count as another name for drive 0.
        testkit::row("leading zero", true, "\\\\.\\PhysicalDrive00", rw, uint(win::ERROR_FILE_NOT_FOUND));
        testkit::row("not a number", true, "\\\\.\\PhysicalDrive0\\..\\x", rw,
                     uint(win::ERROR_FILE_NOT_FOUND));
        testkit::row("user, read-write", false, "\\\\.\\PhysicalDrive0", rw, uint(win::ERROR_ACCESS_DENIED));
        // Asking for no access at all opens the drive even without administrator rights; it is the
        // read-write request that is refused.
        testkit::row("user, no access", false, "\\\\.\\PhysicalDrive0", 0u, 0u);
        // The battery opens for reading and writing without administrator rights, and its path
        // matches in upper case too.
        testkit::row("battery as user", false, QString(kBatPath).toUpper(), rw, 0u);
        // Names outside the known devices fail with a code of their own, different from that of a
        // drive that is not there.
        testkit::row("ordinary file", true, "C:\\Windows\\notepad.exe", rw, uint(win::ERROR_PATH_NOT_FOUND));
    }
    void device_opens() {
        QFETCH(bool, admin);
        QFETCH(QString, path);
        QFETCH(uint, access);
        QFETCH(uint, error);
        testkit::Sandbox box;
        // Set before the open, because the rights decide its result.
        box.set_machine({{"admin", admin}});
        auto before = win::handle_counts().open();
        win::HANDLE h = win::CreateFileW(path.toStdString(), access, 3, nullptr, win::OPEN_EXISTING, 0, 0);
        if (error) {
            QCOMPARE(h, win::INVALID_HANDLE_VALUE);
            QCOMPARE(uint(win::GetLastError()), error);
        } else {
            QVERIFY(h != win::INVALID_HANDLE_VALUE);
            QVERIFY(win::CloseHandle(h));
        }
        // Holds for both outcomes: a refused open leaves no handle behind.
        QCOMPARE(win::handle_counts().open(), before);
    }

    void battery_queries_answer_in_the_driver_layouts() {
        testkit::Sandbox box;
        win::HANDLE h = open_rw(kBatPath);
        QVERIFY(h != win::INVALID_HANDLE_VALUE);
        // The tag comes first, as the information and status queries below have to carry it. The
        // input is a wait time, and 0 means answer at once.
        Call c = ioctl(h, win::IOCTL_BATTERY_QUERY_TAG, le32(0), 4);
        QVERIFY(c.ok);
        QCOMPARE(c.out.size(), size_t(4));
        std::string tag(c.out.begin(), c.out.end());
        QCOMPARE(ioctl(h, win::IOCTL_BATTERY_QUERY_TAG, le32(0), 3).error, win::ERROR_INSUFFICIENT_BUFFER);
        QCOMPARE(ioctl(h, win::IOCTL_BATTERY_QUERY_TAG, "", 4).error, win::ERROR_INVALID_PARAMETER);

        // The input is three 32-bit fields: the tag, the information level and a rate that is left
        // at 0.
        c = ioctl(h, win::IOCTL_BATTERY_QUERY_INFORMATION, tag + le32(0) + le32(0), 64);
        QVERIFY(c.ok);
        // The length is that of the structure, 36, not that of the 64 bytes offered.
        QCOMPARE(c.out.size(), size_t(36));
        QCOMPARE(at32(c.out, 0), 0x80000000u);  // a system battery
        // The length is given because the text contains a NUL, where the constructor would
        // otherwise stop.
        QCOMPARE(std::string(c.out.begin() + 8, c.out.begin() + 12), std::string("LiP\0", 4));
        // Offsets 12, 16 and 32 are the designed capacity, the full charge capacity and the cycle
        // count.
        QCOMPARE(at32(c.out, 12), 50450u);
        QCOMPARE(at32(c.out, 16), 42880u);
        QCOMPARE(at32(c.out, 32), 312u);
        QCOMPARE(ioctl(h, win::IOCTL_BATTERY_QUERY_INFORMATION, tag + le32(0) + le32(0), 35).error,
                 win::ERROR_INSUFFICIENT_BUFFER);
        QCOMPARE(ioctl(h, win::IOCTL_BATTERY_QUERY_INFORMATION, le32(99) + le32(0) + le32(0), 64).error,
                 win::ERROR_FILE_NOT_FOUND);  // a tag that is not the battery's
        QCOMPARE(ioctl(h, win::IOCTL_BATTERY_QUERY_INFORMATION, tag + le32(3) + le32(0), 64).error,
                 win::ERROR_INVALID_FUNCTION);  // a level the driver does not answer
        // Only 8 of the 12 input bytes: the rate field is required even where it is not used.
        QCOMPARE(ioctl(h, win::IOCTL_BATTERY_QUERY_INFORMATION, tag + le32(0), 64).error,
                 win::ERROR_INVALID_PARAMETER);

        c = ioctl(h, win::IOCTL_BATTERY_QUERY_INFORMATION, tag + le32(8) + le32(0), 512);
        QVERIFY(c.ok);
        // Text answers are UTF-16 with a closing NUL: four digits take 10 of the 512 bytes
        // offered.
        QCOMPARE(c.out, (std::vector<std::uint8_t>{'2', 0, '1', 0, '8', 0, '3', 0, 0, 0}));
        c = ioctl(h, win::IOCTL_BATTERY_QUERY_INFORMATION, tag + le32(5) + le32(0), 4);
        QCOMPARE(c.out, (std::vector<std::uint8_t>{14, 9, 0xE4, 0x07}));

        // Behind the tag the input has four more fields of 4 bytes, 20 in all. With the wait time
        // at zero, the call returns the present state without waiting for a change.
        c = ioctl(h, win::IOCTL_BATTERY_QUERY_STATUS, tag + std::string(16, '\0'), 16);
        QVERIFY(c.ok);
        QCOMPARE(c.out.size(), size_t(16));
        QCOMPARE(at32(c.out, 0), 2u);
        QCOMPARE(at32(c.out, 8), 12104u);
        // The rate is signed and negative while the battery discharges, so it has to be read as a
        // signed number: unsigned it would be above four billion.
        QCOMPARE(static_cast<std::int32_t>(at32(c.out, 12)), -7912);
        QCOMPARE(ioctl(h, win::IOCTL_BATTERY_QUERY_STATUS, tag, 16).error, win::ERROR_INVALID_PARAMETER);
        // The code is valid for a drive, but a battery handle does not answer it.
        QCOMPARE(ioctl(h, win::IOCTL_STORAGE_QUERY_PROPERTY, std::string(560, '\0'), 560).error,
                 win::ERROR_INVALID_FUNCTION);
        QVERIFY(win::CloseHandle(h));
        QCOMPARE(ioctl(h, win::IOCTL_BATTERY_QUERY_TAG, le32(0), 4).error, win::ERROR_INVALID_HANDLE);
    }

    void storage_query_returns_the_health_log_in_the_same_buffer() {
        testkit::Sandbox box;
        win::HANDLE h = open_rw("\\\\.\\PhysicalDrive0");
        // 48 bytes of headers plus the 512 bytes of the log make 560.
        std::vector<std::uint8_t> buf(560, 0);
        // Twelve 32-bit values: two for the query itself, then the protocol block of 40 bytes. The
        // offset of 40 in it counts from the start of that block, at byte 8, so the log begins at
        // byte 48.
        const std::uint32_t q[] = {50, 0, 3, 2, 2, 0, 40, 512, 0, 0, 0, 0};
        std::memcpy(buf.data(), q, sizeof q);
        win::DWORD n = 0;
        QVERIFY(win::DeviceIoControl(h, win::IOCTL_STORAGE_QUERY_PROPERTY, buf.data(), 560, buf.data(), 560,
                                     &n, nullptr));
        QCOMPARE(n, 560u);
        QCOMPARE(at32(buf, 0), 48u);  // version and size of the descriptor
        QCOMPARE(at32(buf, 4), 48u);
        QCOMPARE(at32(buf, 8), 3u);  // the protocol block as sent, with the returned offset and length
        QCOMPARE(at32(buf, 24), 40u);
        QCOMPARE(at32(buf, 28), 512u);
        // A 16-bit number, low byte first, at offset 1 of the log and so not aligned. 311 K is
        // about 38 degrees Celsius.
        QCOMPARE(int(buf[48 + 1] | (buf[48 + 2] << 8)), 311);  // composite temperature in kelvin
        QCOMPARE(int(buf[48 + 5]), 3);                         // percentage used
        std::uint32_t hours;
        // The hours field in the log is wider than this. Its low 4 bytes are enough for the number
        // expected.
        std::memcpy(&hours, buf.data() + 48 + 128, 4);
        QCOMPARE(hours, 6212u);

        // A buffer of its own, because the answer has overwritten the query in buf.
        std::vector<std::uint8_t> other(buf.size(), 0);
        std::memcpy(other.data(), q, sizeof q);
        // Byte 16 is the low byte of the fifth value in q, the page asked for, which goes from 2
        // to 3.
        other[16] = 3;  // another log page
        QVERIFY(!win::DeviceIoControl(h, win::IOCTL_STORAGE_QUERY_PROPERTY, other.data(), 560, other.data(),
                                      560, &n, nullptr));
        QCOMPARE(win::GetLastError(), win::ERROR_NOT_SUPPORTED);
        QVERIFY(!win::DeviceIoControl(h, win::IOCTL_STORAGE_QUERY_PROPERTY, buf.data(), 560, buf.data(), 560,
                                      &n, &n));
        QCOMPARE(win::GetLastError(), win::ERROR_INVALID_PARAMETER);  // no overlapped calls
        win::CloseHandle(h);

        h = open_rw("\\\\.\\PhysicalDrive1");  // the SATA drive has no NVMe protocol
        // The query has to be written again, since the answer left 48 and 48 where its first two
        // values were.
        std::memcpy(buf.data(), q, sizeof q);
        QVERIFY(!win::DeviceIoControl(h, win::IOCTL_STORAGE_QUERY_PROPERTY, buf.data(), 560, buf.data(), 560,
                                      &n, nullptr));
        QCOMPARE(win::GetLastError(), win::ERROR_NOT_SUPPORTED);
        win::CloseHandle(h);
    }

    void display_adapters_open_handles_until_closed() {
        testkit::Sandbox box;
        auto before = win::handle_counts().open();
        win::D3DKMT_ENUMADAPTERS2 e{};
        // With no array given, the call only reports how many adapters there are.
        QCOMPARE(win::D3DKMTEnumAdapters2(&e), 0);
        QCOMPARE(e.NumAdapters, 3u);
        QCOMPARE(win::handle_counts().open(), before);  // counting opens nothing
        std::vector<win::D3DKMT_ADAPTERINFO> a(2);
        e.NumAdapters = 2;
        e.pAdapters = a.data();
        // Room for two of three: the call fails and puts the number needed into NumAdapters, so
        // the next try only needs a larger array.
        QCOMPARE(win::D3DKMTEnumAdapters2(&e), static_cast<win::NTSTATUS>(0xC0000023));
        QCOMPARE(e.NumAdapters, 3u);
        a.resize(3);
        // Set again because resize may have moved the array.
        e.pAdapters = a.data();
        QCOMPARE(win::D3DKMTEnumAdapters2(&e), 0);
        // Each adapter listed comes with an open handle that the caller has to close. Exactly
        // three more also shows that the call that failed left none open.
        QCOMPARE(win::handle_counts().open(), before + 3);
        QCOMPARE(a[1].AdapterLuid.LowPart, 62488u);

        win::D3DKMT_ADAPTER_PERFDATA perf{};
        win::D3DKMT_QUERYADAPTERINFO q{a[1].hAdapter, win::KMTQAITYPE_ADAPTERPERFDATA, &perf, sizeof perf};
        QCOMPARE(win::D3DKMTQueryAdapterInfo(&q), 0);
        // The temperature is in tenths of a degree Celsius, so 430 is 43.0.
        QCOMPARE(perf.Temperature, 430u);
        // One byte short of the structure is refused rather than answered in part.
        q.PrivateDriverDataSize = sizeof perf - 1;
        QVERIFY(win::D3DKMTQueryAdapterInfo(&q) != 0);
        win::D3DKMT_ADAPTERREGISTRYINFO reg{};
        win::D3DKMT_QUERYADAPTERINFO r{a[1].hAdapter, win::KMTQAITYPE_ADAPTERREGISTRYINFO, &reg, sizeof reg};
        QCOMPARE(win::D3DKMTQueryAdapterInfo(&r), 0);
        QCOMPARE(std::u16string(reg.AdapterString), std::u16string(u"NVIDIA GeForce MX450"));
        win::D3DKMT_QUERYADAPTERINFO basic{a[2].hAdapter, win::KMTQAITYPE_ADAPTERPERFDATA, &perf,
                                           sizeof perf};
        QCOMPARE(win::D3DKMTQueryAdapterInfo(&basic),
                 static_cast<win::NTSTATUS>(0xC00000BB));  // no performance data

        for (auto& info : a) {
            win::D3DKMT_CLOSEADAPTER c{info.hAdapter};
            QCOMPARE(win::D3DKMTCloseAdapter(&c), 0);
        }
        QCOMPARE(win::handle_counts().open(), before);
        QVERIFY(win::D3DKMTQueryAdapterInfo(&q) != 0);  // a closed handle
    }
};

// Runs without a GUI application, as nothing here draws, so no display is needed.
QTEST_GUILESS_MAIN(TestDevices)
#include "test_devices.moc"
