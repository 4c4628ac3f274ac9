// The Python module `spibridge`: SpiApi of the C++ library, with Python errors and types.

#include "wire.h"

#include <cctype>
#include <cstring>
#include <mutex>
#include <optional>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>
#include <spibridge/spiapi.h>
#include <stdexcept>
#include <string>
#include <vector>

namespace py = pybind11;

namespace {

// Python arguments are checked and converted here, then handed to the C++ library, whose results
// and failures come back as Python types and exceptions. In apply(), device, command, group,
// subgroup and values become the library's structs while the GIL is held; values pass through
// codesFrom(), which uses bufferCodes() for buffers and checkedInt() for single elements. Then the
// GIL is released, the object's mutex is taken and the packet is sent. A failure text is carried
// out of that block and raised once the GIL is back. The module's init must set errorType before
// raiseError() can use it.
constexpr std::size_t kTableCodes = wire::kChannels;
// The DACs take 10-bit codes; the library would send the low 10 bits of a larger one.
constexpr long long kMaxCode = wire::kMaxCode;

const char *const kModuleDoc = R"(Drive the KR508 board over the SPI side of a CH347 USB bridge.

The module wraps the C++ library spibridge; it sends exactly the packets a C++ client
sends for the same arguments.

Usage::

    import spibridge
    with spibridge.SpiApi() as api:
        devices = api.init_usb_device()      # finds, opens and sets up the bridges
        api.apply(devices[0], 2, 0xAA, 0xAA, 512)            # one code to every DAC
        api.apply(devices[0], 3, 3, 1, [512] * 256)          # a whole table of 256 codes

Arguments of apply():

- command: 2 same value to the addressed DACs, 3 a different value per DAC (the packet
  then carries group selector 3 whatever group holds);
- group: 0xAA all DACs, 1 the A/B groups, 2 the OPA groups, 3 a single DAC;
- subgroup: the 1-based position in the group, or 0xAA together with group 0xAA;
- values: one int, or exactly 256 ints (channel 1 first) as a list, tuple, iterable or
  buffer such as array('H', ...) or a numpy integer array; a 16 x 16 grid (numpy, or a
  list of 16 rows as kr508.codes_grid() gives) is taken row by row. Each code is 0 to 1023,
  the DACs' 10 bits; a larger one is refused before anything is sent.

Errors: a send the bridge refuses raises spibridge.Error (an OSError) carrying the
library's error text ("Chip select error"), or "SPI transfer failed" for a refused transfer,
which the library gives no text of its own; bad arguments raise TypeError or ValueError
before any device call.

Threads: the library starts none and takes no locks; one SpiApi must be used from
one thread at a time. This module releases the GIL while it talks to a bridge and serialises
the calls made on one SpiApi object, so sharing an object between threads is safe but
gains nothing; give each thread its own SpiApi for its own bridge.

Log: debug(True) dumps every packet to standard output and to "debug.log" in the
current directory.
)";

// Only a type to give py::exception its template argument. Failed sends do not throw it:
// raiseError() sets the Python error directly.
struct SendFailure : std::runtime_error
{
    using std::runtime_error::runtime_error;
};

// A borrowed handle that owns no reference. It stays valid because the static exception object in
// the module's init keeps the type alive.
py::handle errorType;

[[noreturn]] void raiseError(const std::string &text)
{
    // The GIL must be held here, so apply() calls this after its unlocked block. error_already_set
    // picks up the error just set and carries it through the C++ frames to pybind11.
    PyErr_SetString(errorType.ptr(), text.c_str());
    throw py::error_already_set();
}

// The text of a fixed-size field of the record, up to its NUL.
std::string fieldText(const char *field, std::size_t size)
{
    // strnlen() stops at size, so a text that fills its field with no NUL at the end is taken
    // whole and nothing past the field is read.
    return std::string(field, strnlen(field, size));
}

py::str decoded(const std::string &text)
{
    // Vendor texts are not promised to be UTF-8; a stray byte must not hide the bridge.
    return py::reinterpret_steal<py::str>(
        PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), "replace"));
}

