// Any bytes into the package.json reader: no crash, no undefined behaviour,
// no deep recursion; and blanks around a document change nothing of what is
// read from it.
#include "enrichment/PackageManifest.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace berthline;
    const std::string text(reinterpret_cast<const char*>(data), size);
    const auto manifest = parsePackageManifest(text);
    if (text.size() + 4 <= kMaxPackageManifestBytes) {
        if (parsePackageManifest(" \n" + text + "\t\r") != manifest) {
            __builtin_trap();
        }
    }
    return 0;
}
