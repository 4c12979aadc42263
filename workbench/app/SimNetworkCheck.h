/*
 * SimNetworkCheck.h - why the virtual chip would start without slaves.
 * The chip reports a network file it cannot use on standard error only,
 * where a desktop user never looks; the workbench reads an ENI file given
 * for the virtual chip itself, so it can say in the window what is wrong.
 */
#ifndef KYT_SIM_NETWORK_CHECK_H
#define KYT_SIM_NETWORK_CHECK_H

#include <QString>

// strValue is KYT_SIMULATOR's value. Empty when nothing is known to be
// wrong (the built-in network, a usable ENI file, a network file in the
// chip's own text format); else the reason, as a sentence.
QString SimNetworkProblem(const QString &strValue);

#endif
