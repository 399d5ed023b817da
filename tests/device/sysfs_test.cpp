// The Linux device tree against sysfs trees built in a temporary folder, shaped like the
// kernel's: real folders, attribute files and relative symlinks (class/hidraw/hidrawN ->
// ../../devices/.../hidraw/hidrawN, its "device" -> the HID device, "driver" links into
// bus/*/drivers). Scanned through CheckKeyInsert of the static library with the sysfs root
// pointed at the tree.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "PelloxAssistDll.h"
#include "common/alloc.h"
#include "device/device_scan.h"
#include "platform/device_tree.h"
#include "platform/usb_devices.h"

namespace pellox {
namespace {

namespace fs = std::filesystem;

// Builds a throwaway sysfs tree for each test and runs the scan over it. UsbDevice, UsbInterface
// and HidDevice nest: each of the first two returns the folder that the next one takes as its
// parent, and HidDevice adds the class/hidraw entry the scan starts from. Tests then compare
// CheckKeyInsert's answer, the list it leaves in DeviceList (read by Collected) and the per-entry
// trace from Scan. The sysfs root and DeviceList live outside the fixture, so the tree must stand
// before a scan, and Collected describes an earlier CheckKeyInsert.
class SysfsTree : public ::testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp writes the folder's real name over the X's, so this must be a writable array and
        // not a pointer to a literal.
        char pattern[] = "/tmp/pellox-sysfs-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root = pattern;
        // create_symlink makes no parent folders: bus/usb/devices and class/hidraw must exist
        // before the helpers put links in them.
        for (const char* driver :
             {"bus/usb/drivers/usb", "bus/usb/drivers/usbhid", "bus/hid/drivers/hid-generic",
              "bus/usb/devices", "class/hidraw", "devices/virtual"}) {
            fs::create_directories(root / driver);
        }
        pci = root / "devices/pci0000:00/0000:00:14.0";
        fs::create_directories(pci);
        ASSERT_TRUE(platform::SetSysfsRootForTesting(root.c_str()));
    }
    void TearDown() override {
        // The root is reset before the tree goes, so it is not left naming a deleted folder.
        // remove_all deletes symlinks themselves and does not follow them.
        platform::SetSysfsRootForTesting(nullptr);
        fs::remove_all(root);
    }

    static void Write(const fs::path& file, const std::string& text) {
        // The temporary stream closes at the end of the statement, so the text is in the file
        // before a scan reads it.
        std::ofstream(file) << text;
    }

    // A relative link at `at` to `target`, as the kernel makes them.
    static void Link(const fs::path& target, const fs::path& at) {
        // A relative link is read from the folder that holds it, hence parent_path. For the
        // "driver" link of port 1-2, five folders below root, the text is
        // ../../../../../bus/usb/drivers/usb.
        fs::create_symlink(fs::relative(target, at.parent_path()), at);
    }

    // A USB device at port (e.g. "1-2") with its attributes and driver "usb".
    fs::path UsbDevice(const std::string& port, const char* vid, const char* pid, int interfaces) {
        const fs::path dev = pci / "usb1" / port;
        fs::create_directories(dev);
        Write(dev / "idVendor", std::string(vid) + "\n");
        Write(dev / "idProduct", std::string(pid) + "\n");
        // Only the declared count, as " 3\n"; no interface folders are made here. A test may
        // declare three interfaces and build just number 2.
        Write(dev / "bNumInterfaces",
              std::string(" ").append(std::to_string(interfaces)).append("\n"));
        Link(root / "bus/usb/drivers/usb", dev / "driver");
        // bus/usb/devices is one flat folder for devices and interfaces alike; UsbInterface links
        // its folder here too.
        Link(dev, root / "bus/usb/devices" / port);
        return dev;
    }

    // A USB interface of dev, with driver usbhid when bound.
    fs::path UsbInterface(const fs::path& dev, int number, bool bound = true) {
        // Port 1-2 with number 0 gives the folder 1-2/1-2:1.0.
        const fs::path itf = dev / (dev.filename().string() + ":1." + std::to_string(number));
        fs::create_directories(itf);
        char text[8];
        // Two hex digits and a line end: number 2 is written as "02\n" and shows up in a scanned
        // path as mi_02.
        std::snprintf(text, sizeof text, "%02x\n", number);
        Write(itf / "bInterfaceNumber", text);
        if (bound) {
            Link(root / "bus/usb/drivers/usbhid", itf / "driver");
        }
        Link(itf, root / "bus/usb/devices" / itf.filename());
        return itf;
    }

