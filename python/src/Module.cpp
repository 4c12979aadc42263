// kytzq._kytzq: the calls of Services.hpp for the Python layer. Every call
// that talks to the chip runs without the GIL, so other Python threads go on
// while it waits.
#include "Link.hpp"
#include "Services.hpp"

#include "kyt/desc/SiiImage.hpp"
#include "kyt/services/CoeDictionary.h"
#include "kyt/services/CoeTypes.h"
#include "kyt/services/EcatCodes.h"
#include "kyt/services/LibraryMessages.h"
#include "kyt/services/Recording.h"
#include "kyt/services/Session.h"
#include "kyt/services/States.h"
#include "kyt/services/Sdo.h"

#include <chrono>
#include <string_view>

#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

namespace py = pybind11;
using namespace kyt::python;
using namespace kyt::services;

namespace {

// Copies the data into a new Python object, so it needs the GIL. Callers therefore wrap the result
// of released() or locked() and do not call this inside them.
py::bytes toBytes(const Bytes &data) { return py::bytes(reinterpret_cast<const char *>(data.data()), data.size()); }

Bytes fromBytes(const py::bytes &data)
{
    // The view points into the Python object's own memory. The copy below is what lets callers go
    // on using the data after the GIL is released.
    const std::string_view view = data;
    return Bytes(view.begin(), view.end());
}

// Runs f without the GIL.
template <typename F> auto released(F &&f)
{
    // The guard ends after f's result is built, or when f throws, so the GIL is held again before
    // a result is converted or an exception is translated. f itself must not touch Python objects.
    py::gil_scoped_release release;
    return f();
}

// Runs f holding the call lock, on an open device: for the services made
// of several transactions.
template <typename F> auto onDevice(F &&f)
{
    // Holds the lock for the whole of f, the open check included. The mutex is recursive, so f may
    // call functions that take callLock() themselves.
    std::lock_guard lock(callLock());
    requireOpen();
    return f();
}

// The same without the GIL.
template <typename F> auto locked(F &&f)
{
    // The GIL is dropped before the lock is waited for. In the other order a thread could wait for
    // the lock with the GIL in hand, while the lock's holder waits for the GIL in
    // logLibraryMessage, and neither would go on.
    return released([&] { return onDevice(f); });
}

// Latin-1 maps each of the 256 byte values to a character, so a name that is not valid UTF-8 still
// decodes instead of raising.
py::str latin1(const std::string &text) { return py::bytes(text).attr("decode")("latin-1"); }

// A CoE type by name, or ValueError before anything is sent.
CoeType coeType(const std::string &strName)
{
    if (const auto type = coeTypeByName(strName))
        return *type;
    throw py::value_error("no CoE type '" + strName + "'; for example UINT16, INT32, REAL32, STRING, OCTET_STRING");
}

py::object toPython(const CoeValue &value)
{
    // Picks the Python type from the alternative the value holds. The last branch takes the
    // integers, signed and unsigned, so an unsigned value above INT64_MAX stays positive in
    // Python.
    return std::visit(
        [](const auto &v) -> py::object {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, bool>)
                return py::bool_(v);
            else if constexpr (std::is_same_v<T, double>)
                return py::float_(v);
            else if constexpr (std::is_same_v<T, std::string>)
                return py::str(v);
            else if constexpr (std::is_same_v<T, Bytes>)
                return toBytes(v);
            else
                return py::int_(v);
        },
        value);
}

// str is left out on purpose of the check: text has no single byte form, so it reaches the codec
// only together with a type name.
bool isBytes(const py::handle &value)
{
    return py::isinstance<py::bytes>(value) || py::isinstance<py::bytearray>(value) ||
           py::isinstance<py::memoryview>(value);
}

