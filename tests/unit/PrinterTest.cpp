// The printer routines of the utility library against a CUPS scheduler of the test's own (cupsd in a
// private folder on a socket there, queues added with lpadmin), against one without printers and
// without any; and the print library, which the core opens with the first printer query only.
#include "framework/core/unit/system/unitSystem.h"
#include "platform/Process.h"
#include "support/Guards.h"
#include "support/QtPrinters.h"
#include "support/TestSupport.h"

#include <QFile>
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <string>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace halvex::test;
namespace fs = std::filesystem;

namespace {

bool printingMapped()
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    if (!maps.open(QIODevice::ReadOnly))
        return true;
    const QByteArray map = maps.readAll();
    return map.contains("libhalvex_print.so") || map.contains("libQt6PrintSupport") ||
           map.contains("libcups");
}

// Read before any test runs: linking the core maps none of the printing libraries.
const bool kPrintingMappedAtStart = printingMapped();

bool accepts(const std::string &socketPath)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    socketPath.copy(address.sun_path, sizeof address.sun_path - 1);
    const bool ok = ::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0;
    ::close(fd);
    return ok;
}

// A scheduler of the test's own: cupsd in the foreground, its configuration, spool, state and logs in a
// private folder and its only listener a socket there, so it never meets the machine's scheduler nor
// another test's. CUPS_SERVER points the print routines (libcups, and Qt through it) and the cups tools
// at it, and CUPS_SERVERROOT keeps the machine's client.conf and lpoptions out. It ends with the object,
// or with the test program if that dies first.
class PrivateCupsScheduler
{
public:
    PrivateCupsScheduler()
    {
        const fs::path root = m_dir.path();
        for (const char *folder : {"cache", "state", "spool", "tmp", "log"})
            fs::create_directories(root / folder);
        writeFile(root / "conf/cupsd.conf", "LogLevel warn\nListen " + m_socket +
                                                "\nBrowsing No\nDefaultAuthType None\nWebInterface No\n"
                                                "<Location />\n  Order allow,deny\n  Allow all\n</Location>\n"
                                                "<Policy default>\n  <Limit All>\n    Order deny,allow\n"
                                                "  </Limit>\n</Policy>\n");
        const std::string r = root.string();
        writeFile(root / "conf/cups-files.conf",
                  "FileDevice Yes\nServerRoot " + r + "/conf\nCacheDir " + r + "/cache\nStateDir " + r +
                      "/state\nRequestRoot " + r + "/spool\nTempDir " + r + "/tmp\nAccessLog " + r +
                      "/log/access_log\nErrorLog " + r + "/log/error_log\nPageLog " + r +
                      "/log/page_log\nPrintcap " + r + "/printcap\n");
        start();
    }
    ~PrivateCupsScheduler() { stop(); }
    PrivateCupsScheduler(const PrivateCupsScheduler &) = delete;
    PrivateCupsScheduler &operator=(const PrivateCupsScheduler &) = delete;

    bool running() const { return m_pid > 0; }
    std::string errorLog() const { return readFile(m_dir.path() / "log/error_log"); }
    const fs::path &folder() const { return m_dir.path(); }

    // Runs a cups tool against this scheduler; its exit code.
    static int tool(const std::vector<std::string> &argv)
    {
        const halvex::platform::SpawnResult child =
            halvex::platform::spawnProcess(argv, std::string(), false);
        return child.pid > 0 ? halvex::platform::waitForExit(child.pid) : -1;
    }

private:
    void start()
    {
        const std::string conf = (m_dir.path() / "conf/cupsd.conf").string();
        const std::string files = (m_dir.path() / "conf/cups-files.conf").string();
        const char *argv[] = {"cupsd", "-f", "-c", conf.c_str(), "-s", files.c_str(), nullptr};
        const pid_t parent = ::getpid();
        m_pid = ::fork();
        if (m_pid == 0) {
            // Never outlives the test program, even when that is killed.
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (::getppid() != parent)
                ::_exit(127);
            ::execv("/usr/sbin/cupsd", const_cast<char *const *>(argv));
            ::_exit(127);
        }
        const bool up = m_pid > 0 && waitUntil([this] {
                            int status = 0;
                            if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
                                m_pid = -1; // ended: its log says why
                                return true;
                            }
                            return accepts(m_socket);
                        });
        if (!up)
            stop();
    }

    void stop()
    {
        if (m_pid <= 0)
            return;
        ::kill(m_pid, SIGTERM);
        int status = 0;
        if (!waitUntil([&] { return ::waitpid(m_pid, &status, WNOHANG) == m_pid; }, 20000)) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, &status, 0);
        }
        m_pid = -1;
    }

    TempDir m_dir;
    // The scheduler listens where an address reaches: in a short folder of its own when the temporary folder
    // is too long for one (another process cannot take the channel's road through this one's descriptors).
    std::unique_ptr<TempDir> m_socketDir =
        (m_dir.path() / "cups.sock").string().size() < sizeof(sockaddr_un::sun_path)
            ? nullptr
            : std::make_unique<TempDir>("/tmp");
    std::string m_socket = ((m_socketDir ? m_socketDir->path() : m_dir.path()) / "cups.sock").string();
    ScopedEnv m_server{"CUPS_SERVER", m_socket};
    ScopedEnv m_serverRoot{"CUPS_SERVERROOT", (m_dir.path() / "conf").string()};
    // A user's choice of printer in the environment would override the scheduler's default.
    ScopedEnv m_lpdest{"LPDEST", nullptr};
    ScopedEnv m_printer{"PRINTER", nullptr};
    pid_t m_pid = -1;
};