    // A HID device below parent with its hidraw node.
    void HidDevice(const fs::path& parent, const char* bus, const char* vid, const char* pid,
                   int number, int hidraw) {
        // The padding gives four digits for numbers 1 to 99: 1 becomes .0001 and 12 becomes .0012.
        // SysfsFifo and the folder length test spell this name out by hand, so a change here must
        // be made there too.
        const std::string name = std::string(bus) + ":" + vid + ":" + pid + "." +
                                 (number < 10 ? "000" : "00") + std::to_string(number);
        const fs::path hid = parent / name;
        fs::create_directories(hid / "hidraw");
        // The ids get four leading zeros, as in HID_ID=0003:00004C2B:00007A15. The scan needs this
        // file: an entry without it ends at DetailSize even when its folder name carries the ids.
        Write(hid / "uevent", std::string("DRIVER=hid-generic\nHID_ID=") + bus + ":0000" + vid +
                                  ":0000" + pid + "\nHID_NAME=Test device\nMODALIAS=hid:b" + bus +
                                  "\n");
        Link(root / "bus/hid/drivers/hid-generic", hid / "driver");
        const std::string node = "hidraw" + std::to_string(hidraw);
        const fs::path raw = hid / "hidraw" / node;
        fs::create_directories(raw);
        Write(raw / "dev", std::string("241:").append(std::to_string(hidraw)).append("\n"));
        Link(hid, raw / "device");
        // The link's name supplies both the /dev/hidrawN part of the scanned path and the number
        // the entries are ordered by.
        Link(raw, root / "class/hidraw" / node);
    }

    // Owns copies of the trace's strings, so a record stays usable whatever happens to the trace
    // after the callback.
    struct Seen {
        std::string path;
        ScanStep step;
        std::string driverKey;
    };

    static void Observe(const InterfaceTrace& trace, void* context) {
        // A null pointer is stored as an empty string, since std::string cannot be built from
        // null.
        static_cast<std::vector<Seen>*>(context)->push_back(
            {trace.szPath != nullptr ? trace.szPath : "", trace.step,
             trace.szDriverKey != nullptr ? trace.szDriverKey : ""});
    }

    std::vector<Seen> Scan() {
        std::vector<Seen> seen;
        ScanHidInterfacesTraced(nullptr, Observe, &seen);
        return seen;
    }

    // Splits DeviceList, a run of NUL-terminated strings ended by an empty one. The 34 characters
    // of hid#vid_4c2b&pid_7a15#/dev/hidraw0 put the next string at index 35. The size check ends
    // the walk if the list fills the whole array.
    static std::vector<std::string> Collected() {
        std::vector<std::string> out;
        for (std::size_t at = 0; at < DeviceList.size() && DeviceList[at] != '\0';) {
            out.emplace_back(&DeviceList[at]);
            at += out.back().size() + 1;
        }
        return out;
    }

    fs::path root;
    // The USB controller's folder. Its parent, pci0000:00, is where the I2C tests put their own
    // devices beside it.
    fs::path pci;
};

// With bNumInterfaces 1 the path has no mi_ part, although the interface folder has a number file.
// The upper-case ids of the uevent come out in lower case.
TEST_F(SysfsTree, APlainKeyIsFound) {
    const fs::path dev = UsbDevice("1-2", "4c2b", "7a15", 1);
    HidDevice(UsbInterface(dev, 0), "0003", "4C2B", "7A15", 1, 0);
    EXPECT_EQ(CheckKeyInsert(), 0);
    EXPECT_EQ(Collected(), std::vector<std::string>{"hid#vid_4c2b&pid_7a15#/dev/hidraw0"});
    const auto seen = Scan();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].driverKey, "usbhid") << "the USB interface's driver";
}

