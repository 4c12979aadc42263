// kyt's wording of a sweep given as data: the JSON fields, the tree as
// `kyt topology` prints it, and the bad cable drawn red in Graphviz.
#include "DiagText.h"

#include <QJsonArray>

#include <gtest/gtest.h>

#include <initializer_list>

namespace {

using kyt::services::DiagSlave;
using kyt::services::NetDiag;

DiagSlave linked(int nPosition, std::initializer_list<int> ports)
{
    DiagSlave s;
    s.nPosition = nPosition;
    s.bAnswered = true;
    for (auto &p : s.ports)
        p.bLoopClosed = true;
    for (const int y : ports) {
        auto &p = s.ports[static_cast<std::size_t>(y)];
        p.bLink = p.bCommunication = true;
        p.bLoopClosed = false;
    }
    return s;
}

// 0-1-2 a line, 2 a junction: D to 3 (and on to 4 on B), B to 5, C to 6;
// two damaged frames enter slave 4 at port A.
NetDiag junction()
{
    std::vector<DiagSlave> sweep{linked(0, {0, 1}), linked(1, {0, 1}), linked(2, {0, 1, 2, 3}), linked(3, {0, 1}),
                                 linked(4, {0}),    linked(5, {0}),    linked(6, {0})};
    sweep[4].ports[0].u8InvalidFrames = 2;
    sweep[4].strName = "Drive \"X\"";
    NetDiag d;
    d.setSlaves(std::vector<std::string>(sweep.size()));
    d.setSweep(std::move(sweep));
    return d;
}

TEST(DiagText, JsonTreeAndDotNameTheBadCable)
{
    const NetDiag diag = junction();
    const QJsonObject j = kyt::cli::diagJson(diag);
    const QJsonObject port = j["slaves"].toArray()[4].toObject()["ports"].toArray()[0].toObject();
    EXPECT_EQ(port["port"].toString(), "A");
    EXPECT_EQ(port["invalid_frames"].toInt(), 2);
    EXPECT_EQ(port["loop"].toString(), "open");
    const QJsonObject parent = j["slaves"].toArray()[4].toObject()["parent"].toObject();
    EXPECT_EQ(parent["slave"].toInt(), 3);
    EXPECT_EQ(parent["port"].toString(), "B");
    const QJsonObject f = j["findings"].toArray()[0].toObject();
    EXPECT_EQ(f["slave"].toInt(), 4);
    EXPECT_EQ(f["port"].toString(), "A");
    EXPECT_EQ(f["cause"].toString(), "errors");
    EXPECT_TRUE(f["text"].toString().contains("check the cable from slave 3 port B to slave 4 port A"));

    const std::string tree = kyt::cli::treeText(diag);
    EXPECT_NE(tree.find("\n        A <- 2 port D: slave 3 \n          A <- 3 port B: slave 4 Drive \"X\""),
              std::string::npos)
        << tree;
    EXPECT_NE(tree.find("\n        A <- 2 port C: slave 6"), std::string::npos) << tree;

    const std::string dot = kyt::cli::dot(diag);
    EXPECT_NE(dot.find("s3 -- s4 [taillabel=\"B\", headlabel=\"A\", color=red"), std::string::npos) << dot;
    EXPECT_NE(dot.find("label=\"4: Drive \\\"X\\\"\""), std::string::npos) << "a quote cannot end the label";
}

} // namespace
