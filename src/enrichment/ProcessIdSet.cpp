/*
 * Joins the ids in ascending order; the comma depends on text already written, so skipped ids
 * leave none.
 */
#include "enrichment/ProcessIdSet.h"

namespace berthline {

std::string joinProcessIds(const ProcessIdSet& pids) {
    std::string list;
    for (std::int32_t pid : pids) {
        if (pid <= 0) {
            continue;
        }
        if (!list.empty()) {
            list += ',';
        }
        list += std::to_string(pid);
    }
    return list;
}

} // namespace berthline
