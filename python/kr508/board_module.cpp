// kr508.Board: the board driven from Python in-process, on the same session, channel map and
// gate as the window and kr508ctl, so a Python loop sends the frames they would and records
// them alike. The GIL is let go while a command runs (frames on the wire, a ramp's waits, the
// register reply's wait).
// The session's headers use Qt's keywords, which this module leaves off for Python's headers.
#define signals Q_SIGNALS
#include "session.h"
#include "sessionboard.h"
#undef signals

#include "board_module.h"
#include "channelmap.h"
#include "icd_codec.h"
#include "presetops.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QThread>
#include <cstdio>
#include <memory>
#include <pybind11/stl.h>

namespace py = pybind11;
using namespace pybind11::literals;

namespace {

// Gives Python one class over an open session. Arguments are converted and range-checked while the
// GIL is held, the command then runs without it, and a fault it returns is raised once the GIL is
// back. Board's commands go through run(), except readRegisters(), which repeats its steps because
// it needs more than a fault back. The session and the board built on it are made together and
// dropped together by close(), after which calls that need them raise 'not open'. addBoard() must
// run first, as it sets g_error, the exception type raise() calls.
PyObject *g_error = nullptr;

py::str qtext(const QString &text)
{
    // The length is passed along, so a NUL inside the text does not cut it short.
    const QByteArray utf8 = text.toUtf8();
    return py::str(utf8.constData(), static_cast<std::size_t>(utf8.size()));
}

// Builds the exception as an object first, so that kind can be set on it before it is raised.
// Python objects are made here, so the caller must hold the GIL.
[[noreturn]] void raise(const kr508::Fault &fault)
{
    py::object error = py::reinterpret_borrow<py::object>(g_error)(qtext(fault.text));
    error.attr("kind") = kr508::faultKindName(fault.kind);
    PyErr_SetObject(g_error, error.ptr());
    throw py::error_already_set();
}

// The session's objects want a Qt application when the program has none: one for the process,
// made on the first board and kept, as Qt allows one.
void ensureApplication()
{
    // A program that already has a Qt application keeps it, and its message handler too, since the
    // handler below is installed only along with our own application.
    if (QCoreApplication::instance())
        return;
    // Static because QCoreApplication keeps referring to argc and argv for as long as it lives.
    static int argc = 1;
    static char name[] = "kr508";
    static char *argv[] = { name, nullptr };
    static QCoreApplication *app = new QCoreApplication(argc, argv);
    (void)app;
    // The drivers' progress lines are for the window's log; here faults come as exceptions.
    // Warnings still reach standard error.
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &, const QString &text) {
        if (type != QtDebugMsg && type != QtInfoMsg)
            std::fprintf(stderr, "kr508: %s\n", text.toLocal8Bit().constData());
    });
}

int takeCode(const py::handle &value)
{
    // Python's bool is a subclass of int, so True would otherwise pass as code 1. Asking for
    // __index__ lets numpy integers in and keeps floats out, so 1.5 is a TypeError rather than a
    // code cut to 1.
    if (py::isinstance<py::bool_>(value)
        || !(py::isinstance<py::int_>(value) || py::hasattr(value, "__index__")))
        throw py::type_error(
            "a code is an int, not " + std::string(py::str(value.get_type().attr("__name__"))));
    // Read as long long so that the range check sees the value as given: 4294967297 is refused,
    // where a narrowing to int first could turn it into 1.
    const long long code = py::int_(py::reinterpret_borrow<py::object>(value)).cast<long long>();
    if (code < 0 || code > icd::kMaxCode)
        throw py::value_error("code " + std::to_string(code) + " outside 0-1023");
    return static_cast<int>(code);
}

// Both bounds are inclusive. The value comes as long long so that it is compared before it is
// narrowed; the bounds passed in this module fit an int, so the final cast loses nothing.
int takeRange(const char *what, long long value, long long min, long long max)
{
    if (value < min || value > max)
        throw py::value_error(std::string(what) + " " + std::to_string(value) + " outside "
            + std::to_string(min) + "-" + std::to_string(max));
    return static_cast<int>(value);
}