class Printers : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(QFile::exists(QStringLiteral("/usr/sbin/cupsd")) &&
                    QFile::exists(QStringLiteral("/usr/sbin/lpadmin")))
            << "the CUPS scheduler and its tools (scripts/setup installs them)";
        scheduler = std::make_unique<PrivateCupsScheduler>();
        ASSERT_TRUE(scheduler->running()) << scheduler->errorLog();
    }

    // A raw queue: no driver, nothing contacts the device unless a job prints.
    void addPrinter(const std::string &name, const std::string &device,
                    const std::vector<std::string> &options)
    {
        std::vector<std::string> argv{"/usr/sbin/lpadmin", "-p", name, "-E", "-v", device};
        argv.insert(argv.end(), options.begin(), options.end());
        ASSERT_EQ(PrivateCupsScheduler::tool(argv), 0) << name << scheduler->errorLog();
    }

    std::unique_ptr<PrivateCupsScheduler> scheduler;
};

// Three queues, two on the same device; the shared one is the default; the first is stopped with a job
// waiting.
TEST_F(Printers, ListsPortsNamesTheDefaultAndReadsEachPrintersRecord)
{
    const std::string ipp = "ipp://127.0.0.1:9/ipp/print"; // never contacted: no job prints there
    addPrinter("Alpha", "file:///dev/null", {"-o", "printer-is-shared=false"});
    addPrinter("HalvexLaser", "file:///dev/null",
               {"-D", "财务室打印机", "-L", "三楼 301", "-o", "printer-is-shared=true"});
    addPrinter("Zeta", ipp, {"-o", "printer-is-shared=false"});
    ASSERT_EQ(PrivateCupsScheduler::tool({"/usr/sbin/lpadmin", "-d", "HalvexLaser"}), 0);
    ASSERT_EQ(PrivateCupsScheduler::tool({"/usr/sbin/cupsdisable", "Alpha"}), 0);
    writeFile(scheduler->folder() / "job.txt", "page\n");
    ASSERT_EQ(PrivateCupsScheduler::tool(
                  {"/usr/bin/lp", "-d", "Alpha", (scheduler->folder() / "job.txt").string()}),
              0);

    EXPECT_EQ(GetDefaultPrinterName(), QStringLiteral("HalvexLaser"));
    EXPECT_EQ(GetWinPortNames(),
              QStringList({QStringLiteral("file:///dev/null"), QString::fromStdString(ipp)}))
        << "each device once, in the scheduler's order";

    EXPECT_EQ(GetCurrentPrinterHandle(QString()), nullptr);
    EXPECT_EQ(GetCurrentPrinterHandle(QStringLiteral("Nobody")), nullptr);
    EXPECT_NE(GetCurrentPrinterHandle(QStringLiteral("halvexlaser")), nullptr)
        << "names compare without case";

    const TPrinterInfo laser = GetCurrentPrinterInformation(QStringLiteral("halvexlaser"));
    EXPECT_EQ(laser.ServerName, QString()) << "this machine's scheduler";
    EXPECT_EQ(laser.PrinterName, QStringLiteral("HalvexLaser"));
    EXPECT_EQ(laser.ShareName, QStringLiteral("HalvexLaser"));
    EXPECT_EQ(laser.PortName, QStringLiteral("file:///dev/null"));
    EXPECT_EQ(laser.DriverName, QStringLiteral("Local Raw Printer"));
    EXPECT_EQ(laser.Comment, QStringLiteral("财务室打印机"));
    EXPECT_EQ(laser.Location, QStringLiteral("三楼 301"));
    EXPECT_EQ(laser.Attributes, kPrinterAttributeLocal | kPrinterAttributeDefault | kPrinterAttributeShared);
    EXPECT_EQ(laser.Status, 0u);
    EXPECT_EQ(GetPrinterPortName(laser.Status), QStringLiteral("就绪"));
    EXPECT_EQ(laser.Jobs, 0u);
    EXPECT_EQ(laser.DefaultPriority, 50u);

    const TPrinterInfo alpha = GetCurrentPrinterInformation(QStringLiteral("Alpha"));
    EXPECT_EQ(alpha.PrinterName, QStringLiteral("Alpha"));
    EXPECT_EQ(alpha.ShareName, QString()) << "not shared";
    EXPECT_EQ(alpha.Attributes, kPrinterAttributeLocal);
    EXPECT_EQ(alpha.Status, kPrinterStatusPaused);
    EXPECT_EQ(GetPrinterPortName(alpha.Status), QStringLiteral("暂停"));
    EXPECT_EQ(alpha.Jobs, 1u) << "the job waits on the stopped printer";

    EXPECT_EQ(GetCurrentPrinterInformation(QStringLiteral("Zeta")).PortName, QString::fromStdString(ipp));
    EXPECT_EQ(GetCurrentPrinterInformation(QStringLiteral("Nobody")).PrinterName, QString());
}