// One bridge as init_usb_device() found it.
struct Device
{
    // The library's whole record is kept by value, because apply() passes it back as it came. The
    // properties below are worked out from it at each call.
    DevSimple record;

    int index() const { return record.index; }
    py::str deviceId() const { return decoded(fieldText(record.deviceId, 64)); }
    py::str product() const { return decoded(fieldText(record.product, 64)); }
    py::str manufacturer() const { return decoded(fieldText(record.manufacturer, 64)); }
    int interfaceNumber() const { return record.interfaceNumber; }
    py::bytes devicePath() const
    {
        // All 260 bytes as reported, without the NUL padding after the path.
        std::size_t n = sizeof record.devicePath;
        // Searching from the end keeps zero bytes inside the path and drops just those after it:
        // 41 00 42 00 00 gives three bytes. A field of zeros gives empty bytes.
        while (n > 0 && record.devicePath[n - 1] == 0)
            --n;
        return py::bytes(reinterpret_cast<const char *>(record.devicePath), n);
    }
    std::string repr() const
    {
        return "Device(index=" + std::to_string(record.index)
            + ", device_id=" + py::repr(deviceId()).cast<std::string>()
            + ", product=" + py::repr(product()).cast<std::string>()
            + ", manufacturer=" + py::repr(manufacturer()).cast<std::string>()
            + ", interface_number=" + std::to_string(record.interfaceNumber)
            + ", device_path=" + py::repr(devicePath()).cast<std::string>() + ")";
    }
};

[[noreturn]] void notAnInt(py::handle value, const std::string &what)
{
    throw py::type_error(
        what + " must be an int, not " + std::string(Py_TYPE(value.ptr())->tp_name));
}

// The value comes as text because it may not fit a long long, as with a Python int of 30 digits or
// a large element of an unsigned 64-bit buffer.
[[noreturn]] void outOfRange(
    const std::string &shown, long long low, long long high, const std::string &what)
{
    throw py::value_error(what + " " + shown + " is out of range " + std::to_string(low) + " to "
        + std::to_string(high));
}

// An int, not a bool, in [low, high]; name() names the argument, asked only for an error, so a
// table of good codes makes no texts.
template <typename Name>
long long checkedInt(py::handle value, long long low, long long high, const Name &name)
{
    PyObject *o = value.ptr();
    int overflow = 0;
    // Plain ints (the usual list element) need no index conversion.
    if (PyLong_CheckExact(o)) {
        // On overflow the call returns -1 and sets the flag, so the flag has to be tested along
        // with the range. A plain int that fails either test falls through to the general path,
        // which converts it again and raises the error.
        const long long v = PyLong_AsLongLongAndOverflow(o, &overflow);
        if (overflow == 0 && v >= low && v <= high)
            return v;
    }
    // bool is a subclass of int and answers the index protocol, so without its own test True would
    // be sent as code 1. Floats have no __index__ and are refused here too.
    if (PyBool_Check(o) || !PyIndex_Check(o))
        notAnInt(value, name());
    // This may run an object's own __index__, and so any Python code. An exception raised there is
    // passed on unchanged. The result is a new reference, which number takes over.
    const py::int_ number = py::reinterpret_steal<py::int_>(PyNumber_Index(o));
    if (!number)
        throw py::error_already_set();
    const long long v = PyLong_AsLongLongAndOverflow(number.ptr(), &overflow);
    if (overflow != 0 || v < low || v > high)
        outOfRange(py::repr(number).cast<std::string>(), low, high, name());
    return v;
}

long long checkedInt(py::handle value, long long low, long long high, const char *what)
{
    return checkedInt(value, low, high, [what]() { return std::string(what); });
}

[[noreturn]] void wrongCount(std::size_t n, bool more)
{
    // With more set, n is where counting stopped and not the total: an input of unknown length
    // gives "more than 256 codes given".
    throw py::value_error("values: " + std::string(more ? "more than " : "") + std::to_string(n)
        + " codes given; give 1 code or 256");
}

std::string codeName(std::size_t i)
{
    // The index counts from 0 over the flattened input, so values[0] is channel 1, and in a grid
    // of 16 by 16 the third cell of the second row is values[18].
    return "values[" + std::to_string(i) + "]";
}

