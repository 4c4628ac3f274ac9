// The Python module `kr508`: recording files and ICD frames read back through the decoder
// that kr508ctl uses, so that Python and the command line can never read a line differently.

#include "board_module.h"
#include "controltext.h"
#include "platform_file.h"
#include "recorddecoder.h"
#include "recordstream.h"

#include <QFile>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>
#include <stdio.h>
#include <string>
#include <utility>

namespace py = pybind11;
using namespace pybind11::literals;

namespace {

const char *const kModuleDoc = R"(Read KR508 recording files and ICD frames in Python.

The records are those of `kr508ctl decode --json`, from the same decoder::

    import kr508
    for record in kr508.read_recording("KR508_UART_SPI_Data_Recording_20240102_030405.txt"):
        if record.error:
            print(f"{record.file}:{record.line}: {record.error}")
        elif record.kind == "frame":
            print(record.time, record.type, record.counter, record.ok)
            grid = kr508.codes_grid(record)        # 16 rows of 16 codes

A line that is not a record (truncated, bad hex, a wrong direction word, a bad time, ...)
comes through as a record with `error` set; the iteration goes on. Blank lines are skipped.
Record.as_dict() gives exactly the keys of `kr508ctl decode --json`.

With the journal beside the file (same name, ".jsonl"), record.timestamp is a
datetime to the millisecond, record.written is False for a frame recorded but
never sent, and record.session tells apart openings that share one file (so a
restarted counter is no gap). record.to_numpy() gives a frame's codes as a
uint16 array, or a register reply's fields as one structured element.
)";

constexpr int kGridSide = 16;

const char *kindName(DecodedRecord::Kind kind)
{
    switch (kind) {
    case DecodedRecord::Kind::Frame:
        return "frame";
    case DecodedRecord::Kind::RegisterReply:
        return "register_reply";
    case DecodedRecord::Kind::Received:
        return "received";
    case DecodedRecord::Kind::Malformed:
        break;
    }
    return "malformed";
}

py::str qtext(const QString &text)
{
    const QByteArray utf8 = text.toUtf8();
    return py::str(utf8.constData(), static_cast<std::size_t>(utf8.size()));
}

// One line of a recording file (or one frame), decoded. Fields that do not apply to its kind
// are None.
class Record
{
public:
    // codesOnDemand: a frame's codes are unpacked from its bytes when first asked for (most
    // loops over a file never look at them).
    Record(DecodedRecord decoded, bool hasTime, bool codesOnDemand = false)
        : r(std::move(decoded))
        , hasTime(hasTime)
        , codesOnDemand(codesOnDemand)
    {
    }

    // The record with its codes, when it has any.
    const DecodedRecord &full() const
    {
        if (codesOnDemand && isFrame() && r.codes.isEmpty()) {
            r.codes.resize(icd::kChannels);
            icd::unpackCodes(
                reinterpret_cast<const uint8_t *>(r.bytes.constData()) + icd::kDacDataOffset,
                r.codes.data());
        }
        return r;
    }

    bool isFrame() const { return r.kind == DecodedRecord::Kind::Frame; }
    bool wellFormed() const { return r.wellFormed(); }

