// trace: a KYT_TRACE file decoded, one line per frame.
#include "Commands.h"
#include "Console.h"
#include "TraceDecode.h"
#include "TracePcapng.h"

#include <CLI/CLI.hpp>

#include <QJsonArray>

#include <fstream>
#include <memory>

namespace kyt::cli {

namespace {

// Decodes a text trace into one entry per frame, or converts it into a pcapng file. In decoding,
// consecutive raw transfers are gathered in a RawRun and emitted as a single entry as soon as
// another kind of frame or the end of the file follows, which keeps the entries in file order.
// Text is printed as it is decoded, while JSON is collected and printed once at the end. Both
// modes carry on past lines they can't decode, warn about them and finally return 1.
QJsonObject headJson(const FrameHead &h, bool bReply)
{
    // The same header byte is named "return" in a reply and "param" in a command.
    QJsonObject o{{"idx", h.u8Idx},
                  {"cmd", h.u8Cmd},
                  {"cmd_name", QString::fromStdString(commandName(h.u8Cmd))},
                  {bReply ? "return" : "param", h.u8ParamOrReturn},
                  {"size", h.u16Size}};
    // A command gets no status keys at all, so a reader can't mistake a filler value for a real
    // status.
    if (bReply) {
        o["error_status"] = h.u8ErrorStatus;
        o["status"] = h.u8Status;
    }
    return o;
}

int runTrace(const Context &ctx, const std::string &path)
{
    std::ifstream in(path);
    if (!in)
        throw Failure(format("cannot open %s", path.c_str()));
    QJsonArray frames;
    RawRun raw;
    // Emits the collected run, if there is one, and resets it so that the next raw transfer starts
    // afresh. Calling it with nothing collected does nothing.
    const auto flushRaw = [&] {
        if (raw.nTransfers == 0)
            return;
        if (ctx.bJson)
            frames.append(QJsonObject{{"time", QString::fromStdString(raw.strFirstTime)},
                                      {"bridge", QString::fromStdString(raw.strBridge)},
                                      {"raw_transfers", raw.nTransfers},
                                      {"tx_bytes", static_cast<double>(raw.nTxBytes)},
                                      {"rx_bytes", static_cast<double>(raw.nRxBytes)}});
        else
            Console::print(raw.text() + "\n");
        raw = RawRun{};
    };
    std::string line;
    int nLine = 0, nBad = 0;
    while (std::getline(in, line)) {
        // Empty lines are counted too, so the reported numbers match those in an editor, but they
        // are not treated as bad.
        ++nLine;
        if (line.empty())
            continue;
        const std::optional<TraceFrame> f = decodeTraceLine(line);
        if (!f) {
            // A bad line doesn't flush the run being collected, so in text mode its warning
            // appears before the line for that run.
            ++nBad;
            Console::warn(format("%s:%d: not a trace line", path.c_str(), nLine));
            continue;
        }
        // True means the frame was absorbed into the run and needs no entry of its own.
        if (raw.add(*f))
            continue;
        // Must come before this frame is output, or the earlier raw transfers would appear after
        // it.
        flushRaw();
        if (!ctx.bJson) {
            Console::print(traceText(*f) + "\n");
            continue;
        }
        // The command is dereferenced without a test, so frames that get this far must have one.
        // The reply is optional and its key is left out when absent.
        QJsonObject o{{"line", nLine},
                      {"time", QString::fromStdString(f->strTime)},
                      {"bridge", QString::fromStdString(f->strBridge)},
                      {"length", static_cast<double>(f->u32Length)},
                      {"result", f->nResult},
                      {"command", headJson(*f->command, false)}};
        if (f->reply)
            o["reply"] = headJson(*f->reply, true);
        frames.append(o);
    }
    // A trace that ends in raw transfers has no later frame to trigger the flush.
    flushRaw();
    if (ctx.bJson)
        Console::printJson(QJsonDocument(QJsonObject{{"frames", frames}}));
    // Decoded frames have already been output by now; only the exit code and this message mark the
    // trace as incomplete.
    if (nBad > 0) {
        Console::error(format("%d of %d line(s) of %s are not trace lines", nBad, nLine, path.c_str()));
        return 1;
    }
    return 0;
}

// The whole capture is built in memory before the output file is opened, so an unreadable trace
// does not truncate an existing file.
int convertTrace(const Context &ctx, const std::string &path, const std::string &outPath)
{
    std::ifstream in(path);
    if (!in)
        throw Failure(format("cannot open %s", path.c_str()));
    const PcapngConversion c = traceToPcapng(in);
    for (const int nLine : c.badLines)
        Console::warn(format("%s:%d: not a trace line", path.c_str(), nLine));
    std::ofstream out(outPath, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char *>(c.bytes.data()), static_cast<std::streamsize>(c.bytes.size()));
    // Closing before the test writes out the buffer, so a late write error is caught as well as a
    // failed open.
    out.close();
    if (!out)
        throw Failure(format("cannot write %s", outPath.c_str()));
    if (ctx.bJson)
        Console::printJson(QJsonDocument(QJsonObject{{"pcapng", QString::fromStdString(outPath)},
                                                     {"packets", c.nPackets},
                                                     {"bad_lines", static_cast<int>(c.badLines.size())}}));
    else
        Console::print(format("%d transfer(s) written to %s\n", c.nPackets, outPath.c_str()));
    // The capture is kept and reported even when lines were skipped, but the exit code is 1.
    if (!c.badLines.empty()) {
        Console::error(format("%zu line(s) of %s are not trace lines", c.badLines.size(), path.c_str()));
        return 1;
    }
    return 0;
}

} // namespace

void addTraceCommand(CLI::App &app, Context &ctx, Runner &run)
{
    auto path = std::make_shared<std::string>();
    auto pcapng = std::make_shared<std::string>();
    auto *trace = app.add_subcommand("trace", "Decode a KYT_TRACE file into commands, indices, sizes and results, "
                                              "one line per frame; needs no device");
    trace->add_option("FILE", *path, "The trace file (text form)")->required();
    trace->add_option("--pcapng", *pcapng,
                      "Convert the trace into a pcapng capture OUT for Wireshark (dissector kyt.lua) instead")
        ->option_text("OUT");
    trace->callback([&ctx, &run, path, pcapng] {
        run = [&ctx, path, pcapng] {
            // The choice is made when the command runs: a non-empty --pcapng name selects
            // conversion, otherwise the trace is decoded to the console.
            return pcapng->empty() ? runTrace(ctx, *path) : convertTrace(ctx, *path, *pcapng);
        };
    });
}

} // namespace kyt::cli