bool hostLittleEndian()
{
    const std::uint16_t one = 1;
    unsigned char first = 0;
    // The first byte in memory of the 16-bit value 1 is 1 when the low byte comes first, else 0.
    std::memcpy(&first, &one, 1);
    return first == 1;
}

// The elements of an integer buffer (array('H'), numpy arrays of any integer type and
// shape, taken in row-major order).
std::vector<std::uint16_t> bufferCodes(const py::buffer &buffer)
{
    const py::buffer_info info = buffer.request();
    const char order = info.format.empty() ? '@' : info.format[0];
    // A leading byte-order mark is split from the type letter: '<H' gives order '<' and type 'H'.
    // A plain 'H' has no mark, so order holds the letter itself, which the test for little below
    // treats as host order.
    const std::string type = std::strchr("@=<>!", order) ? info.format.substr(1) : info.format;
    // Just one integer letter may remain, so floats, structured elements and repeat counts such as
    // '2H' are refused. The size limit of 8 is what raw can hold.
    if (type.size() != 1 || !std::strchr("bBhHiIlLqQnN", type[0]) || info.itemsize < 1
        || info.itemsize > 8)
        throw py::type_error(
            "values: a buffer of integers is needed, not of format '" + info.format + "'");
    // In these format codes a lower-case letter is the signed type and its capital the unsigned
    // one.
    const bool isSigned = std::islower(static_cast<unsigned char>(type[0])) != 0;
    static const bool hostLittle = hostLittleEndian();
    const bool little = order == '<' || (order != '>' && order != '!' && hostLittle);
    // The count covers all dimensions, so a 16 x 16 array passes as 256 codes. An array of no
    // dimensions has size 1 and is read once, with an empty index.
    const std::size_t n = static_cast<std::size_t>(info.size);
    if (n != 1 && n != kTableCodes)
        wrongCount(n, false);

    const std::size_t width = static_cast<std::size_t>(info.itemsize);
    std::vector<std::uint16_t> codes;
    codes.reserve(n);
    // The current index in each dimension. The address is worked out from it and the strides for
    // every element, so sliced, reversed or transposed views are read in their logical order, not
    // in memory order.
    std::vector<py::ssize_t> at(static_cast<std::size_t>(info.ndim), 0);
    for (std::size_t i = 0; i < n; ++i) {
        const unsigned char *p = static_cast<const unsigned char *>(info.ptr);
        for (std::size_t d = 0; d < at.size(); ++d)
            p += at[d] * info.strides[d];
        unsigned long long raw = 0;
        // Bytes are joined from the most significant down, whatever the host's order. For 512
        // stored as 00 02 in little-endian order, p[1] gives 0x02 and then p[0] gives 0x0200.
        // Reading single bytes also needs no alignment.
        for (std::size_t b = 0; b < width; ++b)
            raw = (raw << 8) | p[little ? width - 1 - b : b];
        // The top bit of the element's own width is the sign: a 16-bit -1 is read as 0xFFFF and
        // bit 15 is set. Without this test it would be reported as 65535.
        const bool negative = isSigned && ((raw >> (width * 8 - 1)) & 1) != 0;
        if (negative || raw > static_cast<unsigned long long>(kMaxCode)) {
            // For the message the sign is extended to 64 bits: 0xFFFF with the upper 48 bits set
            // becomes -1. At a width of 8 the shift would be by 64 bits, which C++ leaves
            // undefined, and raw is already complete.
            const std::string shown = negative ? std::to_string(static_cast<long long>(
                                          width < 8 ? raw | (~0ULL << (width * 8)) : raw))
                                               : std::to_string(raw);
            outOfRange(shown, 0, kMaxCode, codeName(i));
        }
        codes.push_back(static_cast<std::uint16_t>(raw));
        // Steps the index like a counter, last dimension fastest. In a 16 x 16 array {0, 15}
        // becomes {1, 0}: the last index wraps to 0 and the carry goes to the one before.
        for (std::size_t d = at.size(); d-- > 0;) {
            if (++at[d] < info.shape[d])
                break;
            at[d] = 0;
        }
    }
    return codes;
}

