/*
 * Renders one NetDiag sweep in four forms, reading its slaves, places and findings without
 * changing them. Slaves and places run in parallel, entry i of one belonging to entry i of the
 * other; diagJson and the graph's node names also rely on nPosition being that index. Names are
 * escaped for their target: printable for the table and the tree, dotText for Graphviz labels,
 * while JSON leaves it to Qt. Only the graph consults knownPlaces, to keep a slave that does not
 * answer attached to its neighbour.
 */
#include "DiagText.h"

#include "Console.h"

#include <QJsonArray>

#include <algorithm>
#include <functional>

namespace kyt::cli {

using services::DiagFinding;
using services::DiagPlace;
using services::DiagPort;
using services::DiagSlave;
using services::kDiagPorts;
using services::NetDiag;

namespace {

QString qs(const std::string &s) { return QString::fromStdString(s); }
QString letter(int nPort) { return QString(QChar(NetDiag::portLetter(nPort))); }

// A name inside a quoted Graphviz label.
std::string dotText(const std::string &s)
{
    std::string out;
    for (const char c : s) {
        // A bare quote would end the label and a bare backslash would start a Graphviz escape, so
        // both get a backslash in front.
        if (c == '\\' || c == '"')
            out += '\\';
        out += c == '\n' || c == '\r' ? ' ' : c;
    }
    return out;
}

} // namespace


QJsonObject diagJson(const NetDiag &diag)
{
    QJsonArray slaves;
    for (const DiagSlave &s : diag.slaves()) {
        QJsonArray ports;
        for (int y = 0; y < kDiagPorts; ++y) {
            const DiagPort &p = s.ports[static_cast<std::size_t>(y)];
            ports.append(QJsonObject{{"port", letter(y)},
                                     {"link", p.bLink},
                                     {"loop", p.bLoopClosed ? "closed" : "open"},
                                     {"communication", p.bCommunication},
                                     {"invalid_frames", p.u8InvalidFrames},
                                     {"rx_errors", p.u8RxErrors},
                                     {"forwarded_errors", p.u8ForwardedErrors},
                                     {"lost_links", p.u8LostLinks}});
        }
        // A slave that did not answer keeps its entry but gets an empty ports array, although the
        // loop above filled one, so no port values are reported for it.
        QJsonObject o{{"position", s.nPosition},
                      {"name", qs(s.strName)},
                      {"answered", s.bAnswered},
                      {"processing_unit_errors", s.u8ProcessingUnitErrors},
                      {"pdi_errors", s.u8PdiErrors},
                      {"ports", s.bAnswered ? ports : QJsonArray{}}};
        // nPosition is the index here, so it must lie within places(). The parent key is written
        // only when nParent is a slave's index; a slave directly behind the master has no such
        // key.
        const DiagPlace &place = diag.places()[static_cast<std::size_t>(s.nPosition)];
        if (place.nParent >= 0)
            o.insert("parent", QJsonObject{{"slave", place.nParent}, {"port", letter(place.nPort)}});
        slaves.append(o);
    }
    QJsonArray findings;
    for (const DiagFinding &f : diag.findings())
        findings.append(QJsonObject{
            {"slave", f.nSlave}, {"port", letter(f.nPort)}, {"cause", qs(f.strCause)}, {"text", qs(f.strText)}});
    return QJsonObject{{"slaves", slaves}, {"findings", findings}};
}

std::string countersText(const NetDiag &diag)
{
    // The heading lines up with the field widths of the port row below, so a change to one needs
    // the other. The words in that row are padded to equal length for the same reason.
    std::string out = "slave port link loop   comm invalid  rx  fwd lost\n";
    for (const DiagSlave &s : diag.slaves()) {
        const std::string name = printable(s.strName);
        if (!s.bAnswered) {
            out += format("%3d  %s: does not answer\n", s.nPosition, name.c_str());
            continue;
        }
        out += format("%3d  %s (processing-unit errors %d, PDI errors %d)\n", s.nPosition, name.c_str(),
                      s.u8ProcessingUnitErrors, s.u8PdiErrors);
        for (int y = 0; y < kDiagPorts; ++y) {
            const DiagPort &p = s.ports[static_cast<std::size_t>(y)];
            out += format("      %c    %s %s %s %7d %3d %4d %4d\n", NetDiag::portLetter(y), p.bLink ? "up  " : "down",
                          p.bLoopClosed ? "closed" : "open  ", p.bCommunication ? "yes " : "no  ", p.u8InvalidFrames,
                          p.u8RxErrors, p.u8ForwardedErrors, p.u8LostLinks);
        }
    }
    return out;
}

std::string treeText(const NetDiag &diag)
{
    std::string out = "master\n";
    const auto &places = diag.places();
    // Goes depth first: each call scans all places for children of nParent and descends into one
    // before looking for the next, so a branch is printed whole. It is a std::function because the
    // lambda calls itself. A place has a single parent, so no slave is printed twice and a loop of
    // parents cannot be entered from the master.
    const std::function<void(int, int)> walk = [&](int nParent, int depth) {
        for (std::size_t i = 0; i < places.size(); ++i) {
            if (places[i].nParent != nParent)
                continue;
            const DiagSlave &s = diag.slaves()[i];
            out += std::string(static_cast<std::size_t>(depth) * 2, ' ') +
                   (nParent == DiagPlace::kMaster ? std::string("A <- master: ")
                                                  : format("A <- %d port %c: ", nParent,
                                                           NetDiag::portLetter(places[i].nPort))) +
                   format("slave %d %s\n", s.nPosition, printable(s.strName).c_str());
            walk(static_cast<int>(i), depth + 1);
        }
    };
    walk(DiagPlace::kMaster, 1);
    // The walk reaches only slaves whose chain of parents leads to the master. Silent slaves are
    // listed here whether or not it reached them, so one that has a place appears both times.
    for (const DiagSlave &s : diag.slaves())
        if (!s.bAnswered)
            out += format("  (slave %d %s does not answer)\n", s.nPosition, printable(s.strName).c_str());
    return out;
}

std::string dot(const NetDiag &diag)
{
    std::string out = "graph network {\n  rankdir=LR;\n  node [shape=box];\n  master [label=\"master\"];\n";
    std::vector<std::pair<int, int>> bad; // ports where errors enter
    // Findings with another cause do not colour the graph.
    for (const DiagFinding &f : diag.findings())
        if (f.strCause == "errors")
            bad.emplace_back(f.nSlave, f.nPort);
    const auto isBad = [&](int s, int y) { return std::find(bad.begin(), bad.end(), std::make_pair(s, y)) != bad.end(); };
    const auto &slaves = diag.slaves();
    for (const DiagSlave &s : slaves)
        out += format("  s%d [label=\"%d: %s\"%s];\n", s.nPosition, s.nPosition, dotText(s.strName).c_str(),
                      s.bAnswered ? "" : ", style=dashed");
    for (std::size_t i = 0; i < slaves.size(); ++i) {
        DiagPlace place = diag.places()[i];
        const bool bAnswered = slaves[i].bAnswered;
        // A silent slave is drawn where knownPlaces has it. That list may be shorter than slaves,
        // in which case the place from this sweep stands.
        if (!bAnswered && i < diag.knownPlaces().size())
            place = diag.knownPlaces()[i];
        // The node was already written above, so a slave without a known parent stands alone in
        // the graph.
        if (place.nParent == DiagPlace::kUnknown)
            continue;
        const int child = static_cast<int>(i);
        // An edge joins two ports, and errors at either end turn it red: port 0 of the child or
        // the parent's port leading to it. With an "errors" finding at slave 2, port 1, a slave 3
        // placed at parent 2, port 1 gets a red edge s2 -- s3.
        const bool red = isBad(child, 0) || (place.nParent >= 0 && isBad(place.nParent, place.nPort));
        const std::string from = place.nParent == DiagPlace::kMaster ? std::string("master") : format("s%d", place.nParent);
        // Red takes precedence over dashed. The temporary string behind c_str() lives until the
        // whole statement ends, so format can still read it.
        out += format("  %s -- s%d [taillabel=\"%s\", headlabel=\"A\"%s];\n", from.c_str(), child,
                      place.nParent == DiagPlace::kMaster ? "" : std::string(1, NetDiag::portLetter(place.nPort)).c_str(),
                      red ? ", color=red, penwidth=2" : bAnswered ? "" : ", style=dashed");
    }
    out += "}\n";
    return out;
}

} // namespace kyt::cli