// bytes, bytearray or memoryview as bytes.
Bytes bytesOf(const py::handle &value)
{
    // PyBytes_FromObject returns a new reference, which is why it is stolen and not borrowed. On
    // failure it returns null with the Python error set, and error_already_set carries that error
    // on.
    const auto data = py::reinterpret_steal<py::bytes>(PyBytes_FromObject(value.ptr()));
    if (!data)
        throw py::error_already_set();
    return fromBytes(data);
}

// A Python value as the codec takes it; TypeError for what no CoE type holds.
CoeValue fromPython(const py::handle &value, const CoeType &type)
{
    // Must come before the int test, because Python's bool is a subclass of int; the other way
    // round True would arrive as the integer 1.
    if (py::isinstance<py::bool_>(value))
        return value.cast<bool>();
    if (py::isinstance<py::int_>(value)) {
        // Tries signed 64 bits first and falls back to unsigned only when the number is too large.
        // 5 becomes int64_t, 2^63 overflows the signed range and becomes uint64_t, and 2^64 or
        // anything below -2^63 is a ValueError.
        int nOverflow = 0;
        const long long n = PyLong_AsLongLongAndOverflow(value.ptr(), &nOverflow);
        if (nOverflow == 0)
            return int64_t{n};
        const unsigned long long u = nOverflow > 0 ? PyLong_AsUnsignedLongLong(value.ptr()) : 0;
        if (nOverflow < 0 || PyErr_Occurred()) {
            // The failed unsigned conversion leaves an OverflowError pending. It is cleared before
            // more Python calls build the message, so that only the ValueError reaches the caller.
            PyErr_Clear();
            throw py::value_error(py::str(value).cast<std::string>() + " does not fit " + type.name());
        }
        return uint64_t{u};
    }
    if (py::isinstance<py::float_>(value))
        return value.cast<double>();
    if (py::isinstance<py::str>(value))
        return value.cast<std::string>();
    if (isBytes(value))
        return bytesOf(value);
    // Reached by None, lists and other objects that matched no branch above; the message names the
    // Python type that was passed.
    throw py::type_error("a " + type.name() + " value is not a " +
                         py::type::of(value).attr("__name__").cast<std::string>());
}

Bytes encoded(const CoeType &type, const py::handle &value)
{
    // fromPython only ensures that an integer fits 64 bits; whether the value suits the CoE type
    // is left to encodeValue. Its two exceptions become TypeError for the wrong kind of value and
    // ValueError for an unfit one, while those thrown by fromPython pass through unchanged.
    try {
        return encodeValue(type, fromPython(value, type));
    } catch (const CoeKindError &e) {
        throw py::type_error(e.what());
    } catch (const CoeValueError &e) {
        throw py::value_error(e.what());
    }
}

std::string where(uint8_t u8Slave, uint16_t u16Index, uint8_t u8Sub)
{
    // The longest text, such as "0xFFFF:FF of slave 255", has 22 characters and fits with room to
    // spare.
    char text[48];
    std::snprintf(text, sizeof text, "0x%04X:%02X of slave %u", u16Index, u8Sub, u8Slave);
    return text;
}


// The libraries' messages go to the logger "kytzq" at DEBUG, never to the
// script's standard output. They come from whichever thread called the
// library, without the GIL (every chip call runs without it), so the GIL
// is taken here; once the interpreter is finishing they are dropped.
void logLibraryMessage(std::string_view text)
{
#if PY_VERSION_HEX >= 0x030D0000
    const bool bFinishing = Py_IsFinalizing();
#else
    const bool bFinishing = _Py_IsFinalizing();
#endif
    // Tested before the GIL is requested, because a thread that asks for it while the interpreter
    // shuts down may hang or be ended.
    if (!Py_IsInitialized() || bFinishing)
        return;
    // Logging handlers end each record with their own line break. A message made only of line
    // breaks becomes empty here and is dropped below.
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.remove_suffix(1);
    if (text.empty())
        return;
    // Also works on a thread Python has never seen: pybind11 creates the thread state it needs.
    py::gil_scoped_acquire gil;
    try {
        const py::object line = py::bytes(text.data(), text.size()).attr("decode")("latin-1");
        // The message is passed as an argument to "%s" and not as the format itself, so a percent
        // sign in it is not taken for a placeholder.
        py::module_::import("logging").attr("getLogger")("kytzq").attr("debug")("%s", line);
    } catch (py::error_already_set &e) {
        // The caller is the library, which cannot handle a Python exception, so an error in
        // logging goes to Python's unraisable hook and ends here.
        e.discard_as_unraisable("kytzq: a library message");
    }
}

} // namespace