// One int, or 1 or 256 ints from a buffer or any iterable; checked before anything is sent.
std::vector<std::uint16_t> codesFrom(py::handle values)
{
    // Buffers first: a numpy array also answers the index protocol.
    if (PyBool_Check(values.ptr()) || PyUnicode_Check(values.ptr()))
        throw py::type_error("values must be an int or a sequence of ints, not "
            + std::string(Py_TYPE(values.ptr())->tp_name));
    // A bytes object is a buffer too, so 256 bytes are taken as 256 codes of 0 to 255.
    if (PyObject_CheckBuffer(values.ptr()))
        return bufferCodes(py::reinterpret_borrow<py::buffer>(values));
    if (PyIndex_Check(values.ptr()))
        return { static_cast<std::uint16_t>(checkedInt(values, 0, kMaxCode, "values")) };
    std::vector<std::uint16_t> codes;
    codes.reserve(kTableCodes);
    // A list or tuple of ints, the usual table, is read in place.
    if (PyList_CheckExact(values.ptr()) || PyTuple_CheckExact(values.ptr())) {
        PyObject *seq = values.ptr();
        const bool list = PyList_CheckExact(seq);
        const Py_ssize_t n = list ? PyList_GET_SIZE(seq) : PyTuple_GET_SIZE(seq);
        // Any other length may still be right, as 16 rows are, so it is left to the general loop
        // below, which counts the codes themselves.
        bool flat = n == static_cast<Py_ssize_t>(kTableCodes) || n == 1;
        // An element's __index__ may shrink the list: its size is read again each step.
        for (Py_ssize_t i = 0; flat && i < (list ? PyList_GET_SIZE(seq) : n); ++i) {
            // The list lends its element. A reference of our own keeps it alive if its __index__
            // changes the list.
            const py::object item = py::reinterpret_borrow<py::object>(
                list ? PyList_GET_ITEM(seq, i) : PyTuple_GET_ITEM(seq, i));
            if (PyList_Check(item.ptr()) || PyTuple_Check(item.ptr())) {
                // A row among the elements ends the quick path. The codes read so far are cleared
                // below and the input is read again from the start, so none is taken twice.
                flat = false;
                break;
            }
            const std::size_t at = codes.size();
            codes.push_back(static_cast<std::uint16_t>(
                checkedInt(item, 0, kMaxCode, [at]() { return codeName(at); })));
        }
        if (flat) {
            // The length was right at the start, but the list may have shrunk while it was read,
            // so the codes really taken are counted.
            if (codes.size() != 1 && codes.size() != kTableCodes)
                wrongCount(codes.size(), false);
            return codes;
        }
        codes.clear();
    }
    if (!py::isinstance<py::iterable>(values))
        throw py::type_error("values must be an int or a sequence of ints, not "
            + std::string(Py_TYPE(values.ptr())->tp_name));
    auto add = [&codes](py::handle item) {
        // Tested before the element is stored: 256 codes pass and the 257th raises.
        if (codes.size() == kTableCodes)
            wrongCount(kTableCodes, true); // an endless iterator stops here
        const std::size_t at = codes.size();
        codes.push_back(static_cast<std::uint16_t>(
            checkedInt(item, 0, kMaxCode, [at]() { return codeName(at); })));
    };
    for (py::handle item : values) {
        // Rows of a grid (kr508.codes_grid, nested lists) are taken in order.
        if (PyList_Check(item.ptr()) || PyTuple_Check(item.ptr())) {
            // Rows are opened one level deep, and a list inside a row is refused as not an int.
            // Row lengths are not checked, just the total: two rows of 128 pass as 16 rows of 16
            // do.
            for (py::handle cell : item)
                add(cell);
        } else {
            add(item);
        }
    }
    if (codes.size() != 1 && codes.size() != kTableCodes)
        wrongCount(codes.size(), false);
    return codes;
}

// SpiApi for Python: closable, and one call at a time per object.
class PySpiApi
{
public:
    // marker is copied from api, so api has to be built first, which the order of the members
    // below ensures.
    PySpiApi()
        : api(std::in_place)
        , marker(*api)
    {
    }

