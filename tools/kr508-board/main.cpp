// kr508-board: an emulated KR508 board on a serial line, so the program and kr508ctl can be
// tried without hardware. By default it opens a pseudo-terminal and prints the path of its slave
// side, the end the program opens; --tty serves a real serial device instead.
#include "board_line.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <iostream>
#include <poll.h>
#include <string>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

namespace {

volatile std::sig_atomic_t g_stop = 0;
// SIGINT and SIGTERM stay blocked except inside a wait (ppoll with this mask), so a stop that
// comes between a look at g_stop and the next wait still ends that wait.
sigset_t g_waitMask;

void onStopSignal(int)
{
    g_stop = 1;
}

struct Options
{
    std::string tty;
    std::string link;
    long replyDelayMs = 0;
    long baud = 115200;
    bool stats = false;
    ch347sim::AdcParams adc;
};

const char kUsage[]
    = "Usage: kr508-board [--tty PATH [--baud N]] [--link PATH] [--reply-delay MS]\n"
      "                   [--adc SETTINGS] [--stats]\n"
      "An emulated KR508 board on a serial line. Without --tty it opens a pseudo-terminal and\n"
      "prints the path of its slave side, the port to open in KR508 or kr508ctl.\n"
      "  --tty PATH         serve this serial device instead (raw, 8N1)\n"
      "  --baud N           line speed of --tty: 9600 or 115200 (default 115200)\n"
      "  --link PATH        also make PATH a symbolic link to the slave side, so the port keeps\n"
      "                     its name when the board is started again; PATH must be missing or\n"
      "                     a symbolic link, and at exit it goes only while it names this port\n"
      "  --reply-delay MS   register replies leave MS milliseconds after their request\n"
      "  --adc SETTINGS     make the on-chip ADC less ideal, e.g.\n"
      "                     gain=1.01,offset=-3,noise=0.5,seed=7,missing=100:511\n"
      "                     ADC_OUT = round(gain * code + offset + normal noise of spread\n"
      "                     noise, in LSB), never one of the missing codes; D_FB stays the\n"
      "                     code (default: ideal, ADC_OUT is the code)\n"
      "  --stats            at exit (SIGINT, SIGTERM) print the frames received and the codes\n"
      "  --version          print the version and exit\n"
      "  --help             print this help and exit\n";

bool parseNumber(const char *text, long max, long &out)
{
    char *end = nullptr;
    errno = 0;
    const long value = std::strtol(text, &end, 10);
    if (errno != 0 || end == text || *end != '\0' || value < 0 || value > max)
        return false;
    out = value;
    return true;
}

// 0 to go on, else the exit status.
int parseOptions(int argc, char **argv, Options &o)
{
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--help" || arg == "-h") {
            std::cout << kUsage;
            return -1;
        } else if (arg == "--version" || arg == "-v") {
            std::cout << "kr508-board " KR508_VERSION "\n";
            return -1;
        } else if (arg == "--stats") {
            o.stats = true;
        } else if (arg == "--tty" && hasValue) {
            o.tty = argv[++i];
        } else if (arg == "--link" && hasValue) {
            o.link = argv[++i];
        } else if (arg == "--reply-delay" && hasValue) {
            if (!parseNumber(argv[++i], 60000, o.replyDelayMs)) {
                std::cerr << "kr508-board: --reply-delay takes 0 to 60000 ms\n";
                return 2;
            }
        } else if (arg == "--adc" && hasValue) {
            std::string reason;
            if (!ch347sim::parseAdcParams(argv[++i], &o.adc, &reason)) {
                std::cerr << "kr508-board: --adc: " << reason << "\n";
                return 2;
            }
        } else if (arg == "--baud" && hasValue) {
            if (!parseNumber(argv[++i], 115200, o.baud) || (o.baud != 9600 && o.baud != 115200)) {
                std::cerr << "kr508-board: --baud takes 9600 or 115200\n";
                return 2;
            }
        } else {
            std::cerr << "kr508-board: unknown or incomplete option " << arg << "\n" << kUsage;
            return 2;
        }
    }
    return 0;
}

bool makeRaw(int fd, long baud)
{
    termios t {};
    if (tcgetattr(fd, &t) != 0)
        return false;
    cfmakeraw(&t);
    const speed_t speed = baud == 9600 ? B9600 : B115200;
    cfsetispeed(&t, speed);
    cfsetospeed(&t, speed);
    return tcsetattr(fd, TCSANOW, &t) == 0;
}

void fail(const std::string &what)
{
    std::cerr << "kr508-board: " << what << ": " << std::strerror(errno) << '\n';
}

// The board's end of the line; *holdFd keeps the slave open on a pseudo-terminal, so the line
// does not hang up between two clients.
int openLine(const Options &o, int *holdFd, std::string &shownPath)
{
    if (!o.tty.empty()) {
        const int fd = ::open(o.tty.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        if (fd < 0) {
            fail("cannot open " + o.tty);
            return -1;
        }
        if (!makeRaw(fd, o.baud)) {
            fail("cannot set up " + o.tty);
            ::close(fd);
            return -1;
        }
        shownPath = o.tty;
        return fd;
    }
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
        fail("cannot open a pseudo-terminal");
        return -1;
    }
    const char *slave = ptsname(master);
    if (!slave) {
        fail("no slave side");
        ::close(master);
        return -1;
    }
    shownPath = slave;
    // Raw from the start: an echoing slave would hand the board its own replies.
    *holdFd = ::open(slave, O_RDWR | O_NOCTTY);
    if (*holdFd < 0 || !makeRaw(*holdFd, o.baud)) {
        fail("cannot set up " + shownPath);
        ::close(master);
        return -1;
    }
    fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
    return master;
}