// A scheduler without printers: nothing is listed, nothing opens, and that is no failure.
TEST_F(Printers, WithoutPrintersNothingIsListedAndNothingOpens)
{
    EXPECT_EQ(GetDefaultPrinterName(), QString());
    EXPECT_EQ(GetWinPortNames(), QStringList());
    EXPECT_EQ(GetCurrentPrinterHandle(QStringLiteral("HalvexLaser")), nullptr);
    const TPrinterInfo info = GetCurrentPrinterInformation(QStringLiteral("HalvexLaser"));
    EXPECT_EQ(info.PrinterName, QString());
    EXPECT_EQ(info.PortName, QString());
}

// A PPD of a printer whose default resolution is Dpi ("600dpi", "300x600dpi").
std::string ppdWithResolution(const std::string &dpi)
{
    return "*PPD-Adobe: \"4.3\"\n*FormatVersion: \"4.3\"\n*FileVersion: \"1.0\"\n*LanguageVersion: English\n"
           "*LanguageEncoding: ISOLatin1\n*PCFileName: \"HALVEX.PPD\"\n*Manufacturer: \"Halvex\"\n"
           "*Product: \"(Test)\"\n*ModelName: \"Halvex Test\"\n*ShortNickName: \"Halvex Test\"\n"
           "*NickName: \"Halvex Test\"\n*PSVersion: \"(3010.000) 0\"\n*LanguageLevel: \"3\"\n"
           "*ColorDevice: False\n*DefaultColorSpace: Gray\n*FileSystem: False\n*Throughput: \"1\"\n"
           "*TTRasterizer: Type42\n*OpenUI *PageSize/Media Size: PickOne\n*DefaultPageSize: A4\n"
           "*PageSize A4/A4: \"<</PageSize[595 842]>>setpagedevice\"\n*CloseUI: *PageSize\n"
           "*DefaultImageableArea: A4\n*ImageableArea A4/A4: \"18 36 577 806\"\n*DefaultPaperDimension: A4\n"
           "*PaperDimension A4/A4: \"595 842\"\n*OpenUI *Resolution/Resolution: PickOne\n"
           "*DefaultResolution: " +
           dpi + "\n*Resolution " + dpi + "/" + dpi +
           ": \"<</HWResolution[1 1]>>setpagedevice\"\n"
           "*CloseUI: *Resolution\n";
}

// A DC of 0 in the conversions is the current printer: the one GetCurrentPrinterHandle opened last,
// else the default printer; a queue without a driver states no resolution and counts at 72.
TEST_F(Printers, ConversionsTakeTheCurrentPrintersResolutionElseTheDefaults)
{
    writeFile(scheduler->folder() / "fine.ppd", ppdWithResolution("600dpi"));
    writeFile(scheduler->folder() / "odd.ppd", ppdWithResolution("300x600dpi"));
    addPrinter("Fine", "file:///dev/null", {"-P", (scheduler->folder() / "fine.ppd").string()});
    addPrinter("Odd", "file:///dev/null", {"-P", (scheduler->folder() / "odd.ppd").string()});
    addPrinter("Raw", "file:///dev/null", {});
    ASSERT_EQ(PrivateCupsScheduler::tool({"/usr/sbin/lpadmin", "-d", "Fine"}), 0);

    EXPECT_DOUBLE_EQ(HorPiextoMill(600, 0), 25.4) << "the default printer, before any is current";
    EXPECT_DOUBLE_EQ(VerMilltoPiex(25.4, 0), 600.0);
    struct Case
    {
        const char *printer;
        double horizontal, vertical; // dots per inch
    } cases[] = {{"odd", 300, 600}, {"Raw", 72, 72}, {"Fine", 600, 600}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.printer);
        ASSERT_NE(GetCurrentPrinterHandle(QString::fromLatin1(c.printer)), nullptr);
        EXPECT_DOUBLE_EQ(HorMilltoPiex(25.4, 0), c.horizontal);
        EXPECT_DOUBLE_EQ(VerMilltoPiex(25.4, 0), c.vertical);
        EXPECT_DOUBLE_EQ(HorPiextoMill(int(c.horizontal), 0), 25.4);
        EXPECT_DOUBLE_EQ(VerPiextoMill(int(c.vertical), 0), 25.4);
    }
    EXPECT_EQ(GetCurrentPrinterHandle(QStringLiteral("Nobody")), nullptr);
    EXPECT_DOUBLE_EQ(HorMilltoPiex(25.4, 0), 600.0) << "a printer that did not open is not made current";
    ASSERT_NE(GetCurrentPrinterHandle(QStringLiteral("Raw")), nullptr);
    ASSERT_EQ(PrivateCupsScheduler::tool({"/usr/sbin/lpadmin", "-x", "Raw"}), 0);
    EXPECT_DOUBLE_EQ(HorMilltoPiex(25.4, 0), 600.0) << "the current printer is gone: the default's";
    EXPECT_DOUBLE_EQ(HorMilltoPiex(25.4, 300), 300.0) << "a resolution given is taken as it is";
}

