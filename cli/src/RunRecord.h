// run --record: the columns of a recording from the scanned network, and
// the trigger, for the application library's recorder.
#ifndef KYT_CLI_RUN_RECORD_H
#define KYT_CLI_RUN_RECORD_H

#include "Parse.h"

#include "kyt/services/ProcessImage.h"
#include "kyt/services/Recorder.h"

#include <optional>
#include <string>
#include <vector>

namespace kyt::cli {

// Every mapped entry (outputs, then inputs, in bus order) when addresses is
// empty, else those entries; Failure for an address that is not mapped.
std::vector<services::RecordColumn> recordColumns(const services::ProcessImage &image,
                                                  const std::vector<ObjectAddress> &addresses);

// The trigger on one of the columns; its entry is added to them when it is
// not among them. Failure when the entry is not mapped.
services::RecordTrigger recordTrigger(const services::ProcessImage &image, std::vector<services::RecordColumn> &columns,
                                      const services::TriggerText &trigger, double dPreS, double dPostS, bool bRearm);

} // namespace kyt::cli

#endif