PYBIND11_MODULE(_kytzq, m)
{
    m.doc() = "Calls into the KYT-ZQ master library for the kytzq package";
    // Set while the module is being imported, so messages are already routed when the first call
    // of the module reaches the library.
    kyt::services::routeLibraryMessages(logLibraryMessage);

    // A failure becomes the kytzq exception of its kind; kytzq has been
    // imported by then, since it imports this module.
    py::register_exception_translator([](std::exception_ptr p) {
        // Only Failure is handled here. Any other exception leaves the lambda again, and pybind11
        // hands it to the next translator, which is how ValueError and TypeError keep their usual
        // mapping.
        try {
            if (p)
                std::rethrow_exception(p);
        } catch (const Failure &f) {
            // The kind is used as an attribute name, so a new kind passed to Failure needs an
            // exception class of the same name in the kytzq package.
            const py::object cls = py::module_::import("kytzq").attr(f.kind());
            PyErr_SetObject(cls.ptr(), py::str(f.what()).ptr());
        }
    });

    m.def("open_device", [](bool bUsb, uint32_t u32CycleTimeNs, bool bDc) {
        // Fills a plain C++ struct without the GIL; the tuple of firmware version, firmware word,
        // chip UID and slave count is built afterwards with the GIL held.
        const OpenInfo info = released([&] { return openDevice(bUsb, u32CycleTimeNs, bDc); });
        return py::make_tuple(info.u8FirmwareVersion, info.u32FirmwareWord,
                              py::bytes(reinterpret_cast<const char *>(info.au8ChipUid.data()), info.au8ChipUid.size()),
                              info.nSlaveCount);
    });
    // The reason the network file cannot be used, or "" once chosen.
    m.def("select_simulator", &kyt::services::selectSimulator);
    m.def("close_device", [] { released(kyt::python::closeDevice); });
    m.def("is_open", &isOpen);

    m.def("slave_list", [] {
        const std::vector<Identity> ids = released(slaveList);
        py::list out;
        for (const Identity &id : ids)
            out.append(py::make_tuple(id.u32VendorId, id.u32ProductCode, id.u32Revision,
                                      py::bytes(id.strName).attr("decode")("latin-1")));
        return out;
    });
    m.def("slave_info", [](uint8_t u8Slave, uint8_t u8Code) {
        return toBytes(released([&] { return slaveInfo(u8Slave, u8Code); }));
    });
    m.def("slave_state", [](uint8_t u8Slave) { return released([&] { return slaveState(u8Slave); }); });
    m.def("al_status", [](uint8_t u8Slave) { return released([&] { return alStatus(u8Slave); }); });
    m.def("al_status_text", [](uint16_t u16Code) { return std::string(kyt::services::AlStatusCodeText(u16Code)); });
    // (reached, failed step, [(slave, state or None, AL status code or None)]).
    m.def("set_state", [](int nSlave, uint8_t u8State, int nTimeoutMs) {
        // A state that was not reached raises nothing here. The tuple reports it, and the optional
        // state and code of each failing slave turn into None when they are empty.
        const StateOutcome r = released([&] { return setState(nSlave, u8State, nTimeoutMs); });
        py::list failing;
        for (const StateOutcome::Slave &s : r.failing)
            failing.append(py::make_tuple(s.nSlave, s.state, s.alCode));
        return py::make_tuple(r.bReached, r.u8Step, failing);
    });
    m.def("state_text", &kyt::services::stateText);
    m.def("state_by_name", [](const std::string &strName) { return kyt::services::stateByName(strName); });

    // SDO: (result, value or bytes, implied abort code, AL state); the
    // value is decoded when a type is given.
    m.def("sdo_read", [](uint8_t u8Slave, uint16_t u16Index, uint8_t u8Sub, bool bCompleteAccess,
                         const std::optional<std::string> &strType) {
        const std::optional<CoeType> type = strType ? std::optional(coeType(*strType)) : std::nullopt;
        const SdoResult r =
            locked([&] { return sdoUpload(u8Slave, u16Index, u8Sub, {.bCompleteAccess = bCompleteAccess}); });
        // A failed transfer is returned and not raised: the value is None, and the abort code and
        // AL state tell why. On success the last two places are 0.
        if (!r.ok())
            return py::make_tuple(r.nResult, py::none(), r.u32Abort, r.u8State);
        if (!type)
            return py::make_tuple(r.nResult, toBytes(r.data), 0, 0);
        try {
            return py::make_tuple(r.nResult, toPython(decodeValue(*type, r.data)), 0, 0);
        } catch (const CoeValueError &e) {
            // The transfer itself worked, but the bytes do not decode as the requested type. The
            // address is added because the codec's message does not know which object was read.
            throw Failure("Error", where(u8Slave, u16Index, u8Sub) + ": " + e.what());
        }
    });
    // (result, implied abort code, AL state), after the value is checked.
    m.def("sdo_write", [](uint8_t u8Slave, uint16_t u16Index, uint8_t u8Sub, const py::object &value,
                          const std::optional<std::string> &strType, bool bCompleteAccess) {
        Bytes data;
        // With a type, even a bytes value goes through the codec; without one, only bytes are
        // accepted and sent as they are. The data is complete before locked() releases the GIL, as
        // both paths read Python objects.
        if (strType)
            data = encoded(coeType(*strType), value);
        else if (isBytes(value))
            data = bytesOf(value);
        else
            throw py::type_error("sdo_write takes bytes, or a value with its type (type='UINT16', ...)");
        const SdoResult r =
            locked([&] { return sdoDownload(u8Slave, u16Index, u8Sub, data, {.bCompleteAccess = bCompleteAccess}); });
        // Data too long for one request is the one result raised here; other failures go back to
        // the caller in the tuple.
        if (r.bTooLong)
            throw Failure("Error", std::to_string(data.size()) + " bytes do not fit one SDO request (at most " +
                                       std::to_string(sdoDownloadMax()) + ")");
        return py::make_tuple(r.nResult, r.u32Abort, r.u8State);
    });
    m.def("sdo_abort_text", [](uint32_t u32Code) { return std::string(SdoAbortCodeText(u32Code)); });
    m.def("coe_type_name", [](uint16_t u16DataType) {
        if (const auto type = coeTypeOfCode(u16DataType))
            return type->name();
        char text[8];
        // An unknown code is shown as hex, so 0x0800 would read "0x0800": six characters and the
        // closing zero in a buffer of eight. The explicit std::string below gives both returns the
        // same type, which a lambda without a declared return type requires.
        std::snprintf(text, sizeof text, "0x%04X", u16DataType);
        return std::string(text);
    });
    m.def("access_text", &accessText);

    m.def("dictionary", [](uint8_t u8Slave) {
        // The whole walk runs under one hold of the call lock, so other calls that take the lock
        // wait until the dictionary is complete.
        const DictionaryResult r = locked([&] { return readDictionary(u8Slave, {}, true); });
        // A walk that ended early raises, and the objects read up to then are dropped, so Python
        // never takes a partial dictionary for a full one.
        if (r.end != DictionaryEnd::Done)
            throw Failure("Error", dictionaryFailureText(u8Slave, r));
        py::list out;
        for (const CoeObject &o : r.objects) {
            // Each object is (index, name, object code, data type, highest subindex, entries), and
            // each entry is (subindex, name, data type, bit length, access). The Python side
            // unpacks by position, so the order is part of the interface.
            py::list entries;
            for (const CoeEntry &e : o.entries)
                entries.append(py::make_tuple(e.u8SubIndex, latin1(e.strName), e.u16DataType, e.u16BitLength,
                                              e.u16Access));
            out.append(py::make_tuple(o.u16Index, latin1(o.strName), o.u8ObjectCode, o.u16DataType, o.u8MaxSub,
                                      entries));
        }
        return out;
    });

    m.def("sii_read", [](uint8_t u8Slave, std::size_t nMaxBytes) {
        // released() is enough here, as for the other EEPROM and FoE calls: these functions take
        // the call lock and check for an open device themselves.
        return toBytes(released([&] { return siiRead(u8Slave, nMaxBytes); }));
    });
    m.def("sii_write", [](uint8_t u8Slave, const py::bytes &data, bool bVerify) {
        // Copied while the GIL is still held; the lambda below runs without it and may use only
        // the C++ copy.
        const Bytes bytes = fromBytes(data);
        released([&] { siiWrite(u8Slave, bytes, bVerify); });
    });
    m.def("sii_checksum_ok", [](const py::bytes &data) { return sii::ChecksumOk(fromBytes(data)); });
    m.def("sii_fix_checksum", [](const py::bytes &data) {
        // Python bytes cannot be changed, so the checksum is corrected in a copy, and the caller's
        // object stays as it was.
        Bytes bytes = fromBytes(data);
        sii::FixChecksum(bytes);
        return toBytes(bytes);
    });
    m.def("foe_read", [](uint8_t u8Slave, const std::string &strName, uint32_t u32Password) {
        return toBytes(released([&] { return foeRead(u8Slave, strName, u32Password); }));
    });
    m.def("foe_write", [](uint8_t u8Slave, const std::string &strName, const py::bytes &data, uint32_t u32Password) {
        const Bytes bytes = fromBytes(data);
        released([&] { foeWrite(u8Slave, strName, bytes, u32Password); });
    });

    m.def("diag", [](int nSlaveCount, bool bClear) {
        // The keys of kyt's JSON: slaves with their ports and parent, findings, and what rose.
        const DiagSweep sweep = released([&] { return diagSweep(nSlaveCount, bClear); });
        // Refers to the copy that diagSweep made under the call lock, so the dictionaries can be
        // built without the lock while another thread runs the next sweep.
        const kyt::services::NetDiag &diag = sweep.diag;
        const auto letter = [](int nPort) { return std::string(1, kyt::services::NetDiag::portLetter(nPort)); };
        py::list slaves;
        for (const kyt::services::DiagSlave &s : diag.slaves()) {
            py::list ports;
            // A slave that did not answer gets an empty port list, so its counters are not
            // mistaken for real zeros.
            for (int y = 0; s.bAnswered && y < kyt::services::kDiagPorts; ++y) {
                const kyt::services::DiagPort &p = s.ports[static_cast<std::size_t>(y)];
                py::dict port;
                port["port"] = letter(y);
                port["link"] = p.bLink;
                port["loop"] = p.bLoopClosed ? "closed" : "open";
                port["communication"] = p.bCommunication;
                port["invalid_frames"] = p.u8InvalidFrames;
                port["rx_errors"] = p.u8RxErrors;
                port["forwarded_errors"] = p.u8ForwardedErrors;
                port["lost_links"] = p.u8LostLinks;
                ports.append(port);
            }
            py::dict slave;
            slave["position"] = s.nPosition;
            slave["name"] = s.strName;
            slave["answered"] = s.bAnswered;
            slave["processing_unit_errors"] = s.u8ProcessingUnitErrors;
            slave["pdi_errors"] = s.u8PdiErrors;
            slave["ports"] = ports;
            // The places are indexed by slave position. A negative parent number means there is no
            // slave before this one, which Python sees as None.
            const kyt::services::DiagPlace &place = diag.places()[static_cast<std::size_t>(s.nPosition)];
            if (place.nParent >= 0)
                slave["parent"] = py::dict(py::arg("slave") = place.nParent, py::arg("port") = letter(place.nPort));
            else
                slave["parent"] = py::none();
            slaves.append(slave);
        }
        py::list findings;
        for (const kyt::services::DiagFinding &f : diag.findings())
            findings.append(py::dict(py::arg("slave") = f.nSlave, py::arg("port") = letter(f.nPort),
                                     py::arg("cause") = f.strCause, py::arg("text") = f.strText));
        py::dict out;
        out["slaves"] = slaves;
        out["findings"] = findings;
        out["rises"] = diag.rises();
        // Positions of the slaves whose counters could not be cleared; empty when no clearing was
        // asked for.
        out["uncleared"] = sweep.uncleared;
        return out;
    });

    m.def("dc", [](int nSlaveCount) {
        // The keys of kyt's JSON: slaves with their clocks, the DC-stable flag, findings.
        const kyt::services::DcReport r = released([&] { return dcSweep(nSlaveCount); });
        py::list slaves;
        for (const kyt::services::DcSlave &s : r.slaves) {
            py::dict slave;
            slave["position"] = s.nPosition;
            slave["name"] = s.strName;
            slave["answered"] = s.bAnswered;
            slave["dc"] = s.bDc;
            slave["bits"] = s.nBits;
            slave["reference"] = s.bReference;
            slave["delay_ns"] = s.u32DelayNs;
            slave["offset_ns"] = s.n64OffsetNs;
            slave["difference_ns"] = s.n64DifferenceNs;
            slave["difference_min_ns"] = s.n64MinDifferenceNs;
            slave["difference_max_ns"] = s.n64MaxDifferenceNs;
            slave["sync0"] = s.bSync0;
            slave["cycle_ns"] = s.u32CycleNs;
            slave["start_time_ns"] = s.u64StartTimeNs;
            slave["al_status"] = s.u16AlStatusCode;
            slaves.append(slave);
        }
        py::list findings;
        // A negative slave number marks a finding not tied to one slave and becomes None. The cast
        // to py::object gives both branches of the conditional a common type.
        for (const kyt::services::DcFinding &f : r.findings)
            findings.append(py::dict(py::arg("slave") = f.nSlave < 0 ? py::object(py::none()) : py::int_(f.nSlave),
                                     py::arg("cause") = f.strCause, py::arg("text") = f.strText));
        py::dict out;
        out["slaves"] = slaves;
        out["stable"] = r.bStable;
        out["findings"] = findings;
        return out;
    });
    // The state is checked before the deadline, so a timeout of 0 still checks once. Between
    // polls, 20 ms apart, the call lock is free and other threads' calls get through.
    m.def("wait_dc_stable", [](double dTimeoutSeconds) { return released([&] { return waitDcStable(dTimeoutSeconds); }); });

    m.def("image_sizes", [] { return released(imageSizes); });
    m.def("exchange", [] { released(exchange); });
    m.def("scan_layout", [] {
        const std::vector<LayoutRow> rows = released(scanLayout);
        py::list out;
        for (const LayoutRow &r : rows)
            out.append(py::make_tuple(r.nDir, r.nSlave, r.k, r.u16Index, r.u8SubIndex, latin1(r.strName),
                                      latin1(r.strKey), r.u32BitOffset, r.u32BitLength, r.strType));
        return out;
    });
    m.def("entry_read", [](int nDir, std::size_t k) -> py::object {
        // The visitor converts whichever alternative the entry holds to its Python counterpart;
        // the declared py::object return gives them all one type.
        return std::visit([](auto v) -> py::object { return py::cast(v); }, entryRead(nDir, k));
    });
    m.def("entry_write", [](std::size_t k, const py::object &value) {
        kyt::services::EntryValue v = uint64_t{0};
        // As in fromPython, bool has to be tested before int, or True would be written as an
        // integer.
        if (py::isinstance<py::bool_>(value))
            v = value.cast<bool>();
        else if (py::isinstance<py::int_>(value)) {
            // Beyond 64 bits no entry takes it; the entry's own range is checked below.
            const py::int_ n = value;
            // The sign decides the C++ type: -1 is passed as int64_t, and 5 as uint64_t. The
            // limits are compared as Python integers, which have no fixed width, so 2^64 is
            // refused here and does not fail in the cast. pybind11 turns std::invalid_argument
            // into ValueError.
            if (n < py::int_(0)) {
                if (n < py::int_(INT64_MIN))
                    throw std::invalid_argument(std::string(py::str(value)) + " does not fit a process data entry");
                v = value.cast<int64_t>();
            } else {
                if (n > py::int_(UINT64_MAX))
                    throw std::invalid_argument(std::string(py::str(value)) + " does not fit a process data entry");
                v = value.cast<uint64_t>();
            }
        } else if (py::isinstance<py::float_>(value))
            v = value.cast<double>();
        else
            throw py::type_error("process data take an int, a bool or a float, not " +
                                 std::string(py::str(value.get_type().attr("__name__"))));
        entryWrite(k, v);
    });
    m.def("image_bytes", [](int nDir) { return toBytes(imageBytes(nDir)); });
    m.def("cyclic_start", &cyclicStart);
    // Without the GIL, because a thread that is logging through logLibraryMessage needs it to get
    // on.
    m.def("cyclic_stop", [] { return released(cyclicStop); });
    m.def("cyclic_running", &cyclicRunning);
    m.def("cyclic_failure", &cyclicFailure);
    m.def("cyclic_count", &cyclicCount);

    // Columns as (slave, index, sub, name, type name, bit length,
    // direction, bit offset); trigger as None or (text, pre, post, rearm).
    m.def("record_start", [](const std::string &path, const py::list &columns, const py::object &trigger,
                             const std::string &strSource) {
        Recorder::Options o;
        o.path = path;
        o.strSource = strSource;
        for (const py::handle item : columns) {
            // The cast fixes the number and types of the fields, so a column with a missing field
            // or an index above 65535 raises before anything is recorded.
            const auto t = item.cast<std::tuple<int, uint16_t, uint8_t, std::string, std::string, uint16_t, int, uint32_t>>();
            RecordColumn c;
            // The type name and the direction have no field of their own in RecordColumn, so they
            // are skipped here and turned into type and bOutput below, where direction 0 means
            // output.
            std::tie(c.nSlave, c.u16Index, c.u8SubIndex, c.name, std::ignore, c.u16BitLength, std::ignore,
                     c.u32BitOffset) = t;
            c.bOutput = std::get<6>(t) == 0;
            c.type = entryType(std::get<4>(t), c.u16BitLength, false);
            o.columns.push_back(std::move(c));
        }
        if (!trigger.is_none()) {
            const auto [text, dPre, dPost, bRearm] = trigger.cast<std::tuple<std::string, double, double, bool>>();
            TriggerText t;
            try {
                t = parseTrigger(text);
            } catch (const RecordError &e) {
                throw py::value_error(e.what());
            }
            // The column number starts at the column count, an index no column has, to mean "not
            // found". With three columns it starts at 3; a match in the second sets it to 1, and
            // if it is still 3 after the loop the trigger is refused. When an entry is listed
            // twice, the last one is used.
            RecordTrigger rt{o.columns.size(), t.condition, t.dThreshold, dPre, dPost, bRearm};
            for (std::size_t c = 0; c < o.columns.size(); ++c)
                if (o.columns[c].nSlave == t.nSlave && o.columns[c].u16Index == t.u16Index &&
                    o.columns[c].u8SubIndex == t.u8SubIndex)
                    rt.nColumn = c;
            if (rt.nColumn == o.columns.size())
                throw py::value_error("trigger: " + triggerText(t) + " is not among the recorded entries");
            o.trigger = rt;
        }
        // The options hold only C++ data by now, so they can be moved into the recorder without
        // the GIL.
        released([&] { recordStart(std::move(o)); });
    });
    m.def("parse_trigger", [](const std::string &text) {
        try {
            const TriggerText t = parseTrigger(text);
            // Returns only the address of the entry the trigger watches; the condition and
            // threshold are checked by the parse but not handed back.
            return py::make_tuple(t.nSlave, t.u16Index, t.u8SubIndex);
        } catch (const RecordError &e) {
            throw py::value_error(e.what());
        }
    });
    // Shared by record_stop and record_status; an empty status becomes None.
    const auto statusDict = [](const std::optional<RecordStatus> &s) -> py::object {
        if (!s)
            return py::none();
        return py::dict(py::arg("rows_written") = s->u64RowsWritten, py::arg("rows_dropped") = s->u64RowsDropped,
                        py::arg("bytes") = s->u64Bytes, py::arg("triggers") = s->nTriggers,
                        py::arg("armed") = s->bArmed, py::arg("ended") = s->bEnded, py::arg("error") = s->strError,
                        py::arg("end") = s->strEnd);
    };
    // Captured by value, because statusDict is a local of the module's init function and is gone
    // by the time Python calls this.
    m.def("record_stop", [statusDict](const std::string &strReason) {
        return statusDict(released([&] { return recordStop(strReason); }));
    });
    m.def("record_status", [statusDict] { return statusDict(recordStatus()); });
    m.def("read_recording", [](const std::string &path) {
        Recording r;
        try {
            // The file is read without the GIL. It is held again when the handler below runs,
            // since released() restores it as the exception passes through.
            r = released([&] { return readRecording(path); });
        } catch (const RecordError &e) {
            throw Failure("Error", e.what());
        }
        py::list columns;
        py::list values;
        for (const RecordedColumn &c : r.columns) {
            columns.append(py::make_tuple(c.nSlave, c.u16Index, c.u8SubIndex, c.name, c.typeName));
            // One list per column, in the same order as columns, so values[i] belongs to
            // columns[i].
            py::list v;
            for (std::size_t i = 0; i < c.size(); ++i)
                v.append(c.value(i));
            values.append(v);
        }
        py::list notes;
        for (const RecordingNote &n : r.notes)
            notes.append(py::make_tuple(n.nRow, n.text));
        return py::dict(py::arg("columns") = columns, py::arg("values") = values, py::arg("exchanges") = r.exchanges,
                        py::arg("times") = r.times, py::arg("results") = r.results,
                        py::arg("crc_errors") = r.crcErrors, py::arg("wkc_errors") = r.wkcErrors,
                        py::arg("notes") = notes, py::arg("start") = r.strStart, py::arg("end") = r.strEnd,
                        py::arg("truncated") = r.bTruncated);
    });

    // For bench/kytzq_bench.py: the service alone, n times from C++, in seconds;
    // what a Python call adds is measured against it.
    m.def("native_loop", [](const std::string &strOp, int n, uint8_t u8Slave, uint16_t u16Index, uint8_t u8Sub) {
        // Checked once before the timing starts, so the loop can treat anything that is not
        // "exchange" as an SDO read.
        if (strOp != "exchange" && strOp != "sdo_read")
            throw Failure("Error", "native_loop runs 'exchange' or 'sdo_read'");
        // The GIL is released once around the whole loop, so the time measured contains no
        // handover of it between the calls.
        return released([&] {
            const auto start = std::chrono::steady_clock::now();
            for (int i = 0; i < n; ++i) {
                if (strOp == "exchange")
                    exchange();
                else if (!onDevice([&] { return sdoUpload(u8Slave, u16Index, u8Sub); }).ok())
                    throw Failure("Error", "SDO read failed");
            }
            // The total for all n rounds, not the time of one; the caller divides.
            return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        });
    });
}