// 256 codes from a flat sequence, 16 rows of 16, or anything that iterates so (numpy arrays).
kr508::remote::Codes takeCodes(const py::handle &values)
{
    // Both shapes end up in one list in reading order: the first cell of the second row of 16
    // lands at index 16, which is channel 17. Only the total is checked, so 8 rows of 32 pass as
    // well.
    std::vector<int> flat;
    for (const py::handle row : py::reinterpret_borrow<py::iterable>(values)) {
        // Text and bytes are iterable too: a bytes row would otherwise be taken as a row of small
        // codes.
        if (py::isinstance<py::str>(row) || py::isinstance<py::bytes>(row))
            throw py::type_error("codes are ints, not text");
        if (py::hasattr(row, "__iter__")) {
            for (const py::handle cell : py::reinterpret_borrow<py::iterable>(row))
                flat.push_back(takeCode(cell));
        } else {
            flat.push_back(takeCode(row));
        }
        // Ends the loop on a flat iterator that never does. The count in the error below is
        // therefore what was read so far, 257 for a longer flat sequence, not its full length.
        if (flat.size() > std::size_t(icd::kChannels))
            break;
    }
    if (flat.size() != std::size_t(icd::kChannels))
        throw py::value_error(std::to_string(flat.size()) + " codes; a table holds 256");
    kr508::remote::Codes codes;
    std::copy(flat.begin(), flat.end(), codes.begin());
    return codes;
}

class Board
{
public:
    // The channel map is read and the bridge number checked before the session opens, so a bad
    // argument leaves the device alone.
    Board(int bridge, py::object port, py::object channels, unsigned long baud)
    {
        ensureApplication();
        if (!channels.is_none()) {
            // py::str applies Python's str(), so a pathlib.Path serves as well as a string.
            const QString path = QString::fromStdString(py::str(channels));
            const kr508::ChannelMap::Result r = kr508::ChannelMap::read(path);
            if (!r.ok)
                raise(kr508::Fault { kr508::Fault::Kind::Refused, r.error });
            m_map = r.map;
        }
        kr508::Endpoint where;
        where.bridge = takeRange("bridge", bridge, 0, 15);
        if (!port.is_none())
            where.port = QString::fromStdString(py::str(port));
        kr508::LineParams line;
        line.baudRate = baud;
        kr508::BoardLock::setProgram(QStringLiteral("python3 kr508.Board"));
        m_session = std::make_unique<kr508::Session>();
        // Carried out of the block below because raise() needs the GIL, which is taken again only
        // where the block ends.
        bool opened = false;
        {
            py::gil_scoped_release release;
            opened = m_session->open(where, line);
        }
        if (!opened)
            raise(m_session->lastFault());
        m_board = std::make_unique<kr508::remote::SessionBoard>(*m_session);
        m_board->setChannelMap(m_map);
    }

    ~Board() { close(); }

    // May be called again: the destructor runs it even after a with block or an explicit close().
    void close()
    {
        if (!m_session)
            return;
        // The board was built on *m_session, so it has to go before the session does.
        m_board.reset();
        m_session->close();
        m_session.reset();
    }

    void setCodes(const py::object &values)
    {
        kr508::remote::Codes codes {};
        bool same = false;
        // True and False are left to takeCodes(), which raises TypeError because they cannot be
        // iterated.
        if (py::isinstance<py::int_>(values) && !py::isinstance<py::bool_>(values)) {
            codes.fill(takeCode(values));
            same = true;
        } else {
            codes = takeCodes(values);
        }
        // The lambda runs without the GIL, so it may use only the C++ values converted above, not
        // the Python argument.
        run([&] { return same ? board().sendSameValue(codes[0]) : board().sendCodes(codes); });
    }

    void setCode(int channel, const py::object &code)
    {
        const int c = takeCode(code);
        const int ch = takeRange("channel", channel, 1, icd::kChannels);
        // The command carries the whole table, so one channel is changed in what the board holds:
        // channel 17 to 300 sets codes[16] and sends the other 255 as they were.
        kr508::remote::Codes codes = board().heldCodes();
        codes[std::size_t(ch - 1)] = c;
        run([&] { return board().sendCodes(codes); });
    }

    std::vector<int> codes()
    {
        const kr508::remote::Codes held = board().heldCodes();
        return { held.begin(), held.end() };
    }

    void zero()
    {
        run([&] { return board().sendZero(); });
    }

    void configureRegisters(int dac, const py::kwargs &fields)
    {
        // Fields not named in the call keep RegConfig's defaults; they are not read from the DAC
        // first.
        icd::RegConfig c;
        c.dacNumber = takeRange("dac", dac, 1, icd::kMaxDacNumber);
        for (const auto &item : fields) {
            const std::string name = py::str(item.first);
            // True and False convert to 1 and 0, so a flag can be given either way.
            const long long v = item.second.cast<long long>();
            if (name == "channel")
                c.channel = takeRange("channel", v, 1, icd::kChannels);
            else if (name == "en_tadc")
                c.enTadc = takeRange("en_tadc", v, 0, 1) != 0;
            else if (name == "fbk_en")
                c.fbkEn = takeRange("fbk_en", v, 0, 1) != 0;
            else if (name == "temptest_en")
                c.tempTestEn = takeRange("temptest_en", v, 0, 1) != 0;
            else if (name == "test_tadc")
                c.testTadc = takeRange("test_tadc", v, 0, 1) != 0;
            else if (name == "trig_tadc")
                c.trigTadc = takeRange("trig_tadc", v, 0, 1) != 0;
            else if (name == "icon18")
                c.icon18 = takeRange("icon18", v, 0, icd::reg::kMaxIcon18);
            else if (name == "n_clkdiv18")
                c.nClkDiv18 = takeRange("n_clkdiv18", v, 0, icd::reg::kMaxNClkDiv18);
            else
                throw py::type_error("configure_registers() has no field '" + name + "'");
        }
        // Reached only when every keyword has passed, so a bad last field sends nothing.
        run([&] { return board().configureRegisters(c); });
    }