// What a user has: a root laid out by scripts/layout-root, whose core finds the print library in
// its own bin/ (a probe program copied there runs on that root's core), against a scheduler with
// two queues and without any.
TEST_F(Printers, AreReadFromALaidOutRoot)
{
    addPrinter("Alpha", "file:///dev/null", {});
    addPrinter("Zeta", "ipp://127.0.0.1:9/ipp/print", {});
    ASSERT_EQ(PrivateCupsScheduler::tool({"/usr/sbin/lpadmin", "-d", "Zeta"}), 0);
    TempDir work;
    const fs::path root = work.path() / "root";
    const std::string layout =
        std::string("bash '" HALVEX_SOURCE_DIR "/scripts/layout-root' '" HALVEX_BUILD_DIR "' '") +
        root.string() + "' >'" + (work.path() / "layout.log").string() + "' 2>&1";
    ASSERT_EQ(std::system(layout.c_str()), 0) << readFile(work.path() / "layout.log");
    fs::copy_file(HALVEX_BUILD_DIR "/bin/halvex_printer_probe", root / "bin/halvex_printer_probe");
    const auto probe = [&](int *exitCode) {
        const fs::path out = work.path() / "probe.out";
        const std::string command = "'" + (root / "bin/halvex_printer_probe").string() + "' >'" +
                                    out.string() + "' 2>'" + (work.path() / "probe.err").string() + "'";
        const int status = std::system(command.c_str());
        *exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return readFile(out);
    };
    int code = -1;
    EXPECT_EQ(probe(&code), "Zeta\nfile:///dev/null\nipp://127.0.0.1:9/ipp/print\n")
        << readFile(work.path() / "probe.err");
    EXPECT_EQ(code, 0);

    ScopedEnv none("CUPS_SERVER", (work.path() / "none.sock").string());
    EXPECT_EQ(probe(&code), "\nerror: 无法列出打印端口：打印服务没有应答\n") << "the service does not answer";
    EXPECT_EQ(code, 1);
}

// No scheduler answers: the ports cannot be listed, which raises saying so; the other routines give
// nothing, and the conversions take a screen's 96.
TEST(PrintersWithoutAService, PortsRaiseAndTheRestIsEmpty)
{
    TempDir dir;
    ScopedEnv server("CUPS_SERVER", (dir.path() / "none.sock").string());
    ScopedEnv serverRoot("CUPS_SERVERROOT", dir.str());
    EXPECT_EQ(GetDefaultPrinterName(), QString());
    try {
        GetWinPortNames();
        ADD_FAILURE() << "no exception";
    } catch (const EHalvexError &e) {
        EXPECT_STREQ(e.what(), "无法列出打印端口：打印服务没有应答");
    }
    EXPECT_EQ(GetCurrentPrinterHandle(QStringLiteral("HalvexLaser")), nullptr);
    EXPECT_EQ(GetCurrentPrinterInformation(QStringLiteral("HalvexLaser")).PrinterName, QString());
    EXPECT_DOUBLE_EQ(HorPiextoMill(96, 0), 25.4);
    EXPECT_DOUBLE_EQ(VerMilltoPiex(25.4, 0), 96.0);
}

// Qt's print support and libcups come with the first printer query, not with the core.
TEST(PrintLibrary, IsOpenedWithTheFirstPrinterQuery)
{
    EXPECT_FALSE(kPrintingMappedAtStart);
    TempDir dir;
    ScopedEnv server("CUPS_SERVER", (dir.path() / "none.sock").string());
    ScopedEnv serverRoot("CUPS_SERVERROOT", dir.str());
    GetDefaultPrinterName();
    EXPECT_TRUE(printingMapped());
}

} // namespace
