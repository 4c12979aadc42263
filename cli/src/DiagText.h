// kyt's wording of a diagnostics sweep: the JSON document, the counters
// table, the tree and its Graphviz form.
#pragma once

#include "kyt/services/NetDiag.h"

#include <QJsonObject>

#include <string>

namespace kyt::cli {

QJsonObject diagJson(const services::NetDiag &diag);
std::string countersText(const services::NetDiag &diag);
std::string treeText(const services::NetDiag &diag);
std::string dot(const services::NetDiag &diag);

} // namespace kyt::cli