    py::dict readRegisters(int dac)
    {
        const int d = takeRange("dac", dac, 1, icd::kMaxDacNumber);
        kr508::remote::Reading r;
        checkThread();
        {
            // checkThread() has already raised for a closed board, so board() does not come to
            // raise() here, where the GIL is not held.
            py::gil_scoped_release release;
            r = board().readRegisters(d);
        }
        if (r.fault)
            raise(r.fault);
        py::dict out;
        for (const icd::RegisterField &f : icd::registerFields(r.fields))
            out[f.name] = f.value;
        return out;
    }

    py::str savePreset(const std::string &name, const std::string &note)
    {
        checkThread();
        const QString given = QString::fromStdString(name);
        kr508::Preset preset;
        QString path;
        QString why;
        const kr508::PresetStore store;
        if (!store.resolve(given, &path, &why))
            throw py::value_error(why.toStdString());
        // The name stored in the preset leaves out folder and extension: 'lab/warm.v2.json'
        // becomes 'warm.v2'. The store is still given the name as typed.
        const QString bare = given.endsWith(QLatin1String(".json"), Qt::CaseInsensitive)
            ? QFileInfo(given).completeBaseName()
            : given;
        if (const kr508::Fault f
            = kr508::presetFromBoard(session(), bare, QString::fromStdString(note), &preset))
            raise(f);
        if (!store.save(given, preset, true, &why))
            raise(kr508::Fault { kr508::Fault::Kind::RecordFailed, why });
        return qtext(path);
    }

    py::dict diffPreset(const std::string &name)
    {
        checkThread();
        const kr508::PresetRead read = load(name);
        kr508::PresetDiff d;
        if (const kr508::Fault f = kr508::diffWithBoard(session(), read.preset, &d))
            raise(f);
        py::list changes;
        for (const kr508::PresetChange &c : d.changes) {
            py::dict change("channel"_a = c.channel, "from"_a = c.from, "to"_a = c.to);
            // Without volts the two keys are absent rather than None, so Python code has to test
            // for them.
            if (c.hasVolts) {
                change["from_volts"] = c.fromVolts;
                change["to_volts"] = c.toVolts;
            }
            changes.append(change);
        }
        // Refused channels are reported as data and raise nothing here, so a caller can look at a
        // plan that would not go through.
        return py::dict("name"_a = qtext(read.preset.name), "equal"_a = d.equal(),
            "changes"_a = changes, "largest_step"_a = d.largestStep,
            "largest_channel"_a = d.largestChannel, "frames"_a = d.frames(),
            "ms"_a = d.plan.totalMs,
            "refused"_a = std::vector<int>(d.refused.begin(), d.refused.end()),
            "refusal"_a = qtext(d.refusal),
            "map_notice"_a = qtext(kr508::presetMapNotice(read.preset, m_map)));
    }

    py::dict applyPreset(const std::string &name, bool dryRun)
    {
        // Taken before anything is sent, since afterwards the difference would be against the new
        // codes. A dry run thus still raises for a preset that cannot be loaded or a closed board.
        py::dict plan = diffPreset(name);
        if (!dryRun)
            run([&] { return board().recallPreset(QString::fromStdString(name)); });
        return plan;
    }

