// Any bytes as a container engine's answer: the HTTP framing (whole and in
// two pieces, as the reads may split it), the JSON reader, and the container
// list and inspect readers. No crash, no undefined behaviour, no deep
// recursion; a document reads the same with blanks around it.
#include "containers/ContainerApi.h"
#include "containers/JsonValue.h"
#include "containers/UnixHttp.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace berthline;
    const std::string text(reinterpret_cast<const char*>(data), size);
    const auto whole = parseHttpResponse(text, true);
    if (!whole) {
        __builtin_trap(); // a closed stream always has an answer, good or bad
    }
    parseHttpResponse(std::string_view(text).substr(0, size / 2), false);
    const bool valid = parseJson(text).has_value();
    if (parseJson(" \n" + text + "\t\r").has_value() != valid) {
        __builtin_trap();
    }
    parseContainerList(text);
    parseContainerInspect(text);
    parseRfc3339(text);
    return 0;
}