// With two interfaces declared, each path gains its mi_ number, and the driver key comes from the
// USB device's folder, one level above the interface.
TEST_F(SysfsTree, ACompositeKeyShowsBothInterfacesWithTheirNumbers) {
    const fs::path dev = UsbDevice("1-3", "4c2b", "7a15", 2);
    HidDevice(UsbInterface(dev, 0), "0003", "4C2B", "7A15", 2, 1);
    HidDevice(UsbInterface(dev, 1), "0003", "4C2B", "7A15", 3, 2);
    EXPECT_EQ(CheckKeyInsert(), 0);
    EXPECT_EQ(Collected(), (std::vector<std::string>{"hid#vid_4c2b&pid_7a15&mi_00#/dev/hidraw1",
                                                     "hid#vid_4c2b&pid_7a15&mi_01#/dev/hidraw2"}));
    const auto seen = Scan();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].driverKey, "usb") << "mi_: the composite device's driver";
}

TEST_F(SysfsTree, AnotherVendorsDeviceIsSeenButNotCounted) {
    const fs::path dev = UsbDevice("1-4", "046d", "c52b", 3);
    HidDevice(UsbInterface(dev, 2), "0003", "046D", "C52B", 4, 3);
    EXPECT_EQ(CheckKeyInsert(), -3);
    const auto seen = Scan();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].path, "hid#vid_046d&pid_c52b&mi_02#/dev/hidraw3");
    // Passed means the entry could be read through to its driver; whether it is a listed key is a
    // separate matter, as the -3 above shows.
    EXPECT_EQ(seen[0].step, ScanStep::Passed);
}

TEST_F(SysfsTree, ABluetoothDeviceHasNoInterfaceNumber) {
    // The connection's folder lies below a USB interface, 1-5:1.0, yet the scanned path must not
    // take an mi_ part from it.
    const fs::path hci = pci / "usb1/1-5/1-5:1.0/bluetooth/hci0/hci0:256";
    fs::create_directories(hci);
    HidDevice(hci, "0005", "4C2B", "7A15", 5, 4);
    EXPECT_EQ(CheckKeyInsert(), -3) << "its parent, the connection, has no driver";
    const auto seen = Scan();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].path, "hid#vid_4c2b&pid_7a15#/dev/hidraw4");
    EXPECT_EQ(seen[0].step, ScanStep::NoDriverKey);
}

TEST_F(SysfsTree, AnI2cDeviceTakesItsParentsDriver) {
    const fs::path client =
        pci.parent_path() / "0000:00:15.0/i2c_designware.0/i2c-0/i2c-ELAN0001:00";
    fs::create_directories(client);
    fs::create_directories(root / "bus/i2c/drivers/i2c_hid_acpi");
    // The driver key is the name of the folder this link leads to.
    Link(root / "bus/i2c/drivers/i2c_hid_acpi", client / "driver");
    HidDevice(client, "0018", "04F3", "3140", 7, 6);
    const auto seen = Scan();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].path, "hid#vid_04f3&pid_3140#/dev/hidraw6");
    EXPECT_EQ(seen[0].step, ScanStep::Passed);
    EXPECT_EQ(seen[0].driverKey, "i2c_hid_acpi");
}

TEST_F(SysfsTree, AKeyWithNoBoundDriverIsNotCounted) {
    const fs::path dev = UsbDevice("1-6", "4c2b", "7a15", 1);
    // Only the USB interface lacks its driver link. The HID device still has its hid-generic link,
    // which must not count in its place.
    HidDevice(UsbInterface(dev, 0, false), "0003", "4C2B", "7A15", 6, 5);
    EXPECT_EQ(CheckKeyInsert(), -3);
    const auto seen = Scan();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].step, ScanStep::NoDriverKey);
}