    py::object file() const { return r.file.isEmpty() ? py::none() : py::object(qtext(r.file)); }
    py::object line() const { return r.line > 0 ? py::object(py::int_(r.line)) : py::none(); }
    py::object error() const { return wellFormed() ? py::none() : py::object(qtext(r.error)); }
    std::string kind() const { return kindName(r.kind); }
    bool ok() const { return r.good(); }
    py::object time() const
    {
        return wellFormed() && hasTime ? py::object(qtext(r.time)) : py::none();
    }
    // The journal's millisecond time when it has the line, else the line's own second.
    py::object timestamp() const
    {
        if (!wellFormed() || !hasTime)
            return py::none();
        const QString text = r.journaled ? r.timeMs : r.time;
        return py::module_::import("datetime").attr("datetime").attr("fromisoformat")(qtext(text));
    }
    py::object journalInt(int value) const
    {
        return r.journaled ? py::object(py::int_(value)) : py::none();
    }
    py::object written() const
    {
        return r.journaled && isFrame() ? py::object(py::bool_(r.written)) : py::none();
    }
    py::object notWrittenReason() const
    {
        return r.journaled && isFrame() && !r.written ? py::object(qtext(r.notWrittenReason))
                                                      : py::none();
    }
    // A frame's codes as a uint16 array of 256, a register reply's fields as one structured
    // element whose names are the register names.
    py::object toNumpy() const
    {
        const py::module_ np = py::module_::import("numpy");
        if (isFrame()) {
            if (full().codes.isEmpty())
                throw py::value_error("the record was read without its codes");
            return np.attr("array")(codes(), "dtype"_a = "uint16");
        }
        if (r.kind == DecodedRecord::Kind::RegisterReply) {
            py::list names, row;
            for (const icd::RegisterField &f : icd::registerFields(r.fields)) {
                names.append(py::make_tuple(f.name, "uint16"));
                row.append(f.value);
            }
            py::list rows;
            rows.append(py::tuple(row));
            return np.attr("array")(rows, "dtype"_a = names)[py::int_(0)];
        }
        throw py::value_error("a " + kind() + " record has no codes or fields");
    }
    py::object direction() const
    {
        return wellFormed() ? py::object(py::str(r.transmit ? "tx" : "rx")) : py::none();
    }
    py::object frameInt(int value) const
    {
        return isFrame() ? py::object(py::int_(value)) : py::none();
    }
    py::object frameBool(bool value) const
    {
        return isFrame() ? py::object(py::bool_(value)) : py::none();
    }
    py::object codes() const
    {
        if (!isFrame() || full().codes.isEmpty())
            return py::none();
        py::list list;
        for (int code : r.codes)
            list.append(code);
        return std::move(list);
    }
    py::object fields() const
    {
        if (r.kind != DecodedRecord::Kind::RegisterReply)
            return py::none();
        py::dict dict;
        for (const icd::RegisterField &f : icd::registerFields(r.fields))
            dict[f.name] = f.value;
        return std::move(dict);
    }
    py::object bytes() const
    {
        if (!wellFormed())
            return py::none();
        return py::bytes(r.bytes.constData(), static_cast<std::size_t>(r.bytes.size()));
    }
    py::dict asDict() const
    {
        py::dict dict = py::module_::import("json").attr("loads")(
            py::bytes(recordToJson(full()).constData()));
        if (!hasTime)
            dict.attr("pop")("time", py::none());
        if (r.file.isEmpty())
            dict.attr("pop")("file", py::none());
        if (r.line == 0)
            dict.attr("pop")("line", py::none());
        return dict;
    }
    std::string repr() const
    {
        std::string out = "Record(";
        if (!r.file.isEmpty())
            out += "file=" + py::repr(file()).cast<std::string>() + ", ";
        if (r.line > 0)
            out += "line=" + std::to_string(r.line) + ", ";
        if (!wellFormed())
            return out + "error=" + py::repr(error()).cast<std::string>() + ")";
        out += "kind='" + kind() + "', direction='" + (r.transmit ? "tx" : "rx") + "'";
        if (hasTime)
            out += ", time='" + r.time.toStdString() + "'";
        if (isFrame())
            out += ", type=" + std::to_string(r.type) + ", p0=" + std::to_string(r.p0)
                + ", p1=" + std::to_string(r.p1) + ", counter=" + std::to_string(r.counter)
                + ", ok=" + (ok() ? "True" : "False");
        return out + ")";
    }

    // Not const: a record is moved, not copied, on its way to Python; mutable for the codes
    // made on demand.
    mutable DecodedRecord r;
    bool hasTime;
    bool codesOnDemand;
};

// The C++ object of a Python object of a type bound here, without pybind11's look-up of its
// type (which a loop over a million records notices): null if it was never made.
template <typename T> T *valueOf(PyObject *object)
{
    return reinterpret_cast<py::detail::instance *>(object)->get_value_and_holder().value_ptr<T>();
}

// Member by member: std::swap's three moves of the whole record cost a loop step more.
void swapRecords(DecodedRecord &a, DecodedRecord &b)
{
    static_assert(sizeof(DecodedRecord) == 192 || sizeof(void *) != 8,
        "a member added to DecodedRecord is to be swapped in swapRecords");
    using std::swap;
    swap(a.kind, b.kind);
    a.file.swap(b.file);
    swap(a.line, b.line);
    a.error.swap(b.error);
    a.time.swap(b.time);
    swap(a.transmit, b.transmit);
    a.bytes.swap(b.bytes);
    swap(a.type, b.type);
    swap(a.p0, b.p0);
    swap(a.p1, b.p1);
    swap(a.counter, b.counter);
    swap(a.mode, b.mode);
    swap(a.checks, b.checks);
    swap(a.missingFrames, b.missingFrames);
    a.codes.swap(b.codes);
    swap(a.fields, b.fields);
    swap(a.journaled, b.journaled);
    a.timeMs.swap(b.timeMs);
    swap(a.journalTime, b.journalTime);
    swap(a.session, b.session);
    swap(a.written, b.written);
    a.notWrittenReason.swap(b.notWrittenReason);
    swap(a.unrecordedFrames, b.unrecordedFrames);
}

