#pragma once

#include <cctype>
#include <string>

namespace berthline::test {

// A table case's readable name as a GoogleTest name: letters and digits kept,
// everything else turned into '_'. Use as the name generator of
// INSTANTIATE_TEST_SUITE_P for tables whose cases carry a `name` field.
struct CaseName {
    template <typename Info>
    std::string operator()(const Info& info) const {
        std::string name = info.param.name;
        for (char& c : name) {
            if (!std::isalnum(static_cast<unsigned char>(c))) {
                c = '_';
            }
        }
        return name;
    }
};

} // namespace berthline::test