TEST_F(SysfsTree, AMachineWithAllOfThem) {
    HidDevice(UsbInterface(UsbDevice("1-4", "046d", "c52b", 3), 2), "0003", "046D", "C52B", 4, 3);
    const fs::path hci = pci / "usb1/1-5/1-5:1.0/bluetooth/hci0/hci0:256";
    fs::create_directories(hci);
    HidDevice(hci, "0005", "046D", "B01A", 5, 4);
    HidDevice(UsbInterface(UsbDevice("1-6", "4c2b", "7a15", 1), 0, false), "0003", "4C2B", "7A15",
              6, 5);
    // The counted key gets numbers 10 and 11, which as text would sort before hidraw3; the
    // expected order 3, 4, 5, 10, 11 holds only when they are compared as numbers.
    const fs::path dev = UsbDevice("1-3", "4c2b", "7a15", 2);
    HidDevice(UsbInterface(dev, 0), "0003", "4C2B", "7A15", 12, 10);
    HidDevice(UsbInterface(dev, 1), "0003", "4C2B", "7A15", 13, 11);
    EXPECT_EQ(CheckKeyInsert(), 0);
    EXPECT_EQ(Collected(), (std::vector<std::string>{"hid#vid_4c2b&pid_7a15&mi_00#/dev/hidraw10",
                                                     "hid#vid_4c2b&pid_7a15&mi_01#/dev/hidraw11"}));
    std::vector<std::string> paths;
    // The trace also shows the entries that are not counted: five paths here against two in
    // DeviceList.
    for (const Seen& s : Scan()) {
        paths.push_back(s.path);
    }
    EXPECT_EQ(paths,
              (std::vector<std::string>{
                  "hid#vid_046d&pid_c52b&mi_02#/dev/hidraw3", "hid#vid_046d&pid_b01a#/dev/hidraw4",
                  "hid#vid_4c2b&pid_7a15#/dev/hidraw5", "hid#vid_4c2b&pid_7a15&mi_00#/dev/hidraw10",
                  "hid#vid_4c2b&pid_7a15&mi_01#/dev/hidraw11"}))
        << "in the order of the hidraw numbers";
}

TEST_F(SysfsTree, BrokenEntriesAreSkipped) {
    // A hidraw entry whose link leads nowhere, and one whose HID device has no uevent.
    fs::create_symlink("../../devices/gone/hidraw/hidraw7", root / "class/hidraw/hidraw7");
    // The folder name carries a listed key's ids, so the entry would pass if the scan took them
    // from the name instead of the uevent.
    const fs::path bare = pci / "usb1/1-7/1-7:1.0/0003:4C2B:7A15.0009";
    fs::create_directories(bare / "hidraw/hidraw8");
    Link(bare, bare / "hidraw/hidraw8/device");
    Link(bare / "hidraw/hidraw8", root / "class/hidraw/hidraw8");
    HidDevice(UsbInterface(UsbDevice("1-2", "4c2b", "7a15", 1), 0), "0003", "4C2B", "7A15", 1, 0);
    EXPECT_EQ(CheckKeyInsert(), 0);
    const auto seen = Scan();
    // Broken entries are still traced, one record each, after the good key at hidraw0.
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].step, ScanStep::Passed);
    EXPECT_EQ(seen[1].step, ScanStep::DetailSize);
    EXPECT_EQ(seen[2].step, ScanStep::DetailSize);
}

TEST_F(SysfsTree, EveryHidrawEntryIsReadInTheOrderOfItsNumber) {
    // Far more entries than a machine has HID devices, all broken but one: the key, numbered
    // last and made first.
    HidDevice(UsbInterface(UsbDevice("1-2", "4c2b", "7a15", 1), 0), "0003", "4C2B", "7A15", 1,
              3000);
    // Numbers 0 to 699 all precede 3000. Compared as text, hidraw3000 would fall between hidraw300
    // and hidraw301 and not come last.
    constexpr int kBroken = 700;
    for (int i = 0; i < kBroken; ++i) {
        fs::create_symlink("../../devices/gone",
                           root / "class/hidraw" / ("hidraw" + std::to_string(i)));
    }
    EXPECT_EQ(CheckKeyInsert(), 0);
    EXPECT_EQ(Collected(), std::vector<std::string>{"hid#vid_4c2b&pid_7a15#/dev/hidraw3000"});
    const auto seen = Scan();
    ASSERT_EQ(seen.size(), static_cast<std::size_t>(kBroken) + 1);
    EXPECT_EQ(seen.back().path, "hid#vid_4c2b&pid_7a15#/dev/hidraw3000");
    EXPECT_EQ(seen.front().step, ScanStep::DetailSize);
}

TEST_F(SysfsTree, AUeventOfAnySizeIsReadWithinItsBuffer) {
    // The uevent is read into 1024 bytes with its end: 1023 bytes of text at most. Longer ones
    // are cut there, which keeps the HID_ID line at their start.
    const fs::path dev = UsbDevice("1-2", "4c2b", "7a15", 1);
    HidDevice(UsbInterface(dev, 0), "0003", "4C2B", "7A15", 1, 0);
    const fs::path uevent = pci / "usb1/1-2/1-2:1.0/0003:4C2B:7A15.0001/uevent";
    const std::string head = "DRIVER=hid-generic\nHID_ID=0003:00004C2B:00007A15\n";
    for (const std::size_t size : {1022u, 1023u, 1024u, 1025u, 1109u, 4096u}) {
        SCOPED_TRACE(size);
        std::string text = head + "HID_NAME=";
        text.append(size - text.size() - 1, 'n').append("\n");
        ASSERT_EQ(text.size(), size);
        Write(uevent, text);
        const auto seen = Scan();
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen[0].path, "hid#vid_4c2b&pid_7a15#/dev/hidraw0");
        EXPECT_EQ(seen[0].step, ScanStep::Passed);
    }
}

