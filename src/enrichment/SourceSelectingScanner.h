#pragma once

#include "scanning/PortScanning.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace berthline {

// Where a scan takes its raw facts from.
enum class ScanSource { Lsof, Native };

// The `scanSource` setting's value: "lsof" for the lsof tools, anything else
// (absent, "native", a typo) for the kernel, which finds the same servers at
// a small fraction of the cost.
ScanSource scanSourceFromSetting(const std::optional<std::string>& value);

// The setting as the preferences hold it now.
ScanSource scanSourceSetting();

// The setting's spelling of a source ("lsof", "native"), and back; nothing
// for a name that is neither.
std::string_view scanSourceName(ScanSource source);
std::optional<ScanSource> parseScanSourceName(std::string_view name);

// The scanner the store holds: reads `scanSource` at each scan, as the
// refresh interval is read, and hands the scan to the lsof-based or the
// native scanner. Both share the process-wide root and branch cache, so a
// switch costs no cold scan.
class SourceSelectingScanner final : public PortScanning {
public:
    // The real scanners on the real tools and the process-wide cache.
    SourceSelectingScanner();
    SourceSelectingScanner(std::shared_ptr<PortScanning> lsof,
                           std::shared_ptr<PortScanning> native);

    ScanResult scan(std::stop_token stop) override;

private:
    std::shared_ptr<PortScanning> _lsof;
    std::shared_ptr<PortScanning> _native;
};

} // namespace berthline