    std::vector<Device> initUsbDevice()
    {
        std::vector<DevSimple> found;
        {
            // The GIL goes before the mutex is waited for, and at the end of the block the lock is
            // freed before the GIL is taken back. Keep this order in each method that releases the
            // GIL: a thread that held the mutex while waiting for the GIL could deadlock with one
            // in lastError().
            py::gil_scoped_release release;
            std::lock_guard<std::mutex> lock(mutex);
            found = open().initUsbDevice();
        }
        std::vector<Device> devices;
        for (const DevSimple &d : found)
            devices.push_back(Device { d });
        return devices;
    }

    void debug(bool on)
    {
        py::gil_scoped_release release;
        std::lock_guard<std::mutex> lock(mutex);
        open().debug(on);
    }

    void apply(py::handle device, py::handle command, py::handle group, py::handle subgroup,
        py::handle values)
    {
        // Zeroed first, so that a device given as a plain index has a record with no other field
        // set.
        DevSimple record {};
        if (py::isinstance<Device>(device))
            record = device.cast<const Device &>().record;
        else if (PyIndex_Check(device.ptr()) && !PyBool_Check(device.ptr()))
            record.index = static_cast<std::uint8_t>(checkedInt(device, 0, 255, "device"));
        else
            throw py::type_error("device must be a spibridge.Device or an index, not "
                + std::string(Py_TYPE(device.ptr())->tp_name));
        // All conversions are done before the GIL is released, since they call into Python and may
        // run its code. A bad argument therefore raises before the library is called.
        SetCommandArg arg;
        // Only the two voltage commands make a packet the board acts on.
        const long long commandCode = checkedInt(command, 0, 255, "command");
        if (commandCode != 2 && commandCode != 3)
            throw py::value_error("command " + std::to_string(commandCode)
                + " is not a voltage command; give 2 (same value) or 3 (a value per DAC)");
        arg.command = static_cast<std::int32_t>(commandCode);
        arg.group = static_cast<std::int32_t>(checkedInt(group, 0, 255, "group"));
        arg.subGroup = static_cast<std::int32_t>(checkedInt(subgroup, 0, 255, "subgroup"));
        SetVotegeArg codes;
        codes.values = codesFrom(values);

        bool sent = false;
        std::string failure;
        {
            py::gil_scoped_release release;
            std::lock_guard<std::mutex> lock(mutex);
            SpiApi &spi = open();
            // The library gives a failed transfer no text of its own, and a repeated failure
            // leaves the text as it was. A refusal on the marker copy (no device call) stamps
            // the failure clock, so that afterwards the marker reports the handler's text only
            // if the handler failed during this very send.
            marker->applyArg(record, arg, SetVotegeArg {});
            // codes is given away here and must not be read afterwards.
            sent = spi.applyArg(record, arg, std::move(codes));
            if (!sent) {
                // Copied under the same lock as the send, so that another thread's call on this
                // object cannot change the text in between.
                failure = marker->getLastError();
                // This is the text of the marker's own refusal. Seeing it means the handler
                // reported nothing newer during the send, so a general text replaces it.
                if (failure == "param is unavailable")
                    failure = "SPI transfer failed";
            }
        }
        if (!sent)
            raiseError(failure);
    }

    std::string lastError()
    {
        // Here the GIL stays held while the mutex is waited for. That ends because the methods
        // that release the GIL free the mutex before asking for the GIL again.
        std::lock_guard<std::mutex> lock(mutex);
        return open().getLastError();
    }

    // Ends the handler: the library's destruction rule closes the bridges it opened.
    void close()
    {
        py::gil_scoped_release release;
        std::lock_guard<std::mutex> lock(mutex);
        // The marker has to go as well, being a copy of api that reports the same handler's text.
        // Resetting an empty optional does nothing, so a second close() changes nothing.
        marker = std::nullopt;
        api.reset();
    }

    bool closed() const { return !api; }

private:
    SpiApi &open()
    {
        // Called with the mutex held, so close() cannot empty api between this test and the use of
        // the reference. The exception is a plain C++ object until pybind11 translates it, so it
        // may be thrown without the GIL.
        if (!api)
            throw py::value_error("operation on a closed SpiApi");
        return *api;
    }