TEST_F(SysfsTree, EveryAllocationOfTheListingCanFail) {
    // 100 entries, so the listing grows twice past its first 64. The listing and its growth go
    // through the library's allocator: each allocation of the scan fails once, and the scan
    // answers a key or no key, leaking nothing; when the listing itself cannot be made, no key.
    for (int n = 0; n < 99; ++n) {
        fs::create_directories(root / "class/hidraw" / ("hidraw" + std::to_string(n)));
    }
    const fs::path dev = UsbDevice("1-2", "4c2b", "7a15", 1);
    HidDevice(UsbInterface(dev, 0), "0003", "4C2B", "7A15", 1, 99);
    AllocFailAfter(-1);
    ASSERT_EQ(CheckKeyInsert(), 0);
    const std::uint64_t allocations = AllocCount();
    // The listing, its two growths, and the one passing interface's details.
    ASSERT_GE(allocations, 4u);
    std::uint64_t noKey = 0;
    for (std::uint64_t n = 0; n < allocations; ++n) {
        SCOPED_TRACE(n);
        AllocFailAfter(static_cast<long>(n));
        const std::uint32_t result = CheckKeyInsert();
        EXPECT_TRUE(result == 0 || result == PELLOX_RESULT_NO_KEY_INSERTED) << result;
        noKey += result == PELLOX_RESULT_NO_KEY_INSERTED ? 1 : 0;
    }
    AllocFailAfter(0);
    EXPECT_EQ(CheckKeyInsert(), PELLOX_RESULT_NO_KEY_INSERTED) << "no listing, no key";
    AllocFailAfter(-1);
    EXPECT_GE(noKey, 1u);
    EXPECT_EQ(CheckKeyInsert(), 0);
}

TEST_F(SysfsTree, AHidDeviceFolderOfUpTo511CharactersIsRead) {
    // An I2C HID device whose folder, links resolved, is `length` characters long.
    const fs::path top = fs::canonical(pci.parent_path());
    const std::string hidName = "0018:04F3:3140.0007";
    fs::create_directories(root / "bus/i2c/drivers/i2c_hid_acpi");
    // The longest folder that is read, and one character more.
    for (const std::size_t length : {511u, 512u}) {
        SCOPED_TRACE(length);
        // Clears the previous round's entry; its hidraw6 link would make the next create_symlink
        // fail.
        fs::remove_all(root / "class/hidraw");
        fs::create_directories(root / "class/hidraw");
        fs::remove_all(top / "long");
        // top/long/aaa.../aaa...: folders of at most 200 characters up to the client.
        std::size_t client = length - 1 - hidName.size();
        fs::path folder = top / "long";
        while (folder.string().size() < client) {
            // The 1 is the slash that /= adds. Pieces of at most 200 characters stay below the
            // usual limit of 255 for one name, and the last piece lands exactly on client.
            const std::size_t left = client - folder.string().size() - 1;
            folder /= std::string(left > 200 ? 200 : left, 'a');
        }
        ASSERT_EQ(folder.string().size(), client);
        fs::create_directories(folder);
        Link(root / "bus/i2c/drivers/i2c_hid_acpi", folder / "driver");
        HidDevice(folder, "0018", "04F3", "3140", 7, 6);
        // Also checks that HidDevice built the same name as hidName.
        ASSERT_EQ((folder / hidName).string().size(), length);
        const auto seen = Scan();
        ASSERT_EQ(seen.size(), 1u);
        if (length <= 511) {
            EXPECT_EQ(seen[0].path, "hid#vid_04f3&pid_3140#/dev/hidraw6");
            EXPECT_EQ(seen[0].step, ScanStep::Passed);
            EXPECT_EQ(seen[0].driverKey, "i2c_hid_acpi");
        } else {
            EXPECT_EQ(seen[0].step, ScanStep::DetailSize) << "skipped";
        }
    }
}

