// kytzq._kytzq: the calls of Services.hpp for the Python layer. Every call
// that talks to the chip runs without the GIL, so other Python threads go on
// while it waits.
#include "Link.hpp"
#include "Services.hpp"

#include "kyt/services/EcatCodes.h"
#include "kyt/services/LibraryMessages.h"
#include "kyt/desc/SiiImage.hpp"

#include <chrono>
#include <string_view>

#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

namespace py = pybind11;
using namespace kyt::python;

namespace {

py::bytes toBytes(const Bytes &data) { return py::bytes(reinterpret_cast<const char *>(data.data()), data.size()); }

Bytes fromBytes(const py::bytes &data)
{
    const std::string_view view = data;
    return Bytes(view.begin(), view.end());
}

// Runs f without the GIL.
template <typename F> auto released(F &&f)
{
    py::gil_scoped_release release;
    return f();
}

// The libraries' messages go to the logger "kytzq" at DEBUG, never to the
// script's standard output. They come from whichever thread called the
// library, without the GIL (every chip call runs without it), so the GIL
// is taken here; once the interpreter is finishing they are dropped.
void logLibraryMessage(std::string_view text)
{
    if (!Py_IsInitialized() || _Py_IsFinalizing())
        return;
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.remove_suffix(1);
    if (text.empty())
        return;
    py::gil_scoped_acquire gil;
    try {
        const py::object line = py::bytes(text.data(), text.size()).attr("decode")("latin-1");
        py::module_::import("logging").attr("getLogger")("kytzq").attr("debug")("%s", line);
    } catch (py::error_already_set &e) {
        e.discard_as_unraisable("kytzq: a library message");
    }
}

} // namespace