// The records of one file, in order; the file stays open until the last line is read or the
// reader goes. The lines are read and decoded in blocks on threads of their own, ahead of
// Python, which takes the records one by one.
class RecordingReader
{
public:
    RecordingReader(py::object path, bool withCodes)
        : state(std::make_unique<State>())
    {
        const py::object fspath = py::module_::import("os").attr("fspath")(path);
        const std::string encoded = py::bytes(py::module_::import("os").attr("fsencode")(fspath));
        // The name's bytes as given; shown with those that are not text escaped.
        const QString systemName
            = platform::nameFromSystem(QByteArray(encoded.data(), int(encoded.size())));
        const QString shown = withControlsEscaped(systemName);
        name = shown.toStdString();
        // The C name would end at the NUL and name another file; open() refuses it so.
        if (encoded.find('\0') != std::string::npos)
            throw py::value_error("embedded null byte");
        state->file.reset(std::fopen(encoded.c_str(), "rb"));
        if (!state->file) {
            PyErr_SetFromErrnoWithFilenameObject(PyExc_OSError, fspath.ptr());
            throw py::error_already_set();
        }
        // The codes are unpacked only for the records asked for them.
        codes = withCodes;
        RecordDecoder decoder(shown, false);
        decoder.attachJournal(kr508::journalNameFor(systemName));
        // The same file as a QFile, for its map; a pipe is read through the C stream.
        state->mapping.open(state->file.get(), QIODevice::ReadOnly, QFileDevice::DontCloseHandle);
        State *s = state.get();
        state->stream = RecordStream::overFile(
            std::move(decoder), state->mapping,
            [s](char *buffer, qint64 max) -> qint64 {
                const std::size_t n = std::fread(buffer, 1, std::size_t(max), s->file.get());
                if (n == 0 && std::ferror(s->file.get())) {
                    s->error = errno;
                    return -1;
                }
                return qint64(n);
            },
            true);
    }

    py::object next()
    {
        while (state) {
            if (index < block.records.size()) {
                DecodedRecord &r = block.records[index++];
                // A record handed out before, if Python has let go of it, takes the next line:
                // nothing can see it any more, and making a Python object per line is most of a
                // loop's time. Two are kept, as a loop's variable holds the one before while
                // the next is made.
                for (py::object &one : recent) {
                    if (one && Py_REFCNT(one.ptr()) == 1) {
                        Record &reused = *valueOf<Record>(one.ptr());
                        swapRecords(reused.r, r);
                        reused.hasTime = true;
                        return one;
                    }
                }
                py::object &slot = recent[turn];
                turn ^= 1;
                slot = py::cast(Record(std::move(r), true, codes));
                return slot;
            }
            bool more = false;
            {
                // The stream parses blocks ahead on its threads while Python takes these.
                py::gil_scoped_release release;
                state->stream->recycle(std::move(block.records));
                more = state->stream->next(&block);
            }
            index = 0;
            if (!more) {
                const bool failed = state->stream->readFailed();
                const QString cut = state->stream->cutShortText();
                const int error = state->error;
                close();
                if (!cut.isEmpty()) {
                    PyErr_SetString(PyExc_OSError, (name + ": " + cut.toStdString()).c_str());
                    throw py::error_already_set();
                }
                if (failed) {
                    errno = error;
                    PyErr_SetFromErrnoWithFilename(PyExc_OSError, name.c_str());
                    throw py::error_already_set();
                }
            }
        }
        throw py::stop_iteration();
    }

    void close()
    {
        recent[0] = recent[1] = py::object();
        py::gil_scoped_release release;
        state.reset();
        block = RecordBlock();
        index = 0;
    }

private:
    struct Closer
    {
        void operator()(std::FILE *f) const { std::fclose(f); }
    };
    // Apart from the reader, so that the stream's read call keeps its place when the reader is
    // moved.
    struct State
    {
        std::unique_ptr<std::FILE, Closer> file;
        QFile mapping; // the same file, for its map
        int error = 0;
        std::unique_ptr<RecordStream> stream; // last: goes before the map and the file
    };

    std::string name;
    std::unique_ptr<State> state;
    RecordBlock block;
    std::size_t index = 0;
    py::object recent[2]; // Records returned lately
    int turn = 0;
    bool codes = true;
};