    // Held around each library call and while close() empties the two members below.
    std::mutex mutex;
    std::optional<SpiApi> api;
    // Declared after api because it is copied from it.
    std::optional<SpiApi> marker;
};

} // namespace

PYBIND11_MODULE(spibridge, m)
{
    m.doc() = kModuleDoc;
    m.attr("__version__") = KR508_VERSION;

    // Static, because errorType borrows this object and is used long after the init has returned.
    static py::exception<SendFailure> error(m, "Error", PyExc_OSError);
    errorType = error;
    error.doc() = "A send the bridge refused; str(e) is the library's error text, e.g.\n"
                  "'Chip select error', or 'SPI transfer failed' for a refused transfer.\n"
                  "A subclass of OSError.";

    // No constructor is bound, so Python gets its Device objects from init_usb_device(). The class
    // is registered before SpiApi so that pybind11 knows its Python name when it writes that
    // method's signature.
    py::class_<Device>(m, "Device",
        "One bridge found by SpiApi.init_usb_device(). Only index is used by\n"
        "apply(); the rest identifies the bridge. Read-only.")
        .def_property_readonly("index", &Device::index, "The CH347 device index, 0 to 15.")
        .def_property_readonly("device_id", &Device::deviceId, "The device identifier text.")
        .def_property_readonly("product", &Device::product, "The product text.")
        .def_property_readonly("manufacturer", &Device::manufacturer, "The manufacturer text.")
        .def_property_readonly(
            "interface_number", &Device::interfaceNumber, "The USB interface number.")
        .def_property_readonly("device_path", &Device::devicePath,
            "The device path bytes as the bridge reported them, without the\n"
            "NUL padding after them.")
        .def("__repr__", &Device::repr);

    py::class_<PySpiApi>(m, "SpiApi",
        "The library's SpiApi. Creating one touches no device and writes\n"
        "nothing. Use it as a context manager, or call close(): either ends\n"
        "its handler, which closes every bridge it opened. A closed SpiApi\n"
        "raises ValueError. One thread at a time (see the module's help).")
        .def(py::init<>())
        .def("init_usb_device", &PySpiApi::initUsbDevice,
            "init_usb_device() -> list[Device]\n\n"
            "Probes CH347 indices 0 to 15, keeps the bridges with an SPI side open and sets\n"
            "their SPI interface up. Returns them in ascending index order, empty when none\n"
            "was found. Never raises for a bridge: one whose set-up failed is listed all\n"
            "the same, with the reason in last_error.")
        .def("debug", &PySpiApi::debug, py::arg("on"),
            "debug(on: bool) -> None\n\n"
            "While on, every packet sent is dumped in hex to standard output and to\n"
            "\"debug.log\" in the current directory (appended to).")
        .def("apply", &PySpiApi::apply, py::arg("device"), py::arg("command"), py::arg("group"),
            py::arg("subgroup"), py::arg("values"),
            "apply(device, command, group, subgroup, values) -> None\n\n"
            "Sends one packet to the bridge of device (a Device, or its index). command\n"
            "is 2 or 3, group and subgroup are ints 0 to 255; values is one int or exactly\n"
            "256 ints, each 0 to 1023 (a list, tuple, iterable, array('H') or numpy integer\n"
            "array).\n"
            "Raises TypeError/ValueError for bad arguments before any device call, and\n"
            "spibridge.Error with the library's error text when the send fails.")
        .def_property_readonly("last_error", &PySpiApi::lastError,
            "The library's text of the most recent failure, '' if none.\n"
            "Nothing clears it; a later success leaves it as it was.")
        .def("close", &PySpiApi::close,
            "close() -> None\n\nEnds the handler (closing its bridges). Idempotent.")
        .def_property_readonly("closed", &PySpiApi::closed, "True after close().")
        .def("__enter__", [](py::object self) { return self; })
        .def("__exit__", [](PySpiApi &self, py::handle, py::handle, py::handle) {
            // Runs whether or not the with block raised. Returning false lets an exception from
            // the block go on to the caller.
            self.close();
            return false;
        });
}