PYBIND11_MODULE(_kytzq, m)
{
    m.doc() = "Calls into the KYT-ZQ master library for the kytzq package";
    kyt::services::routeLibraryMessages(logLibraryMessage);

    // A failure becomes the kytzq exception of its kind; kytzq has been
    // imported by then, since it imports this module.
    py::register_exception_translator([](std::exception_ptr p) {
        try {
            if (p)
                std::rethrow_exception(p);
        } catch (const Failure &f) {
            const py::object cls = py::module_::import("kytzq").attr(f.kind());
            PyErr_SetObject(cls.ptr(), py::str(f.what()).ptr());
        }
    });

    m.def("open_device", [](bool bUsb, uint32_t u32CycleTimeNs) {
        const OpenInfo info = released([&] { return openDevice(bUsb, u32CycleTimeNs); });
        return py::make_tuple(info.u8FirmwareVersion, info.u32FirmwareWord,
                              py::bytes(reinterpret_cast<const char *>(info.au8ChipUid.data()), info.au8ChipUid.size()),
                              info.nSlaveCount);
    });
    m.def("close_device", [] { released(closeDevice); });
    m.def("is_open", &isOpen);

    m.def("slave_identity", [](uint8_t u8Slave) {
        const Identity id = released([&] { return slaveIdentity(u8Slave); });
        return py::make_tuple(id.u32VendorId, id.u32ProductCode, id.u32Revision,
                              py::bytes(id.strName).attr("decode")("latin-1"));
    });
    m.def("slave_info", [](uint8_t u8Slave, uint8_t u8Code) {
        return toBytes(released([&] { return slaveInfo(u8Slave, u8Code); }));
    });
    m.def("slave_state", [](uint8_t u8Slave) { return released([&] { return slaveState(u8Slave); }); });
    m.def("al_status", [](uint8_t u8Slave) { return released([&] { return alStatus(u8Slave); }); });
    m.def("al_status_text", [](uint16_t u16Code) { return std::string(kyt::services::AlStatusCodeText(u16Code)); });
    m.def("state_step", [](uint8_t u8Slave, uint8_t u8State, int nTimeoutMs) {
        return released([&] { return stateStep(u8Slave, u8State, nTimeoutMs); });
    });
    m.def("state_text", &stateText);

    m.def("sdo_read", [](uint8_t u8Slave, uint16_t u16Index, uint8_t u8Sub, bool bCompleteAccess) {
        const auto [r, data] = released([&] { return sdoRead(u8Slave, u16Index, u8Sub, bCompleteAccess); });
        return py::make_tuple(r, toBytes(data));
    });
    m.def("sdo_write", [](uint8_t u8Slave, uint16_t u16Index, uint8_t u8Sub, const py::bytes &data,
                          bool bCompleteAccess) {
        const Bytes bytes = fromBytes(data);
        return released([&] { return sdoWrite(u8Slave, u16Index, u8Sub, bytes, bCompleteAccess); });
    });
    m.def("sdo_likely_abort", [](uint8_t u8Slave, uint16_t u16Index, uint8_t u8Sub, bool bWrite, std::size_t nBytes) {
        return released([&] { return sdoLikelyAbort(u8Slave, u16Index, u8Sub, bWrite, nBytes); });
    });
    m.def("sdo_abort_text", [](uint32_t u32Code) { return std::string(kyt::services::SdoAbortCodeText(u32Code)); });

    m.def("dictionary", [](uint8_t u8Slave) {
        const std::vector<ObjectInfo> objects = released([&] { return dictionary(u8Slave); });
        py::list out;
        for (const ObjectInfo &o : objects) {
            py::list entries;
            for (const EntryInfo &e : o.entries)
                entries.append(py::make_tuple(e.u8SubIndex, py::bytes(e.strName).attr("decode")("latin-1"),
                                              e.u16DataType, e.u16BitLength, e.u16Access));
            out.append(py::make_tuple(o.u16Index, py::bytes(o.strName).attr("decode")("latin-1"), o.u8ObjectCode,
                                      o.u16DataType, o.u8MaxSub, entries));
        }
        return out;
    });
    m.def("entry_names", [](uint8_t u8Slave, const std::vector<std::pair<uint16_t, uint8_t>> &entries) {
        const std::vector<EntryName> names = released([&] { return entryNames(u8Slave, entries); });
        py::list out;
        for (const EntryName &n : names)
            out.append(py::make_tuple(py::bytes(n.strName).attr("decode")("latin-1"), n.u16DataType));
        return out;
    });

    m.def("sii_read", [](uint8_t u8Slave, std::size_t nMaxBytes) {
        return toBytes(released([&] { return siiRead(u8Slave, nMaxBytes); }));
    });
    m.def("sii_write", [](uint8_t u8Slave, const py::bytes &data, bool bVerify) {
        const Bytes bytes = fromBytes(data);
        released([&] { siiWrite(u8Slave, bytes, bVerify); });
    });
    m.def("sii_checksum_ok", [](const py::bytes &data) { return sii::ChecksumOk(fromBytes(data)); });
    m.def("sii_fix_checksum", [](const py::bytes &data) {
        Bytes bytes = fromBytes(data);
        sii::FixChecksum(bytes);
        return toBytes(bytes);
    });
    m.def("sii_pdos", [](const py::bytes &data) {
        // (direction, pdo index, sync manager, flags, [(index, sub, bits, data type, name)]).
        const Bytes bytes = fromBytes(data);
        const sii::Info info = sii::Decode(bytes);
        py::list out;
        for (int nDir : {0, 1}) {
            for (const sii::Pdo &p : nDir == 0 ? info.rxPdos : info.txPdos) {
                py::list entries;
                for (const sii::PdoEntry &e : p.entries)
                    entries.append(py::make_tuple(e.u16Index, e.u8SubIndex, e.u8BitLength, e.u8DataType,
                                                  py::bytes(info.String(e.u8NameIdx)).attr("decode")("latin-1")));
                out.append(py::make_tuple(nDir, p.u16Index, p.u8SyncManager, p.u16Flags, entries));
            }
        }
        return out;
    });
    m.def("foe_read", [](uint8_t u8Slave, const std::string &strName, uint32_t u32Password) {
        return toBytes(released([&] { return foeRead(u8Slave, strName, u32Password); }));
    });
    m.def("foe_write", [](uint8_t u8Slave, const std::string &strName, const py::bytes &data, uint32_t u32Password) {
        const Bytes bytes = fromBytes(data);
        released([&] { foeWrite(u8Slave, strName, bytes, u32Password); });
    });

    m.def("image_sizes", [] { return released(imageSizes); });
    m.def("exchange", [] { released(exchange); });
    m.def("get_bits", &getBits);
    m.def("set_bits", &setBits);
    m.def("image_bytes", [](int nDir) { return toBytes(imageBytes(nDir)); });
    m.def("cyclic_start", &cyclicStart);
    m.def("cyclic_stop", [] { return released(cyclicStop); });
    m.def("cyclic_running", &cyclicRunning);
    m.def("cyclic_failure", &cyclicFailure);
    m.def("cyclic_count", &cyclicCount);

    // For bench/kytzq_bench.py: the service alone, n times from C++, in seconds;
    // what a Python call adds is measured against it.
    m.def("native_loop", [](const std::string &strOp, int n, uint8_t u8Slave, uint16_t u16Index, uint8_t u8Sub) {
        if (strOp != "exchange" && strOp != "sdo_read")
            throw Failure("Error", "native_loop runs 'exchange' or 'sdo_read'");
        return released([&] {
            const auto start = std::chrono::steady_clock::now();
            for (int i = 0; i < n; ++i) {
                if (strOp == "exchange")
                    exchange();
                else if (sdoRead(u8Slave, u16Index, u8Sub, false).first <= 0)
                    throw Failure("Error", "SDO read failed");
            }
            return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        });
    });
}