// Waits for events on fd, at most timeoutMs (-1: no limit); a stop signal ends the wait.
int waitFor(pollfd &p, int timeoutMs)
{
    timespec limit { timeoutMs / 1000, long(timeoutMs % 1000) * 1000000L };
    return ::ppoll(&p, 1, timeoutMs < 0 ? nullptr : &limit, &g_waitMask);
}

enum class Written { All, Stopped, Failed };

// A client that sends and never reads fills the line: the wait for room ends with a stop.
Written writeAll(int fd, const std::vector<uint8_t> &bytes)
{
    std::size_t done = 0;
    while (done < bytes.size()) {
        if (g_stop)
            return Written::Stopped;
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n > 0) {
            done += std::size_t(n);
        } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
            pollfd p { fd, POLLOUT, 0 };
            waitFor(p, -1);
        } else {
            return Written::Failed;
        }
    }
    return Written::All;
}

int serve(int fd, BoardLine &line)
{
    uint8_t buffer[4096];
    while (!g_stop) {
        int timeoutMs = -1;
        BoardLine::Clock::time_point due;
        if (line.nextDue(due)) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                due - BoardLine::Clock::now());
            timeoutMs = left.count() > 0 ? int(left.count()) : 0;
        }
        pollfd p { fd, POLLIN, 0 };
        const int ready = waitFor(p, timeoutMs);
        if (ready < 0 && errno != EINTR) {
            fail("poll");
            return 1;
        }
        if (ready > 0 && (p.revents & POLLIN)) {
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n > 0)
                line.receive(buffer, std::size_t(n), BoardLine::Clock::now());
            else if (n < 0 && errno != EAGAIN && errno != EINTR) {
                fail("read");
                return 1;
            }
        } else if (ready > 0 && (p.revents & (POLLERR | POLLHUP | POLLNVAL))) {
            std::cerr << "kr508-board: the line hung up\n";
            return 1;
        }
        const std::vector<uint8_t> replies = line.takeDue(BoardLine::Clock::now());
        if (!replies.empty() && writeAll(fd, replies) == Written::Failed) {
            fail("write");
            return 1;
        }
    }
    // What was sent before the stop counts too. The line is non-blocking, and a client that
    // keeps sending is read no further than what a full line holds.
    constexpr int kDrainReads = 64;
    ssize_t n = 0;
    for (int i = 0; i < kDrainReads && (n = ::read(fd, buffer, sizeof buffer)) > 0; ++i)
        line.receive(buffer, std::size_t(n), BoardLine::Clock::now());
    return 0;
}

// --link PATH is missing or a symbolic link (from a board started before); anything else there
// is not the board's to replace. The new link is made beside it and renamed over it, so the
// name never points nowhere and only ever names a link.
bool makeLink(const std::string &target, const std::string &link)
{
    struct stat st
    {
    };
    if (::lstat(link.c_str(), &st) == 0 && !S_ISLNK(st.st_mode)) {
        std::cerr << "kr508-board: " << link << " is not a symbolic link; it is left as it is\n";
        return false;
    }
    const std::string made = link + ".kr508-board-" + std::to_string(::getpid());
    ::unlink(made.c_str());
    if (::symlink(target.c_str(), made.c_str()) != 0) {
        fail("cannot link " + link);
        return false;
    }
    if (::rename(made.c_str(), link.c_str()) != 0) {
        fail("cannot link " + link);
        ::unlink(made.c_str());
        return false;
    }
    return true;
}

// At exit: a board started later on the same --link has made it its own; that one stays.
void removeOwnLink(const std::string &target, const std::string &link)
{
    std::vector<char> named(target.size() + 2);
    const ssize_t n = ::readlink(link.c_str(), named.data(), named.size());
    if (n >= 0 && std::string(named.data(), std::size_t(n)) == target)
        ::unlink(link.c_str());
}

} // namespace

int main(int argc, char **argv)
{
    Options options;
    if (const int status = parseOptions(argc, argv, options))
        return status < 0 ? 0 : status;

    struct sigaction stop
    {
    };
    stop.sa_handler = onStopSignal;
    sigemptyset(&stop.sa_mask);
    // No SA_RESTART: the signal must end the wait in ppoll().
    sigaction(SIGINT, &stop, nullptr);
    sigaction(SIGTERM, &stop, nullptr);
    std::signal(SIGPIPE, SIG_IGN);
    sigset_t stops;
    sigemptyset(&stops);
    sigaddset(&stops, SIGINT);
    sigaddset(&stops, SIGTERM);
    sigprocmask(SIG_BLOCK, &stops, &g_waitMask);
    sigdelset(&g_waitMask, SIGINT);
    sigdelset(&g_waitMask, SIGTERM);

    int holdFd = -1;
    std::string path;
    const int fd = openLine(options, &holdFd, path);
    if (fd < 0)
        return 1;
    if (!options.link.empty() && !makeLink(path, options.link)) {
        if (holdFd >= 0)
            ::close(holdFd);
        ::close(fd);
        return 1;
    }
    std::cout << path << std::endl;

    BoardLine line { std::chrono::milliseconds(options.replyDelayMs) };
    line.setAdc(options.adc);
    const int status = serve(fd, line);
    if (options.stats)
        line.printStats(std::cout);
    if (!options.link.empty())
        removeOwnLink(path, options.link);
    if (holdFd >= 0)
        ::close(holdFd);
    ::close(fd);
    return status;
}