// A key whose HID device's uevent is a FIFO instead of a file.
class SysfsFifo : public SysfsTree {
  protected:
    void SetUp() override {
        // The base must run first: it makes root and pci, which the helpers below use.
        SysfsTree::SetUp();
        const fs::path itf = UsbInterface(UsbDevice("1-2", "4c2b", "7a15", 1), 0);
        HidDevice(itf, "0003", "4C2B", "7A15", 1, 0);
        uevent = itf / "0003:4C2B:7A15.0001/uevent";
        // mkfifo fails on a name that exists, so the regular file HidDevice wrote has to go first.
        fs::remove(uevent);
        ASSERT_EQ(mkfifo(uevent.c_str(), 0600), 0);
    }
    fs::path uevent;
};

TEST_F(SysfsFifo, WithoutAWriterTheScanDoesNotWaitForOne) {
    // Opening a FIFO for reading waits for a writer unless it is opened without blocking: the
    // scan runs in a child process, which is ended if it has not finished in time.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // _exit ends the child at once, so it neither runs on into the remaining tests nor flushes
        // output buffers copied from the parent. The answer travels back as the exit status.
        _exit(CheckKeyInsert() == -3 ? 0 : 1);
    }
    int status = 0;
    pid_t done = 0;
    // At most 1000 rounds of 10 ms, about ten seconds. With WNOHANG, waitpid returns 0 while the
    // child is still running.
    for (int waited = 0; waited < 1000 && done == 0; ++waited) {
        done = waitpid(child, &status, WNOHANG);
        if (done == 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    if (done == 0) {
        kill(child, SIGKILL);
        // Collects the killed child, so no zombie process remains.
        waitpid(child, &status, 0);
        FAIL() << "the scan blocked on the FIFO";
    }
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "a key whose uevent is a FIFO is not counted";
}

TEST_F(SysfsFifo, WithAWriterItIsStillNotRead) {
    // A writer holds the FIFO open with a good HID_ID line in it: only regular files are read.
    const int fd = open(uevent.c_str(), O_RDWR | O_NONBLOCK);
    ASSERT_GE(fd, 0);
    const std::string text = "HID_ID=0003:00004C2B:00007A15\n";
    ASSERT_EQ(write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    EXPECT_EQ(CheckKeyInsert(), -3);
    const auto seen = Scan();
    // Closed only after both scans: closing the last descriptor discards the text and leaves the
    // case without a writer.
    close(fd);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].step, ScanStep::DetailSize);
}

// A missing class/hidraw gives the same answer as an empty one, -3 and no trace records.
TEST_F(SysfsTree, NoHidrawFolderAnswersNoKey) {
    fs::remove_all(root / "class/hidraw");
    EXPECT_EQ(CheckKeyInsert(), -3);
    EXPECT_TRUE(Scan().empty());
}

void CollectId(const char* id, void* context) {
    static_cast<std::vector<std::string>*>(context)->push_back(id);
}

TEST_F(SysfsTree, UsbDevicesAreListedWithoutTheirInterfaces) {
    // The interface is linked into bus/usb/devices as well, so the count of 1 shows that 1-2:1.0
    // was passed over.
    UsbInterface(UsbDevice("1-2", "4c2b", "7a15", 1), 0);
    std::vector<std::string> ids;
    EXPECT_EQ(platform::ListUsbDevices(CollectId, &ids), 1u);
    EXPECT_EQ(ids, std::vector<std::string>{"usb#vid_4c2b&pid_7a15#1-2"});
    std::uint32_t key = 0;
    ASSERT_EQ(ParseDeviceKey(ids[0].c_str(), &key), 0);
    // The vendor id fills the upper 16 bits and the product id the lower: 4c2b and 7a15 give
    // 0x4C2B7A15.
    EXPECT_EQ(key, 0x4C2B7A15u);
}

TEST(SysfsRoot, ATooLongRootIsRefused) {
    EXPECT_FALSE(platform::SetSysfsRootForTesting(std::string(300, 'a').c_str()));
    // Null is accepted and drops any test root. This test has no fixture to do that in a TearDown.
    EXPECT_TRUE(platform::SetSysfsRootForTesting(nullptr));
}

}  // namespace
}  // namespace pellox