// The iteration's step as the type's own slot: `for record in reader` calls it directly, where
// pybind11's dispatcher (looking the types up, making a bound method and its arguments each
// time) cost a step more than decoding the line.
PyObject *nextRecord(PyObject *self)
{
    auto *reader = valueOf<RecordingReader>(self);
    if (!reader) {
        PyErr_SetString(PyExc_TypeError, "a RecordingReader not made by read_recording");
        return nullptr;
    }
    try {
        return reader->next().release().ptr();
    } catch (py::stop_iteration &) {
        return nullptr; // the end: no exception set
    } catch (py::error_already_set &e) {
        e.restore();
    } catch (const std::bad_alloc &) {
        PyErr_NoMemory();
    } catch (const std::exception &e) {
        PyErr_SetString(PyExc_RuntimeError, e.what());
    }
    return nullptr;
}

Record decodeFrame(const py::buffer &frame)
{
    if (frame.request().itemsize != 1)
        throw py::type_error("decode_frame() takes the frame's bytes (bytes, bytearray, ...)");
    // A copy in order, also of a strided view.
    const py::bytes copy = py::reinterpret_steal<py::bytes>(PyBytes_FromObject(frame.ptr()));
    if (!copy)
        throw py::error_already_set();
    const std::string bytes = copy;
    return Record(RecordDecoder::decodeFrame(QByteArray(bytes.data(), int(bytes.size()))), false);
}

py::list codesGrid(py::handle source)
{
    py::object codes;
    if (py::isinstance<Record>(source)) {
        const Record &record = source.cast<const Record &>();
        codes = record.codes();
        if (codes.is_none())
            throw py::value_error(record.isFrame() ? "the record was read without its codes"
                                                   : "a " + record.kind() + " record has no codes");
    } else if (py::isinstance<py::dict>(source)) {
        const py::dict dict = py::reinterpret_borrow<py::dict>(source);
        if (!dict.contains("codes"))
            throw py::value_error("the record has no codes");
        codes = dict["codes"];
    } else {
        codes = py::reinterpret_borrow<py::object>(source);
    }
    const py::list flat = py::list(codes);
    if (py::len(flat) != kGridSide * kGridSide)
        throw py::value_error(std::to_string(py::len(flat)) + " codes; a grid holds 256");
    py::list grid;
    for (int row = 0; row < kGridSide; ++row) {
        py::list cells;
        for (int column = 0; column < kGridSide; ++column)
            cells.append(flat[static_cast<std::size_t>(row * kGridSide + column)]);
        grid.append(cells);
    }
    return grid;
}

} // namespace