    py::str identity() { return qtext(session().identity()); }
    py::str recordFile() { return qtext(session().recordFile()); }

private:
    kr508::Session &session()
    {
        if (!m_session)
            raise(kr508::Fault {
                kr508::Fault::Kind::NotOpen, QStringLiteral("the board is closed") });
        return *m_session;
    }
    kr508::remote::SessionBoard &board()
    {
        // Called for its check alone: m_board is set whenever an open Board has its session, so
        // the dereference below needs no test of its own.
        session();
        return *m_board;
    }
    kr508::PresetRead load(const std::string &name)
    {
        const kr508::PresetRead read = kr508::PresetStore().load(QString::fromStdString(name));
        if (!read.ok)
            raise(kr508::Fault { kr508::Fault::Kind::Refused, read.error });
        return read;
    }
    // The session lives in the thread that opened it.
    void checkThread()
    {
        // session() comes first, so a closed board raises 'not open' from whichever thread it is
        // called.
        if (session().thread() != QThread::currentThread())
            throw py::value_error("a Board is used from the thread that opened it");
    }
    // command takes no arguments, returns a Fault and must not touch Python objects, as it runs
    // without the GIL.
    template <typename F> void run(F command)
    {
        checkThread();
        // Checks with the GIL held that the board is open, because the command's own call of
        // board() comes where raise() could not be used.
        board();
        kr508::Fault fault;
        {
            py::gil_scoped_release release;
            fault = command();
        }
        if (fault)
            raise(fault);
    }

    // Kept here besides being given to m_board, because diffPreset() needs it for map_notice. It
    // stays default-made when no channels file is named.
    kr508::ChannelMap m_map;
    // Declared before m_board so that it is destroyed after it, also when the constructor throws.
    std::unique_ptr<kr508::Session> m_session;
    std::unique_ptr<kr508::remote::SessionBoard> m_board;
};

} // namespace

void addBoard(py::module_ &m)
{
    // Derived from OSError, so 'except OSError' catches it too. The reference is held for the life
    // of the process, as raise() uses it at any time.
    g_error = PyErr_NewExceptionWithDoc("kr508.Error",
        "A fault of the board (an OSError): kind names it as kr508ctl's JSON does\n"
        "('no-device', 'open-failed', 'write-failed', 'read-failed', 'refused', ...).",
        PyExc_OSError, nullptr);
    m.attr("Error") = py::handle(g_error);

    py::class_<Board>(m, "Board",
        "The board in this process: Board(bridge=0) opens a CH347 bridge by its\n"
        "position, Board(port='/dev/ttyUSB0') a serial port; channels= names the\n"
        "channel map every voltage command passes (limits, ramps). Opening starts\n"
        "a recording file in the current directory, as the window does. A context\n"
        "manager: the UART is closed on exit. Faults raise kr508.Error; bad\n"
        "arguments raise ValueError or TypeError before anything is sent. Use a\n"
        "Board from the thread that opened it.")
        .def(py::init<int, py::object, py::object, unsigned long>(), "bridge"_a = 0, py::kw_only(),
            "port"_a = py::none(), "channels"_a = py::none(), "baud"_a = 115200)
        .def("close", &Board::close, "Closes the UART; later calls raise kr508.Error.")
        .def("__enter__", [](py::object self) { return self; })
        .def("__exit__",
            [](Board &b, py::args) {
                b.close();
                // False lets an exception from the with block carry on to the caller once the
                // board is closed.
                return false;
            })
        .def("set_codes", &Board::setCodes, "codes"_a,
            "One int: a same-value command to all DACs. 256 ints (flat, 16 x 16, numpy):\n"
            "a different-values command. Returns once every frame is written and recorded.")
        .def("set_code", &Board::setCode, "channel"_a, "code"_a,
            "Channel 1-256 to a code 0-1023; the others keep what the board holds.")
        .def_property_readonly("codes", &Board::codes, "The 256 codes the board holds.")
        .def("zero", &Board::zero, "The zero-parameters command: every output to 0.")
        .def("configure_registers", &Board::configureRegisters, "dac"_a,
            "configure_registers(dac, channel=1, en_tadc=0, fbk_en=0, temptest_en=0,\n"
            "test_tadc=0, trig_tadc=0, icon18=0, n_clkdiv18=0): one DAC's registers.")
        .def("read_registers", &Board::readRegisters, "dac"_a,
            "Reads DAC 1-20's registers back: a dict of the twelve fields.")
        .def("save_preset", &Board::savePreset, "name"_a, "note"_a = "",
            "Saves what the board holds as the preset name (in the user's presets folder, or\n"
            "the file name when it ends in .json); nothing is sent. Returns its path.")
        .def("diff_preset", &Board::diffPreset, "name"_a,
            "The preset against what the board holds: a dict of the channels that differ\n"
            "(channel, from, to, volts where the map gives them), largest_step, the gate's\n"
            "frames and ms, the channels refused and map_notice.")
        .def("apply_preset", &Board::applyPreset, "name"_a, "dry_run"_a = false,
            "Applies the preset through the gate (a ramp within every max_step; refused\n"
            "whole, raising kr508.Error, when a code breaks a limit). Returns the plan, as\n"
            "diff_preset; dry_run=True sends nothing.")
        .def_property_readonly("identity", &Board::identity, "The bridge's index or the port.")
        .def_property_readonly("record_file", &Board::recordFile, "The recording file, absolute.");
}