PYBIND11_MODULE(KR508_MODULE_NAME, m)
{
    m.doc() = kModuleDoc;
    m.attr("__version__") = KR508_VERSION;
    addBoard(m);

    py::class_<Record>(m, "Record",
        "One decoded line. kind is 'frame', 'register_reply', 'received' (a\n"
        "receive line too short for a reply) or 'malformed' (then error holds\n"
        "the reason and the other fields are None). Read-only.")
        .def_property_readonly("file", &Record::file, "The file as given, None for a frame.")
        .def_property_readonly("line", &Record::line, "The line number from 1, None for a frame.")
        .def_property_readonly("error", &Record::error, "Why the line is no record, else None.")
        .def_property_readonly("kind", &Record::kind)
        .def_property_readonly(
            "ok", &Record::ok, "Well-formed and, for a frame, every check holds.")
        .def_property_readonly("time", &Record::time, "'yyyy-MM-dd hh:mm:ss' as written.")
        .def_property_readonly("timestamp", &Record::timestamp,
            "The time as a datetime.datetime: to the millisecond from the journal beside the\n"
            "file when it has the line, else the line's own second.")
        .def_property_readonly(
            "time_ms",
            [](const Record &r) {
                return r.r.journaled ? py::object(qtext(r.r.timeMs)) : py::none();
            },
            "'yyyy-MM-dd hh:mm:ss.zzz' from the journal, None without one.")
        .def_property_readonly(
            "session", [](const Record &r) { return r.journalInt(r.r.session); },
            "The opening of the device that wrote the line, from 1 (journal only).")
        .def_property_readonly("written", &Record::written,
            "For a frame in the journal: whether it reached the board (False: recorded but\n"
            "never sent); None without a journal.")
        .def_property_readonly("not_written_reason", &Record::notWrittenReason,
            "Why a frame was not written ('write-failed'), else None.")
        .def("to_numpy", &Record::toNumpy,
            "to_numpy() -> numpy.ndarray\n\n"
            "A frame's 256 codes as uint16, or a register reply's twelve fields as one\n"
            "structured element (r.to_numpy()['ADC_OUT']).")
        .def_property_readonly("direction", &Record::direction, "'tx' or 'rx'.")
        .def_property_readonly(
            "type", [](const Record &r) { return r.frameInt(r.r.type); }, "The frame type.")
        .def_property_readonly(
            "p0", [](const Record &r) { return r.frameInt(r.r.p0); }, "Parameter byte 0.")
        .def_property_readonly(
            "p1", [](const Record &r) { return r.frameInt(r.r.p1); }, "Parameter byte 1.")
        .def_property_readonly(
            "counter", [](const Record &r) { return r.frameInt(r.r.counter); },
            "The frame counter.")
        .def_property_readonly(
            "mode", [](const Record &r) { return r.frameInt(r.r.mode); }, "The mode byte.")
        .def_property_readonly(
            "header_sum_ok", [](const Record &r) { return r.frameBool(r.r.checks.headerSum); })
        .def_property_readonly(
            "crc_ok", [](const Record &r) { return r.frameBool(r.r.checks.crc); })
        .def_property_readonly(
            "frame_sum_ok", [](const Record &r) { return r.frameBool(r.r.checks.frameSum); })
        .def_property_readonly(
            "missing_frames", [](const Record &r) { return r.frameInt(r.r.missingFrames); },
            "Frames left out before this one, by the counters (0 for a file's first).")
        .def_property_readonly(
            "codes", &Record::codes, "The 256 codes of a frame, channel 1 first.")
        .def_property_readonly(
            "fields", &Record::fields, "A register reply's fields, keyed by their register names.")
        .def_property_readonly("bytes", &Record::bytes, "The line's bytes.")
        .def("as_dict", &Record::asDict,
            "as_dict() -> dict\n\nThe keys and values of `kr508ctl decode --json`.")
        .def("__repr__", &Record::repr);

    py::class_<RecordingReader> reader(
        m, "RecordingReader", "An iterator over the records of one file (see read_recording).");
    reader.def("__iter__", [](py::object self) { return self; })
        .def("__next__", &RecordingReader::next)
        .def("close", &RecordingReader::close, "Closes the file; the iteration ends.")
        .def("__enter__", [](py::object self) { return self; })
        .def("__exit__", [](RecordingReader &self, py::handle, py::handle, py::handle) {
            self.close();
            return false;
        });
    // __next__ stays for next(reader.__next__) and the like; loops and next() take the slot.
    auto *readerType = reinterpret_cast<PyTypeObject *>(reader.ptr());
    readerType->tp_iternext = nextRecord;
    PyType_Modified(readerType);

    m.def(
        "read_recording",
        [](py::object path, bool codes) { return RecordingReader(std::move(path), codes); },
        py::arg("path"), py::arg("codes") = true,
        "read_recording(path, codes=True) -> iterator of Record\n\n"
        "One record per line of a recording file, in order; blank lines are skipped. A\n"
        "malformed line gives a record with error set and the iteration goes on. Raises\n"
        "OSError (e.g. FileNotFoundError) when the file cannot be opened, or once the\n"
        "records before the cut are taken when another program cuts the file shorter\n"
        "while it is read; ValueError when the path holds a NUL, as open() does. The\n"
        "path may be str, bytes or os.PathLike, in the file system's encoding (bytes\n"
        "that are not UTF-8 too). A line longer than 256 MiB is one\n"
        "malformed record with its length. codes=False leaves the frames' codes out,\n"
        "which reads a large file faster.");
    m.def("decode_frame", &decodeFrame, py::arg("frame"),
        "decode_frame(frame: bytes) -> Record\n\n"
        "Decodes one 340-byte ICD frame as a transmit line of a recording file would be\n"
        "(time, file and line None). Anything else gives a record with error set.");
    m.def(
        "register_fields",
        [] {
            py::list names;
            for (const icd::RegisterFieldSpec &f : icd::kRegisterFields)
                names.append(f.name);
            return py::tuple(names);
        },
        "register_fields() -> tuple[str, ...]\n\n"
        "The names of a register reply's twelve fields, in the order Record.fields,\n"
        "to_numpy() and MEASure:REGister? give them.");
    m.def("codes_grid", &codesGrid, py::arg("record"),
        "codes_grid(record) -> list[list[int]]\n\n"
        "The 256 codes of a frame record (or of its as_dict(), or of a sequence of 256\n"
        "codes) as 16 rows of 16, row r column c holding channel r * 16 + c + 1.");
}
